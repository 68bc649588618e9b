/*
 * Shows the accounts of the business as a painted, scrollable list, with search, paging, an
 * invitation button and a floating button for new accounts. The screen keeps its data in state_
 * and buildView draws the whole page from it, so a change becomes visible by altering state_ and
 * building again. Clicks on the list come back as row indexes, which start detached coroutines
 * that talk to UsersApi or push another screen. After an await they check that the screen is still
 * there before touching it, and load and loadMore also check that no newer load has begun. A
 * successful change ends in load, which fetches the list afresh.
 */
#include "app/screens/staff/users_screen.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/staff/users_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// Reads the literal as UTF-8, which the "·" in subtitleOf needs: it is two bytes long and would
// turn into two characters if read as Latin-1.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

const QColor kYouGreen = QColor(0xFF4ECCA3u);
constexpr int kRowHeight = 68;
constexpr int kAvatar = 40;
constexpr int kButton = 32;

// What stands at the right end of a row. Off and You are painted as badges; SwitchOff is a button
// with a click area of its own.
enum class Trailing { Off, You, SwitchOff };

// The order decides: an inactive account gives Off even when it is the signed-in user's, and You
// is left for an active one. Painting, clicks and shownTexts all ask here, so they agree about a
// row.
Trailing trailingOf(const Json& row) {
    if (!userIsActive(row)) return Trailing::Off;
    if (isSignedInUser(row)) return Trailing::You;
    return Trailing::SwitchOff;
}

// The name by which UsersList looks a row up; a row whose id reads as 7 has the key "user-7".
QString rowKey(const Json& row) {
    return S("user-") + toText(row, "id");
}

// Two lines joined by a line break: the role, with the branch name when the row carries a branch
// object, then the e-mail. The delegate splits the text at that break, so the two must be changed
// together.
QString subtitleOf(const Json& row) {
    QString line = userRoleText(row);
    const Json& branch = field(row, "branch");
    if (branch.is_object()) line += S(" · ") + toText(branch, "name");
    return line + QLatin1Char('\n') + toText(row, "email");
}

QRect buttonRect(const QRect& row) {
    return QRect(row.right() - 12 - kButton, row.center().y() - kButton / 2, kButton, kButton);
}

// The result of one of the two requests of a load, kept until both ended.
struct Outcome {
    // After settle one of the two is set: the answer on success, the failure otherwise. A null
    // failure therefore means that answer may be dereferenced.
    std::optional<Json> answer;
    std::exception_ptr failure;
};

// Turns a thrown error into a value, so awaiting the first of two running requests cannot throw
// past the second. The task is taken by value and lives in this coroutine until it has ended.
QCoro::Task<Outcome> settle(QCoro::Task<Json> task) {
    Outcome out;
    try {
        out.answer = co_await std::move(task);
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

// Rethrows the stored exception to find out its type: an ApiException gives its own message,
// anything else reads as a missing connection. The pointer must not be null, since rethrowing a
// null one is undefined.
QString loadFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
        return norix::tr(S("No connection"));
    }
}

}  // namespace

// --- The painted rows ---

class UsersListModel : public QAbstractListModel {
  public:
    UsersListModel(QObject* parent, Json rows)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: rows have no children, so a valid parent counts none, as Qt expects of a
        // list model.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Json& row = rowAt(index.row());
        if (role == Qt::DisplayRole) return toText(row, "name");
        if (role == Qt::AccessibleTextRole) return toText(row, "name");
        return {};
    }
    // Does no range check of its own; callers pass an index below rowCount().
    const Json& rowAt(int i) const { return rows_[static_cast<std::size_t>(i)]; }

  private:
    // The list's own copy: an old list still standing while a rebuild
    // replaces it never reads rows that have changed under it.
    const Json rows_;
};

// Paints rows straight from the model's Json instead of through data(). The model is borrowed;
// UsersList is the parent of both, so they share its lifetime.
class UsersListDelegate : public QStyledItemDelegate {
  public:
    UsersListDelegate(QObject* parent, const UsersListModel* model)
        : QStyledItemDelegate(parent), model_(model) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height is the same for all rows, which setUniformItemSizes in UsersList relies on.
        return QSize(option.rect.width(), kRowHeight);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Json& row = model_->rowAt(index.row());
        const QRect r = option.rect;
        // The view paints its rows with one painter, so pen, brush, font and render hint are put
        // back at the end; otherwise they would leak into the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, AppTheme::panel2());
        p->setPen(AppTheme::border());
        p->drawLine(r.bottomLeft(), r.bottomRight());

