/*
 * Shows the sync state as a slim strip and, on a click, as a sheet of details laid over the same
 * window. Both take their values from SyncStatus, OfflineSales and OfflineActions, and both listen
 * to SyncStatus::changes() and run buildView again on each signal, changing the existing widgets.
 * A sync button starts a task and returns at once; what comes of it is seen when buildView next
 * runs. A sheet deletes itself after dismiss, so a pointer to it must not be kept past that.
 */
#include "app/widgets/sync_strip.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/route_names.h"

namespace norix {

namespace {

constexpr int kDot = 10;
constexpr int kSheetDot = 16;
const QColor kRed = QColor(0xFFEF4444u);

// The given alpha replaces the colour's own, so one state colour serves both as solid text (255)
// and as a faint background (51, which is 20 percent).
QString rgba(const QColor& c, int alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha);
}

QLabel* plainLabel(QWidget* parent, const QString& key) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void paintDot(QLabel* dot, const QColor& colour, int size) {
    dot->setFixedSize(size, size);
    // The style sheet holds the colour as text; the property keeps it as a QColor that can be read
    // back from the label.
    dot->setProperty("colour", colour);
    // A radius of half the size makes a circle: 5 for the strip's 10, 8 for the sheet's 16.
    dot->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: %2px; }")
                           .arg(rgba(colour, 255))
                           .arg(size / 2));
}

void startSync() {
    // The click handler does not wait for the task, so the UI stays responsive during an upload.
    startDetached(SyncStatus::syncNow(), QStringLiteral("sync now"));
}

int waitingCount() {
    // Adds the two pending counts, so 3 sales and 2 other actions show as 5. The failed counts are
    // not added here; the sheet lists them on lines of their own.
    return OfflineSales::pending().value() + OfflineActions::pending().value();
}

}  // namespace

// ---- ElidedLabel ----------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the text's width, so a long translation can't widen the
    // strip or the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    // Zero width lets the label shrink to nothing, while the height still keeps room for one line
    // of text.
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    // Only the painted copy is shortened; text() still returns the whole label. The width is
    // measured at every paint, so a resize needs no extra work.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

// ---- SyncStrip ------------------------------------------------------------------

SyncStrip::SyncStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    setMinimumHeight(kMinHeight);
    setCursor(Qt::PointingHandCursor);
    // A QWidget subclass does not paint a style sheet background without this attribute, and
    // buildView sets one.
    setAttribute(Qt::WA_StyledBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    row->setSpacing(8);

    dot_ = plainLabel(this, QStringLiteral("sync-strip-dot"));
    // Clicks on the dot, the text and the count pass through to the strip, whose mouseReleaseEvent
    // opens the sheet.
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    text_ = new ElidedLabel(this);
    text_->setObjectName(QStringLiteral("sync-strip-label"));
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch gives the text all spare width and keeps the count and the button at the right
    // edge.
    row->addWidget(text_, 1);

    count_ = plainLabel(this, QStringLiteral("sync-strip-count"));
    count_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(count_, 0, Qt::AlignVCenter);

    progress_ = new BusyIndicator(this);
    progress_->setObjectName(QStringLiteral("sync-strip-progress"));
    progress_->setFixedSize(20, 20);
    row->addWidget(progress_, 0, Qt::AlignVCenter);

    syncNow_ = new QToolButton(this);
    syncNow_->setObjectName(QStringLiteral("sync-strip-sync-now"));
    syncNow_->setAutoRaise(true);
    // The button takes its own mouse events, so a click on it starts a sync without also opening
    // the sheet.
    connect(syncNow_, &QToolButton::clicked, this, [] { startSync(); });
    row->addWidget(syncNow_, 0, Qt::AlignVCenter);

    SyncStatus::changes().listen(this, [this] { buildView(); });
    // Must come last: buildView uses every child made above without testing for null.
    buildView();
}

QString SyncStrip::label(SyncState state) {
    switch (state) {
        case SyncState::online:
            return norix::tr(QStringLiteral("Online - Synced"));
        case SyncState::offline:
            return norix::tr(QStringLiteral("Offline - Working Locally"));
        case SyncState::syncing:
            return norix::tr(QStringLiteral("Syncing - Uploading Changes"));
        case SyncState::failed:
            return norix::tr(QStringLiteral("Sync Failed - Action Required"));
    }
    // Reached only by a value outside the four states.
    return {};
}

