/*
 * Keeps the text scale and icon size within their fixed sets of choices. Values from the store and
 * from callers alike pass through allowed before they reach the shared observables.
 */
#include "app/services/display_prefs.h"

#include <cmath>
#include <iterator>
#include <optional>

#include "app/services/preferences.h"

namespace norix {

namespace {

// The allowed value the number stands for. A stored real number comes back
// from its text form, so it is matched within a hair rather than exactly.
template <size_t N>
std::optional<double> allowed(double value, const double (&set)[N]) {
    for (double v : set) {
        // Returns the set's own constant, so 1.1500000001 becomes exactly 1.15 and later
        // comparisons stay exact. NaN fails every comparison and gives none.
        if (std::fabs(v - value) < 1e-9) return v;
    }
    return std::nullopt;
}

}  // namespace

Observable<double>& DisplayPrefs::textScale() {
    static Observable<double> value(kDefaultTextScale);
    return value;
}

Observable<double>& DisplayPrefs::iconSize() {
    static Observable<double> value(kDefaultIconSize);
    return value;
}

QCoro::Task<> DisplayPrefs::load() {
    // A missing or disallowed stored value leaves the current one in place; it does not bring back
    // the default.
    if (const auto stored = Prefs::getDouble(kTextScaleKey)) {
        if (const auto v = allowed(*stored, kTextScales)) textScale().set(*v);
    }
    if (const auto stored = Prefs::getDouble(kIconSizeKey)) {
        if (const auto v = allowed(*stored, kIconSizes)) iconSize().set(*v);
    }
    co_return;
}

QCoro::Task<> DisplayPrefs::setText(double scale) {
    const auto v = allowed(scale, kTextScales);
    if (!v) co_return;
    textScale().set(*v);
    Prefs::setDouble(kTextScaleKey, *v);
}

QCoro::Task<> DisplayPrefs::setIcon(double size) {
    const auto v = allowed(size, kIconSizes);
    if (!v) co_return;
    iconSize().set(*v);
    Prefs::setDouble(kIconSizeKey, *v);
}

QCoro::Task<> DisplayPrefs::reset() {
    // Going through the setters also stores the defaults, so the next load finds them in place of
    // the old choices.
    co_await setText(kDefaultTextScale);
    co_await setIcon(kDefaultIconSize);
}

void DisplayPrefs::resetForTests() {
    textScale().set(kDefaultTextScale);
    iconSize().set(kDefaultIconSize);
}

}  // namespace norix
