/*
 * Loads a profit and loss statement for a chosen period and draws it as a headline figure, a
 * margin and a card of lines running from sales down to net profit. Control goes round one loop: a
 * chip calls choosePeriod, which stores the period and starts load; load changes state_ and calls
 * buildView, which draws the page again from state_. Figures are not updated in place, so a change
 * has to reach state_ before buildView runs. buildStatement needs a stored statement, which the
 * early returns in buildView see to.
 */
#include "app/screens/admin/profit_loss_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/stock/purchase_prices_screen.h"
#include "app/services/admin/report_period.h"
#include "app/services/admin/reports_api.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/feature_access.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

// The alpha byte has no effect here, because QColor built from a plain RGB number is opaque.
// Green, red and orange go through readableTone before they colour text; amber is used as it is
// for the border and tint of the partial note.
const QColor kGreen = QColor(0xFF4ECCA3u);
const QColor kRed = QColor(0xFFE53935u);
const QColor kOrange = QColor(0xFFFF9800u);
const QColor kAmber = QColor(0xFFFFC107u);
// Put before the formatted amount as text only, so a deduction is expected as a positive number: a
// VAT of 1800 is passed as 1800.
const QString kMinus = QStringLiteral("\u2212 ");

QString css(const QColor& c) {
    // name() gives #rrggbb, so a transparent colour would turn solid here; the partial note needs
    // transparency and uses HexArgb instead.
    return QStringLiteral("color: %1;").arg(c.name());
}

QFrame* divider(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::border().name()));
    return f;
}

QLabel* note(QWidget* parent, const QString& key, const QString& text, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(key);
    l->setWordWrap(true);
    l->setStyleSheet(css(colour));
    QFont f = l->font();
    f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 0.9));
    l->setFont(f);
    return l;
}

}  // namespace

// Worked out from the period name at each call and not stored, so the dates cannot disagree with
// period.
std::pair<QString, QString> ProfitLossScreenState::range() const {
    return ReportPeriod::rangeText(period);
}

PartialProfitNote::PartialProfitNote(const Json& salesWithoutCost, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pl-partial-note"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the tint and border would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    QColor tint = kAmber;
    // 40 of 255 is about 16 percent opacity. HexArgb writes the alpha first, so the fill becomes
    // #28ffc107 while the border stays a solid #ffc107.
    tint.setAlpha(40);
    setStyleSheet(QStringLiteral("#pl-partial-note { background: %1; border: 1px solid %2; "
                                 "border-radius: 8px; }")
                      .arg(tint.name(QColor::HexArgb), kAmber.name()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    auto* text = new QLabel(
        norix::trf(
            QStringLiteral(
                "Sales of :v1 had no purchase price, so they are not counted in this profit."),
            {tsh(salesWithoutCost)}),
        this);
    text->setObjectName(QStringLiteral("pl-partial-text"));
    text->setWordWrap(true);
    col->addWidget(text);
    if (canFillPurchasePrices()) {
        auto* fill = new QPushButton(norix::tr(QStringLiteral("Fill purchase prices")), this);
        fill->setObjectName(QStringLiteral("pl-fill-prices"));
        fill->setFlat(true);
        const QPointer<QWidget> self = this;
        connect(fill, &QPushButton::clicked, this, [self] {
            // Without a current navigator the click does nothing, and no screen is created that
            // would be left without an owner.
            if (Navigator* nav = Navigator::current()) nav->push(new PurchasePricesScreen());
        });
        col->addWidget(fill, 0, Qt::AlignLeft);
    }
}

// column_ must exist before buildView fills it. state_ starts out busy with no statement, so the
// first picture is the loading indicator.
ProfitLossScreen::ProfitLossScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("profit and loss load"));
}

// A running load is not stopped; its answer is discarded in load once this newer one has started.
// Choosing the period already shown fetches it again.
void ProfitLossScreen::choosePeriod(const QString& period) {
    state_.period = period;
    startDetached(load(), QStringLiteral("profit and loss load"));
}

