/*
 * Shows the scans still held on the device together with those on the server, and keeps both lists
 * current. refreshLists reads them into state_, and buildView makes the whole page again from it,
 * filling targets_ in step with the rows so that rowClicked can turn a row number back into a
 * document. The timer, F5 and finished actions lead to refresh, which can also start an upload
 * run. The screen may be closed while a coroutine waits, so each takes stillShown before its first
 * wait and asks it before touching the screen again.
 */
#include "app/screens/scanning/smart_scan_screen.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/screens/scanning/scan_labels.h"
#include "app/screens/scanning/scan_review_screen.h"
#include "app/screens/scanning/scan_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/row_list.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// Reads the literal as UTF-8, which the " · " in the subtitle of the server rows needs.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

QLabel* label(QWidget* parent, const QString& key, const QString& text, const QColor& colour = {}) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    // Some labels hold an upload error or a provider name. Left to itself, QLabel guesses the
    // format and could take a "<" in such text for markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    // A default QColor is not valid, so a label made without a colour keeps its normal palette.
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}

// Translates first and fills in the name afterwards, so the text looked up is the same for every
// provider. With provider_name "X", "send scanned pages to :provider" is looked up as it stands
// and then ends in "to X".
QString withProvider(const char* text, const Json& settings) {
    QString t = norix::tr(S(text));
    t.replace(S(":provider"), toText(settings, "provider_name"));
    return t;
}

// The statuses that keep tick asking the server. A row with any other status, an empty one
// included, does not.
bool waitsOnServer(const QString& status) {
    return status == QLatin1String("uploaded") || status == QLatin1String("queued") ||
           status == QLatin1String("processing");
}

// Counts one refresh from its start to its end, also when the screen goes.
class RefreshMark {
  public:
    // A count and not a flag, because refreshes can overlap: F5 during a timed refresh makes it 2,
    // and the first to end leaves 1, so tick still holds back. The mark lives in the coroutine of
    // refresh, so every way out of it counts down.
    explicit RefreshMark(SmartScanScreen* screen, int& count) : screen_(screen), count_(count) {
        ++count_;
    }
    // The count is a member of the screen, so the reference may be used only while the QPointer
    // still finds the screen.
    ~RefreshMark() {
        if (screen_) --count_;
    }
    RefreshMark(const RefreshMark&) = delete;
    RefreshMark& operator=(const RefreshMark&) = delete;

  private:
    QPointer<SmartScanScreen> screen_;
    int& count_;
};

// Result codes for QDialog::done. Escape rejects a dialog with 0, so 0 must stay the choice that
// changes nothing; 1 is also what accept() would give, which is why the buttons call done with
// their own code.
enum FailedChoice { kDismissed = 0, kDiscard = 1, kRetry = 2 };

}  // namespace

SmartScanScreen::SmartScanScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SmartScanScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // state_.loading starts as true, so this first build shows just the bar and the busy sign.
    // column_ must exist by now, and the first refresh comes last because it rebuilds this page
    // when it ends.
    buildView();
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
    startDetached(refresh(true), QStringLiteral("smartscan refresh"));
}

SmartScanScreen::~SmartScanScreen() = default;

// Asks again only while something is pending: a document on the device, even a failed one, or a
// server row that waits. With an empty device list and no waiting row a tick makes no request.
void SmartScanScreen::tick() {
    if (refreshing_ > 0) return;
    bool due = !state_.local.isEmpty();
    for (const Json& row : listOf(state_.server))
        if (waitsOnServer(toText(row, "status"))) due = true;
    if (due) startDetached(refresh(true), QStringLiteral("smartscan refresh"));
}

QCoro::Task<> SmartScanScreen::refresh(bool sync) {
    const RefreshMark mark(this, refreshing_);
    auto alive = stillShown(this);
    std::optional<QCoro::Task<ScanSyncResult>> run;
    // A QCoro task starts when it is called, so the upload run is already under way while the
    // lists are read below. An error in it is kept in the task and thrown where the task is
    // awaited.
    if (sync) run.emplace(ScanQueue::sync());
    co_await refreshLists();
    if (!run) co_return;
    try {
        // Awaited even if the screen has gone by now, as the run is held by this coroutine; alive
        // is asked only afterwards.
        co_await std::move(*run);
    } catch (const std::exception&) {
        // The run could not write the queue; the lists below say where it stands.
    }
    if (!alive) co_return;
    co_await refreshLists();
}