// Updated in place: a rebuild may come from a press of the strip's own button.
void SyncStrip::buildView() {
    const SyncState state = SyncStatus::state();
    const QColor colour = SyncStatus::colour(state);
    // The rule names the strip by its key, so the background is not applied to the child widgets.
    setStyleSheet(
        QStringLiteral("#%1 { background-color: %2; }").arg(kKey, rgba(AppTheme::panel(), 255)));
    text_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::text(), 255)));

    paintDot(dot_, colour, kDot);
    text_->setText(label(state));

    const int waiting = waitingCount();
    // The badge disappears at zero rather than showing "0".
    count_->setVisible(waiting >= 1);
    count_->setText(QString::number(waiting));
    count_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; "
                                         "border-radius: 9px; padding: 1px 8px; "
                                         "font-weight: bold; }")
                              .arg(rgba(colour, 255), rgba(colour, 51)));

    const bool syncing = state == SyncState::syncing;
    progress_->setColor(colour);
    // The spinner and the button take turns in the same place, so the strip offers no second sync
    // while one is running.
    progress_->setVisible(syncing);
    syncNow_->setVisible(!syncing);
    const QString tip = norix::tr(QStringLiteral("Sync Now"));
    syncNow_->setToolTip(tip);
    syncNow_->setIcon(icon(QStringLiteral("sync"), 20, colour));
    syncNow_->setIconSize(QSize(20, 20));
    syncNow_->setText(QString());
    // The button shows an icon and no text, so this name is what a screen reader has to announce.
    syncNow_->setAccessibleName(tip);
}

void SyncStrip::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the strip before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        details(this);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

QWidget* SyncStrip::details(QWidget* from) {
    if (!from) return nullptr;
    // The sheet becomes a child of the top-level window, not of the strip, so it can cover the
    // whole page.
    QWidget* window = from->window();
    // One sheet at a time.
    for (auto* open :
         window->findChildren<SyncDetailsSheet*>(QString(), Qt::FindDirectChildrenOnly))
        open->dismiss();
    // A sheet dismissed just above is hidden but is deleted later by the event loop, so two may
    // exist for a moment with one visible.
    auto* sheet = new SyncDetailsSheet(window);
    sheet->show();
    sheet->raise();
    // Without the focus, Escape would not reach the sheet's keyPressEvent.
    sheet->setFocus();
    return sheet;
}

// ---- SyncDetailsSheet -----------------------------------------------------------