// Marks the state busy, clears the old error and draws, all before the wait. The stored statement
// is left alone, so earlier figures stay visible under the progress bar. A failed load leaves it
// too, hidden behind the failure panel, and a retry shows it again until the new answer comes.
QCoro::Task<> ProfitLossScreen::load() {
    const int generation = loads_.start();
    state_.busy = true;
    state_.error.reset();
    // Read before the wait, since the period may have changed by the time the answer is in.
    const std::pair<QString, QString> dates = state_.range();
    buildView();
    // Taken before the co_await, because the screen may be gone afterwards and its members must
    // not be touched then. That is why alive is tested ahead of loads_ below.
    auto alive = stillShown(this);
    // The outcome is held in locals until that test has passed, so an outdated load changes
    // nothing in state_.
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ReportsApi::profitLoss(dates.first, dates.second);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        // Any standard exception that is not an ApiException is reported as a missing connection,
        // whatever its cause.
        failure = norix::tr(QStringLiteral("No connection"));
    }
    // An answer for a period chosen earlier is dropped, and so is its end
    // of busy: the latest load still runs.
    if (!alive || !loads_.isLatest(generation)) co_return;
    if (answer) state_.statement = std::move(*answer);
    state_.error = failure;
    state_.busy = false;
    buildView();
}

// Makes one row of the card: the label takes the spare width, which pushes the amount to the right
// edge. The key gives three object names, so vat yields pl-line-vat, pl-line-vat-label and
// pl-line-vat-amount.
QWidget* ProfitLossScreen::line(QWidget* parent, const QString& key, const QString& label,
                                const QString& amount, const LineStyle& style) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("pl-line-") + key);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(style.indent, 6, 0, 6);
    const QColor tone = style.bold ? AppTheme::text() : AppTheme::muted();
    auto* name = new QLabel(norix::tr(label), row);
    name->setObjectName(row->objectName() + QStringLiteral("-label"));
    // Expense names from the answer arrive here as labels, so markup in one is shown as typed
    // characters.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(css(tone));
    auto* value = new QLabel((style.minus ? kMinus : QString()) + amount, row);
    value->setObjectName(row->objectName() + QStringLiteral("-amount"));
    // Muted wins over an explicit colour; with neither, the amount takes the tone of its label.
    value->setStyleSheet(css(style.muted ? AppTheme::muted() : style.color.value_or(tone)));
    if (style.bold) {
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        value->setFont(f);
    }
    h->addWidget(name, 1);
    h->addWidget(value);
    return row;
}