QCoro::Task<> SmartScanScreen::refreshLists() {
    // Calls can overlap and end in a different order. This number is checked before state_ is
    // written, so a call that began earlier cannot put its older lists over those of a later one.
    const int load = loads_.start();
    auto alive = stillShown(this);
    // An empty optional means that the read failed, which differs from an empty list: the first
    // leaves state_.local as it is, the second clears it.
    std::optional<QList<QueuedScan>> local;
    try {
        local = co_await ScanQueue::all();
    } catch (const std::exception&) {
        // An unreadable device list keeps the cards shown.
    }
    if (!alive) co_return;
    std::optional<Json> rows;
    try {
        rows = co_await ApiService::requestList(S("/scans"));
    } catch (const std::exception&) {
    }
    std::optional<Json> settings;
    // Settings are asked for only once the list has come. If just this request fails, the earlier
    // settings stay and the page does not count as offline.
    if (rows) {
        try {
            settings = co_await ApiService::request(S("GET"), S("/scans/settings"));
        } catch (const std::exception&) {
        }
    }
    if (!alive || !loads_.isLatest(load)) co_return;
    // Nothing waits between here and the end of buildView, so the lists and the row targets change
    // together and a click cannot meet an index into a replaced list.
    if (local) state_.local = *local;
    if (rows) {
        state_.server = rows->is_array() ? *rows : Json::array();
        if (settings) state_.settings = settings;
        state_.offline = false;
    } else {
        state_.offline = true;
    }
    state_.loading = false;
    buildView();
}

