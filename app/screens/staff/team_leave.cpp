/*
 * Lists leave requests under a row of filter chips and lets a pending one be approved or rejected
 * after a prompt. load() fetches the rows for state_.filter, and buildView() draws the chips and
 * then the indicator, the failure, the empty message or the list. A press in a row reaches
 * decide() through onAction, and the request's id stays in state_.deciding while the prompt and
 * the sending last, which disables its buttons. An accepted decision is followed by a new load(),
 * so the changed status is read from the back-end and not patched in locally.
 */
#include "app/screens/staff/team_leave.h"

#include <QHBoxLayout>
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
#include "app/widgets/toast.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// "pending" and any unknown status fall through to orange.
QColor statusColour(const QString& status) {
    if (status == QLatin1String("approved")) return staff::green();
    if (status == QLatin1String("rejected")) return staff::red();
    if (status == QLatin1String("cancelled")) return staff::grey();
    return staff::orange();
}

// The filter chips, English in both languages.
constexpr struct {
    // label is the chip's text, value goes into state_.filter and on to the request, and key ends
    // the chip's element name.
    const char* label;
    const char* value;
    const char* key;
} kFilters[] = {{"Pending", "pending", "pending"},
                {"Approved", "approved", "approved"},
                {"Rejected", "rejected", "rejected"},
                {"All", "", "all"}};

}  // namespace

TeamLeaveView::TeamLeaveView(QWidget* parent) : QWidget(parent) {
    setObjectName(S("team-leave"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("team leave load")); });
    buildView();
    startDetached(load(), S("team leave load"));
}

void TeamLeaveView::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("team-leave-body"));
    // decide() tests this pointer before refreshing rows, so it must not keep pointing at a list
    // whose body has been replaced.
    list_ = nullptr;
    // The chips are built ahead of the early returns, so the filter can still be changed during a
    // load or after a failure.
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(16, 8, 16, 8);
    for (const auto& f : kFilters) {
        auto* chip = new QPushButton(S(f.label), content_);
        chip->setObjectName(S("team-leave-filter-") + S(f.key));
        chip->setCheckable(true);
        // A checkable button flips itself when clicked. The redraw at the start of load() sets the
        // marks from the filter again, so pressing the active chip leaves it checked.
        chip->setChecked(state_.filter == S(f.value));
        const QString value = S(f.value);
        connect(chip, &QPushButton::clicked, this, [this, value] {
            state_.filter = value;
            // May start while another load is waiting; the answer for the earlier filter is then
            // dropped by its generation number.
            startDetached(load(), S("team leave load"));
        });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("team-leave-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error) {
        col->addWidget(failurePanel(content_, S("team-leave-failure"), *state_.error,
                                    [this] { startDetached(load(), S("team leave load")); }),
                       1);
        return;
    }
    if (listOf(state_.rows).empty()) {
        auto* empty = new QLabel(norix::tr(S("No leave requests")), content_);
        empty->setObjectName(S("team-leave-empty"));
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new staff::CardList(content_);
    list_->setObjectName(S("team-leave-list"));
    list_->setSource(
        [this] { return static_cast<int>(listOf(state_.rows).size()); },
        [this](int i) {
            const Json& l = listOf(state_.rows)[static_cast<std::size_t>(i)];
            staff::CardContent c;
            // Named after the request's id, not its row, so the key stays with the request when
            // the order changes.
            c.key = S("team-leave-") + toText(l, "id");
            c.title = toText(l, "user");
            const QString status = toText(l, "status");
            c.chip = std::make_pair(status.toUpper(), statusColour(status));
            // The last placeholder is the plural ending: 1 gives "1 day", 3 gives "3 days".
            c.lines.emplace_back(
                trf(S(":v1 · :v2 day:v3"),
                    {toText(l, "type"), toText(l, "days"), toNum(l, "days") == 1 ? S("") : S("s")}),
                AppTheme::text());
            c.lines.emplace_back(trf(S(":v1 to :v2"), {dateOnly(field(l, "from_date")),
                                                       dateOnly(field(l, "to_date"))}),
                                 QColor());
            if (isPresent(l, "reason")) c.lines.emplace_back(toText(l, "reason"), QColor());
            if (status == QLatin1String("pending")) {
                const auto id = wholeId(l, "id");
                // Both buttons are disabled when the row has no usable id, or while a decision on
                // that id is under way.
                const bool free = id && !state_.deciding.count(*id);
                c.actions.push_back({S("reject"), norix::tr(S("Reject")), staff::red(), free});
                c.actions.push_back({S("approve"), norix::tr(S("Approve")), staff::green(), free});
            }
            return c;
        });
    // Anything but "approve" counts as a rejection, so a further action added to the rows needs
    // its own case here.
    list_->onAction = [this](int row, const QString& action) {
        startDetached(decide(row, action == QLatin1String("approve")), S("leave decision"));
    };
    col->addWidget(list_, 1);
}

QCoro::Task<> TeamLeaveView::load() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await HrApi::leaveRequests(state_.filter);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    // An overtaken load leaves loading set for the newer one to clear. The check also keeps rows
    // of a former filter from appearing under the chip now marked.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure)
        state_.error = failure;
    else
        state_.rows = listOf(answer, "data");
    buildView();
}

