// Clicking a row of a list view the way a user does: only once the list is
// shown and laid out. A list built a moment ago still has its first
// geometry, so a point asked of it then lands on some other part of the row.
#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QPoint>
#include <QTest>
#include <chrono>
#include <optional>

#include "tests/support/gtest_checks.h"

namespace norix::testing {

// Waits until `view()` is shown and `point()` lies in its viewport, then
// clicks there; false when that never came about within `limit`. Both are
// asked again on each try, as a screen may rebuild its list meanwhile.
template <class View, class Point>
bool clickRowWhenShown(View view, Point point,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::optional<QPoint> at;
    QAbstractItemView* shown = nullptr;
    const bool ready = ::norix_checks::eventually(
        [&] {
            QCoreApplication::processEvents();
            shown = view();
            if (!shown || !shown->isVisible()) return false;
            at = point();
            return at && shown->viewport()->rect().contains(*at);
        },
        limit);
    if (!ready) return false;
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, *at);
    return true;
}

}  // namespace norix::testing