void SmartScanScreen::buildView() {
    // Read before the body is renewed, because the old list takes its scroll position with it.
    // Without this a timed refresh would send the reader back to the top.
    const int scrolled = list_ ? list_->verticalScrollBar()->value() : 0;
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("smartscan-screen"));
    // The loading page and the empty page make no list, so the old pointer must not be left
    // behind. The targets go too, as they belong to the old rows.
    list_ = nullptr;
    targets_.clear();
    auto* bar = new PageBar(content_, S("smartscan"), S("SmartScan"));
    QToolButton* reload =
        bar->addAction(S("refresh"), norix::tr(S("Refresh")), S("smartscan-refresh"));
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    connect(reload, &QToolButton::clicked, this,
            [this] { startDetached(refresh(true), QStringLiteral("smartscan refresh")); });
    col->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("smartscan-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        content_->show();
        return;
    }

    auto* top = new QVBoxLayout;
    top->setContentsMargins(16, 4, 16, 4);
    top->setSpacing(8);
    if (state_.offline)
        top->addWidget(label(content_, S("scan-offline"),
                             norix::tr(S("No connection. Scanned documents are kept on this phone "
                                         "and sent when you are back online.")),
                             readableTone(QColor(0xFF, 0x98, 0x00))));
    // Needs loaded settings that name an external reader without consent. A user without
    // can_manage gets the text but no button.
    if (state_.settings && isTrue(*state_.settings, "external") &&
        !isTrue(*state_.settings, "consented")) {
        auto* card = new QFrame(content_);
        card->setObjectName(S("consent-card"));
        card->setFrameShape(QFrame::StyledPanel);
        auto* c = new QVBoxLayout(card);
        c->addWidget(label(card, S("consent-text"),
                           withProvider("AI reading is off until the business owner agrees to "
                                        "documents being sent to :provider. Documents you upload "
                                        "are kept here and are not sent anywhere.",
                                        *state_.settings)));
        if (isTrue(*state_.settings, "can_manage")) {
            auto* review = new QPushButton(norix::tr(S("Review and agree")), card);
            review->setObjectName(S("consent-review"));
            connect(review, &QPushButton::clicked, this, [this] {
                startDetached(reviewConsent(), QStringLiteral("smartscan consent"));
            });
            c->addWidget(review, 0, Qt::AlignLeft);
        }
        top->addWidget(card);
    }
    col->addLayout(top);

    // Positions are sorted instead of documents, because targets_ needs the index into
    // state_.local. Documents made at 9:00, 10:00 and 10:00 give the order 1, 2, 0: newest first,
    // equal times as stored.
    QList<int> order;
    for (int i = 0; i < state_.local.size(); ++i) order << i;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return state_.local.at(a).createdAt > state_.local.at(b).createdAt;
    });
    std::vector<ListRow> rows;
    for (int i : order) {
        const QueuedScan& q = state_.local.at(i);
        ListRow r;
        r.key = S("queued-") + q.clientRef;
        r.title = scanDocTypeLabel(q.docType);
        r.subtitle =
            q.error ? *q.error : QString::number(q.pages.size()) + S(" ") + norix::tr(S("page(s)"));
        r.trailingNote = norix::tr(scanStatusLabel(q.status));
        r.trailingNoteColour = scanStatusColor(q.status);
        rows.push_back(r);
        // Must be pushed together with its row. With two device documents and three server rows, a
        // click on row 3 finds {false, 1}, the second server row.
        targets_.push_back({true, i});
    }
    const Json& server = listOf(state_.server);
    for (std::size_t i = 0; i < server.size(); ++i) {
        const Json& s = server[i];
        const QString type = scanDocTypeLabel(toText(s, "doc_type"));
        const QString status = toText(s, "status");
        const QString supplier = toText(s, "supplier_name");
        ListRow r;
        r.key = S("server-") + toText(s, "id");
        // The type moves up to the title when no supplier is known; the subtitle carries it in
        // either case.
        r.title = supplier.isEmpty() ? type : supplier;
        r.subtitle = S("#") + toText(s, "id") + S(" · ") + type;
        if (status == QLatin1String("failed") && !toText(s, "error").isEmpty())
            r.subtitle += S("\n") + toText(s, "error");
        r.trailingNote = norix::tr(scanStatusLabel(status));
        r.trailingNoteColour = scanStatusColor(status);
        rows.push_back(r);
        targets_.push_back({false, static_cast<int>(i)});
    }
    if (rows.empty()) {
        auto* empty = label(content_, S("smartscan-empty"), norix::tr(S("Nothing scanned yet.")),
                            AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
    } else {
        list_ = new RowList(content_, S("smartscan-list"));
        list_->setRows(std::move(rows));
        connect(list_, &RowList::rowClicked, this, [this](int index) { rowClicked(index); });
        col->addWidget(list_, 1);
        list_->verticalScrollBar()->setValue(scrolled);
    }

    if (Session::can(S("smartscan.scan"))) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 16);
        row->addStretch(1);
        auto* add = new QPushButton(norix::tr(S("Scan Document")), content_);
        add->setObjectName(S("scan-new"));
        add->setMinimumHeight(44);
        connect(add, &QPushButton::clicked, this,
                [this] { startDetached(openScan(), QStringLiteral("smartscan scan")); });
        row->addWidget(add);
        col->addLayout(row);
    }
    content_->show();
}

void SmartScanScreen::rowClicked(int index) {
    if (index < 0 || index >= static_cast<int>(targets_.size())) return;
    const RowTarget t = targets_.at(static_cast<std::size_t>(index));
    if (t.local) {
        // Copied, since openFailed waits for a dialog and a refresh may replace state_.local
        // meanwhile. Device documents with another status do not react to a click.
        const QueuedScan q = state_.local.at(t.index);
        if (q.status == QLatin1String("failed"))
            startDetached(openFailed(q), QStringLiteral("smartscan failed document"));
        return;
    }
    const Json& row = listOf(state_.server)[static_cast<std::size_t>(t.index)];
    startDetached(openReview(toInt(row, "id")), QStringLiteral("smartscan review"));
}

