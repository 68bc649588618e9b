/*
 * Lists the queued sales and lets the user upload them all, retry a refused one or discard one.
 * Data goes one way: a coroutine awaits OfflineSales, load copies the queue into state_, and
 * buildView redraws the page from it. Two flags keep actions apart: state_.uploading during an
 * upload and acting_ during a retry or discard. Both disable the buttons, and an action that sets
 * one must clear it and rebuild before it ends.
 */
#include "app/screens/offline/pending_sales_screen.h"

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
#include "app/services/session.h"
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

const QString kPrefix = QStringLiteral("pending");

}  // namespace

PendingSalesScreen::PendingSalesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("pending sales load"));
}

// The flag beside the text marks it as an error for the toast. With 3 sent and 1 refused the text
// is "3 uploaded · 1 refused by the server" and the flag is true; with nothing sent, refused or
// offline it is "Nothing to upload" and false.
std::pair<QString, bool> PendingSalesScreen::uploadMessage(const SyncResult& r) {
    // Shown in English in both languages.
    QStringList parts;
    if (r.sent > 0) parts << QString::number(r.sent) + QStringLiteral(" uploaded");
    if (r.failed > 0) parts << QString::number(r.failed) + QStringLiteral(" refused by the server");
    if (r.offline) parts << QStringLiteral("still no connection");
    const QString text =
        parts.isEmpty() ? QStringLiteral("Nothing to upload") : parts.join(QStringLiteral(" · "));
    return {text, r.failed > 0 || r.offline};
}

// Several loads can overlap, since opening the page, "Try again" and each action start one. The
// generation number lets just the newest write its result, so a slow older read cannot overwrite a
// fresher list.
QCoro::Task<> PendingSalesScreen::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    std::optional<QList<QueuedSale>> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await OfflineSales::all();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    if (loaded) {
        state_.sales = *loaded;
        state_.loadError.reset();
    } else {
        // The old rows are dropped on failure, so a list that may be out of date is not kept
        // beside the error.
        state_.sales.clear();
        state_.loadError =
            norix::tr(QStringLiteral("Could not read the sales saved on this device.")) +
            QStringLiteral("\n") + failure.value_or(QString());
    }
    state_.loading = false;
    buildView();
}

QCoro::Task<> PendingSalesScreen::upload() {
    // The check and the set happen with no wait between them, so a second call made during an
    // upload ends here and does not start another sync.
    if (state_.uploading) co_return;
    state_.uploading = true;
    buildView();
    auto alive = stillShown(this);

    std::optional<SyncResult> result;
    std::optional<QString> failure;
    try {
        result = co_await OfflineSales::sync();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    // Runs after a failed sync too, since some sales may have gone through before the failure.
    // uploading is still true meanwhile, so the buttons stay disabled until the list is fresh, and
    // the rebuild after it enables them.
    co_await load();
    if (!alive) co_return;
    state_.uploading = false;
    buildView();
    if (failure) {
        toast(this, *failure, true);
        co_return;
    }
    // Past the failure check result is set, because the try block either assigned it or recorded a
    // failure.
    const auto [text, error] = uploadMessage(*result);
    toast(this, text, error);
}

// Puts one refused sale back through OfflineSales::retry and then runs the normal upload, which
// syncs the whole queue and not just this sale. ref is taken by value because the coroutine
// outlives the click handler's call.
QCoro::Task<> PendingSalesScreen::retry(QString ref) {
    if (acting_ || state_.uploading) co_return;
    acting_ = true;
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await OfflineSales::retry(ref);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    co_await load();
    if (!alive) co_return;
    // Released before upload, whose own flag then disables the buttons. Left set, it would keep
    // them disabled after the upload had ended.
    acting_ = false;
    buildView();
    if (failure) {
        toast(this, *failure, true);
        co_return;
    }
    co_await upload();
}

QCoro::Task<> PendingSalesScreen::discard(QString ref) {
    if (acting_ || state_.uploading) co_return;
    std::optional<QueuedSale> sale;
    for (const QueuedSale& s : state_.sales)
        if (s.clientRef == ref) sale = s;
    // A sale no longer in the list ends the call here, before acting_ is set, so there is nothing
    // to undo.
    if (!sale) co_return;
    // Set before the question is asked, so no other retry or discard can start while the dialog is
    // open.
    acting_ = true;
    buildView();
    auto alive = stillShown(this);

    // The warning is shown in English in both languages.
    const QString message = sale->summary + QStringLiteral("\n") + tsh(Json(sale->total)) +
                            QStringLiteral(
                                "\n\nIt will NOT be recorded: no stock movement, no "
                                "payment, no receipt. Only do this if the customer "
                                "was not actually served.");
    const QString title = norix::tr(QStringLiteral("Discard this sale?"));
    const QString yes = norix::tr(QStringLiteral("Discard"));
    const QString no = norix::tr(QStringLiteral("Keep it"));
    const bool confirmed = co_await confirmDestructive(this, title, message, yes, no);
    if (!alive) co_return;
    std::optional<QString> failure;
    if (confirmed) {
        try {
            co_await OfflineSales::discard(ref);
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!alive) co_return;
        co_await load();
        if (!alive) co_return;
    }
    // Shared by the confirmed, declined and failed paths, so the buttons come back in each case.
    // Declining skips both the discard and the reload, as nothing has changed.
    acting_ = false;
    buildView();
    if (failure) toast(this, *failure, true);
}

void PendingSalesScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, QStringLiteral("pending-body"));
    WaitingListPage page;
    page.prefix = kPrefix;
    page.title = norix::tr(QStringLiteral("Waiting to upload"));
    page.loading = state_.loading;
    page.loadError = state_.loadError;
    page.onTryAgain = [this] {
        // Goes back to the loading look first, so the old error does not stay up while the queue
        // is read again.
        state_.loading = true;
        buildView();
        startDetached(load(), QStringLiteral("pending sales load"));
    };
    // Shown in English in both languages.
    page.emptyText = QStringLiteral("Nothing waiting.\nEvery sale has been uploaded.");
    page.actionKey = QStringLiteral("pending-upload");
    // English in both languages.
    page.actionText =
        state_.uploading ? QStringLiteral("Uploading…") : QStringLiteral("Upload now");
    page.actionEnabled = !state_.uploading && !acting_;
    page.onAction = [this] { startDetached(upload(), QStringLiteral("pending sales upload")); };
    page.count = static_cast<int>(state_.sales.size());
    // The card is looked up by index in state_.sales when it is built, so count has to come from
    // that same list.
    page.buildCard = [this](int i, QWidget* list) { return buildCard(state_.sales.at(i), list); };
    buildWaitingList(this, content_, col, page);
}