SyncDetailsSheet::SyncDetailsSheet(QWidget* window) : QWidget(window) {
    setObjectName(kKey);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    // No layout of the window manages the sheet, so it watches for resizes and follows them in
    // eventFilter.
    window->installEventFilter(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the space above and presses the panel against the bottom edge.
    outer->addStretch(1);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("sync-sheet-panel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(panel_);

    auto* col = new QVBoxLayout(panel_);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    dot_ = plainLabel(panel_, QStringLiteral("sync-sheet-dot"));
    head->addWidget(dot_, 0, Qt::AlignVCenter);
    title_ = plainLabel(panel_, QStringLiteral("sync-sheet-label"));
    title_->setWordWrap(true);
    head->addWidget(title_, 1);
    col->addLayout(head);

    sales_ = plainLabel(panel_, QStringLiteral("sync-sheet-sales"));
    attention_ = plainLabel(panel_, QStringLiteral("sync-sheet-attention"));
    actions_ = plainLabel(panel_, QStringLiteral("sync-sheet-actions"));
    refused_ = plainLabel(panel_, QStringLiteral("sync-sheet-refused"));
    last_ = plainLabel(panel_, QStringLiteral("sync-sheet-last"));
    offlineNote_ = plainLabel(panel_, QStringLiteral("sync-sheet-offline-note"));
    offlineNote_->setWordWrap(true);
    // All six lines stay in the layout in this order; buildView hides those that don't apply, and
    // a hidden label takes up no room.
    for (QLabel* l : {sales_, attention_, actions_, refused_, last_, offlineNote_})
        col->addWidget(l);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    syncNow_ = new QPushButton(panel_);
    syncNow_->setObjectName(QStringLiteral("sync-sheet-sync-now"));
    connect(syncNow_, &QPushButton::clicked, this, [] { startSync(); });
    buttons->addWidget(syncNow_, 1);
    // Syncing is the sheet's main action; reviewing the waiting lists sits
    // beside it, outlined.
    reviewSales_ = new QPushButton(panel_);
    setButtonRole(reviewSales_, ButtonRole::Other);
    reviewSales_->setObjectName(QStringLiteral("sync-sheet-review-sales"));
    connect(reviewSales_, &QPushButton::clicked, this,
            [this] { openRoute(routes::kPendingSales); });
    buttons->addWidget(reviewSales_, 1);
    col->addLayout(buttons);

    reviewChanges_ = new QPushButton(panel_);
    setButtonRole(reviewChanges_, ButtonRole::Other);
    reviewChanges_->setObjectName(QStringLiteral("sync-sheet-review-changes"));
    connect(reviewChanges_, &QPushButton::clicked, this,
            [this] { openRoute(routes::kWaitingChanges); });
    col->addWidget(reviewChanges_);

    SyncStatus::changes().listen(this, [this] { buildView(); });
    buildView();
}

// Updated in place, as the strip: the sheet's own buttons start changes.
void SyncDetailsSheet::buildView() {
    const SyncState state = SyncStatus::state();
    const QColor colour = SyncStatus::colour(state);
    panel_->setStyleSheet(QStringLiteral("#sync-sheet-panel { background-color: %1; "
                                         "border-top-left-radius: 16px; "
                                         "border-top-right-radius: 16px; }")
                              .arg(rgba(AppTheme::panel(), 255)));
    const QString textColour = QStringLiteral("color: %1;").arg(rgba(AppTheme::text(), 255));
    const QString red = QStringLiteral("color: %1;").arg(rgba(kRed, 255));

    paintDot(dot_, colour, kSheetDot);
    title_->setText(SyncStrip::label(state));
    // Starts from the sheet's own font, not the title's, so repeated builds don't enlarge it
    // again: 10 points give 13.5 every time. The small font further down works the same way.
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.35);
    big.setBold(true);
    title_->setFont(big);
    title_->setStyleSheet(textColour);

    const int salesPending = OfflineSales::pending().value();
    const int salesFailed = OfflineSales::failed().value();
    const int actionsPending = OfflineActions::pending().value();
    const int actionsFailed = OfflineActions::failed().value();
    // The phrase is translated without its number, which is added after a colon, as in "Sales
    // waiting to upload: 3".
    auto line = [](const char* english, int n) {
        return norix::tr(QString::fromUtf8(english)) + QStringLiteral(": ") + QString::number(n);
    };

    // This line stays visible even at 0, while the three counts after it are hidden at zero.
    sales_->setText(line("Sales waiting to upload", salesPending));
    sales_->setStyleSheet(textColour);
    attention_->setVisible(salesFailed > 0);
    attention_->setText(line("Needs your attention", salesFailed));
    attention_->setStyleSheet(red);
    actions_->setVisible(actionsPending > 0);
    actions_->setText(line("Expenses, stock and payments waiting", actionsPending));
    actions_->setStyleSheet(textColour);
    refused_->setVisible(actionsFailed > 0);
    refused_->setText(line("Refused by the server", actionsFailed));
    refused_->setStyleSheet(red);

    const auto lastSynced = OfflineSales::lastSynced().value();
    // Hidden until an upload time is known; the stored time is converted to local time for
    // display.
    last_->setVisible(lastSynced.has_value());
    if (lastSynced)
        last_->setText(norix::tr(QStringLiteral("Last upload")) + QStringLiteral(": ") +
                       lastSynced->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    last_->setStyleSheet(textColour);

    offlineNote_->setVisible(state == SyncState::offline);
    offlineNote_->setText(
        norix::tr(QStringLiteral("You can keep selling. Stock shown is provisional until this "
                                 "phone reconnects and the server confirms it.")));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    offlineNote_->setFont(small);
    offlineNote_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(AppTheme::muted(), 255)));

    syncNow_->setText(norix::tr(QStringLiteral("Sync Now")));
    // Asks OfflineSales directly instead of going by the sync state, as the strip does for its
    // button.
    syncNow_->setEnabled(!OfflineSales::syncing().value());
    reviewSales_->setText(norix::tr(QStringLiteral("Review sales")));
    reviewSales_->setVisible(salesPending > 0);
    reviewChanges_->setText(norix::tr(QStringLiteral("Review other changes")));
    reviewChanges_->setVisible(actionsPending > 0);
}

void SyncDetailsSheet::dismiss() {
    // Removed at once, as the object lives on until the event loop deletes it and should not react
    // to the window in the meantime.
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    // Deferred because dismiss is called from the sheet's own mouse, key and button handlers,
    // which still run on this object after it returns.
    deleteLater();
}

void SyncDetailsSheet::openRoute(const QString& route) {
    // Looks for the navigator around the window first, then falls back to the current one. If
    // neither exists, the sheet just closes.
    Navigator* navigator = Navigator::of(parentWidget());
    if (!navigator) navigator = Navigator::current();
    // The sheet goes before the push, so the new page does not open underneath it.
    dismiss();
    if (navigator) navigator->pushNamed(route);
}

void SyncDetailsSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at 110 of 255, about 43 percent, dims the page; the panel is a child and is painted on
    // top of it.
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void SyncDetailsSheet::mousePressEvent(QMouseEvent* event) {
    // Beside the panel: the scrim closes the sheet. Nothing reaches the page
    // below while the sheet is open.
    if (!panel_->geometry().contains(event->position().toPoint())) dismiss();
    event->accept();
}

void SyncDetailsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    // Other keys get the default handling.
    QWidget::keyPressEvent(event);
}

bool SyncDetailsSheet::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resize matters here. The event itself is passed on, so the window still
    // handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace norix
