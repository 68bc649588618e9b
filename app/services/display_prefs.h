// The user's text scale and icon size, which the root view applies to every
// screen. Both survive sign-out.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/services/observable.h"

namespace norix {

class DisplayPrefs {
  public:
    static inline const QString kTextScaleKey = QStringLiteral("display_text_scale");
    static inline const QString kIconSizeKey = QStringLiteral("display_icon_size");

    static constexpr double kTextScales[] = {0.9, 1.0, 1.15, 1.3};
    static constexpr double kIconSizes[] = {24, 28, 32};
    static constexpr double kDefaultTextScale = 1.0;
    static constexpr double kDefaultIconSize = 24;

    // 1.0 and 24 until load finds allowed stored values.
    static Observable<double>& textScale();
    static Observable<double>& iconSize();

    // Each stored value is taken only when it is one of its allowed values.
    static QCoro::Task<> load();
    // A value outside its set is ignored; otherwise it is set and stored
    // (a store failure does not undo it: the size still holds for this run).
    static QCoro::Task<> setText(double scale);
    static QCoro::Task<> setIcon(double size);
    static QCoro::Task<> reset();

    // Initial values; storage untouched.
    static void resetForTests();
};

}  // namespace norix
