// A turn of the mouse wheel over a widget, delivered as the window system
// delivers one (spontaneous): the application then hands out focus by the
// widgets' focus policies and lets the turn travel up to the parents, which a
// plain sendEvent of a wheel event does not.
#pragma once

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace norix::testing {

// One notch per step: positive away from the user (up), negative towards.
inline void turnWheel(QWidget* over, int steps) {
    const QPointF at = QRectF(over->rect()).center();
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest delivers its key events: sendEvent would mark it not
    // spontaneous again.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(over, &wheel);
}

}  // namespace norix::testing
