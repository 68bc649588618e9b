// A list of change listeners for platform services. The platform layer knows
// nothing of the application's observable values; callers wrap the id they get
// back in whatever subscription type they use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace norix::platform {

template <class... Args>
class ListenerList {
  public:
    using Listener = std::function<void(const Args&...)>;

    int add(Listener listener) {
        const int id = state_->next++;
        state_->map.emplace(id, std::move(listener));
        return id;
    }
    // Removing an id twice, or one that never existed, does nothing.
    void remove(int id) { state_->map.erase(id); }
    int count() const { return static_cast<int>(state_->map.size()); }

    void notify(const Args&... args) const {
        // A listener may add or remove listeners, or drop the service, while we call.
        std::vector<std::pair<int, Listener>> snapshot(state_->map.begin(), state_->map.end());
        std::weak_ptr<State> weak = state_;
        for (auto& [id, listener] : snapshot) {
            auto s = weak.lock();
            if (!s || !s->map.count(id)) continue;
            listener(args...);
        }
    }

  private:
    struct State {
        int next = 1;
        std::map<int, Listener> map;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace norix::platform
