/*
 * Shows the user's notifications in one of four views: loading, error, empty or list. load, tapRow
 * and markAllRead are coroutines that change state_ and then call buildView, which drops the old
 * content and draws what state_ now says. After a wait they check that the page is still there
 * before touching it. A read mark is written into the local rows once the Notifications call has
 * succeeded, so the list is not loaded again for it.
 */
#include "app/screens/notifications_screen.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/notifications.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

const QColor kUnreadDot = QColor(0xFF0757D8u);

// Plain format is used because titles and bodies arrive as data: a "<b>" in one shows as typed.
QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Null is the one mark of an unread row. Whatever else read_at holds makes the row read, and the
// value is not parsed here.
bool isUnread(const Json& row) {
    return field(row, "read_at").is_null();
}

// Local time without a zone offset. It serves to fill read_at after a mark succeeded, where this
// page looks only at whether the field is null.
QString nowLocalIso() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// A row that reports a press.
class RowFrame : public QFrame {
  public:
    RowFrame(QWidget* parent, std::function<void()> onTap)
        : QFrame(parent), onTap_(std::move(onTap)) {}

  protected:
    // The tap counts on release and only with the pointer still inside, so dragging off the row
    // cancels it. onTap_ may lead to a rebuild that discards this frame; the call to the base
    // class afterwards is still valid because buildView deletes with deleteLater.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
        QFrame::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> onTap_;
};

}  // namespace

// Matches the type exactly, case included, and falls back to a grey bell, so a type not listed
// here still gets a row. The colour carries part of the meaning: "scan_ready" and "scan_failed"
// share one icon and differ in blue and red, and the three "_pending" types are orange.
NotificationLook NotificationsScreen::lookOf(const QString& type) {
    const QColor redA(0xFFFF5252u), orangeA(0xFFFFAB40u), lightBlueA(0xFF40C4FFu),
        green(0xFF4ECCA3u), orange(0xFFFF9800u), blue(0xFF2196F3u), grey(0xFF9E9E9Eu);
    if (type == QLatin1String("low_stock")) return {QStringLiteral("inventory_2"), orangeA};
    if (type == QLatin1String("sale_voided")) return {QStringLiteral("block"), redA};
    if (type == QLatin1String("drawer_variance")) return {QStringLiteral("point_of_sale"), redA};
    if (type == QLatin1String("leave_requested"))
        return {QStringLiteral("beach_access"), lightBlueA};
    if (type == QLatin1String("fiscal_failed")) return {QStringLiteral("receipt_long"), redA};
    if (type == QLatin1String("delivery_assigned"))
        return {QStringLiteral("local_shipping"), green};
    if (type == QLatin1String("purchase_pending")) return {QStringLiteral("approval"), orange};
    if (type == QLatin1String("goods_received")) return {QStringLiteral("inventory"), green};
    if (type == QLatin1String("scan_ready")) return {QStringLiteral("document_scanner"), blue};
    if (type == QLatin1String("scan_failed")) return {QStringLiteral("document_scanner"), redA};
    if (type == QLatin1String("adjustment_pending")) return {QStringLiteral("rule"), orange};
    if (type == QLatin1String("device_pending")) return {QStringLiteral("devices"), orange};
    if (type == QLatin1String("bills_due")) return {QStringLiteral("request_quote"), redA};
    if (type == QLatin1String("expiry")) return {QStringLiteral("hourglass_bottom"), redA};
    return {QStringLiteral("notifications"), grey};
}

// column_ must exist before buildView, which adds the content to it. load runs at once up to its
// first wait, so the loading view is already in place when the constructor returns.
NotificationsScreen::NotificationsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("notifications load"));
}

// Each call takes a new generation number. If "Try again" or other code starts a second load while
// the first is waiting, the first finds that it is no longer the latest and drops its answer or
// failure, leaving `busy` for the second to clear.
QCoro::Task<> NotificationsScreen::load() {
    const int generation = loads_.start();
    state_.busy = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await Notifications::list();
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection());
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    // After a failure the earlier rows stay in state_, but buildView tests the error first and so
    // does not show them.
    if (answer) {
        state_.rows = listOf(*answer, "data");
        Notifications::setUnread(field(*answer, "unread_count"));
    }
    state_.error = failure;
    state_.busy = false;
    buildView();
}

// The id is taken by value, so it stays valid in the coroutine's frame when a rebuild deletes the
// row that was tapped. A row already read, or an id no longer in the list, sends no request.
QCoro::Task<> NotificationsScreen::tapRow(Json id) {
    bool unread = false;
    for (const Json& r : state_.rows)
        if (field(r, "id") == id) unread = isUnread(r);
    if (!unread) co_return;
    auto alive = stillShown(this);
    bool marked = false;
    try {
        marked = co_await Notifications::markRead(id);
    } catch (const std::exception&) {
        // The row stays unread.
    }
    if (!alive || !marked) co_return;
    // The rows are searched again instead of keeping a reference across the wait, during which a
    // load may have replaced them.
    for (Json& r : state_.rows)
        if (field(r, "id") == id) r["read_at"] = nowLocalIso().toStdString();
    buildView();
}

