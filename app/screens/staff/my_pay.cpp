/*
 * Draws the pay tab wholly from state_, which load() fills from two back-end answers asked for one
 * after the other. Each finished load that still counts ends in buildView(), which throws the old
 * body away and picks one of loading, failure, empty or list. A click on a row goes to show(),
 * which lays out that payslip in a dialog and waits for it to close. Because loads may overlap and
 * the tab may go while one is under way, nothing is written to state_ before both have been
 * checked.
 */
#include "app/screens/staff/my_pay.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Plain text format keeps Qt from reading markup in a string that came from the back-end. The
// default colour is an invalid QColor, which leaves the label's palette alone.
QLabel* plain(QWidget* parent, const QString& key, const QString& text, const QColor& colour = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    if (colour.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
    }
    return label;
}

// A deduction arrives positive and is shown negated.
Json negated(const Json& amount) {
    // A deduction of 20000 becomes -20000 here, before tsh() formats it.
    return Json(-toNum(amount));
}

}  // namespace

// The first buildView() draws the busy indicator, since state_.loading starts out true; load()
// draws again when the answers are in. The refresh key runs the same load().
MyPay::MyPay(QWidget* parent) : QWidget(parent) {
    setObjectName(S("my-pay"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("my pay load")); });
    buildView();
    startDetached(load(), S("my pay load"));
}

