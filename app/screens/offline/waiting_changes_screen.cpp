/*
 * Shows the queue of saved changes as cards and runs the actions a user takes on it. The page is
 * drawn from state_ and acting_ alone: an action sets its flags, calls buildView() to replace the
 * whole body, waits for the queue, and draws again. load() is the one place that fills
 * state_.actions; send() and drop() go through it after changing the queue, and retry() gets there
 * by way of send(). state_.sending and acting_ keep retry() and drop() from overlapping other
 * work. Since the screen can go away during a wait, the coroutines test alive before they touch
 * members again.
 */
#include "app/screens/offline/waiting_changes_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/status_chip.h"
#include "app/widgets/toast.h"
#include "app/widgets/waiting_list.h"

namespace norix {

using namespace waiting;

namespace {

const QString kPrefix = QStringLiteral("waiting");
constexpr int kKindIcon = 24;

}  // namespace

WaitingActionsScreen::WaitingActionsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // state_.loading starts out true, so this first build shows the loading page until load() has
    // its answer. A constructor cannot co_await, hence the detached start.
    buildView();
    startDetached(load(), QStringLiteral("waiting changes load"));
}

// A kind other than the two tested, an unknown one included, gets the person icon, so a card is
// not left without one.
QString WaitingActionsScreen::iconFor(const QString& kind) {
    if (kind == QLatin1String("expense")) return QStringLiteral("payments");
    if (kind == QLatin1String("stock")) return QStringLiteral("inventory_2");
    return QStringLiteral("person");
}

// Takes a generation number before waiting. If a second load starts meanwhile, the first one finds
// itself outdated and leaves state_ and the page to the later one.
QCoro::Task<> WaitingActionsScreen::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    std::optional<QList<QueuedAction>> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await OfflineActions::all();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    if (loaded) {
        state_.actions = *loaded;
        state_.loadError.reset();
    } else {
        // The old cards go as well, so a queue that could not be read does not appear as a list
        // that is still current.
        state_.actions.clear();
        state_.loadError =
            norix::tr(QStringLiteral("Could not read the changes saved on this device.")) +
            QStringLiteral("\n") + failure.value_or(QString());
    }
    state_.loading = false;
    buildView();
}

// state_.sending stays true across the reload, so the page that load() builds still has its
// buttons off. It drops only once the new list is in, and the closing message is chosen from that
// list.
QCoro::Task<> WaitingActionsScreen::send() {
    if (state_.sending) co_return;
    state_.sending = true;
    buildView();
    auto alive = stillShown(this);

    int sent = 0;
    std::optional<QString> failure;
    try {
        sent = co_await OfflineActions::sync();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    co_await load();
    if (!alive) co_return;
    state_.sending = false;
    buildView();
    if (failure) {
        toast(this, *failure, true);
        co_return;
    }
    // One entry still "queued" after the reload outweighs the count: with three sent and one left
    // queued the message is about the connection, not "3 sent". A refused entry has the status
    // "failed" and does not count here, so one sent and one refused gives "1 sent".
    bool stillQueued = false;
    for (const QueuedAction& a : state_.actions)
        if (a.status == QLatin1String("queued")) stillQueued = true;
    if (stillQueued)
        toast(this, norix::tr(QStringLiteral("Still no connection")), true);
    else
        toast(this, trf(QStringLiteral(":v1 sent"), {sent}));
}

// ref is taken by value so that the coroutine owns it: buildView() replaces the button whose
// handler started this, and the handler's copy can go with it. acting_ is cleared before send() is
// called, and send() raises state_.sending before it draws, so the buttons are not offered in
// between.
QCoro::Task<> WaitingActionsScreen::retry(QString ref) {
    if (acting_ || state_.sending) co_return;
    acting_ = true;
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await OfflineActions::retry(ref);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    acting_ = false;
    if (failure) {
        co_await load();
        if (!alive) co_return;
        toast(this, *failure, true);
        co_return;
    }
    // Sending loads again.
    co_await send();
}

// acting_ covers both the question and the removal, so no other retry or removal starts while the
// dialog is open. A ref that is no longer in the list ends the call before anything is asked.
QCoro::Task<> WaitingActionsScreen::drop(QString ref) {
    if (acting_ || state_.sending) co_return;
    std::optional<QueuedAction> entry;
    for (const QueuedAction& a : state_.actions)
        if (a.clientRef == ref) entry = a;
    if (!entry) co_return;
    acting_ = true;
    buildView();
    auto alive = stillShown(this);

    // These texts are locals of the coroutine, so they stay alive for as long as the dialog waits
    // for its answer.
    const QString title = norix::tr(QStringLiteral("Remove this from the phone?"));
    const QString message = entry->summary + QStringLiteral("\n\n") +
                            norix::tr(QStringLiteral("It will NOT be recorded."));
    const QString yes = norix::tr(QStringLiteral("Remove"));
    const QString no = norix::tr(QStringLiteral("Keep it"));
    const bool confirmed = co_await confirmDestructive(this, title, message, yes, no);
    if (!alive) co_return;
    std::optional<QString> failure;
    // The list is read again even when discard() failed, so the cards show what the queue really
    // holds. After a "no" nothing has changed, and the page is only redrawn to turn the buttons
    // back on.
    if (confirmed) {
        try {
            co_await OfflineActions::discard(ref);
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!alive) co_return;
        co_await load();
        if (!alive) co_return;
    }
    acting_ = false;
    buildView();
    if (failure) toast(this, *failure, true);
}

void WaitingActionsScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, QStringLiteral("waiting-body"));
    WaitingListPage page;
    page.prefix = kPrefix;
    page.title = norix::tr(QStringLiteral("Saved on this phone"));
    page.loading = state_.loading;
    page.loadError = state_.loadError;
    page.onTryAgain = [this] {
        state_.loading = true;
        buildView();
        startDetached(load(), QStringLiteral("waiting changes load"));
    };
    page.emptyText = norix::tr(QStringLiteral("Nothing waiting. Everything has been sent."));
    page.actionKey = QStringLiteral("waiting-send");
    page.actionText = state_.sending ? norix::tr(QStringLiteral("Sending…"))
                                     : norix::tr(QStringLiteral("Send now"));
    page.actionEnabled = !state_.sending && !acting_;
    page.onAction = [this] { startDetached(send(), QStringLiteral("waiting changes send")); };
    // The count and the card builder use the same list, which keeps i in range; QList::at() must
    // not be given an index past the end.
    page.count = static_cast<int>(state_.actions.size());
    page.buildCard = [this](int i, QWidget* list) { return buildCard(state_.actions.at(i), list); };
    buildWaitingList(this, content_, col, page);
}

