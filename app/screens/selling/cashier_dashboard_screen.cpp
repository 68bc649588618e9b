/*
 * Draws the cashier's home from two sources: the back-end's summary kept in state_, and the counts
 * of the queues on the device. Whatever changes, buildView() throws the old content away and
 * builds a new one from the current state, so no label is ever updated in place. load() is what
 * writes state_; it runs once from the constructor and again on each press of the refresh button,
 * and ends in a rebuild. A change in a queue count rebuilds at once, without asking the back-end.
 */
#include "app/screens/selling/cashier_dashboard_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/notification_bell.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/theme_menu.h"

namespace norix {

namespace {

// Written as 0xAARRGGBB. Where one of these colours goes through figureCard() it is only a
// starting point, since readableText() adapts it to the card; the error line and the Sell button
// use theirs as they stand.
const QColor kRed = QColor(0xFFF44336u);
const QColor kTeal = QColor(0xFF009688u);
const QColor kAmber = QColor(0xFFFFC107u);
const QColor kBlue = QColor(0xFF1565C0u);

// The format is fixed before the text goes in. A QLabel left on its automatic format would render
// text that looks like HTML, and some of these texts come from the back-end.
QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

// A figure: the title in small grey type, the value in 22-point bold type,
// the note (when given) in small grey type.
QFrame* figureCard(QWidget* parent, const QString& key, const QString& title, const QString& value,
                   std::optional<QColor> colour, const std::optional<QString>& note) {
    // Only the title is translated here: value and note must arrive finished, while the title
    // arrives as its English key.
    auto* frame = new QFrame(parent);
    frame->setObjectName(key);
    // The selector names this one frame by its key. QLabel derives from QFrame, so a bare QFrame
    // rule would also draw the border and background around each label inside the card.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; "
                                        "border-radius: 12px; }")
                             .arg(key, AppTheme::panel().name(), AppTheme::border().name()));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(16, 12, 16, 12);
    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());
    auto* t = plain(frame, QStringLiteral("card-title"), norix::tr(title));
    t->setStyleSheet(grey);
    col->addWidget(t);
    auto* v = plain(frame, QStringLiteral("card-value"), value);
    QFont f = v->font();
    f.setPointSize(22);
    f.setBold(true);
    v->setFont(f);
    // A figure's own colour where it reads on the card, in either theme.
    const QColor shown = colour ? readableText(*colour) : AppTheme::text();
    // The colour is kept as a property as well, so it can be read back from the label without
    // parsing the style sheet.
    v->setProperty("valueColour", shown);
    v->setStyleSheet(QStringLiteral("color: %1;").arg(shown.name()));
    col->addWidget(v);
    if (note) {
        auto* n = plain(frame, QStringLiteral("card-note"), *note);
        n->setStyleSheet(grey);
        col->addWidget(n);
    }
    return frame;
}

}  // namespace

// The view is built before the load starts, so the bar and the Sell button are there while the
// summary is still on its way. An empty onSell is allowed: the button is then disabled.
CashierDashboardScreen::CashierDashboardScreen(std::function<void()> onSell, QWidget* parent)
    : QWidget(parent), onSell_(std::move(onSell)) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The waiting card follows both device queues live.
    OfflineSales::pending().subscribe(this, [this](const int&) { buildView(); });
    // A failed upload changes the waiting card's note and colour even when its number stays the
    // same.
    OfflineSales::failed().subscribe(this, [this](const int&) { buildView(); });
    OfflineActions::pending().subscribe(this, [this](const int&) { buildView(); });
    buildView();
    startDetached(load(), QStringLiteral("cashier summary load"));
}

// A failure is only noted inside the handler; state_ is changed after it, in one place for both
// outcomes.
QCoro::Task<> CashierDashboardScreen::load() {
    const int generation = ++loadGeneration_;
    // Taken before the wait, because the screen can be destroyed while the request is out. It has
    // to be tested first after the wait, before any member is touched.
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer =
            co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/cashier/summary"));
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // Of overlapping loads only the one started last applies its answer.
    if (!alive || generation != loadGeneration_) co_return;
    // A success clears the earlier error, but a failure leaves the earlier summary alone. After a
    // failed refresh the cashier sees the error with the last known figures below it.
    if (answer) {
        state_.summary = *answer;
        state_.error.reset();
    } else {
        state_.error = failure;
    }
    buildView();
}