        const QRect avatar(r.left() + 16, r.center().y() - kAvatar / 2, kAvatar, kAvatar);
        p->setPen(Qt::NoPen);
        p->setBrush(AppTheme::primary());
        p->drawEllipse(avatar);
        p->setPen(AppTheme::onPrimary());
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->drawText(avatar, Qt::AlignCenter, avatarLetter(field(row, "name")));

        const Trailing trailing = trailingOf(row);
        const int textLeft = avatar.right() + 14;
        // Keeps 88 pixels free at the right for the badge or button. In a row 400 wide at the left
        // edge the avatar ends at 55, the text starts at 69 and its limit is 311, well before the
        // button at 355.
        const int textRight = r.right() - 16 - 72;
        const QRect title(textLeft, r.top() + 8, textRight - textLeft, 20);
        p->setPen(trailing == Trailing::Off ? AppTheme::muted() : AppTheme::text());
        p->drawText(
            title, Qt::AlignLeft | Qt::AlignVCenter,
            p->fontMetrics().elidedText(toText(row, "name"), Qt::ElideRight, title.width()));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        p->setFont(small);
        p->setPen(AppTheme::muted());
        const QStringList lines = subtitleOf(row).split(QLatin1Char('\n'));
        int y = title.bottom() + 2;
        for (const QString& line : lines) {
            const QRect lr(textLeft, y, textRight - textLeft, 16);
            p->drawText(lr, Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(line, Qt::ElideRight, lr.width()));
            y += 16;
        }

        if (trailing == Trailing::SwitchOff) {
            // Taking 4 pixels off each side of the 32-pixel button leaves 24, the size asked of
            // iconPixmap, and the device's pixel ratio is passed along for dense displays.
            const QRect b = buttonRect(r);
            p->drawPixmap(b.adjusted(4, 4, -4, -4),
                          iconPixmap(S("person_off"), kButton - 8, AppTheme::muted(),
                                     p->device()->devicePixelRatioF()));
        } else {
            const QString text = norix::tr(trailing == Trailing::Off ? S("OFF") : S("YOU"));
            const QColor colour = trailing == Trailing::Off ? AppTheme::muted() : kYouGreen;
            QFont chipFont = small;
            chipFont.setBold(true);
            // The font has to be set before measuring, because fontMetrics() answers for the
            // painter's current font. The chip is the text's width plus 8 pixels on either side,
            // and its corner radius of 11 is half its height, which rounds the ends fully.
            p->setFont(chipFont);
            const int w = p->fontMetrics().horizontalAdvance(text) + 16;
            const QRect chip(r.right() - 16 - w, r.center().y() - 11, w, 22);
            QColor back = colour;
            back.setAlphaF(0.18);
            p->setPen(Qt::NoPen);
            p->setBrush(back);
            p->drawRoundedRect(chip, 11, 11);
            p->setPen(colour);
            p->drawText(chip, Qt::AlignCenter, text);
        }
        p->restore();
    }

  private:
    const UsersListModel* model_;
};

// The model and the delegate are children of the list and go with it. The rows are moved into the
// model and do not change there, so new data means a new list.
UsersList::UsersList(QWidget* parent, Json rows)
    : QListView(parent), model_(new UsersListModel(this, std::move(rows))) {
    setObjectName(S("users-list"));
    setModel(model_);
    setItemDelegate(new UsersListDelegate(this, model_));
    setMouseTracking(true);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Room under the last row, so the floating button hides none of it.
    setViewportMargins(0, 0, 0, 0);
    setSpacing(0);
}

// A linear search that returns the first match, or -1 when no row has the key.
int UsersList::indexOf(const QString& key) const {
    for (int i = 0; i < model_->rowCount(); ++i)
        if (rowKey(model_->rowAt(i)) == key) return i;
    return -1;
}

// Nothing for an unknown key or a row scrolled wholly out of view; a row partly in view still
// counts. The point lies 80 pixels in from the left, just past where the text starts.
std::optional<QPoint> UsersList::pointOf(const QString& key) const {
    const int i = indexOf(key);
    if (i < 0) return std::nullopt;
    const QRect r = visualRect(model_->index(i));
    if (!viewport()->rect().intersects(r)) return std::nullopt;
    return QPoint(r.left() + 80, r.center().y());
}