QWidget* PendingSalesScreen::buildCard(const QueuedSale& sale, QWidget* parent) {
    QVBoxLayout* col = nullptr;
    QFrame* frame = card(parent, cardKey(sale.clientRef), &col);
    // Just the status "failed" counts as refused; any other value is shown as WAITING and gets no
    // "Try again", since the next upload takes it along anyway.
    const bool refused = sale.status == QLatin1String("failed");

    auto* top = new QHBoxLayout;
    auto* total = plainLabel(frame, QStringLiteral("pending-sale-total"), tsh(Json(sale.total)));
    QFont bold = total->font();
    bold.setBold(true);
    total->setFont(bold);
    top->addWidget(total, 1);
    // The chips are shown in English in both languages.
    top->addWidget(refused ? statusChip(QStringLiteral("REFUSED"), kRed, frame)
                           : statusChip(QStringLiteral("WAITING"), kOrange, frame));
    col->addLayout(top);

    auto* summary = plainLabel(frame, QStringLiteral("pending-sale-summary"), sale.summary);
    summary->setWordWrap(true);
    col->addWidget(summary);
    col->addWidget(smallLabel(frame, QStringLiteral("pending-sale-time"),
                              trf(QStringLiteral("Sold :v1"), {eatTime(sale.soldAt)}),
                              AppTheme::muted()));
    if (sale.error && !sale.error->isEmpty())
        col->addWidget(smallLabel(frame, QStringLiteral("pending-sale-error"), *sale.error, kRed));

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    const bool idle = !state_.uploading && !acting_;
    // A copy for the handlers: sale refers to an entry of state_.sales, which the next load
    // replaces while the buttons may still exist.
    const QString ref = sale.clientRef;
    if (refused) {
        auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), frame);
        again->setObjectName(QStringLiteral("pending-sale-retry"));
        again->setEnabled(idle);
        connect(again, &QPushButton::clicked, this,
                [this, ref] { startDetached(retry(ref), QStringLiteral("pending sale retry")); });
        actions->addWidget(again);
    }
    // Discarding needs the "sales.void" permission. Without it a refused sale shows a note to ask
    // a manager, and a waiting one shows no control at all.
    if (Session::can(QStringLiteral("sales.void"))) {
        auto* drop = redButton(frame, QStringLiteral("pending-sale-discard"),
                               norix::tr(QStringLiteral("Discard")));
        drop->setEnabled(idle);
        connect(drop, &QPushButton::clicked, this, [this, ref] {
            startDetached(discard(ref), QStringLiteral("pending sale discard"));
        });
        actions->addWidget(drop);
    } else if (refused) {
        actions->addWidget(smallLabel(frame, QStringLiteral("pending-sale-ask-manager"),
                                      norix::tr(QStringLiteral("Ask a manager to decide")),
                                      AppTheme::muted()));
    }
    col->addLayout(actions);
    return frame;
}

}  // namespace norix