// The user asked for this directly, so a failure is shown as a toast, where tapRow stays silent.
// The rows are then left as they were.
QCoro::Task<> NotificationsScreen::markAllRead() {
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await Notifications::markAllRead();
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!alive) co_return;
    if (failure) {
        toast(this, *failure, true);
        co_return;
    }
    const std::string now = nowLocalIso().toStdString();
    // Rows read earlier keep their own time.
    for (Json& r : state_.rows)
        if (isUnread(r)) r["read_at"] = now;
    buildView();
}

// Tests the states in a fixed order, busy, error, empty, then list, and returns at the first that
// fits. The bar comes before these tests, so title and back button are there in all four.
void NotificationsScreen::buildView() {
    // Hidden at once so old and new content do not show together, but deleted later, since the
    // button or row whose click led here may still be handling its event.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new PageBar(content_, QStringLiteral("notifications"),
                            norix::tr(QStringLiteral("Notifications")), {},
                            QStringLiteral("notifications-back"));
    QHBoxLayout* row = bar->actions();
    bool anyUnread = false;
    for (const Json& r : state_.rows) anyUnread = anyUnread || isUnread(r);
    // Offered only when the list itself is on view and has something to mark.
    if (anyUnread && !state_.busy && !state_.error) {
        auto* all = new QPushButton(norix::tr(QStringLiteral("Mark all read")), bar);
        all->setObjectName(QStringLiteral("notifications-read-all"));
        all->setFlat(true);
        connect(all, &QPushButton::clicked, this,
                [this] { startDetached(markAllRead(), QStringLiteral("notifications read all")); });
        row->addWidget(all);
    }
    col->addWidget(bar);

    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());
    if (state_.busy) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("notifications-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error) {
        col->addStretch(1);
        auto* error = plain(content_, QStringLiteral("notifications-error"), *state_.error);
        error->setStyleSheet(grey);
        error->setAlignment(Qt::AlignCenter);
        col->addWidget(error);
        auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), content_);
        again->setObjectName(QStringLiteral("notifications-try-again"));
        connect(again, &QPushButton::clicked, this,
                [this] { startDetached(load(), QStringLiteral("notifications load")); });
        col->addWidget(again, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.rows.empty()) {
        auto* empty = plain(content_, QStringLiteral("notifications-empty"),
                            norix::tr(QStringLiteral("Nothing needs you right now.")));
        QFont f = empty->font();
        f.setPointSize(16);
        empty->setFont(f);
        empty->setStyleSheet(grey);
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const Json& r : state_.rows) {
        rows->addWidget(buildRow(r, list));
        // The theme's divider line, not the platform's light bevel.
        auto* divider = new QFrame(list);
        divider->setProperty("role", QStringLiteral("divider"));
        divider->setFixedHeight(1);
        rows->addWidget(divider);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
}

QWidget* NotificationsScreen::buildRow(const Json& r, QWidget* parent) {
    // Copied for the tap handler, because r refers into state_.rows, which a load can replace
    // while the row is still on screen.
    const Json id = field(r, "id");
    auto* frame = new RowFrame(parent, [this, id] {
        startDetached(tapRow(id), QStringLiteral("notification read mark"));
    });
    frame->setObjectName(QStringLiteral("notification-") + toText(id));
    const NotificationLook look = lookOf(toText(r, "type"));
    frame->setProperty("icon", look.icon);
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(16, 10, 16, 10);
    auto* badge = new QLabel(frame);
    badge->setObjectName(QStringLiteral("notification-icon"));
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    QColor tint = look.colour;
    // The badge is the icon's colour at 15 % opacity. HexArgb keeps that alpha in the style sheet:
    // red ff5252 becomes "#26ff5252", as 0.15 of 255 is 38, or hex 26. The radius of 20 is half
    // the side of 40, which gives a circle.
    tint.setAlphaF(0.15);
    badge->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 20px;")
                             .arg(tint.name(QColor::HexArgb)));
    badge->setPixmap(iconPixmap(look.icon, 20, look.colour, devicePixelRatioF()));
    line->addWidget(badge);
    auto* texts = new QVBoxLayout;
    auto* title = plain(frame, QStringLiteral("notification-title"), toText(r, "title"));
    QFont f = title->font();
    f.setBold(isUnread(r));
    title->setFont(f);
    texts->addWidget(title);
    auto* subtitle =
        plain(frame, QStringLiteral("notification-subtitle"),
              toText(r, "body") + QStringLiteral("\n") + eatTime(field(r, "created_at")));
    QFont sf = subtitle->font();
    sf.setPointSize(12);
    subtitle->setFont(sf);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    if (isUnread(r)) {
        auto* dot = new QLabel(frame);
        dot->setObjectName(QStringLiteral("notification-dot"));
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(
            QStringLiteral("background-color: %1; border-radius: 5px;").arg(kUnreadDot.name()));
        line->addWidget(dot);
    }
    return frame;
}

}  // namespace norix
