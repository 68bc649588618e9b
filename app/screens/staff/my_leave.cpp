/*
 * Shows the user's own leave requests as cards, lets a pending one be cancelled and opens a dialog
 * to ask for new leave. The page is drawn from state_: load() fills it and rebuilds, while
 * cancel() and request() end in a fresh load() on success, so the cards come from the back-end's
 * list and are not patched locally. The dialog keeps its own state in the same way, rebuilding
 * after a picked day, an error or a change of its busy flag, and reports back through its outcome.
 */
#include "app/screens/staff/my_leave.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
#include "app/widgets/date_pickers.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Any status other than the three named ones, "pending" included, is shown in orange.
QColor statusColour(const QString& status) {
    if (status == QLatin1String("approved")) return staff::green();
    if (status == QLatin1String("rejected")) return staff::red();
    if (status == QLatin1String("cancelled")) return staff::grey();
    return staff::orange();
}

// A default-constructed QColor is invalid, so leaving the colour out keeps the label's inherited
// palette.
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

}  // namespace

// --- MyLeave ---

MyLeave::MyLeave(QWidget* parent) : QWidget(parent) {
    setObjectName(S("my-leave"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("my leave load")); });
    // load() draws nothing until its answer is in, so the body is built first to give the page
    // something to show.
    buildView();
    startDetached(load(), S("my leave load"));
}

// Below the request button exactly one of four things is drawn, checked in this order: the loading
// indicator, the failure panel with its retry, the empty notice, the cards. The early returns keep
// them exclusive.
void MyLeave::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("my-leave-body"));
    // The old list belonged to the body just replaced. Only the last branch sets a new one, and
    // cancel() checks for null before it refreshes rows.
    list_ = nullptr;
    auto* ask = new QPushButton(icon(S("beach_access"), 18, AppTheme::onPrimary()),
                                norix::tr(S("Request leave")), content_);
    ask->setObjectName(S("leave-request"));
    ask->setMinimumHeight(40);
    connect(ask, &QPushButton::clicked, this,
            [this] { startDetached(request(), S("leave request")); });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 8);
    top->addWidget(ask);
    col->addLayout(top);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("my-leave-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error) {
        col->addWidget(failurePanel(content_, S("my-leave-failure"), *state_.error,
                                    [this] { startDetached(load(), S("my leave load")); }),
                       1);
        return;
    }
    if (listOf(state_.rows).empty()) {
        auto* empty = plain(content_, S("my-leave-empty"), norix::tr(S("No leave requests")),
                            AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new staff::CardList(content_);
    list_->setObjectName(S("my-leave-list"));
    // The list asks for its count and cards through these callbacks, which read state_ at call
    // time. That is why refreshRows() alone is enough to show a change in state_.cancelling.
    list_->setSource(
        [this] { return static_cast<int>(listOf(state_.rows).size()); },
        [this](int i) {
            const Json& l = listOf(state_.rows)[static_cast<std::size_t>(i)];
            staff::CardContent c;
            c.key = S("leave-") + toText(l, "id");
            // The third value is the plural ending: 1 gives "1 day", 3 gives "3 days".
            c.title =
                trf(S(":v1 · :v2 day:v3"), {leaveTypeLabel(toText(l, "type")), toText(l, "days"),
                                            toNum(l, "days") == 1 ? S("") : S("s")});
            c.lines.emplace_back(trf(S(":v1 to :v2"), {dateOnly(field(l, "from_date")),
                                                       dateOnly(field(l, "to_date"))}),
                                 QColor());
            if (isPresent(l, "decision_note"))
                c.lines.emplace_back(toText(l, "decision_note"), QColor());
            const QString status = toText(l, "status");
            // The chip shows the raw status in capitals, "pending" as "PENDING", while the colour
            // is looked up from the unchanged text.
            c.chip = std::make_pair(status.toUpper(), statusColour(status));
            // Only a pending request gets the cancel action. Its flag is true when the row has a
            // whole-number id whose cancellation is not already running.
            if (status == QLatin1String("pending")) {
                const auto id = wholeId(l, "id");
                staff::CardAction cancel{S("cancel"), norix::tr(S("Cancel")), AppTheme::muted(),
                                         id && !state_.cancelling.count(*id), true};
                c.actions.push_back(cancel);
            }
            return c;
        });
    // The action's key is ignored because cancel is the only action a card is given. The id is
    // read again here, and a row without one does nothing.
    list_->onAction = [this](int row, const QString&) {
        const auto id = wholeId(listOf(state_.rows)[static_cast<std::size_t>(row)], "id");
        if (id) startDetached(cancel(*id), S("leave cancel"));
    };
    col->addWidget(list_, 1);
}

// Loads may overlap, through the refresh key, a retry or a cancellation. Each takes a generation
// number, and an answer that is no longer the latest is dropped, failure or not, so an older list
// cannot replace a newer one.
QCoro::Task<> MyLeave::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await HrApi::myLeave();
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    // Read before the flag is cleared, since it decides where a failure goes. A retry from the
    // failure panel has state_.error set, so its new message replaces the old one in the panel.
    const bool first = state_.loading;
    state_.loading = false;
    if (failure) {
        // A reload keeps the cards it has; a first load shows the failure.
        if (first || state_.error)
            state_.error = failure;
        else
            toast(this, *failure, true);
    } else {
        state_.rows = listOf(answer, "data");
        state_.error.reset();
    }
    buildView();
}

