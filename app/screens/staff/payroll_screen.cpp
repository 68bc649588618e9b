/*
 * Shows the payroll runs as cards, opens one run with its totals, people and actions, and sends
 * the create, recalculate, approve and pay requests. Both widgets keep a state struct, and
 * buildView() makes the body again from it, so a change shows after the state is set and
 * buildView() has run. Requests are coroutines: load() takes a generation number and drops an
 * answer that a later load has overtaken, and after a wait the code tests `alive` before it
 * touches the widget. Creating a draft and acting on a run both set a flag that disables the
 * buttons, ask, send, and reload if something may have changed.
 */
#include "app/screens/staff/payroll_screen.h"

#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// Decodes as UTF-8 because some of the texts hold "·", which is two bytes; read as Latin-1 it
// would come out as two characters.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Compares the lower-case status as received. A draft, an empty status and an unknown one all end
// in orange.
QColor runColour(const QString& status) {
    if (status == QLatin1String("paid")) return staff::green();
    if (status == QLatin1String("approved")) return staff::lightBlue();
    return staff::orange();
}

// Plain text is forced because QLabel otherwise guesses the format, and a staff name that looks
// like markup would be rendered as rich text. The default colour is invalid, which leaves the
// label's palette as it is.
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

QWidget* busyIn(QWidget* parent, const QString& key) {
    auto* busy = new BusyIndicator(parent);
    busy->setObjectName(key);
    busy->setColor(AppTheme::primary());
    return busy;
}

// An empty name would leave a card without a title and a dialog without a heading, hence the
// fallback.
QString nameOf(const Json& line) {
    const QString name = toText(fieldAt(line, {"user", "name"}));
    return name.isEmpty() ? S("Staff") : name;
}

}  // namespace

// --- PayrollView ---

QString PayrollViewState::periodOf(const QDate& day) {
    // The month is padded to two digits: March 2025 gives "2025-03", where the bare number would
    // give "2025-3".
    return QString::number(day.year()) + u'-' +
           QString::number(day.month()).rightJustified(2, u'0');
}

// column_ must exist before buildView(), which puts the body into it. The state starts out as
// loading, so the first build shows the busy indicator, and the detached load replaces it later
// without holding up the constructor.
PayrollView::PayrollView(QWidget* parent) : QWidget(parent) {
    setObjectName(S("payroll"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("payroll load")); });
    buildView();
    startDetached(load(), S("payroll load"));
}