void ProfitLossScreen::buildStatement(QVBoxLayout* col, QWidget* parent) {
    // Precondition: the statement is set, as an empty optional may not be dereferenced.
    const Json& r = *state_.statement;
    // Decides the headline, the margin and the last row together, so a gross figure is not
    // labelled as net. Without net_profit the headline reads "Gross profit" and uses
    // gross_margin_pct.
    const bool hasNet = isPresent(r, "net_profit");
    const bool partial = field(r, "profit_is_partial") == Json(true);
    const QColor green = readableTone(kGreen);
    const QColor red = readableTone(kRed);

    auto* headLabel = new QLabel(
        norix::tr(hasNet ? QStringLiteral("Net profit") : QStringLiteral("Gross profit")), parent);
    headLabel->setObjectName(QStringLiteral("pl-headline-label"));
    headLabel->setStyleSheet(css(AppTheme::muted()));
    col->addWidget(headLabel);
    const Json& headValue = field(r, hasNet ? "net_profit" : "gross_profit");
    auto* head = new QLabel(tsh(headValue), parent);
    head->setObjectName(QStringLiteral("pl-headline"));
    QFont big = head->font();
    big.setBold(true);
    big.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 2.2));
    head->setFont(big);
    // Zero counts as a profit: 0 is green, -1 is red.
    head->setStyleSheet(css(toNum(headValue) >= 0 ? green : red));
    col->addWidget(head);
    const Json& marginValue = field(r, hasNet ? "net_margin_pct" : "gross_margin_pct");
    // A null margin is shown as "-%", while 12.5 becomes "12.5%".
    auto* margin =
        new QLabel(norix::tr(QStringLiteral("margin")) + u' ' +
                       (marginValue.is_null() ? QStringLiteral("-") : toText(marginValue)) + u'%',
                   parent);
    margin->setObjectName(QStringLiteral("pl-margin"));
    margin->setStyleSheet(css(AppTheme::muted()));
    col->addWidget(margin);
    if (partial) col->addWidget(new PartialProfitNote(field(r, "sales_without_cost"), parent));

    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("pl-card"));
    card->setStyleSheet(QStringLiteral("#pl-card { background: %1; border-radius: 10px; }")
                            .arg(AppTheme::panel().name()));
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(14, 8, 14, 8);
    lines->setSpacing(0);
    const auto amountOf = [&r](const char* key) { return tsh(field(r, key)); };
    // LineStyle values are positional: bold, colour, indent, minus, muted. This one is a plain row
    // set in by 12 pixels with a minus, for amounts taken off a figure above.
    const LineStyle minusIndented{false, std::nullopt, 12, true};
    lines->addWidget(line(card, "gross_sales", QStringLiteral("Sales (incl. VAT)"),
                          amountOf("gross_sales"), {}));
    lines->addWidget(
        line(card, "vat", QStringLiteral("VAT to TRA"), amountOf("vat"), minusIndented));
    // A period without returns gets no row for them, whereas VAT is listed even at 0.
    if (toNum(r, "returns") > 0)
        lines->addWidget(
            line(card, "returns", QStringLiteral("Returns"), amountOf("returns"), minusIndented));
    lines->addWidget(divider(card));
    lines->addWidget(
        line(card, "net_sales", QStringLiteral("Net sales"), amountOf("net_sales"), {true}));
    // These sales are not counted in the profit, so the row takes them off net sales; without it a
    // reader could not follow the step down to gross profit.
    if (partial)
        lines->addWidget(line(card, "sales_without_cost",
                              QStringLiteral("Sales with no purchase price"),
                              amountOf("sales_without_cost"), minusIndented));
    lines->addWidget(line(card, "cost_of_goods", QStringLiteral("Cost of goods"),
                          amountOf("cost_of_goods"), {false, std::nullopt, 0, true}));
    lines->addWidget(divider(card));
    lines->addWidget(line(card, "gross_profit", QStringLiteral("Gross profit"),
                          amountOf("gross_profit"), {true, green}));
    // With this flag the card ends at the note: expenses, staff cost and the net profit row are
    // all skipped, whatever other fields the answer holds.
    if (field(r, "company_wide_hidden") == Json(true)) {
        lines->addWidget(
            note(card, QStringLiteral("pl-hidden-note"),
                 norix::tr(QStringLiteral(
                     "Rent, wages and other shop-wide costs are shown to the owner only.")),
                 AppTheme::muted()));
    } else {
        const Json& expenses = listOf(r, "expenses");
        // Rows are keyed by position, so two expenses of the same name still get different keys,
        // starting at pl-line-expense-0.
        int n = 0;
        for (const Json& e : expenses)
            lines->addWidget(line(card, QStringLiteral("expense-%1").arg(n++), toText(e, "name"),
                                  tsh(field(e, "amount")), minusIndented));
        const double staff = toNum(r, "staff_cost");
        if (staff > 0)
            lines->addWidget(line(card, "staff_cost", QStringLiteral("Staff cost (payroll)"),
                                  amountOf("staff_cost"), minusIndented));
        // Needs both to be empty: payroll alone, or one expense of any amount, is enough to leave
        // this note out.
        if (expenses.empty() && staff == 0)
            lines->addWidget(note(
                card, QStringLiteral("pl-no-expenses"),
                norix::tr(QStringLiteral("No expenses recorded in this period. Record rent, "
                                         "electricity and other costs under Bookkeeping so net "
                                         "profit is true.")),
                readableTone(kOrange)));
        lines->addWidget(divider(card));
        // Without a net profit in the answer there is none to show: a dash,
        // never a profit of 0.
        if (hasNet) {
            const Json& net = field(r, "net_profit");
            lines->addWidget(line(card, "net_profit", QStringLiteral("Net profit"), tsh(net),
                                  {true, toNum(net) >= 0 ? green : red}));
        } else {
            const LineStyle dash{true, std::nullopt, 0, false, true};
            lines->addWidget(line(card, "net_profit", QStringLiteral("Net profit"),
                                  QStringLiteral("\u2014"), dash));
        }
    }
    col->addWidget(card);
}