// The set holds the ids being cancelled, so several requests can be cancelled side by side while a
// second click on the same one is ignored.
QCoro::Task<> MyLeave::cancel(qint64 id) {
    if (state_.cancelling.count(id)) co_return;
    state_.cancelling.insert(id);
    if (list_) list_->refreshRows();
    auto alive = stillShown(this);
    bool done = false;
    try {
        QCoro::Task<Json> sent = HrApi::cancelLeave(id);
        const Json answer = co_await staff::accepted(std::move(sent));
        Q_UNUSED(answer);
        done = true;
    } catch (const std::exception& e) {
        if (alive) toast(this, staff::failureText(e), true);
    }
    if (!alive) co_return;
    if (done) toast(this, norix::tr(S("Leave request cancelled")));
    // The id stays in the set until the reload ends; released earlier, the old card, still
    // pending, would offer the cancel action again. After a failure there is no reload, and the
    // rebuild below brings the action back.
    if (done) co_await load();
    if (!alive) co_return;
    state_.cancelling.erase(id);
    buildView();
}

QCoro::Task<> MyLeave::request() {
    auto* dialog = new LeaveRequestDialog(window());
    // The callback copies the dialog's outcome into shared storage, so nothing after the wait has
    // to touch the dialog pointer. Only an outcome of true leads to the toast and the reload;
    // false and unset both end quietly.
    auto outcome = std::make_shared<std::optional<bool>>();
    std::function<void(int)> read = [dialog, outcome](int) { *outcome = dialog->outcome(); };
    auto alive = stillShown(this);
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(read));
    co_await std::move(closing);
    if (!alive || *outcome != std::optional<bool>(true)) co_return;
    toast(this, norix::tr(S("Leave request sent")));
    co_await load();
}

// --- LeaveRequestDialog ---

QString LeaveRequestDialogState::fmt(const QDate& day) {
    // Pads month and day to two digits: 7 March 2024 becomes "2024-03-07". The same text is shown
    // on the buttons and sent to the back-end.
    return QString::number(day.year()) + u'-' +
           QString::number(day.month()).rightJustified(2, u'0') + u'-' +
           QString::number(day.day()).rightJustified(2, u'0');
}

LeaveRequestDialog::LeaveRequestDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(S("leave-dialog"));
    setWindowTitle(norix::tr(S("Request leave")));
    setMinimumWidth(380);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Created once here and not in build(), so the typed reason, the cursor and the undo history
    // outlast each rebuild. It is the one input whose value is not kept in state_.
    reason_ = new QLineEdit(this);
    reason_->setObjectName(S("leave-reason"));
    build();
}

void LeaveRequestDialog::reject() {
    // While the request is on its way the dialog stays, so its answer has
    // somewhere to go and the user sees it.
    if (state_.busy) return;
    QDialog::reject();
}

