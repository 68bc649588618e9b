/*
 * Shows a clock card above three tabs and keeps both in step with the attendance rows in state_.
 * load() fetches the rows and calls buildView(), which works out from them whether to offer
 * clocking in, clocking out or neither. clock() sends the user's choice and then runs load()
 * again, so the card follows what the back-end recorded. The body is built anew each time, but the
 * tab views are members that live on: buildView() has to lift them out of the old body first and
 * put them into the new stack afterwards.
 */
#include "app/screens/staff/my_work_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/my_leave.h"
#include "app/screens/staff/my_pay.h"
#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/services/app_theme.h"
#include "app/services/clocks.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// A shift counts as open purely by its lack of a clock_out; the minutes worked play no part.
bool stillIn(const Json& row) {
    return !isPresent(row, "clock_out");
}

QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Finds the row the clock card speaks about. A row of today wins, open or closed; failing that, a
// row of yesterday counts only while still open. At 02:00 on 10 January a shift begun on the 9th
// and not yet ended is found, so its owner can clock out; had it ended, the result would be null
// and the card would offer clocking in. The pointer leads into rows and is good only until they
// are replaced.
const Json* MyWorkScreenState::today(const Json& rows, const QDateTime& now) {
    const QString day = todayEat(now);
    for (const Json& row : listOf(rows))
        if (toText(row, "work_date").startsWith(day)) return &row;
    const QString before = todayEat(now.addDays(-1));
    for (const Json& row : listOf(rows))
        if (toText(row, "work_date").startsWith(before) && stillIn(row)) return &row;
    return nullptr;
}

// --- AttendanceList ---