// Below the bar and the chips comes one of four pictures: an indicator, the failure panel, an
// earlier statement under a progress bar, or the current statement. The chips are built before
// those branches, so another period can be chosen in each of them.
void ProfitLossScreen::buildView() {
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("profit-loss-body"));
    page->addWidget(new PageBar(content_, QStringLiteral("profit-loss"),
                                norix::tr(QStringLiteral("Profit & loss"))));

    auto* chipsHost = new QScrollArea(content_);
    chipsHost->setFrameShape(QFrame::NoFrame);
    chipsHost->setWidgetResizable(true);
    chipsHost->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* chipsRow = new QWidget(chipsHost);
    auto* chips = new QHBoxLayout(chipsRow);
    chips->setContentsMargins(16, 8, 16, 8);
    const QStringList& periods = ReportPeriod::periods();
    for (int i = 0; i < periods.size(); ++i) {
        auto* chip = new QPushButton(norix::tr(periods[i]), chipsRow);
        chip->setObjectName(QStringLiteral("pl-period-%1").arg(i));
        chip->setCheckable(true);
        // Compared untranslated, since tr is applied to the button text only. A click on the
        // checked chip unchecks it, and the rebuild that choosePeriod sets off checks it again.
        chip->setChecked(periods[i] == state_.period);
        const QString period = periods[i];
        connect(chip, &QPushButton::clicked, this, [this, period] { choosePeriod(period); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    chipsHost->setWidget(chipsRow);
    // Fixed to the height of the row, so the scroll area takes no vertical room from the
    // statement.
    chipsHost->setFixedHeight(chipsRow->sizeHint().height() + 4);
    page->addWidget(chipsHost);

    if (state_.busy && !state_.statement) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("pl-loading"));
        busy->setColor(AppTheme::primary());
        page->addStretch(1);
        page->addWidget(busy, 0, Qt::AlignCenter);
        page->addStretch(1);
        return;
    }
    if (state_.error) {
        // Turns null if the screen is destroyed while the callback still exists, and the retry
        // then does nothing.
        const QPointer<ProfitLossScreen> self = this;
        page->addWidget(failurePanel(content_, QStringLiteral("pl"), *state_.error,
                                     [self] {
                                         if (self)
                                             startDetached(self->load(),
                                                           QStringLiteral("profit and loss load"));
                                     }),
                        1);
        return;
    }
    if (state_.busy) {
        // The statement below is still the earlier period's.
        auto* progress = new QProgressBar(content_);
        progress->setObjectName(QStringLiteral("pl-refreshing"));
        // An equal minimum and maximum make Qt show a moving bar without a percentage, as the load
        // has no measurable progress.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        page->addWidget(progress);
    }
    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(6);
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);
    // Reached only with a statement: a busy screen without one has returned above, and a load that
    // ended without one has set the error.
    buildStatement(col, inner);
    col->addStretch(1);
}

}  // namespace norix