QCoro::Task<> SmartScanScreen::openFailed(QueuedScan scan) {
    auto alive = stillShown(this);
    // One flag decides both the wording of the retry button and the second argument of retry, so
    // what the user agreed to is what the queue is told.
    const bool duplicate = scan.code && *scan.code == QLatin1String("duplicate_document");
    auto* dialog = new QDialog(this);
    dialog->setObjectName(S("queue-dialog"));
    dialog->setWindowTitle(norix::tr(S("This document could not be sent.")));
    auto* col = new QVBoxLayout(dialog);
    auto* title = label(dialog, S("queue-title"), norix::tr(S("This document could not be sent.")));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    col->addWidget(title);
    col->addWidget(label(dialog, S("queue-error"), scan.error.value_or(QString())));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* discard = new QPushButton(norix::tr(S("Remove")), dialog);
    discard->setObjectName(S("queue-discard"));
    auto* retry = new QPushButton(
        duplicate ? norix::tr(S("Scan it again anyway?")) : norix::tr(S("Try again")), dialog);
    retry->setObjectName(S("queue-retry"));
    connect(discard, &QPushButton::clicked, dialog, [dialog] { dialog->done(kDiscard); });
    connect(retry, &QPushButton::clicked, dialog, [dialog] { dialog->done(kRetry); });
    buttons->addWidget(discard);
    buttons->addWidget(retry);
    col->addLayout(buttons);
    const int choice = co_await awaitDialog(dialog);
    // Comes before the alive check because it uses only the scan copied into this coroutine: the
    // choice is carried out even if the screen has gone.
    try {
        if (choice == kDiscard) co_await ScanQueue::discard(scan.clientRef);
        if (choice == kRetry) co_await ScanQueue::retry(scan.clientRef, duplicate);
    } catch (const std::exception&) {
        // The list as stored says what came of it.
    }
    if (!alive) co_return;
    // Only a retry needs an upload run; after a removal or a plain close, reading the lists again
    // is enough.
    co_await refresh(choice == kRetry);
}

QCoro::Task<> SmartScanScreen::reviewConsent() {
    if (!state_.settings) co_return;
    auto alive = stillShown(this);
    // A copy, so that the text and the button name the same provider even if a refresh replaces
    // the settings meanwhile.
    const Json settings = *state_.settings;
    DialogRequest request;
    request.title = norix::tr(S("AI reading and your consent"));
    request.message = withProvider(
        "When AI reading is on, the pages of each document you scan are sent over the internet "
        "to :provider, a company outside NORIX, so it can read them. Scanned documents can "
        "contain customer names, phone numbers, prices and staff details.",
        settings);
    request.confirmLabel = withProvider("I agree: send scanned pages to :provider", settings);
    request.cancelLabel = norix::tr(S("Cancel"));
    request.confirmKey = S("consent-yes");
    const bool agreed = co_await confirmRequest(this, request);
    // Consent is posted only after a clear yes on a screen that is still there.
    if (!agreed || !alive) co_return;
    try {
        Json body = Json::object();
        body["consent"] = true;
        co_await ApiService::request(S("POST"), S("/scans/settings"), body);
    } catch (const ApiException& e) {
        if (alive) toast(this, failureText(e), true);
        co_return;
    } catch (const std::exception& e) {
        if (alive) toast(this, failureText(e, FailureFallback::noConnection()), true);
        co_return;
    }
    if (!alive) co_return;
    // Reads the settings again; the card goes once they report the consent, not because of the
    // click itself.
    co_await refresh(false);
}

QCoro::Task<> SmartScanScreen::openScan() {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new ScanScreen());
    const QVariant result = co_await route.result();
    if (!alive) co_return;
    // Only a result that reads as true starts an upload run. Leaving the scan screen without one
    // changes nothing here.
    if (result.isValid() && result.toBool()) co_await refresh(true);
}

QCoro::Task<> SmartScanScreen::openReview(qint64 id) {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new ScanReviewScreen(id));
    co_await route.result();
    if (!alive) co_return;
    // The result of the review is not looked at: the lists are read again however it ended.
    co_await refresh(false);
}

}  // namespace norix