// The states exclude each other in a fixed order: loading hides an error, an error hides the runs,
// and the empty text appears only after a load without either. The button for a new run stands
// outside that chain, so it is present in all four cases if the user has the permission.
void PayrollView::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("payroll-body"));
    // Cleared first because only the last branch sets it again: list() is null while loading,
    // after a failure and when there are no runs.
    list_ = nullptr;
    if (state_.loading) {
        col->addStretch(1);
        col->addWidget(busyIn(content_, S("payroll-loading")), 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (state_.error) {
        col->addWidget(failurePanel(content_, S("payroll-failure"), *state_.error,
                                    [this] { startDetached(load(), S("payroll load")); }),
                       1);
    } else if (listOf(state_.runs).empty()) {
        auto* empty = plain(content_, S("payroll-empty"), norix::tr(S("No payroll runs yet")),
                            AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
    } else {
        list_ = new staff::CardList(content_);
        list_->setObjectName(S("payroll-list"));
        // Both callbacks look into state_.runs at the moment they are called instead of holding a
        // copy, so the count and the rows come from the same array.
        list_->setSource([this] { return static_cast<int>(listOf(state_.runs).size()); },
                         [this](int i) {
                             const Json& r = listOf(state_.runs)[static_cast<std::size_t>(i)];
                             staff::CardContent c;
                             c.key = S("payroll-run-") + toText(r, "id");
                             c.title = monthLabel(field(r, "period"));
                             c.lines.emplace_back(
                                 trf(S("Net pay :v1 · cost to business :v2"),
                                     {tsh(field(r, "total_net")), tsh(field(r, "employer_cost"))}),
                                 QColor());
                             const QString status = toText(r, "status");
                             // The colour is chosen from the raw status and only the chip's text
                             // is upper-cased; runColour() would not recognise "PAID".
                             c.chip = std::make_pair(status.toUpper(), runColour(status));
                             return c;
                         });
        list_->onRow = [this](int row) {
            // A run without a whole-number id cannot be requested, so a click on its card does
            // nothing.
            const auto id = wholeId(listOf(state_.runs)[static_cast<std::size_t>(row)], "id");
            if (id) startDetached(open(*id), S("payroll open"));
        };
        col->addWidget(list_, 1);
    }
    if (Session::can(S("payroll.manage"))) {
        auto* create = new QPushButton(icon(S("add"), 18, AppTheme::onPrimary()),
                                       norix::tr(S("New payroll run")), content_);
        create->setObjectName(S("payroll-new"));
        create->setMinimumHeight(44);
        // One draft per press: the button waits for the answer.
        create->setEnabled(!state_.creating);
        // The `this->` is needed: the local button is also called `create` and hides the method of
        // that name.
        connect(create, &QPushButton::clicked, this,
                [this] { startDetached(this->create(), S("payroll create")); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 16);
        row->addStretch(1);
        row->addWidget(create);
        col->addLayout(row);
    }
}

// Puts the view back to loading, fetches the runs and shows either them or the failure text. With
// two refreshes in a row, the first answer is no longer the latest and returns with loading still
// set; the second one ends the loading state. Callers may therefore start a load at any time
// without waiting for an earlier one.
QCoro::Task<> PayrollView::load() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    Json answer;
    // The exception is only noted here, so success and failure both pass the same check below
    // before any member is touched.
    std::optional<QString> failure;
    try {
        answer = co_await HrApi::payrollRuns();
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    // `alive` has to come first: loads_ is a member, and reading it after the widget has gone
    // would be an access to freed memory.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    // A failure leaves the earlier runs in state_, hidden behind the failure panel until a load
    // succeeds and replaces them.
    if (failure)
        state_.error = failure;
    else
        state_.runs = listOf(answer, "data");
    buildView();
}

// Waits until the run screen is closed and then loads the list again, since the run may have been
// recalculated, approved or paid there. The value the route closes with is not used. Without a
// navigator nothing happens.
QCoro::Task<> PayrollView::open(qint64 id) {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new PayrollRunScreen(id));
    const QVariant closed = co_await route.result();
    Q_UNUSED(closed);
    if (alive) co_await load();
}

// Asks for confirmation, sends the request for the current month and, if the answer names the new
// run, opens it. `creating` covers the question as well as the request, so a second call during
// either returns at once.
QCoro::Task<> PayrollView::create() {
    if (state_.creating) co_return;
    // Fixed before the question is asked: if the month changes while the dialog is open, the
    // request still carries the month the user confirmed.
    const QString period = PayrollViewState::periodOf(QDate::currentDate());
    state_.creating = true;
    buildView();
    auto alive = stillShown(this);
    DialogRequest ask;
    ask.title = norix::tr(S("New payroll run"));
    ask.message = trf(S("Prepare a draft for :v1? Salaries, commission and unpaid leave are worked "
                        "out from staff profiles, sales and approved leave. Someone else must "
                        "approve it before it can be paid."),
                      {monthLabel(period)});
    ask.confirmLabel = norix::tr(S("Prepare draft"));
    ask.cancelLabel = norix::tr(S("Cancel"));
    ask.confirmKey = S("payroll-new-confirm");
    QCoro::Task<bool> asking = confirmRequest(this, ask);
    const bool yes = co_await std::move(asking);
    // Stays empty after a cancel or a failure, which is how the end of the method knows that there
    // is no run to open.
    std::optional<Json> answer;
    // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
    // the load runs after it.
    bool reload = false;
    if (alive && yes) {
        try {
            QCoro::Task<Json> sent = HrApi::createPayroll(period);
            answer = co_await staff::accepted(std::move(sent));
            if (alive) toast(this, staff::messageOr(*answer, S("Payroll draft created")));
            reload = true;
        } catch (const std::exception& e) {
            if (alive) toast(this, staff::failureText(e), true);
            // Without an answer a draft may have been made: show what is there.
            reload = !staff::refused(e);
        }
    }
    if (!alive) co_return;
    // Cleared before the reload, so the builds inside load() already show the button enabled.
    // Without a reload, as after a cancel, the buildView() below does that instead.
    state_.creating = false;
    if (reload) co_await load();
    // Tested again because load() is a further wait during which the view may have gone.
    if (!alive) co_return;
    if (!reload) buildView();
    if (answer) {
        // The draft is opened directly only if the answer holds a "run" object with a whole id;
        // otherwise the reloaded list is where the user finds it. open() loads the list once more
        // after that screen closes.
        const auto id = wholeId(field(*answer, "run"), "id");
        if (field(*answer, "run").is_object() && id) co_await open(*id);
    }
}

// --- PayrollRunScreen ---

PayrollRunScreen::PayrollRunScreen(qint64 id, QWidget* parent) : QWidget(parent), id_(id) {
    setObjectName(S("PayrollRunScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Stands in the bar until a load has brought the run and its period.
    title_ = S("Payroll");
    staff::addRefreshKey(this, [this] { startDetached(load(), S("payroll run load")); });
    buildView();
    startDetached(load(), S("payroll run load"));
}

// The bar is built before the early returns, so the screen keeps its title while loading and after
// a failure. Totals, lines and actions need a loaded run and come after both returns.
void PayrollRunScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("payroll-run-screen"));
    lines_ = nullptr;
    auto* bar = new PageBar(content_, S("payroll-run"), title_);
    // Passed as a callback, so the bar reads the flag when it asks and not as it was at build
    // time.
    bar->setBusy([this] { return state_.busy; });
    col->addWidget(bar);
    if (state_.loading) {
        col->addStretch(1);
        col->addWidget(busyIn(content_, S("payroll-run-loading")), 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    // An error hides a run that was loaded earlier, although it stays in state_. The second test
    // protects the dereference below.
    if (state_.error || !state_.run) {
        col->addWidget(
            failurePanel(content_, S("payroll-run-failure"), state_.error.value_or(QString()),
                         [this] { startDetached(load(), S("payroll run load")); }),
            1);
        return;
    }
    const Json& run = *state_.run;
    const int count = static_cast<int>(listOf(run, "lines").size());
    auto* head = new QHBoxLayout;
    head->setContentsMargins(16, 8, 16, 8);
    auto* staffCount = plain(content_, S("payroll-run-staff"), trf(S(":v1 staff"), {count}));
    QFont big = staffCount->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    staffCount->setFont(big);
    head->addWidget(staffCount);
    head->addStretch(1);
    const QString status = toText(run, "status");
    head->addWidget(plain(content_, S("payroll-run-status"), status.toUpper(), runColour(status)));
    col->addLayout(head);

    // The totals, labelled in English.
    auto* totals = new QGridLayout;
    totals->setContentsMargins(16, 0, 16, 8);
    // Each entry gives the element key, the label, the field to read from the run and the colour;
    // an invalid colour keeps the label's own. A new total needs only a new entry here.
    const struct {
        const char* key;
        const char* label;
        const char* field;
        QColor colour;
    } figures[] = {{"gross", "Gross pay", "total_gross", {}},
                   {"net", "Net pay", "total_net", staff::green()},
                   {"paye", "PAYE", "total_paye", {}},
                   {"nssf", "NSSF (both sides)", "total_nssf", {}},
                   {"levies", "SDL + WCF", "total_levies", {}},
                   {"cost", "Cost to business", "employer_cost", staff::orange()}};
    int at = 0;
    for (const auto& f : figures) {
        auto* cell = new QVBoxLayout;
        cell->addWidget(plain(content_, S("payroll-total-") + S(f.key) + S("-label"), S(f.label),
                              AppTheme::muted()));
        auto* amount =
            plain(content_, S("payroll-total-") + S(f.key), tsh(field(run, f.field)), f.colour);
        QFont bold = amount->font();
        bold.setBold(true);
        amount->setFont(bold);
        cell->addWidget(amount);
        // Fills the grid row by row with two cells each: the fourth figure, NSSF, has index 3 and
        // lands in row 1, column 1.
        totals->addLayout(cell, at / 2, at % 2);
        ++at;
    }
    col->addLayout(totals);

    lines_ = new staff::CardList(content_);
    lines_->setObjectName(S("payroll-lines"));
    // These callbacks outlive this call, so they read state_.run again and do not capture the
    // local reference `run`. The dereference holds because the list is built only with a run
    // present and state_.run is replaced but never reset.
    lines_->setSource([this] { return static_cast<int>(listOf(*state_.run, "lines").size()); },
                      [this](int i) {
                          const Json& l = listOf(*state_.run, "lines")[static_cast<std::size_t>(i)];
                          staff::CardContent c;
                          // Keyed by position and not by person, so a key may mean someone else
                          // after the lines have changed.
                          c.key = S("payroll-line-") + QString::number(i);
                          c.title = nameOf(l);
                          c.lines.emplace_back(trf(S("Gross :v1"), {tsh(field(l, "gross"))}),
                                               QColor());
                          c.trailing.emplace_back(tsh(field(l, "net")), staff::green());
                          return c;
                      });
    lines_->onRow = [this](int row) { startDetached(line(row), S("payroll line")); };
    col->addWidget(lines_, 1);

    const bool manage = Session::can(S("payroll.manage"));
    const bool approve = Session::can(S("payroll.approve"));
    // The helper captures by reference because it is used only within this call. The click handler
    // lives as long as its button and therefore takes `action` by value.
    auto addAction = [&](const char* key, const char* text, Action action) {
        auto* b = new QPushButton(S(text), content_);
        b->setObjectName(S(key));
        b->setMinimumHeight(40);
        b->setEnabled(!state_.busy);
        connect(b, &QPushButton::clicked, this,
                [this, action] { startDetached(act(action), S("payroll action")); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 4, 16, 4);
        row->addWidget(b);
        col->addLayout(row);
    };
    // A draft can show both Recalculate and Approve to a user with both permissions. An approved
    // run offers only the payment, and any other status offers nothing.
    if (status == QLatin1String("draft") && manage)
        addAction("payroll-recalculate", "Recalculate", Action::Recalculate);
    if (status == QLatin1String("draft") && approve)
        addAction("payroll-approve", "Approve payroll", Action::Approve);
    if (status == QLatin1String("approved") && manage)
        addAction("payroll-pay", "Mark as paid", Action::Pay);
}

// Does not set `loading`, so a reload keeps the run on screen until the answer comes; the busy
// indicator belongs to the first load alone. An error is cleared only by a successful load, which
// means the failure panel also stays up during a retry.
QCoro::Task<> PayrollRunScreen::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await HrApi::payrollRun(id_);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
    } else {
        state_.run = answer;
        state_.error.reset();
        title_ = S("Payroll · ") + monthLabel(field(answer, "period"));
    }
    buildView();
}

// Runs one action from question to result. `busy` is set before the first wait and cleared at the
// very end, so the buttons stay disabled through the question, the request and the reload, and a
// second call meanwhile returns at once.
QCoro::Task<> PayrollRunScreen::act(Action action) {
    if (state_.busy || !state_.run) co_return;
    state_.busy = true;
    buildView();
    auto alive = stillShown(this);
    // Confirmations, labels and texts stay English; only "Cancel" is translated.
    DialogRequest ask;
    ask.cancelLabel = norix::tr(S("Cancel"));
    // Becomes false only if the figures for an approval could not be read. The failure has then
    // been shown, and neither the question nor the request follows.
    bool asked = true;
    if (action == Action::Recalculate) {
        ask.title = S("Recalculate payroll?");
        ask.message =
            S("Staff profiles, sales and leave are read again and this draft is rebuilt.");
        ask.confirmLabel = S("Recalculate");
    } else if (action == Action::Pay) {
        ask.title = S("Mark payroll as paid?");
        ask.message =
            S("Confirm the salaries have been transferred. (The transfer itself happens "
              "outside this app.)");
        ask.confirmLabel = S("Mark paid");
    } else {
        // The figures asked about are the run as it stands now, read again:
        // never a total shown before a recalculation elsewhere.
        std::optional<Json> fresh;
        try {
            fresh = co_await HrApi::payrollRun(id_);
        } catch (const std::exception& e) {
            if (alive) toast(this, staff::failureText(e), true);
        }
        if (!alive) co_return;
        if (fresh) {
            // Also kept in the state, so the build at the end shows the figures that were asked
            // about, even if the user declines.
            state_.run = *fresh;
            ask.title = S("Approve payroll?");
            // Total and headcount come from the same answer: a run with 12 lines asks about its
            // net pay "for 12 staff".
            ask.message = S("Net pay of ") + tsh(field(*fresh, "total_net")) + S(" for ") +
                          QString::number(listOf(*fresh, "lines").size()) +
                          S(" staff. Staff can see their payslips once it is approved, and it can "
                            "no longer be recalculated.");
            ask.confirmLabel = S("Approve");
        }
        asked = fresh.has_value();
    }
    bool yes = false;
    if (asked) {
        ask.confirmKey = S("payroll-confirm");
        QCoro::Task<bool> asking = confirmRequest(this, ask);
        yes = co_await std::move(asking);
    }
    bool reload = false;
    if (alive && yes) {
        try {
            // The conditional evaluates one branch only, so exactly one of the three requests is
            // created. Pay is the last branch, so a new Action value would need its own case here.
            QCoro::Task<Json> sent = action == Action::Recalculate ? HrApi::recalculatePayroll(id_)
                                     : action == Action::Approve   ? HrApi::approvePayroll(id_)
                                                                   : HrApi::payPayroll(id_);
            const Json answer = co_await staff::accepted(std::move(sent));
            if (alive) toast(this, staff::messageOr(answer, S("Done")));
            reload = true;
        } catch (const std::exception& e) {
            if (alive) toast(this, staff::failureText(e), true);
            // After a refusal the run is as it was. With any other failure the action may still
            // have been carried out, so the run is read again.
            reload = !staff::refused(e);
        }
    }
    // Runs while `busy` is still set, so the build inside load() keeps the buttons disabled; the
    // build below enables them.
    if (alive && reload) co_await load();
    if (!alive) co_return;
    state_.busy = false;
    buildView();
}

// Shows one person's line in a dialog and, if asked to, moves on to that person's profile. The
// index is checked against the current lines, so a missing run or an outdated row ends quietly.
QCoro::Task<> PayrollRunScreen::line(int index) {
    if (!state_.run || index < 0 || index >= static_cast<int>(listOf(*state_.run, "lines").size()))
        co_return;
    const Json l = listOf(*state_.run, "lines")[static_cast<std::size_t>(index)];
    auto* dialog = new QDialog(window());
    dialog->setObjectName(S("payroll-line-dialog"));
    dialog->setWindowTitle(nameOf(l));
    auto* col = new QVBoxLayout(dialog);
    auto* title = plain(dialog, S("payroll-line-title"), nameOf(l));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    col->addWidget(title);
    auto* grid = new QGridLayout;
    int at = 0;
    // Adds a label and a right-aligned amount in grid row `at` and moves on by one. addLine()
    // advances the same counter, so the order of the calls below is the order on screen.
    auto addRow = [&](const char* key, const QString& label, const Json& amount, bool strong,
                      const QColor& colour) {
        auto* lab = plain(dialog, S("payroll-line-") + S(key) + S("-label"), label);
        auto* a = plain(dialog, S("payroll-line-") + S(key), tsh(amount), colour);
        a->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (strong) {
            lab->setFont(bold);
            a->setFont(bold);
        }
        grid->addWidget(lab, at, 0);
        grid->addWidget(a, at, 1);
        ++at;
    };
    auto addLine = [&] {
        auto* rule = new QFrame(dialog);
        rule->setFrameShape(QFrame::HLine);
        rule->setObjectName(S("payroll-line-rule"));
        grid->addWidget(rule, at++, 0, 1, 2);
    };
    // Only for display: a deduction of 5000 is shown as -5000. No sum is worked out from these
    // values here.
    auto minus = [](const Json& v) { return Json(-toNum(v)); };
    addRow("basic", S("Basic salary"), field(l, "basic"), false, {});
    // Unpaid leave and commission get a row only when they are above zero; the other rows are
    // shown even when they are zero.
    if (toNum(l, "unpaid_leave_deduction") > 0)
        addRow("unpaid", S("Unpaid leave"), minus(field(l, "unpaid_leave_deduction")), false,
               staff::orange());
    if (toNum(l, "commission") > 0)
        addRow("commission", S("Commission (on ") + tsh(field(l, "sales_base")) + S(")"),
               field(l, "commission"), false, {});
    addLine();
    addRow("gross", S("Gross pay"), field(l, "gross"), true, {});
    addRow("nssf", S("NSSF (employee)"), minus(field(l, "nssf_employee")), false, {});
    addRow("paye", S("PAYE tax"), minus(field(l, "paye")), false, {});
    addLine();
    addRow("net", S("Net pay"), field(l, "net"), true, staff::green());
    // An empty grid row of 10 pixels sets the employer's contributions apart from the figures that
    // lead to the net pay.
    grid->setRowMinimumHeight(at++, 10);
    addRow("nssf-employer", S("NSSF (employer)"), field(l, "nssf_employer"), false, {});
    addRow("sdl", S("SDL"), field(l, "sdl"), false, {});
    addRow("wcf", S("WCF"), field(l, "wcf"), false, {});
    grid->setColumnMinimumWidth(1, 140);
    col->addLayout(grid);
    auto* buttons = new QDialogButtonBox(dialog);
    const std::optional<qint64> userId = wholeId(field(l, "user"), "id");
    // Either permission is enough, but without a user id there is no profile to open and the
    // button is left out.
    const bool mayOpen =
        userId && (Session::can(S("staff.view")) || Session::can(S("payroll.approve")));
    // Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), so that closing the dialog
    // is not taken for a wish to see the profile.
    constexpr int kProfile = 2;
    if (mayOpen) {
        auto* profile = buttons->addButton(norix::tr(S("Profile")), QDialogButtonBox::ActionRole);
        profile->setObjectName(S("payroll-line-profile"));
        QObject::connect(profile, &QPushButton::clicked, dialog,
                         [dialog] { dialog->done(kProfile); });
    }
    auto* close = buttons->addButton(norix::tr(S("Close")), QDialogButtonBox::AcceptRole);
    close->setObjectName(S("payroll-line-close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    col->addWidget(buttons);
    auto alive = stillShown(this);
    const int result = co_await awaitDialog(dialog);
    // The screen may have gone while the dialog was open, and Navigator::of(this) needs it. The
    // profile is pushed only after the dialog has finished.
    if (!alive || result != kProfile || !userId) co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (nav) nav->push(new StaffProfileScreen(*userId));
}

}  // namespace norix