// The centre of the same rectangle that mouseReleaseEvent tests, so a left click released there
// emits switchOffClicked. Rows with a badge give nothing.
std::optional<QPoint> UsersList::switchOffPointOf(const QString& key) const {
    const int i = indexOf(key);
    if (i < 0 || trailingOf(model_->rowAt(i)) != Trailing::SwitchOff) return std::nullopt;
    const QRect r = visualRect(model_->index(i));
    if (!viewport()->rect().intersects(r)) return std::nullopt;
    return buttonRect(r).center();
}

// Built from the helpers that paint uses, but not shortened to the row's width; the subtitle keeps
// its line break. An unknown key gives an empty list.
QStringList UsersList::shownTexts(const QString& key) const {
    const int i = indexOf(key);
    if (i < 0) return {};
    const Json& row = model_->rowAt(i);
    const Trailing t = trailingOf(row);
    return {avatarLetter(field(row, "name")), toText(row, "name"), subtitleOf(row),
            t == Trailing::Off   ? norix::tr(S("OFF"))
            : t == Trailing::You ? norix::tr(S("YOU"))
                                 : QString()};
}

// The view's own handling runs first. A left release on a row then emits one signal: the button's
// area is tested before the row, and the return keeps a click there from opening the account as
// well.
void UsersList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const QRect r = visualRect(index);
    if (trailingOf(model_->rowAt(index.row())) == Trailing::SwitchOff &&
        buttonRect(r).contains(event->position().toPoint())) {
        emit switchOffClicked(index.row());
        return;
    }
    emit rowClicked(index.row());
}

// --- The screen ---

UsersScreen::UsersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(S("UsersScreen"));
    // "Add user" floats at the bottom right: the shell's mode button moves.
    setProperty("keepsBottomRight", true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // state_.busy starts out true, so this first build shows the busy indicator. The load started
    // next builds the page again before it waits for its answers.
    buildView();
    startDetached(load(), S("users load"));
}

UsersScreen::~UsersScreen() = default;

// Throws the page body away and builds it anew from state_. Widgets hold nothing that must outlast
// a rebuild; what should be kept has to be in state_ beforehand.
void UsersScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("users-screen"));
    // Shows the new body when the function ends, after its children exist, so they appear together
    // with it. The guard copies the content_ pointer, so it has to come after renewPageBody.
    struct ShowAtEnd {
        QWidget* view;
        ~ShowAtEnd() { view->show(); }
    } const showAtEnd{content_};
    list_ = nullptr;
    // The button is a child of the screen and not of content_, so renewing the body does not
    // remove it. deleteLater leaves it valid until control is back in the event loop, in case one
    // of its signals is still being handled.
    if (addButton_) addButton_->deleteLater();
    addButton_ = nullptr;

    auto* bar = new PageBar(content_, S("users"), norix::tr(S("Users")));
    col->addWidget(bar);
    // Both screens that need the options are offered once these have loaded. A later load does not
    // clear them, so the buttons stay during a reload and after a failed one.
    if (state_.options) {
        auto* inviteButton = new QToolButton(content_);
        inviteButton->setObjectName(S("users-invite"));
        inviteButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        inviteButton->setIcon(icon(S("send"), 18, AppTheme::primary()));
        inviteButton->setText(norix::tr(S("Invite someone")));
        inviteButton->setProperty(FloatingClockLayer::kKeepClear, true);
        connect(inviteButton, &QToolButton::clicked, this,
                [this] { startDetached(this->invite(), S("users invite")); });
        bar->actions()->addWidget(inviteButton);
    }

    auto* search = new QLineEdit(state_.search, content_);
    search->setObjectName(S("users-search"));
    search->setPlaceholderText(norix::tr(S("Search by name, email or phone")));
    search->setClearButtonEnabled(false);
    connect(search, &QLineEdit::returnPressed, this, [this, search] {
        // Taken over before load, which rebuilds the page at once and fills the new field from
        // state_.search.
        state_.search = search->text().trimmed();
        startDetached(load(), S("users load"));
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 8, 16, 8);
    // The glass beside the field, centred on it as on the other lists: inside
    // the field the style's padding pushed it below the text's middle.
    auto* glass = new QLabel(content_);
    glass->setObjectName(S("users-search-icon"));
    glass->setPixmap(iconPixmap(S("search"), 20, AppTheme::muted(), devicePixelRatioF()));
    searchRow->addWidget(glass, 0, Qt::AlignVCenter);
    searchRow->addWidget(search, 1);
    col->addLayout(searchRow);

    if (state_.busy) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("users-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (state_.error) {
        col->addWidget(failurePanel(content_, S("users-failure"), *state_.error,
                                    [this] { startDetached(load(), S("users load")); }),
                       1);
    } else {
        list_ = new UsersList(content_, state_.rows);
        connect(list_, &UsersList::rowClicked, this, [this](int i) {
            // The index counts in the list's own copy of the rows, so it is checked against
            // state_.rows before it is used there.
            if (i < 0 || static_cast<std::size_t>(i) >= state_.rows.size()) return;
            startDetached(edit(state_.rows[static_cast<std::size_t>(i)]), S("users edit"));
        });
        connect(list_, &UsersList::switchOffClicked, this, [this](int i) {
            if (i < 0 || static_cast<std::size_t>(i) >= state_.rows.size()) return;
            startDetached(switchOff(state_.rows[static_cast<std::size_t>(i)]),
                          S("users switch off"));
        });
        col->addWidget(list_, 1);
        if (state_.lastPage > state_.currentPage) {
            auto* more = new QPushButton(S("Load more"), content_);
            more->setObjectName(S("users-more"));
            more->setEnabled(!state_.loadingMore);
            connect(more, &QPushButton::clicked, this,
                    [this] { startDetached(loadMore(), S("users load more")); });
            auto* moreRow = new QHBoxLayout;
            moreRow->setContentsMargins(16, 4, 16, 4);
            moreRow->addWidget(more);
            col->addLayout(moreRow);
        }
        // Free space under the list, so the floating button hides no row.
        col->addSpacing(88);
    }

    if (state_.options) {
        addButton_ = new QPushButton(icon(S("person_add"), 20, AppTheme::onPrimary()),
                                     norix::tr(S("Add user")), this);
        addButton_->setObjectName(S("users-add"));
        addButton_->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 20px; "
                           "padding: 10px 18px; font-weight: bold; }")
                .arg(AppTheme::primary().name(), AppTheme::onPrimary().name()));
        // No layout manages this button, so it must take its size here; placeAddButton works from
        // its width and height.
        addButton_->adjustSize();
        connect(addButton_, &QPushButton::clicked, this,
                [this] { startDetached(edit(std::nullopt), S("users add")); });
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly.
        addButton_->show();
        placeAddButton();
    }
}

void UsersScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Keeps the button 24 pixels from the right and bottom edges: on a screen of 400 by 700 a button
// of 140 by 40 goes to (236, 636). It runs after a build and on resize, and does nothing while no
// button exists.
void UsersScreen::placeAddButton() {
    if (!addButton_) return;
    addButton_->move(width() - addButton_->width() - 24, height() - addButton_->height() - 24);
    addButton_->raise();
}

// Fetches the first page and the form options together and applies them as one. Whether they
// succeed or fail, the page is built twice: once as busy, once with the outcome.
QCoro::Task<> UsersScreen::load() {
    // Starting a new generation makes earlier loads stale, and also a loadMore still waiting for
    // its page.
    const int generation = loads_.start();
    auto alive = stillShown(this);
    state_.busy = true;
    state_.error.reset();
    buildView();
    // A copy, because state_.search may change during the wait. It is stored with the rows as
    // rowsSearch, so further pages are asked for with the search that produced them.
    const QString search = state_.search;
    // Both requests run at once; the load waits for both.
    QCoro::Task<Outcome> listing = settle(UsersApi::list(search));
    QCoro::Task<Outcome> choosing = settle(UsersApi::options());
    const Outcome list = co_await std::move(listing);
    const Outcome options = co_await std::move(choosing);
    // An earlier load that answers late shows nothing: only the newest one
    // applies its answer.
    if (!alive || !loads_.isLatest(generation)) co_return;
    // One failed request fails the whole load, and the listing's error is preferred when both
    // failed. The old rows and options stay in state_, though the failure panel takes the list's
    // place.
    if (list.failure || options.failure) {
        state_.error = loadFailure(list.failure ? list.failure : options.failure);
    } else {
        state_.rows = listOf(*list.answer, "data");
        state_.options = *options.answer;
        state_.currentPage = static_cast<int>(toInt(*list.answer, "current_page"));
        state_.lastPage = static_cast<int>(toInt(*list.answer, "last_page"));
        state_.rowsSearch = search;
    }
    state_.busy = false;
    buildView();
}

