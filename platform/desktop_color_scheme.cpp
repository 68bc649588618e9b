/*
 * Stores a new preference before notifying, so listeners reading current() see it; repeats are
 * dropped.
 */
#include "platform/desktop_color_scheme.h"

namespace norix::platform {

void DesktopColorScheme::learn(SchemePreference preference) {
    if (preference == current_) return;
    current_ = preference;
    changes_.notify(preference);
}

}  // namespace norix::platform