AttendanceList::AttendanceList(QWidget* parent) : QWidget(parent) {
    setObjectName(S("attendance"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    build();
}

// Builds a new list on each call, so a pointer to the earlier list must not be kept.
void AttendanceList::setRows(Json rows) {
    rows_ = std::move(rows);
    build();
}

void AttendanceList::build() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("attendance-body"));
    list_ = nullptr;
    if (listOf(rows_).empty()) {
        auto* empty = plain(content_, S("attendance-empty"), norix::tr(S("No attendance yet")));
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new staff::CardList(content_);
    list_->setObjectName(S("attendance-list"));
    list_->setSource(
        [this] { return static_cast<int>(listOf(rows_).size()); },
        [this](int i) {
            const Json& r = listOf(rows_)[static_cast<std::size_t>(i)];
            staff::CardContent c;
            c.title = dateOnly(field(r, "work_date"));
            // Built from the title, which therefore has to be set first.
            c.key = S("attendance-") + c.title;
            const bool open = stillIn(r);
            c.lines.emplace_back(
                trf(S(":v1 to :v2"), {timeEat(field(r, "clock_in")),
                                      open ? S("still in") : timeEat(field(r, "clock_out"))}),
                QColor());
            // An open shift reads "still in" and gets no hours; only a closed one shows its time
            // worked.
            if (!open) c.trailing.emplace_back(hoursMinutes(field(r, "minutes_worked")), QColor());
            return c;
        });
    col->addWidget(list_, 1);
}

// --- MyWorkScreen ---

MyWorkScreen::MyWorkScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(S("MyWorkScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("my work load")); });
    buildView();
    startDetached(load(), S("my work load"));
}

MyWorkScreen::~MyWorkScreen() = default;

void MyWorkScreen::buildView() {
    // The tab views keep their state: take them out of the body before it goes.
    for (QWidget* view : {static_cast<QWidget*>(attendance_), static_cast<QWidget*>(leave_),
                          static_cast<QWidget*>(pay_)})
        if (view) {
            // Views not yet created are null and skipped. The others become hidden children of the
            // screen, so they also outlive the loading and failure pages, which return before any
            // stack exists.
            view->hide();
            view->setParent(this);
        }
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("my-work-screen"));
    col->addWidget(new PageBar(content_, S("my-work"), norix::tr(S("My work"))));

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("my-work-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    // A failed refresh takes the place of the whole page, clock card and tabs included; tab_ and
    // the tab views keep their state for the next good load.
    if (state_.error) {
        col->addWidget(failurePanel(content_, S("my-work-failure"), *state_.error,
                                    [this] { startDetached(load(), S("my work load")); }),
                       1);
        return;
    }

    // The clock card. Its headings and details stay in English.
    auto* card = new QWidget(content_);
    card->setObjectName(S("clock-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        S("#clock-card { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(AppTheme::panel().name(), AppTheme::border().name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 14, 18, 14);
    auto* texts = new QVBoxLayout;
    // Points into state_.rows, so it is used only during this build and no handler captures it.
    // The time is read here too, which means a new day shows on the card only after the next
    // rebuild.
    const Json* today = MyWorkScreenState::today(state_.rows, WallClock::now());
    QString heading, detail;
    QPushButton* button = nullptr;
    // Three cases: no row offers "Clock in", an open row offers "Clock out", and a closed row of
    // today leaves button null, so no second shift can be started from the card that day.
    if (!today) {
        heading = S("Not clocked in");
        detail = S("Clock in when you start work.");
        button = new QPushButton(icon(S("login"), 18, AppTheme::onPrimary()),
                                 norix::tr(S("Clock in")), card);
        button->setObjectName(S("clock-in"));
        connect(button, &QPushButton::clicked, this,
                [this] { startDetached(clock(Clock::In), S("clock in")); });
    } else if (stillIn(*today)) {
        heading = S("Clocked in");
        detail = S("Since ") + timeEat(field(*today, "clock_in"));
        button = new QPushButton(icon(S("logout"), 18, AppTheme::onPrimary()),
                                 norix::tr(S("Clock out")), card);
        button->setObjectName(S("clock-out"));
        connect(button, &QPushButton::clicked, this,
                [this] { startDetached(clock(Clock::Out), S("clock out")); });
    } else {
        heading = S("Done for today");
        detail = timeEat(field(*today, "clock_in")) + S(" to ") +
                 timeEat(field(*today, "clock_out")) + S(" · ") +
                 hoursMinutes(field(*today, "minutes_worked"));
    }
    auto* head = plain(card, S("clock-heading"), heading);
    QFont big = head->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    head->setFont(big);
    texts->addWidget(head);
    auto* line = plain(card, S("clock-detail"), detail);
    QPalette pal = line->palette();
    pal.setColor(QPalette::WindowText, AppTheme::muted());
    line->setPalette(pal);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    if (button) {
        // clock() rebuilds the view both after setting busy and after clearing it, and this line
        // is where that takes effect.
        button->setEnabled(!state_.busy);
        button->setMinimumHeight(40);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(16, 8, 16, 8);
    cardRow->addWidget(card);
    col->addLayout(cardRow);

    auto* tabs = new QTabBar(content_);
    tabs->setObjectName(S("my-work-tabs"));
    tabs->setExpanding(false);
    tabs->setDrawBase(false);
    // The order fixes the indexes used below: 0 is attendance, 1 leave, 2 pay.
    for (const char* t : {"Attendance", "Leave", "Pay"}) tabs->addTab(norix::tr(S(t)));
    auto* stack = new QStackedWidget(content_);
    if (!attendance_) attendance_ = new AttendanceList(this);
    attendance_->setRows(state_.rows);
    stack->addWidget(attendance_);
    // Leave and Pay load when first shown.
    auto placeholder = [this](int index) -> QWidget* {
        // Creates a view at its first request and returns the same one from then on. MyPay sends
        // its requests from its constructor, so creating it early would load pay nobody has
        // opened.
        if (index == 1) {
            if (!leave_) leave_ = new MyLeave(this);
            return leave_;
        }
        if (!pay_) pay_ = new MyPay(this);
        return pay_;
    };
    // Views opened earlier must return to the new stack even when another tab is current. Stack
    // positions need not match tab indexes: if Pay was opened but never Leave, Pay sits at
    // position 1 and not 2.
    if (tab_ == 1 || leave_) stack->addWidget(placeholder(1));
    if (tab_ == 2 || pay_) stack->addWidget(placeholder(2));
    if (leave_) leave_->buildView();
    // Redraws from the state the view already holds, without a new request.
    if (pay_) pay_->buildView();
    // Remembers the tab in tab_, so the next rebuild opens the same one. It selects by widget and
    // not by index, because the stack holds only the views created so far.
    auto show = [this, stack, placeholder](int index) {
        tab_ = index;
        QWidget* view = index == 0 ? static_cast<QWidget*>(attendance_) : placeholder(index);
        if (stack->indexOf(view) < 0) stack->addWidget(view);
        stack->setCurrentWidget(view);
        // Undoes the hide() from the start of buildView(), also when the stack already has this
        // view as its current one.
        view->show();
    };
    tabs->setCurrentIndex(tab_);
    show(tab_);
    // Connected last on purpose. QTabBar reports a change as soon as its first tab is added, and
    // show would then set tab_ to 0 and lose the remembered tab. That is also why show(tab_) is
    // called by hand above.
    connect(tabs, &QTabBar::currentChanged, this, show);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 0);
    tabRow->addWidget(tabs);
    tabRow->addStretch(1);
    col->addLayout(tabRow);
    col->addWidget(stack, 1);
}

// A failure keeps the old rows and only sets the error; a success clears it. The page stays
// visible during a refresh, as loading is not set again here.
QCoro::Task<> MyWorkScreen::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await HrApi::myAttendance();
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    // The life check comes first, since loads_ may not be touched once the screen is gone. A load
    // overtaken by a newer one ends here without drawing.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
    } else {
        state_.rows = listOf(answer, "data");
        state_.error.reset();
    }
    buildView();
}

QCoro::Task<> MyWorkScreen::clock(Clock which) {
    // A second click while a request is under way does nothing. busy is set and drawn before the
    // first wait, so the button is already disabled when the request is sent.
    if (state_.busy) co_return;
    state_.busy = true;
    buildView();
    auto alive = stillShown(this);
    bool reload = true;
    try {
        QCoro::Task<Json> request = which == Clock::In ? HrApi::clockIn() : HrApi::clockOut();
        const Json answer = co_await staff::accepted(std::move(request));
        // The default confirmation stays English.
        if (alive) toast(this, staff::messageOr(answer, S("Done")));
    } catch (const std::exception& e) {
        if (alive) toast(this, staff::failureText(e), true);
        // A refusal changed nothing; after no answer, what the back-end holds
        // is not known, so it is read again.
        reload = !staff::refused(e);
    }
    // Awaited with busy still set, so the button stays disabled until the new rows have decided
    // which one to draw. Freed earlier, it could offer "Clock in" again right after a successful
    // clock-in.
    if (alive && reload) co_await load();
    // Asked again because the screen may have closed during the reload.
    if (!alive) co_return;
    state_.busy = false;
    buildView();
}

}  // namespace norix