void LeaveRequestDialog::build() {
    // Taken out of the old body before that is replaced, because a Qt parent deletes its children
    // and the field would go with it.
    reason_->setParent(this);
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("leave-dialog-body"));
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);
    auto* title = plain(content_, S("leave-title"), norix::tr(S("Request leave")));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    col->addWidget(title);

    col->addWidget(plain(content_, S("leave-type-label"), norix::tr(S("Type"))));
    auto* type = new QComboBox(content_);
    type->setObjectName(S("leave-type"));
    for (const LeaveType& t : kLeaveTypes) {
        type->addItem(S(t.label), S(t.key));
        if (state_.type == QLatin1String(t.key)) type->setCurrentIndex(type->count() - 1);
    }
    connect(type, &QComboBox::activated, this, [this, type](int index) {
        const QString key = type->itemData(index).toString();
        // Falls back to "annual" if the chosen row carries no key, so the type sent is not empty
        // through this path.
        state_.type = key.isEmpty() ? S("annual") : key;
    });
    col->addWidget(type);

    auto* days = new QHBoxLayout;
    auto* first = new QPushButton(
        state_.first ? LeaveRequestDialogState::fmt(*state_.first) : S("First day"), content_);
    first->setObjectName(S("leave-first"));
    auto* last = new QPushButton(
        state_.last ? LeaveRequestDialogState::fmt(*state_.last) : S("Last day"), content_);
    last->setObjectName(S("leave-last"));
    connect(first, &QPushButton::clicked, this,
            [this] { startDetached(pick(true), S("leave first day")); });
    connect(last, &QPushButton::clicked, this,
            [this] { startDetached(pick(false), S("leave last day")); });
    days->addWidget(first);
    days->addWidget(last);
    col->addLayout(days);

    reason_->setPlaceholderText(norix::tr(S("Reason (optional)")));
    reason_->setParent(content_);
    // setParent() hides a widget, so the field has to be shown again after each move.
    reason_->show();
    col->addWidget(reason_);

    if (state_.error) {
        auto* error = plain(content_, S("leave-error"), *state_.error, staff::red());
        error->setWordWrap(true);
        col->addWidget(error);
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(S("Cancel")), content_);
    cancel->setObjectName(S("leave-cancel"));
    cancel->setEnabled(!state_.busy);
    // Records an explicit refusal and then calls the base class directly, the busy check having
    // been made here already. Closing with Escape goes through reject() instead and leaves
    // outcome_ untouched.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (state_.busy) return;
        outcome_ = false;
        QDialog::reject();
    });
    auto* send = new QPushButton(norix::tr(S("Send request")), content_);
    send->setObjectName(S("leave-send"));
    send->setDefault(true);
    send->setEnabled(!state_.busy);
    connect(send, &QPushButton::clicked, this,
            [this] { startDetached(this->send(), S("leave send")); });
    actions->addWidget(cancel);
    actions->addWidget(send);
    col->addLayout(actions);
    // The inputs are locked while a request runs, so the dialog keeps showing what was sent.
    type->setEnabled(!state_.busy);
    first->setEnabled(!state_.busy);
    last->setEnabled(!state_.busy);
    reason_->setEnabled(!state_.busy);
}

QCoro::Task<> LeaveRequestDialog::pick(bool firstDay) {
    const QDate now = QDate::currentDate();
    QDate initial = now;
    if (firstDay && state_.first) initial = *state_.first;
    // An unset last day starts from the first day: with the first on 10 March and no last, the
    // picker opens on 10 March. With neither chosen it opens on today.
    if (!firstDay) initial = state_.last ? *state_.last : state_.first.value_or(now);
    DatePick asked{firstDay ? S("leave-first") : S("leave-last"),
                   firstDay ? S("First day") : S("Last day"), initial, now.addDays(-30),
                   now.addDays(365)};
    auto alive = stillShown(this);
    QCoro::Task<std::optional<QDate>> picking = pickDate(this, std::move(asked));
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!alive || !picked) co_return;
    if (firstDay) {
        state_.first = picked;
        // Keeps the range from running backwards when the first day moves. With the last day on 8
        // March, picking 10 March moves it to 10 March; a last day of 12 March stays.
        if (!state_.last || *state_.last < *picked) state_.last = picked;
    } else {
        // A last day is taken as chosen; the back-end judges it.
        state_.last = picked;
    }
    build();
}

// Checks that both days are set, sends the request and closes the dialog only on success. After a
// failure the dialog stays open with the message and the entries intact.
QCoro::Task<> LeaveRequestDialog::send() {
    if (state_.busy) co_return;
    if (!state_.first || !state_.last) {
        state_.error = S("Choose the first and last day of leave.");
        build();
        co_return;
    }
    state_.busy = true;
    state_.error.reset();
    build();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> sent = HrApi::requestLeave(
            state_.type, LeaveRequestDialogState::fmt(*state_.first),
            LeaveRequestDialogState::fmt(*state_.last), reason_->text().trimmed());
        // The answer's content is not used; the request counts as sent when nothing was thrown.
        const Json answer = co_await staff::accepted(std::move(sent));
        Q_UNUSED(answer);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    if (!alive) co_return;
    state_.busy = false;
    if (!failure) {
        // Set before accept(), because request() reads the outcome once the dialog closes.
        outcome_ = true;
        accept();
        co_return;
    }
    state_.error = failure;
    build();
}

}  // namespace norix
