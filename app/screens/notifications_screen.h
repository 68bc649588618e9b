// The list of the user's notifications, opened from the bell: a tap marks an
// unread row read, "Mark all read" marks them all.
//
// Element keys: "notifications" (the screen), "notifications-back",
// "notifications-title", "notifications-read-all", "notifications-loading",
// "notifications-error", "notifications-try-again", "notifications-empty",
// one row "notification-" + id each, holding "notification-title",
// "notification-subtitle" and, while unread, "notification-dot". A row's
// "icon" property is the Material name of its type's icon.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct NotificationsScreenState {
    bool busy = true;
    std::optional<QString> error;
    Json rows = Json::array();
};

struct NotificationLook {
    QString icon;
    QColor colour;
};

class NotificationsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("notifications");
    static NotificationLook lookOf(const QString& type);

    explicit NotificationsScreen(QWidget* parent = nullptr);
    void buildView() override;
    const NotificationsScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> tapRow(Json id);
    QCoro::Task<> markAllRead();

  private:
    QWidget* buildRow(const Json& row, QWidget* parent);

    NotificationsScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
