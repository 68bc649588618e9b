/*
 * A tool button that shows the number of unread notifications in a badge over its top right corner
 * and opens the notifications route when pressed. The count comes from a shared observable: the
 * constructor shows its present value and the subscription passes on later ones to showCount().
 * The badge is a child label outside any layout, so it is positioned by hand whenever its text or
 * the button's size changes.
 */
#include "app/widgets/notification_bell.h"

#include <QLabel>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/notifications.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/route_names.h"

namespace norix {

NotificationBell::NotificationBell(QWidget* parent) : QToolButton(parent) {
    setObjectName(kKey);
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setMinimumSize(40, 40);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("notification-badge"));
    badge_->setTextFormat(Qt::PlainText);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet(
        QStringLiteral("background-color: #F44336; color: white; "
                       "border-radius: 8px; padding: 0 4px; font-size: 10px;"));
    // The badge covers part of the button; presses on it go through to the button below.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    buildView();
    Notifications::unread().subscribe(this, [this](const int& n) { showCount(n); });
    showCount(Notifications::unread().value());
    connect(this, &QToolButton::clicked, this, [this] {
        // Looked up at the press, when the bell has its final parents; outside a navigator the
        // press does nothing.
        if (Navigator* nav = Navigator::of(this)) nav->pushNamed(routes::kNotifications);
    });
}

void NotificationBell::buildView() {
    // In the text colour of the bar it sits on, light or dark.
    setIcon(norix::icon(QStringLiteral("notifications_none"), 24, AppTheme::text()));
    setToolTip(norix::tr(QStringLiteral("Notifications")));
}

// 99 is still written out and 100 becomes "99+", so the badge holds at most three characters.
QString NotificationBell::badgeText(int count) {
    if (count <= 0) return {};
    if (count >= 100) return QStringLiteral("99+");
    return QString::number(count);
}

void NotificationBell::showCount(int count) {
    badge_->setText(badgeText(count));
    badge_->setVisible(count > 0);
    // The size has to follow the text before the move, which uses the new width: a badge 22 wide
    // on a button 40 wide starts at x 18.
    badge_->adjustSize();
    badge_->move(width() - badge_->width(), 0);
}

void NotificationBell::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    badge_->move(width() - badge_->width(), 0);
}

}  // namespace norix
