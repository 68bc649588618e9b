#include "app/widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

namespace norix {

namespace {

bool isGuarded(const QObject* object) {
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

// A wheel would give these boxes the focus before any filter sees it, and
// then the box would take that very turn as meant for it.
void keepWheelFromFocusing(QWidget* widget) {
    if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
}

bool hasFocusWithin(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    return widget->hasFocus() || (focused && widget->isAncestorOf(focused));
}

// Hands the turn to the scrolling areas around the box, innermost first, until
// one of them moves; an area already at its end lets the next one try.
void scrollAround(QWidget* box, const QWheelEvent& wheel) {
    for (QWidget* w = box->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) continue;
        QWidget* viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(wheel.globalPosition());
        QWheelEvent forwarded(at, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                              wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                              wheel.source(), wheel.pointingDevice());
        forwarded.setTimestamp(wheel.timestamp());
        forwarded.ignore();
        QCoreApplication::sendEvent(viewport, &forwarded);
        if (forwarded.isAccepted()) return;
    }
}

class WheelGuard : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && isGuarded(watched)) {
            keepWheelFromFocusing(static_cast<QWidget*>(watched));
        } else if (event->type() == QEvent::Wheel && isGuarded(watched)) {
            auto* box = static_cast<QWidget*>(watched);
            if (hasFocusWithin(box) || !insideScrollArea(box)) return false;
            scrollAround(box, *static_cast<QWheelEvent*>(event));
            // Taken here: the box must not see it, and it must not travel on
            // to the page a second time.
            event->accept();
            return true;
        }
        return false;
    }

  private:
    static bool insideScrollArea(const QWidget* box) {
        for (const QWidget* w = box->parentWidget(); w; w = w->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(w)) return true;
        return false;
    }
};

}  // namespace

void installWheelGuard() {
    static QPointer<WheelGuard> installed;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || installed) return;
    installed = new WheelGuard(app);
    app->installEventFilter(installed);
    // Boxes made before the guard came have been polished already.
    for (QWidget* widget : QApplication::allWidgets())
        if (isGuarded(widget)) keepWheelFromFocusing(widget);
}

}  // namespace norix
