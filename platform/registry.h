// The host fills this registry with the platform services in a fixed order;
// the application code reads it. Tests put fakes in through the same calls.
#pragma once

#include <QStringList>
#include <memory>
#include <stdexcept>
#include <string>

namespace norix::platform {

class Registry {
  public:
    // Each interface names itself with a static `kPluginName`.
    template <class I>
    static void set(std::shared_ptr<I> impl) {
        put(I::kPluginName, std::static_pointer_cast<void>(std::move(impl)));
    }

    // The registered implementation, or null when none was registered.
    template <class I>
    static std::shared_ptr<I> find() {
        return std::static_pointer_cast<I>(lookup(I::kPluginName));
    }

    // The registered implementation; a missing one is a programming error.
    template <class I>
    static I& get() {
        auto p = find<I>();
        if (!p)
            throw std::logic_error(std::string("platform service not registered: ") +
                                   I::kPluginName);
        return *p;
    }

    // Names in the order they were registered (a name registered again moves
    // to the end).
    static QStringList registrationOrder();
    static void reset();

  private:
    static void put(const char* name, std::shared_ptr<void> impl);
    static std::shared_ptr<void> lookup(const char* name);
};

}  // namespace norix::platform