void MyPay::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("my-pay-body"));
    // The old list belonged to the body just replaced. Clearing the pointer before the early
    // returns makes list() null while loading, after a failure and with no payslips.
    list_ = nullptr;
    // True only until the first load ends. A later refresh doesn't set it again, so the old
    // payslips stay on screen while it runs.
    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("my-pay-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    // Tested before the data: after a failed refresh the panel hides the payslips, though state_
    // still holds them.
    if (state_.error) {
        col->addWidget(failurePanel(content_, S("my-pay-failure"), *state_.error,
                                    [this] { startDetached(load(), S("my pay load")); }),
                       1);
        return;
    }
    // No commission answer yet is treated as an empty object. The card hangs on the rate, not on
    // the amount, so a rate above 0 shows it even in a month with nothing earned.
    const Json commission = state_.commission.value_or(Json::object());
    if (toNum(commission, "commission_rate") > 0) {
        auto* card = new QWidget(content_);
        card->setObjectName(S("my-pay-commission"));
        card->setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the border and background on the card itself; without it they
        // would pass down to the labels inside.
        card->setStyleSheet(
            S("#my-pay-commission { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(AppTheme::panel().name(), AppTheme::border().name()));
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(18, 12, 18, 12);
        c->addWidget(plain(
            card, S("my-pay-commission-rate"),
            trf(S("Commission this month (:v1%)"), {percent(field(commission, "commission_rate"))}),
            AppTheme::muted()));
        auto* amount = plain(card, S("my-pay-commission-amount"),
                             tsh(field(commission, "commission")), staff::green());
        QFont big = amount->font();
        big.setBold(true);
        big.setPointSizeF(big.pointSizeF() * 1.6);
        amount->setFont(big);
        c->addWidget(amount);
        c->addWidget(plain(card, S("my-pay-commission-base"),
                           trf(S("on net sales of :v1"), {tsh(field(commission, "sales_base"))}),
                           AppTheme::muted()));
        auto* wrap = new QVBoxLayout;
        wrap->setContentsMargins(16, 8, 16, 4);
        wrap->addWidget(card);
        col->addLayout(wrap);
    }
    // Checked after the commission card, so a user with a rate but no payslips sees the card above
    // this text.
    if (listOf(state_.payslips).empty()) {
        auto* empty = plain(content_, S("my-pay-empty"),
                            norix::tr(S("No payslips yet. They appear once payroll is approved.")),
                            AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new staff::CardList(content_);
    list_->setObjectName(S("my-pay-list"));
    // Both functions read state_.payslips at the time they are called and hold no copy. load()
    // therefore has to rebuild the view whenever it replaces the rows.
    list_->setSource([this] { return static_cast<int>(listOf(state_.payslips).size()); },
                     [this](int i) {
                         const Json& p = listOf(state_.payslips)[static_cast<std::size_t>(i)];
                         staff::CardContent c;
                         c.key = S("payslip-") + toText(p, "period");
                         c.title = monthLabel(field(p, "period"));
                         c.lines.emplace_back(trf(S("Net pay :v1"), {tsh(field(p, "net"))}),
                                              QColor());
                         // Only "paid" gets the green chip; every other run status is shown as
                         // APPROVED.
                         const bool paid = toText(p, "run_status") == QLatin1String("paid");
                         c.chip = paid ? std::make_pair(S("PAID"), staff::green())
                                       : std::make_pair(S("APPROVED"), staff::lightBlue());
                         return c;
                     });
    list_->onRow = [this](int row) { startDetached(show(row), S("payslip")); };
    col->addWidget(list_, 1);
}

// Both requests share one try, so a failure of either leaves the old payslips and commission in
// place together. The error text waits in a local until the checks after the requests have passed.
QCoro::Task<> MyPay::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    Json payslips;
    Json commission;
    std::optional<QString> failure;
    try {
        payslips = co_await HrApi::myPayslips();
        commission = co_await HrApi::myCommission();
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    // The order matters: loads_ is a member and may be read only while the widget exists. An older
    // load that ends late is dropped here, so it can't overwrite a newer one.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure) {
        // Neither answer is taken over.
        state_.error = failure;
    } else {
        state_.payslips = listOf(payslips, "data");
        state_.commission = commission;
        state_.error.reset();
    }
    buildView();
}

QCoro::Task<> MyPay::show(int row) {
    // A row outside the present list opens nothing.
    if (row < 0 || row >= static_cast<int>(listOf(state_.payslips).size())) co_return;
    const Json p = listOf(state_.payslips)[static_cast<std::size_t>(row)];
    // The parent is the window and not this tab's body, so a rebuild of the body leaves the open
    // dialog alone.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(S("payslip-dialog"));
    dialog->setWindowTitle(trf(S("Payslip · :v1"), {monthLabel(field(p, "period"))}));
    auto* col = new QVBoxLayout(dialog);
    auto* title = plain(dialog, S("payslip-title"), dialog->windowTitle());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    col->addWidget(title);
    auto* grid = new QGridLayout;
    int at = 0;
    // The row labels stay English.
    auto addRow = [&](const char* key, const char* label, const Json& amount, bool strong,
                      const QColor& colour) {
        auto* l = plain(dialog, S("payslip-") + S(key) + S("-label"), S(label));
        auto* a = plain(dialog, S("payslip-") + S(key) + S("-amount"), tsh(amount), colour);
        a->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (strong) {
            l->setFont(bold);
            a->setFont(bold);
        }
        grid->addWidget(l, at, 0);
        grid->addWidget(a, at, 1);
        ++at;
    };
    auto addLine = [&] {
        auto* line = new QFrame(dialog);
        line->setFrameShape(QFrame::HLine);
        line->setObjectName(S("payslip-line"));
        grid->addWidget(line, at++, 0, 1, 2);
    };
    addRow("basic", "Basic salary", field(p, "basic"), false, {});
    // Unpaid leave and commission get a row only above zero, while NSSF and PAYE below are shown
    // even when they are zero.
    if (toNum(p, "unpaid_leave_deduction") > 0)
        addRow("unpaid", "Unpaid leave", negated(field(p, "unpaid_leave_deduction")), false,
               staff::orange());
    if (toNum(p, "commission") > 0)
        addRow("commission", "Commission", field(p, "commission"), false, {});
    addLine();
    addRow("gross", "Gross pay", field(p, "gross"), true, {});
    addRow("nssf", "NSSF", negated(field(p, "nssf_employee")), false, {});
    addRow("paye", "PAYE tax", negated(field(p, "paye")), false, {});
    addLine();
    addRow("net", "Net pay", field(p, "net"), true, staff::green());
    grid->setColumnMinimumWidth(1, 140);
    col->addLayout(grid);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* close = buttons->addButton(norix::tr(S("Close")), QDialogButtonBox::AcceptRole);
    close->setObjectName(S("payslip-close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    col->addWidget(buttons);
    // The labels already hold their final text, so a refresh during the wait doesn't change the
    // open payslip. Nothing of this object is used afterwards, which is why no check for its life
    // follows.
    const int result = co_await awaitDialog(dialog);
    Q_UNUSED(result);
}

}  // namespace norix