void CashierDashboardScreen::buildView() {
    // There is nothing to remove on the first call. Later the old content is hidden at once, so it
    // takes no room in the column, but deleted only from the event loop, because the rebuild may
    // have been set off by one of its own widgets.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The bar's actions sit in the row that the floating clock keeps off.
    auto* bar =
        new PageBar(content_, QStringLiteral("dashboard"), norix::tr(QStringLiteral("Dashboard")));
    auto* actions = new QWidget(bar);
    actions->setObjectName(QStringLiteral("dashboard-bar-actions"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    bar->actions()->addWidget(actions);
    auto* refresh = new QToolButton(actions);
    refresh->setObjectName(QStringLiteral("dashboard-refresh"));
    refresh->setIcon(icon(QStringLiteral("refresh"), 24, AppTheme::text()));
    refresh->setIconSize(QSize(24, 24));
    refresh->setToolTip(norix::tr(QStringLiteral("Refresh")));
    refresh->setAutoRaise(true);
    // While a replaced view waits to be deleted, its own refresh button is hidden and so does not
    // compete for the same shortcut.
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(load(), QStringLiteral("cashier summary load")); });
    actionRow->addWidget(refresh);
    actionRow->addWidget(new NotificationBell(actions));
    actionRow->addWidget(new ThemeMenu(actions));
    actionRow->addWidget(new LanguageToggle(actions));
    col->addWidget(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* page = new QWidget;
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);

    auto* sellButton = new QPushButton(norix::tr(QStringLiteral("Sell")), page);
    sellButton->setObjectName(QStringLiteral("sell-button"));
    sellButton->setMinimumHeight(80);
    QFont sf = sellButton->font();
    sf.setPointSizeF(sf.pointSizeF() * 1.8);
    sf.setBold(true);
    sellButton->setFont(sf);
    sellButton->setStyleSheet(
        QStringLiteral("QPushButton#sell-button { background-color: %1; color: white; "
                       "border-radius: 12px; } QPushButton#sell-button:disabled { "
                       "background-color: %2; }")
            .arg(kBlue.name(), AppTheme::border().name()));
    // sell() tests the callback again, so calling it directly without one does nothing.
    sellButton->setEnabled(static_cast<bool>(onSell_));
    connect(sellButton, &QPushButton::clicked, this, [this] { sell(); });
    body->addWidget(sellButton);

    if (state_.error) {
        auto* error = plain(page, QStringLiteral("dashboard-error"), *state_.error);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(kRed.name()));
        body->addWidget(error);
    }

    // Until a first load succeeds no card is drawn, the waiting card included, although its number
    // comes from the device.
    if (state_.summary) {
        const Json& s = *state_.summary;
        auto* pair = new QHBoxLayout;
        pair->setSpacing(12);
        pair->addWidget(figureCard(page, QStringLiteral("card-sales"),
                                   QStringLiteral("Today's Sales"), tsh(field(s, "today_sales")),
                                   std::nullopt,
                                   trf(QStringLiteral(":v1 orders"), {toText(s, "today_orders")})));
        // Anything but an object, such as null, counts as no open shift. The card keeps its key in
        // both cases; only its title, value and note differ.
        const Json& shift = field(s, "shift");
        if (!shift.is_object())
            pair->addWidget(figureCard(page, QStringLiteral("card-shift"), QStringLiteral("Shift"),
                                       norix::tr(QStringLiteral("No open shift")), std::nullopt,
                                       norix::tr(QStringLiteral("Open a shift before selling."))));
        else
            pair->addWidget(figureCard(page, QStringLiteral("card-shift"),
                                       QStringLiteral("Cash in drawer"),
                                       tsh(field(shift, "cash_in_drawer")), kTeal,
                                       norix::tr(QStringLiteral("Shift open"))));
        body->addLayout(pair);

        const int waitingSales = OfflineSales::pending().value();
        std::optional<QString> note;
        std::optional<QColor> colour;
        // The order of the tests is the order of urgency, and the number shown is that of waiting
        // sales in each case. With 1 failed and 3 waiting the card shows 3 in red and asks for
        // attention. With no sales failed or waiting but 2 other actions pending it shows 0 and no
        // note, since not everything has reached the server yet.
        if (OfflineSales::failed().value() > 0) {
            note = norix::tr(QStringLiteral("Needs your attention"));
            colour = kRed;
        } else if (waitingSales > 0) {
            note = norix::tr(QStringLiteral("These sales upload when the internet returns."));
        } else if (OfflineActions::pending().value() == 0) {
            // Only when nothing at all waits on the device.
            note = norix::tr(QStringLiteral("Everything is saved on the server."));
        }
        body->addWidget(figureCard(page, QStringLiteral("card-waiting"),
                                   QStringLiteral("Waiting to upload"),
                                   QString::number(waitingSales), colour, note));

        // Without a count in the answer the card is left out. A count of 0 still gets its card, in
        // the ordinary text colour; amber starts at 1.
        if (isPresent(s, "low_stock_count")) {
            const double count = toNum(s, "low_stock_count");
            body->addWidget(
                figureCard(page, QStringLiteral("card-low-stock"), QStringLiteral("Low stock"),
                           trf(QStringLiteral(":v1 products"), {qty(Json(count))}),
                           count > 0 ? std::optional<QColor>(kAmber) : std::nullopt, std::nullopt));
        }
    }
    body->addStretch(1);
    // Set last, once the page has its layout and all its cards, as QScrollArea expects.
    scroll->setWidget(page);
    col->addWidget(scroll, 1);
}

}  // namespace norix