// Asks for an optional note, sends the decision and reloads the list if it was accepted. The row
// number is used only before the first wait; after that the copied request and its id stand in for
// it.
QCoro::Task<> TeamLeaveView::decide(int row, bool approve) {
    if (row < 0 || row >= static_cast<int>(listOf(state_.rows).size())) co_return;
    // Copied, because a refresh or a filter change during the prompt can replace state_.rows.
    const Json request = listOf(state_.rows)[static_cast<std::size_t>(row)];
    const auto id = wholeId(request, "id");
    if (!id || state_.deciding.count(*id)) co_return;
    // The word in the title and on the confirming button stays English.
    const QString verb = approve ? S("Approve") : S("Reject");
    // Nothing is awaited between the test above and this insert, so two quick presses on one
    // request cannot both get through.
    state_.deciding.insert(*id);
    // Redraws the rows in place, so the buttons go grey before the prompt opens.
    if (list_) list_->refreshRows();
    auto alive = stillShown(this);
    PromptOptions options;
    options.placeholder = norix::tr(S("Note (optional)"));
    QCoro::Task<std::optional<QString>> asking =
        promptDialog(this, trf(S(":v1 :v2's leave?"), {verb, toText(request, "user")}), QString(),
                     verb, norix::tr(S("Cancel")), options);
    const std::optional<QString> note = co_await std::move(asking);
    bool reload = false;
    // Only the presence of a note is tested: an empty one still sends the decision, while a
    // dismissed prompt, or a view gone in the meantime, sends nothing.
    if (alive && note) {
        try {
            const QString trimmed = note->trimmed();
            QCoro::Task<Json> sent =
                approve ? HrApi::approveLeave(*id, trimmed) : HrApi::rejectLeave(*id, trimmed);
            const Json answer = co_await staff::accepted(std::move(sent));
            // Sending is another wait, so the view is checked again before it carries a toast. The
            // decision itself has been sent either way.
            if (alive) toast(this, staff::messageOr(answer, S("Done")));
            reload = true;
        } catch (const std::exception& e) {
            if (alive) toast(this, staff::failureText(e), true);
        }
    }
    if (!alive) co_return;
    // Reached after a dismissed prompt and a failed sending as well as after success; otherwise
    // the request would stay locked. It must come before load(), whose new rows read this set.
    state_.deciding.erase(*id);
    if (reload) {
        co_await load();
        co_return;
    }
    // The rows have not changed here; the redraw only makes the buttons usable again for another
    // try.
    buildView();
}

}  // namespace norix
