/*
 * Shows the stock that has expired or will expire within a chosen number of days, and changes
 * nothing on the back-end. The constructor draws a waiting page and starts load(), which asks for
 * the report of state_.days, stores the report or the failure in state_ and has buildView() redraw
 * the page. Picking another period sets the days and loads again. The list reads its rows straight
 * from the stored report.
 */
#include "app/screens/stock/expiry_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/stock/stock_cards.h"
#include "app/screens/stock/stock_parts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/stock/stock_figures.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

using stock::CardContent;
using stock::CardList;

namespace {
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Goes by the status that came with the row, not by its number of days. A status outside these
// four gets the muted colour.
QColor statusColour(const QString& status) {
    if (status == QLatin1String("expired")) return stock::red();
    if (status == QLatin1String("d30")) return stock::orange();
    if (status == QLatin1String("d60")) return stock::amber();
    if (status == QLatin1String("d90")) return stock::blue();
    return AppTheme::muted();
}

// The periods on offer. The initial value of state_.days has to be among them; otherwise the
// picker would stand on 30, its first entry, while another period was loaded.
constexpr int kPeriods[] = {30, 60, 90, 180};
}  // namespace

ExpiryScreen::ExpiryScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExpiryScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("expiry load"));
}

ExpiryScreen::~ExpiryScreen() = default;

// Draws the failure, the waiting indicator, the empty notice or the list, tested in that order. An
// error wins over a report still held from an earlier load.
void ExpiryScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("expiry-screen"));
    // Stays null unless the list is reached below, so list() never returns a widget of the
    // previous page.
    list_ = nullptr;
    const stock::ShowWhenBuilt built(content_);
    col->addWidget(new PageBar(content_, S("expiry"), norix::tr(S("Stock expiry"))));

    if (state_.error) {
        // load() does not clear the error when it starts, so the panel stays up until the new
        // reply is there.
        col->addWidget(
            failurePanel(content_, S("expiry-failure"), *state_.error,
                         [this] { startDetached(load(), QStringLiteral("expiry load")); }),
            1);
        return;
    }
    if (!state_.report) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("expiry-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    const Json& report = *state_.report;
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 8);
    header->addWidget(
        stock::plainLabel(content_, S("expiry-within"), norix::tr(S("Expiring within"))));
    auto* picker = new QComboBox(content_);
    picker->setObjectName(S("expiry-days"));
    for (int d : kPeriods) {
        picker->addItem(QString::number(d) + S(" ") + norix::tr(S("days")), d);
        // Restores the chosen period after a rebuild. This starts no load, as activated is emitted
        // only for a choice made by the user.
        if (d == state_.days) picker->setCurrentIndex(picker->count() - 1);
    }
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const QVariant v = picker->itemData(index);
        // An entry without a value falls back to 90, the initial period.
        choosePeriod(v.isValid() ? v.toInt() : 90);
    });
    header->addWidget(picker);
    header->addStretch(1);
    auto* risk = stock::plainLabel(
        content_, S("expiry-risk"),
        norix::tr(S("Value at risk")) + S(": TSh ") + stock::m(toNum(report, "value_at_risk")));
    QFont bold = risk->font();
    bold.setBold(true);
    risk->setFont(bold);
    header->addWidget(risk);
    col->addLayout(header);

    if (listOf(report, "rows").empty()) {
        auto* empty = stock::plainLabel(content_, S("expiry-empty"),
                                        norix::tr(S("Nothing is expiring in this period.")),
                                        AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new CardList(content_);
    list_->setObjectName(S("expiry-list"));
    // These callbacks outlive this function, so they read state_.report again instead of using the
    // local reference.
    list_->setSource(
        [this] { return static_cast<int>(listOf(*state_.report, "rows").size()); },
        [this](int i) {
            const Json& r = listOf(*state_.report, "rows")[static_cast<std::size_t>(i)];
            CardContent c;
            const QString status = toText(r, "status");
            // The status is part of the key because a product can appear under several: product 7
            // gives "expiry-7-expired" as well as "expiry-7-d30".
            c.key = S("expiry-") + toText(r, "product_id") + S("-") + status;
            c.icon = std::make_pair(S("hourglass_bottom"), statusColour(status));
            c.title = toText(r, "name");
            // A row without a batch shows nothing after the dot.
            const Json& batch = field(r, "batch");
            c.lines.emplace_back(
                toText(r, "shop") + S(" · ") + (batch.is_null() ? QString() : toText(batch)),
                QColor());
            c.lines.emplace_back(
                toText(r, "expiry") + S(" · ") + stock::expiryDaysText(toInt(r, "days")), QColor());
            c.trailing = {stock::quantityText(field(r, "qty")),
                          S("TSh ") + stock::m(toNum(r, "value"))};
            return c;
        });
    col->addWidget(list_, 1);
}

// The days are kept even if the load fails, so a retry asks for the same period. The old report
// stays in view until the reply.
void ExpiryScreen::choosePeriod(int days) {
    state_.days = days;
    startDetached(load(), QStringLiteral("expiry load"));
}

// The period is read before the suspension and belongs to this request. If 30 and then 180 are
// picked quickly, the reply for 30 finds a newer generation and is dropped, whichever arrives
// first.
QCoro::Task<> ExpiryScreen::load() {
    const int generation = ++generation_;
    auto alive = stillShown(this);
    Json reply;
    std::optional<QString> failure;
    QueryValues query;
    query.insert(S("days"), QString::number(state_.days));
    try {
        reply = co_await ApiService::request(S("GET"), S("/expiry"), std::nullopt, query);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotLoad());
    }
    // The screen is tested first, because generation_ is a member and may not be read once the
    // screen is gone.
    if (!alive || generation != generation_) co_return;
    // A failure leaves the earlier report in state_; a success is what removes the error.
    if (failure) {
        state_.error = failure;
    } else {
        state_.report = reply;
        state_.error.reset();
    }
    buildView();
}

}  // namespace norix
