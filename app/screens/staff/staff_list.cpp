/*
 * Shows staff one page at a time and redraws the body from state_ as a load starts and ends.
 * load() asks for page 1 of the typed search and replaces the rows; loadMore() appends the next
 * page of the search already shown. Both compare their generation in loads_ after the await, so an
 * answer overtaken by a newer load() changes nothing. A press on a row runs open(), which pushes
 * the profile screen and loads page 1 again once it closes.
 */
#include "app/screens/staff/staff_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Gives the fallback when the page number reads as null: load() falls back to 1, loadMore() to the
// page it asked for and to the last page already known.
int pageOf(const Json& answer, std::string_view key, int fallback) {
    const Json& v = field(answer, key);
    return v.is_null() ? fallback : static_cast<int>(toInt(v));
}

}  // namespace

StaffListView::StaffListView(QWidget* parent) : QWidget(parent) {
    setObjectName(S("staff-list-view"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(this);
    search_->setObjectName(S("staff-search"));
    connect(search_, &QLineEdit::returnPressed, this,
            [this] { startDetached(load(), S("staff load")); });
    staff::addRefreshKey(this, [this] { startDetached(load(), S("staff load")); });
    buildView();
    startDetached(load(), S("staff load"));
}

// Draws one of four bodies under the search row, tested in this order: busy, failed, empty, list.
// The order matters because a running or failed load leaves the former rows in state_, and they
// would otherwise be drawn as if current.
void StaffListView::buildView() {
    // The field sits in the old body, so it goes back to the view before renewPageBody replaces
    // that body; this is how its text outlives a redraw. Qt hides a widget that is given a new
    // parent, hence the show() below.
    search_->setParent(this);
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("staff-body"));
    // The former list belonged to the former body, so list() gives null until rows are drawn
    // again, also while busy, failed or empty.
    list_ = nullptr;
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 8);
    search_->setPlaceholderText(norix::tr(S("Search name, email or phone")));
    search_->setParent(content_);
    search_->show();
    top->addWidget(search_, 1);
    auto* go = new QToolButton(content_);
    go->setObjectName(S("staff-search-go"));
    go->setIcon(icon(S("arrow_forward"), 20, AppTheme::primary()));
    connect(go, &QToolButton::clicked, this, [this] { startDetached(load(), S("staff load")); });
    top->addWidget(go);
    col->addLayout(top);

    if (state_.busy) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("staff-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error) {
        col->addWidget(failurePanel(content_, S("staff-failure"), *state_.error,
                                    [this] { startDetached(load(), S("staff load")); }),
                       1);
        return;
    }
    if (listOf(state_.rows).empty()) {
        auto* empty = new QLabel(norix::tr(S("No staff found")), content_);
        empty->setObjectName(S("staff-empty"));
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    auto* total = new QLabel(trf(S(":v1 staff"), {state_.total}), content_);
    total->setObjectName(S("staff-total"));
    total->setContentsMargins(16, 0, 16, 0);
    col->addWidget(total);
    list_ = new staff::CardList(content_);
    list_->setObjectName(S("staff-list"));
    list_->setSource([this] { return static_cast<int>(listOf(state_.rows).size()); },
                     [this](int i) {
                         const Json& r = listOf(state_.rows)[static_cast<std::size_t>(i)];
                         staff::CardContent c;
                         c.key = S("staff-") + toText(r, "id");
                         c.title = toText(r, "name");
                         QString line = roleLabel(field(r, "role"));
                         const Json& branch = field(r, "branch");
                         if (branch.is_object()) line += S(" · ") + toText(branch, "name");
                         c.lines.emplace_back(line, QColor());
                         if (isFalseFlag(field(r, "is_active")))
                             c.chip = std::make_pair(S("INACTIVE"), staff::grey());
                         return c;
                     });
    list_->onRow = [this](int row) { startDetached(open(row), S("staff open")); };
    col->addWidget(list_, 1);
    if (state_.currentPage < state_.lastPage) {
        // English in both languages.
        auto* more = new QPushButton(state_.loadingMore ? S("Loading…") : S("Load more"), content_);
        more->setObjectName(S("staff-more"));
        more->setEnabled(!state_.loadingMore);
        connect(more, &QPushButton::clicked, this,
                [this] { startDetached(loadMore(), S("staff load more")); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 4, 16, 8);
        row->addWidget(more);
        col->addLayout(row);
    }
}

QCoro::Task<> StaffListView::load() {
    const int generation = loads_.start();
    const QString search = search_->text().trimmed();
    state_.busy = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await StaffApi::list(search, 1);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    // alive comes first so that no member is read once the view is gone. A stale answer leaves
    // busy alone, since that flag now belongs to the newer load.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.busy = false;
    // A loadMore() overtaken by this load returns before clearing its own flag, so it is cleared
    // here; otherwise the button would stay disabled.
    state_.loadingMore = false;
    if (failure) {
        state_.error = failure;
    } else {
        state_.rows = listOf(answer, "data");
        state_.shownSearch = search;
        state_.currentPage = pageOf(answer, "current_page", 1);
        state_.lastPage = pageOf(answer, "last_page", 1);
        // Without a total the rows of this first page are counted, so 20 rows read as 20 staff.
        state_.total = isPresent(answer, "total") ? toInt(answer, "total")
                                                  : static_cast<qint64>(state_.rows.size());
    }
    buildView();
}

QCoro::Task<> StaffListView::open(int row) {
    const Json& rows = listOf(state_.rows);
    if (row < 0 || row >= static_cast<int>(rows.size())) co_return;
    // The id is taken before the await, as a load in the meantime can change the rows.
    const std::optional<qint64> id = wholeId(rows[static_cast<std::size_t>(row)], "id");
    if (!id) co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new StaffProfileScreen(*id));
    const QVariant closed = co_await route.result();
    Q_UNUSED(closed);
    if (alive) co_await load();
}

QCoro::Task<> StaffListView::loadMore() {
    if (state_.loadingMore || state_.busy) co_return;
    // The next page of the search the rows came from, and only while no
    // newer first page has been asked for.
    const int generation = loads_.latest();
    // currentPage moves on only after success, so a failure on page 3 leaves it at 2 and the next
    // press asks for 3 again.
    const int page = state_.currentPage + 1;
    state_.loadingMore = true;
    buildView();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await StaffApi::list(state_.shownSearch, page);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loadingMore = false;
    if (failure) {
        // A failed further page is a toast and not state_.error, because that would put the
        // failure panel in place of the rows already shown.
        toast(this, *failure, true);
    } else {
        for (const Json& r : listOf(answer, "data")) state_.rows.push_back(r);
        state_.currentPage = pageOf(answer, "current_page", page);
        state_.lastPage = pageOf(answer, "last_page", state_.lastPage);
    }
    buildView();
}

}  // namespace norix
