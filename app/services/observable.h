// Observable values: a value that tells its listeners when a different value
// is set, and a listener over several of them. Views subscribe and keep the
// returned Subscription; dropping it (or the owner QObject going away) ends
// the subscription.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace norix {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::move(o.cancel_);
            o.cancel_ = nullptr;
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }
    bool active() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

// Anything that can tell about a change, without saying what changed.
class Listenable {
  public:
    virtual ~Listenable() = default;
    virtual Subscription listen(std::function<void()> onChange) = 0;
};

template <class T>
class Observable : public Listenable {
  public:
    using Listener = std::function<void(const T&)>;

    Observable() : value_() {}
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }

    // Notifies only when the new value differs from the current one.
    void set(T v) {
        if (v == value_) return;
        value_ = std::move(v);
        notify();
    }

    Subscription subscribe(Listener l) {
        const int id = listeners_->next++;
        listeners_->map.emplace(id, std::move(l));
        std::weak_ptr<Listeners> weak = listeners_;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) s->map.erase(id);
        });
    }

    // Subscription that ends with `owner`; the listener never runs after the
    // owner has been destroyed.
    void subscribe(QObject* owner, Listener l) {
        auto sub = std::make_shared<Subscription>();
        QPointer<QObject> guard(owner);
        *sub = subscribe([guard, l = std::move(l)](const T& v) {
            if (guard) l(v);
        });
        QObject::connect(owner, &QObject::destroyed, [sub] { sub->reset(); });
    }

    Subscription listen(std::function<void()> onChange) override {
        return subscribe([f = std::move(onChange)](const T&) { f(); });
    }

    int listenerCount() const { return static_cast<int>(listeners_->map.size()); }

  private:
    struct Listeners {
        int next = 0;
        std::map<int, Listener> map;
    };

    void notify() {
        // Copy first: a listener may subscribe or unsubscribe while we call.
        std::vector<std::pair<int, Listener>> snapshot(listeners_->map.begin(),
                                                       listeners_->map.end());
        std::weak_ptr<Listeners> weak = listeners_;
        for (auto& [id, l] : snapshot) {
            auto s = weak.lock();
            if (!s || !s->map.count(id)) continue;
            l(value_);
        }
    }

    T value_;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

// One listener over several listenables: `onChange` runs whenever any of them
// changes.
class MergedListenable : public Listenable {
  public:
    MergedListenable(std::initializer_list<Listenable*> sources) : sources_(sources) {}
    explicit MergedListenable(std::vector<Listenable*> sources) : sources_(std::move(sources)) {}

    Subscription listen(std::function<void()> onChange) override {
        auto subs = std::make_shared<std::vector<Subscription>>();
        auto f = std::make_shared<std::function<void()>>(std::move(onChange));
        for (auto* s : sources_) subs->push_back(s->listen([f] { (*f)(); }));
        return Subscription([subs] { subs->clear(); });
    }

    void listen(QObject* owner, std::function<void()> onChange) {
        auto sub = std::make_shared<Subscription>();
        QPointer<QObject> guard(owner);
        *sub = listen([guard, f = std::move(onChange)] {
            if (guard) f();
        });
        QObject::connect(owner, &QObject::destroyed, [sub] { sub->reset(); });
    }

  private:
    std::vector<Listenable*> sources_;
};

}  // namespace norix