// Appends the next page to the rows. It reads the latest generation instead of starting one, since
// it extends the current list and must give way to a reload.
QCoro::Task<> UsersScreen::loadMore() {
    if (state_.loadingMore) co_return;
    const int generation = loads_.latest();
    auto alive = stillShown(this);
    state_.loadingMore = true;
    buildView();
    std::optional<Json> page;
    QString failure;
    try {
        // With page 1 of 3 shown this asks for page 2. The counters are then taken from the reply,
        // and "Load more" goes away once current_page reaches last_page.
        QCoro::Task<Json> asking = UsersApi::list(state_.rowsSearch, state_.currentPage + 1);
        page = co_await std::move(asking);
    } catch (const std::exception& e) {
        failure = failureText(e, norix::tr(S("No connection")));
    }
    if (!alive) co_return;
    // Cleared before the generation check; an overtaken call that returned with it still set would
    // block every later loadMore.
    state_.loadingMore = false;
    // A reload started meanwhile owns the list now.
    if (!loads_.isLatest(generation)) co_return;
    if (page) {
        for (const Json& row : listOf(*page, "data")) state_.rows.push_back(row);
        state_.currentPage = static_cast<int>(toInt(*page, "current_page"));
        state_.lastPage = static_cast<int>(toInt(*page, "last_page"));
    }
    buildView();
    // Comes after the rebuild, which has enabled the button again, so the same page can be asked
    // for once more.
    if (!page) toast(this, failure, true);
}

// Without a row the form opens empty for a new account; with one, the full record is fetched
// first. The row is taken by value, as state_.rows may be replaced while this waits.
QCoro::Task<> UsersScreen::edit(std::optional<Json> row) {
    if (state_.opening || !state_.options) co_return;
    auto alive = stillShown(this);
    std::optional<Json> record;
    if (row) {
        const std::optional<qint64> id = userId(*row);
        // Without a usable id there is no record to change.
        if (!id) co_return;
        // Set for the time of the fetch, so a second click cannot open a second form. It is
        // cleared before the failure return, or no form could be opened again.
        state_.opening = true;
        QString failure;
        try {
            QCoro::Task<Json> fetching = UsersApi::show(*id);
            record = co_await std::move(fetching);
        } catch (const std::exception& e) {
            failure = failureText(e, norix::tr(S("No connection")));
        }
        if (!alive) co_return;
        state_.opening = false;
        // A form filled from the row alone would send the role's default
        // ticks, no phone and no shop over the person's real record.
        if (!record) {
            toast(this, failure, true);
            co_return;
        }
    }
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    const Route route = nav->push(new UserFormScreen(*state_.options, record));
    QCoro::Task<QVariant> closing = route.result();
    // Waits until the form's route closes. The list is reloaded only for a result that is valid
    // and reads as true; otherwise it stays as it is.
    const QVariant result = co_await std::move(closing);
    if (!alive) co_return;
    if (result.isValid() && result.toBool()) {
        QCoro::Task<> reloading = load();
        co_await std::move(reloading);
    }
}

// Asks for confirmation, deactivates the account and reloads. Nothing is sent without a usable id
// or when the question is declined.
QCoro::Task<> UsersScreen::switchOff(Json row) {
    auto alive = stillShown(this);
    const std::optional<qint64> id = userId(row);
    if (!id) co_return;
    const QString title = norix::tr(S("Switch off"));
    QCoro::Task<bool> asking = confirmDestructive(
        this, title + S(" ") + toText(row, "name") + S("?"),
        norix::tr(S("They can no longer sign in. Their sales and records are kept.")), title,
        norix::tr(S("Cancel")));
    const bool sure = co_await std::move(asking);
    if (!alive || !sure) co_return;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> sending = UsersApi::deactivate(*id);
        // The reply is not used: the reload below brings the account's new state, and with it the
        // "OFF" badge.
        co_await std::move(sending);
    } catch (const std::exception& e) {
        // The account may still sign in: say so also when no answer came.
        failure = failureText(e, norix::tr(S("No connection")));
    }
    if (!alive) co_return;
    if (failure) {
        toast(this, *failure, true);
        co_return;
    }
    QCoro::Task<> reloading = load();
    co_await std::move(reloading);
}

// Follows the same course as edit without a record: push the screen, wait for it to close, and
// reload if it reports true.
QCoro::Task<> UsersScreen::invite() {
    if (!state_.options) co_return;
    auto alive = stillShown(this);
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    const Route route = nav->push(new InviteScreen(*state_.options));
    QCoro::Task<QVariant> closing = route.result();
    const QVariant result = co_await std::move(closing);
    if (!alive) co_return;
    if (result.isValid() && result.toBool()) {
        QCoro::Task<> reloading = load();
        co_await std::move(reloading);
    }
}

}  // namespace norix
