/*
 * Keeps a tool button in step with the number of sales waiting in OfflineSales. Each change of
 * that number, and each change of parent, runs follow, which alone decides whether the button
 * shows and what it says. A click pushes a new PendingSalesScreen on the navigator.
 */
#include "app/screens/offline/pending_sales_button.h"

#include <QEvent>

#include "app/screens/offline/pending_sales_screen.h"
#include "app/services/offline/offline_sales.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/waiting_list.h"

namespace norix {

PendingSalesButton::PendingSalesButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(kKey);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        if (!navigator) navigator = Navigator::current();
        if (navigator) navigator->push(new PendingSalesScreen());
    });
    OfflineSales::pending().subscribe(this, [this](const int& n) { follow(n); });
    // Sets the look for the number as it stands now, without waiting for the next change.
    follow(OfflineSales::pending().value());
}

// 1 gives "1 sale waiting to upload" and 3 gives "3 sales waiting to upload".
QString PendingSalesButton::tooltipFor(int count) {
    return QString::number(count) + QStringLiteral(" sale") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" waiting to upload");
}

bool PendingSalesButton::event(QEvent* event) {
    const bool handled = QToolButton::event(event);
    // A count that arrived while there was no parent left the button unshown, so it is applied
    // again once the button is placed in a bar.
    if (event->type() == QEvent::ParentChange) follow(OfflineSales::pending().value());
    return handled;
}

void PendingSalesButton::follow(int count) {
    setProperty("badge", count);
    // Hidden takes no room in the bar. Without a parent it is never shown,
    // or it would open as a window of its own.
    if (count <= 0) {
        hide();
        return;
    }
    if (parentWidget()) show();
    setToolTip(tooltipFor(count));
    setIcon(norix::icon(QStringLiteral("upload"), 24, waiting::kOrange));
    setIconSize(QSize(24, 24));
    // The badge: the number beside the upload icon.
    setText(QString::number(count));
    setStyleSheet(QStringLiteral("QToolButton { %1 font-weight: bold; }")
                      .arg(waiting::colourCss(waiting::kOrange)));
}

}  // namespace norix
