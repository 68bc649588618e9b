/*
 * Shows one report on the whole business as headline totals followed by a card for each shop.
 * load() runs at construction, on F5, from the refresh button and from the retry panel; it marks
 * the state as loading, rebuilds, waits for the report, then stores the outcome and rebuilds
 * again. buildView() draws from state_ alone and picks between spinner, failure panel and figures,
 * with a report already held taking precedence over the other two. Loads may overlap, and loads_
 * lets the newest one alone write its result.
 */
#include "app/screens/admin/all_shops_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/services/admin/reports_api.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/status_chip.h"

namespace norix {

namespace {

const QColor kGreen = QColor(0xFF4ECCA3u);
const QColor kOrange = QColor(0xFFFF9800u);
const QColor kGrey = QColor(0xFF9E9E9Eu);

// Shop names and regions come from the report, so the format is set to plain before the text and
// markup in them is not interpreted.
QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// A null count reads "0" instead of whatever toText() makes of null.
QString countText(const Json& value) {
    return value.is_null() ? QStringLiteral("0") : toText(value);
}

// Joins a count and the month's money on one line: 12 orders with the word "sales today" gives "12
// sales today", a dot, then "this month" and the amount. The word is passed untranslated and goes
// through tr() here.
QString summary(const Json& orders, const QString& ordersWord, const Json& month) {
    return countText(orders) + u' ' + norix::tr(ordersWord) + QStringLiteral("  \u00b7  ") +
           norix::tr(QStringLiteral("this month")) + u' ' + tsh(month);
}

}  // namespace

AllShopsScreen::AllShopsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    // Without a focus policy the screen could not take the keyboard focus by click or Tab, and
    // keyPressEvent() relies on key events reaching it.
    setFocusPolicy(Qt::StrongFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("all shops load"));
}

void AllShopsScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        // F5 is taken even while a load is running; the new load makes the older one's answer
        // void.
        startDetached(load(), QStringLiteral("all shops refresh"));
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> AllShopsScreen::load() {
    const int generation = loads_.start();
    state_.loading = true;
    // The error is cleared but the report is kept, so the rebuild below shows the spinner on a
    // first load or a retry, and the old figures during a refresh.
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> report;
    std::optional<QString> failure;
    try {
        report = co_await ReportsApi::branches();
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = norix::tr(QStringLiteral("No connection"));
    }
    // The screen may have gone during the wait, so alive is tested before the member loads_ is
    // touched. An overtaken load returns without clearing state_.loading, which now belongs to the
    // newer one.
    if (!alive || !loads_.isLatest(generation)) co_return;
    // Replaced on success alone. After a failed refresh both the old report and the new error are
    // held, and buildView() then shows the figures and not the error.
    if (report) state_.report = std::move(*report);
    state_.error = failure;
    state_.loading = false;
    buildView();
}

QWidget* AllShopsScreen::shopCard(const Json& shop, int index, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("shop-%1").arg(index));
    // The rule is tied to this card's own object name, so the labels inside do not take its
    // background; the name must therefore be set before the style is built from it.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
                            .arg(card->objectName(), AppTheme::panel().name()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(4);
    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());

    auto* top = new QHBoxLayout();
    auto* name = plain(card, QStringLiteral("shop-name"), toText(shop, "name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    top->addWidget(name, 1);
    auto* region = plain(card, QStringLiteral("shop-region"), toText(shop, "region"));
    region->setStyleSheet(grey);
    top->addWidget(region);
    col->addLayout(top);

    auto* today = plain(card, QStringLiteral("shop-today"), tsh(field(shop, "today_sales")));
    QFont big = today->font();
    big.setBold(true);
    big.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 1.6));
    today->setFont(big);
    today->setStyleSheet(QStringLiteral("color: %1;").arg(readableTone(kGreen).name()));
    col->addWidget(today);
    auto* line = plain(card, QStringLiteral("shop-summary"),
                       summary(field(shop, "today_orders"), QStringLiteral("sales today"),
                               field(shop, "month_sales")));
    line->setStyleSheet(grey);
    col->addWidget(line);

    auto* chipsHost = new QWidget(card);
    auto* chips = new FlowLayout(chipsHost);
    chips->setContentsMargins(0, 4, 0, 0);
    chips->setSpacing(8);
    const double lowValue = toNum(shop, "low_stock_count");
    // Cut to a whole number, so 2.7 reads 2 and 0.5 counts as none. NaN and infinity become 0
    // first, because converting them to an integer is undefined.
    const qint64 low = std::isfinite(lowValue) ? qint64(std::trunc(lowValue)) : 0;
    const double open = toNum(shop, "open_shifts");
    if (low > 0) {
        QLabel* chip =
            statusChip(QString::number(low) + u' ' + norix::tr(QStringLiteral("low on stock")),
                       readableTone(kOrange), chipsHost);
        chip->setObjectName(QStringLiteral("shop-chip-low"));
        chips->addWidget(chip);
    }
    if (open > 0) {
        // open is used for comparison alone; the chip prints the field as the report gives it.
        QLabel* chip =
            statusChip(toText(shop, "open_shifts") + u' ' + norix::tr(QStringLiteral("till open")),
                       readableTone(kGreen), chipsHost);
        chip->setObjectName(QStringLiteral("shop-chip-open"));
        chips->addWidget(chip);
    }
    // Stands in when neither of the chips above applies, and needs both counts to be exactly zero.
    if (low == 0 && open == 0) {
        QLabel* chip = statusChip(norix::tr(QStringLiteral("Quiet")), kGrey, chipsHost);
        chip->setObjectName(QStringLiteral("shop-chip-quiet"));
        chips->addWidget(chip);
    }
    col->addWidget(chipsHost);
    return card;
}