QWidget* WaitingActionsScreen::buildCard(const QueuedAction& action, QWidget* parent) {
    QVBoxLayout* col = nullptr;
    QFrame* frame = card(parent, cardKey(action.clientRef), &col);
    // Only "failed" brings up the red chip and the retry button. Other statuses are shown as
    // waiting.
    const bool refused = action.status == QLatin1String("failed");

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    const QString iconName = iconFor(action.kind);
    auto* kind = plainLabel(frame, QStringLiteral("waiting-change-icon"));
    kind->setProperty("icon", iconName);
    // On the card's panel: the primary as it reads there.
    kind->setPixmap(iconPixmap(iconName, kKindIcon, readablePrimary(), frame->devicePixelRatioF()));
    top->addWidget(kind);
    auto* summary = plainLabel(frame, QStringLiteral("waiting-change-summary"), action.summary);
    summary->setWordWrap(true);
    top->addWidget(summary, 1);
    top->addWidget(refused ? statusChip(norix::tr(QStringLiteral("REFUSED")), kRed, frame)
                           : statusChip(norix::tr(QStringLiteral("WAITING")), kOrange, frame));
    col->addLayout(top);

    col->addWidget(smallLabel(frame, QStringLiteral("waiting-change-time"),
                              trf(QStringLiteral("Saved :v1"), {eatTime(action.savedAt)}),
                              AppTheme::muted()));
    // Depends on the text and not on refused, so a waiting entry that carries an error shows it
    // too.
    if (action.error && !action.error->isEmpty())
        col->addWidget(
            smallLabel(frame, QStringLiteral("waiting-change-error"), *action.error, kRed));

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // Read once per build: a change of either flag reaches the buttons only through another
    // buildView().
    const bool idle = !state_.sending && !acting_;
    // The handlers need their own copy, because action refers into state_.actions, which load()
    // replaces.
    const QString ref = action.clientRef;
    if (refused) {
        auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), frame);
        again->setObjectName(QStringLiteral("waiting-change-retry"));
        again->setEnabled(idle);
        connect(again, &QPushButton::clicked, this,
                [this, ref] { startDetached(retry(ref), QStringLiteral("waiting change retry")); });
        actions->addWidget(again);
    }
    auto* remove = redButton(frame, QStringLiteral("waiting-change-remove"),
                             norix::tr(QStringLiteral("Remove")));
    remove->setEnabled(idle);
    connect(remove, &QPushButton::clicked, this,
            [this, ref] { startDetached(drop(ref), QStringLiteral("waiting change remove")); });
    actions->addWidget(remove);
    col->addLayout(actions);
    return frame;
}

}  // namespace norix