void AllShopsScreen::buildView() {
    // Must come first: it renews the body that content_ points to, and the widgets below take
    // content_ as their parent.
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("all-shops-body"));
    auto* bar =
        new PageBar(content_, QStringLiteral("all-shops"), norix::tr(QStringLiteral("All shops")));
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), {}, QStringLiteral("all-shops-refresh"));
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(load(), QStringLiteral("all shops refresh")); });
    page->addWidget(bar);

    // Limited to the time before any report has arrived, so a refresh does not blank the figures.
    if (state_.loading && !state_.report) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("all-shops-loading"));
        busy->setColor(AppTheme::primary());
        page->addStretch(1);
        page->addWidget(busy, 0, Qt::AlignCenter);
        page->addStretch(1);
        return;
    }
    if (!state_.report && state_.error) {
        // The retry callback holds a guarded pointer and not this, so a call after the screen is
        // destroyed does nothing.
        const QPointer<AllShopsScreen> self = this;
        page->addWidget(failurePanel(content_, QStringLiteral("all-shops"), *state_.error,
                                     [self] {
                                         if (self)
                                             startDetached(self->load(),
                                                           QStringLiteral("all shops load"));
                                     }),
                        1);
        return;
    }

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    // The layout is already installed on inner here, as QScrollArea requires; rows added to it
    // afterwards still show.
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);

    // A local copy, because totals and the shop loop refer into it; it has to outlive them, so it
    // cannot be replaced by a temporary. With no report held, an empty object stands in.
    const Json report = state_.report.value_or(Json::object());
    const Json& totals = objectOf(report, "totals");
    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());
    auto* caption = plain(inner, QStringLiteral("all-shops-caption"),
                          norix::tr(QStringLiteral("Today, all shops")));
    caption->setStyleSheet(grey);
    col->addWidget(caption);
    auto* today =
        plain(inner, QStringLiteral("all-shops-today"), tsh(field(totals, "today_sales")));
    QFont big = today->font();
    big.setBold(true);
    big.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 2.2));
    today->setFont(big);
    col->addWidget(today);
    auto* line = plain(inner, QStringLiteral("all-shops-summary"),
                       summary(field(totals, "today_orders"), QStringLiteral("sales"),
                               field(totals, "month_sales")));
    line->setStyleSheet(grey);
    col->addWidget(line);
    col->addSpacing(20);
    int n = 0;
    // Entries that are not objects are skipped without using up a number: an object, a null and
    // another object give "shop-0" and "shop-1".
    for (const Json& shop : listOf(report, "shops"))
        if (shop.is_object()) col->addWidget(shopCard(shop, n++, inner));
    // The line is left out when nothing is owed, and also when the number is NaN, which compares
    // as false.
    if (toNum(report, "outstanding_debt") > 0) {
        auto* debt = plain(inner, QStringLiteral("all-shops-debt"),
                           norix::tr(QStringLiteral("Owed by customers")) + QStringLiteral(": ") +
                               tsh(field(report, "outstanding_debt")));
        debt->setStyleSheet(QStringLiteral("color: %1;").arg(readableTone(kOrange).name()));
        col->addWidget(debt);
    }
    col->addStretch(1);
}

}  // namespace norix
