/*
 * Shows one scanned document from the server and lets the user reread, correct, approve and import
 * it. Loads and actions put the server's answer into state_ through adopt, and buildView then
 * makes the whole page anew from that state. Typed line texts, the warnings tick and the current
 * tab are therefore copied into members as they change, or a rebuild would lose them. The three
 * actions share one busy flag, so a second cannot start while one is running. A timer reloads the
 * document while its status is queued or processing.
 */
#include "app/screens/scanning/scan_review_screen.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/screens/scanning/scan_labels.h"
#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/status_chip.h"

namespace norix {

namespace {

// The literals passed here hold characters outside ASCII, such as the warning sign, so they must
// be decoded as UTF-8.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// The tone is worked out on each call and not stored, so every rebuild asks for it afresh.
QColor red() {
    return readableTone(QColor(0xF4, 0x43, 0x36));
}
QColor orange() {
    return readableTone(QColor(0xFF, 0x98, 0x00));
}
QColor green() {
    return readableTone(QColor(0x4C, 0xAF, 0x50));
}

// An empty key leaves the label without an object name, and a default QColor is invalid, which
// leaves the palette's own text colour. Plain text format matters because much of the text comes
// from the scanned document and must not be read as markup.
QLabel* label(QWidget* parent, const QString& key, const QString& text, const QColor& colour = {},
              bool bold = false, bool small = false) {
    auto* l = new QLabel(parent);
    if (!key.isEmpty()) l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    QFont f = l->font();
    if (bold) f.setBold(true);
    if (small) f.setPointSizeF(AppTheme::textPoints(11.0));
    l->setFont(f);
    return l;
}

// A key missing from the table is returned as it is, untranslated, so a value the app has no
// wording for still shows up on the page.
QString fromTable(const std::vector<std::pair<const char*, const char*>>& table,
                  const QString& key) {
    for (const auto& [k, text] : table)
        if (key == QLatin1String(k)) return norix::tr(S(text));
    return key;
}

// A draft with no destination yet passes an empty key, which matches no entry and gives an empty
// label.
QString destinationLabel(const QString& d) {
    static const std::vector<std::pair<const char*, const char*>> t = {
        {"sales", "POS sales"},
        {"purchase", "Purchases and supplier bills"},
        {"expense", "Expenses"},
        {"stock_count", "Stock count"},
        {"payment", "Customer payments"},
        {"accounting", "Accounting review"},
        {"attendance", "Staff attendance"},
    };
    return fromTable(t, d);
}

QString matchLabel(const QString& m) {
    static const std::vector<std::pair<const char*, const char*>> t = {
        {"existing", "Existing product"},
        {"possible", "Possible match"},
        {"new", "New product"},
        {"review", "Needs review"},
    };
    return fromTable(t, m);
}

QString flagLabel(const QString& f) {
    static const std::vector<std::pair<const char*, const char*>> t = {
        {"missing_name", "No product name"},
        {"missing_quantity", "No quantity"},
        {"bad_quantity", "Quantity must be above zero"},
        {"missing_cost", "No unit cost"},
        {"negative_value", "Negative value"},
        {"total_mismatch", "Quantity × cost does not equal the line total"},
        {"cost_may_be_line_total", "The cost may be the line total"},
        {"selling_below_cost", "Selling price is below cost"},
        {"low_confidence", "Hard to read: please check"},
        {"unreadable_expiry", "Expiry date not clear"},
        {"uncertain_text", "Handwriting not certain: please check"},
    };
    return fromTable(t, f);
}

// Confidence is a fraction of one, rounded to the nearest whole percent: 0.876 becomes 87.6 and
// shows as "88%".
QString percent(const Json& confidence) {
    return QString::number(std::lround(toNum(confidence) * 100.0)) + S("%");
}

// The position in this array is the slot number in state_.lineFields: name 0, quantity 1,
// unit_cost 2, selling_price 3. lineCard uses those numbers directly, so reordering the keys would
// put texts under the wrong captions and send them under the wrong names.
constexpr std::array<const char*, 4> kLineKeys = {"name", "quantity", "unit_cost", "selling_price"};

// The scroll area takes ownership of body. Being resizable, it lets body follow the width of the
// view, so the wrapped labels can reflow.
QWidget* scrolled(QWidget* parent, QWidget* body) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    return scroll;
}

}  // namespace

// The import token is made once here, so repeated import attempts from the same screen carry the
// same one. The column must exist before buildView fills it, and that first build shows the
// loading indicator because no scan has arrived yet.
ScanReviewScreen::ScanReviewScreen(qint64 id, QWidget* parent) : QWidget(parent), id_(id) {
    setObjectName(QStringLiteral("ScanReviewScreen"));
    state_.importToken = newImportToken();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
    startDetached(load(), QStringLiteral("scan review load"));
}

ScanReviewScreen::~ScanReviewScreen() = default;

// Joins four random numbers from the system's generator, each from 0 to 65535 and padded to four
// hex digits, into a token that always has 16 characters. For example, 255 contributes "00ff";
// without the padding the length would vary.
QString ScanReviewScreen::newImportToken() {
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(65536), 4, 16,
                                          QLatin1Char('0'));
    return token;
}

// Skips a beat while a load is under way, so slow answers do not pile up requests, and does
// nothing until a first load has brought a scan. Once the status moves past queued and processing
// the timer still fires but requests nothing.
void ScanReviewScreen::tick() {
    if (loading_ > 0 || !state_.scan) return;
    const QString status = toText(*state_.scan, "status");
    if (status == QLatin1String("queued") || status == QLatin1String("processing"))
        startDetached(load(), QStringLiteral("scan review load"));
}

QCoro::Task<> ScanReviewScreen::load() {
    co_await loadScan();
}

// Returns true when the server answered, even if a newer load made that answer stale, and false
// when the request failed or the screen has gone. Callers use the result to decide whether their
// own message may replace the one in state_.error.
QCoro::Task<bool> ScanReviewScreen::loadScan(Keep keep) {
    const int load = loads_.start();
    auto alive = stillShown(this);
    // A count and not a flag, because a load started by an action can overlap one started by the
    // timer.
    ++loading_;
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(S("GET"), S("/scans/") + QString::number(id_));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure =
            norix::tr(S("No connection. Scanned documents are kept on this phone and sent "
                        "when you are back online."));
    }
    // This check has to come before any member is touched, since the screen may have been
    // destroyed during the wait.
    if (!alive) co_return false;
    --loading_;
    // The count is lowered before this exit; otherwise a stale load would leave it above zero and
    // tick would never reload again. The stale answer itself is dropped, leaving the state and the
    // page to the newer load.
    if (!loads_.isLatest(load)) co_return !failure;
    if (answer) {
        adopt(*answer, keep);
    } else {
        state_.error = failure;
    }
    buildView();
    co_return !failure;
}

void ScanReviewScreen::adopt(const Json& scan, Keep keep) {
    std::map<qint64, std::array<QString, 4>> fields;
    for (const Json& line : listOf(scan, "lines")) {
        const qint64 lineId = toInt(line, "id");
        const auto typed = state_.lineFields.find(lineId);
        if (keep == Keep::LineTexts && typed != state_.lineFields.end()) {
            fields[lineId] = typed->second;
            continue;
        }
        std::array<QString, 4> f;
        for (std::size_t i = 0; i < kLineKeys.size(); ++i) f[i] = toText(line, kLineKeys[i]);
        fields[lineId] = f;
    }
    // The old map is replaced only after the loop, which still reads typed texts from it. Clearing
    // the error here means that a caller with a message to show must set it after adopting.
    state_.scan = scan;
    state_.lineFields = std::move(fields);
    state_.error.reset();
}

// Handles exceptions other than ApiException, so whatever reaches it is reported as a lost
// connection.
void ScanReviewScreen::failed(const std::exception&) {
    state_.error = norix::tr(S("No connection. Try again when you are online."));
}

// Works in two requests: the line texts are saved with PUT, then the approval is posted, so that
// approval follows the corrections on the screen. A document without lines skips the first
// request. A refusal by the server leads to a reload, while a lost connection only leaves its
// message.
QCoro::Task<> ScanReviewScreen::approve() {
    if (state_.busy || !state_.scan) co_return;
    auto alive = stillShown(this);
    state_.busy = true;
    state_.error.reset();
    buildView();
    const QString path = S("/scans/") + QString::number(id_);
    const Json& draft = field(*state_.scan, "draft");
    // Copied and not referenced, because a reload that finishes during the waits below replaces
    // state_.scan.
    const Json destination = field(draft, "destination");
    // The message is stored here because C++ does not allow co_await inside a catch handler, so
    // the reload has to wait until the try block has ended.
    std::optional<QString> refusal;
    Keep keep = Keep::Nothing;
    try {
        if (!listOf(*state_.scan, "lines").empty()) {
            Json lines = Json::object();
            for (const auto& [lineId, f] : state_.lineFields) {
                Json one = Json::object();
                for (std::size_t i = 0; i < kLineKeys.size(); ++i)
                    one[kLineKeys[i]] = f[i].toStdString();
                lines[std::to_string(lineId)] = one;
            }
            Json put = Json::object();
            put["lines"] = lines;
            try {
                co_await ApiService::request(S("PUT"), path, put);
            } catch (const ApiException&) {
                // A refused PUT means the typed texts were not accepted, so the reload must keep
                // them for the user to correct. If the approval is refused instead, the PUT has
                // already gone through and the server's own values can be shown.
                keep = Keep::LineTexts;
                throw;
            }
        }
        Json body = Json::object();
        body["destination"] = destination;
        body["confirm_flags"] = state_.confirmFlags;
        const Json answer = co_await ApiService::request(S("POST"), path + S("/approve"), body);
        if (!alive) co_return;
        loads_.start();  // an older reload that ends later is dropped
        adopt(answer);
    } catch (const ApiException& e) {
        refusal = e.message();
    } catch (const std::exception& e) {
        if (alive) failed(e);
    }
    if (!alive) co_return;
    // No co_await inside a condition: g++ 12 evaluates it whatever the
    // condition's other operands say.
    if (refusal) {
        // The reload comes first because adopt clears the error; setting the refusal earlier would
        // wipe it. If the reload fails too, its own message stays instead.
        const bool reloaded = co_await loadScan(keep);
        if (alive && reloaded) state_.error = refusal;
    }
    if (!alive) co_return;
    // The page built by loadScan still had busy set and so disabled buttons. This last build
    // enables them again and shows the final error.
    state_.busy = false;
    buildView();
}

// Follows the same course as approve but sends only the destination and the token. The answer's
// body is not used, so success also needs a reload to show the new status.
QCoro::Task<> ScanReviewScreen::import() {
    if (state_.busy || !state_.scan) co_return;
    auto alive = stillShown(this);
    state_.busy = true;
    state_.error.reset();
    buildView();
    const Json destination = field(field(*state_.scan, "draft"), "destination");
    std::optional<QString> refusal;
    // Stays false, with refusal empty, when the connection fails. Neither reload below then runs,
    // and the message set by failed remains on the page.
    bool sent = false;
    try {
        Json body = Json::object();
        body["destination"] = destination;
        body["token"] = state_.importToken.toStdString();
        co_await ApiService::request(S("POST"), S("/scans/") + QString::number(id_) + S("/import"),
                                     body);
        sent = true;
    } catch (const ApiException& e) {
        refusal = e.message();
    } catch (const std::exception& e) {
        if (alive) failed(e);
    }
    if (!alive) co_return;
    if (sent) co_await loadScan();
    if (refusal) {
        const bool reloaded = co_await loadScan();
        if (alive && reloaded) state_.error = refusal;
    }
    if (!alive) co_return;
    state_.busy = false;
    buildView();
}

// Asks the server to read the document again and then reloads. If the new status is queued or
// processing, tick takes over and keeps reloading until the reading ends.
QCoro::Task<> ScanReviewScreen::reread() {
    if (state_.busy || !state_.scan) co_return;
    auto alive = stillShown(this);
    state_.busy = true;
    state_.error.reset();
    buildView();
    std::optional<QString> refusal;
    bool sent = false;
    try {
        co_await ApiService::request(S("POST"), S("/scans/") + QString::number(id_) + S("/retry"));
        sent = true;
    } catch (const ApiException& e) {
        refusal = e.message();
    } catch (const std::exception& e) {
        if (alive) failed(e);
    }
    if (!alive) co_return;
    if (sent) co_await loadScan();
    if (refusal) {
        const bool reloaded = co_await loadScan();
        if (alive && reloaded) state_.error = refusal;
    }
    if (!alive) co_return;
    state_.busy = false;
    buildView();
}

void ScanReviewScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("scan-review-screen"));
    col->addWidget(new PageBar(content_, S("scan-review"),
                               norix::tr(S("Scan Document")) + S(" #") + QString::number(id_)));
    // Until a scan has arrived the page shows either the error or the loading indicator, never
    // both. Later failures keep the last scan on the page and put the error inside the data tab.
    if (!state_.scan) {
        col->addStretch(1);
        if (state_.error) {
            auto* e = label(content_, S("scan-error"), *state_.error, red());
            e->setAlignment(Qt::AlignCenter);
            col->addWidget(e);
        } else {
            auto* busy = new BusyIndicator(content_);
            busy->setObjectName(S("scan-loading"));
            busy->setColor(AppTheme::primary());
            col->addWidget(busy, 0, Qt::AlignCenter);
        }
        col->addStretch(1);
        content_->show();
        return;
    }
    auto* tabs = new QTabWidget(content_);
    tabs->setObjectName(S("scan-tabs"));
    tabs->addTab(scrolled(tabs, dataTab(tabs)), norix::tr(S("Data and import")));
    tabs->addTab(scrolled(tabs, transcriptionTab(tabs)), norix::tr(S("Transcription")));
    // The stored tab is restored before the signal is connected. Adding the first tab makes it
    // current and emits currentChanged(0), so connecting earlier would reset tab_ and send the
    // user back to the first tab on each rebuild.
    tabs->setCurrentIndex(tab_);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int i) { tab_ = i; });
    col->addWidget(tabs, 1);
    content_->show();
}

// Lays out the sections that fit the document's status, so the order of the blocks here is the
// order on the page. The references taken from the scan serve only while the tab is being built;
// the button handlers go back to state_.
QWidget* ScanReviewScreen::dataTab(QWidget* parent) {
    const Json& scan = *state_.scan;
    const QString status = toText(scan, "status");
    const Json& draft = field(scan, "draft");
    const bool hasDraft = draft.is_object();
    const QString destination = toText(draft, "destination");
    const bool busyStatus =
        status == QLatin1String("queued") || status == QLatin1String("processing");
    // Needs both a status open to correction and the review permission. It decides whether the
    // line fields can be edited and whether the approval controls appear.
    const bool editable =
        (status == QLatin1String("review") || status == QLatin1String("confirmed")) &&
        Session::can(S("smartscan.review"));
    // Lines are also shown while no destination is set. For one such as "expense" they stay
    // hidden, although approve would still send them.
    const bool linesShown = destination.isEmpty() || destination == QLatin1String("sales") ||
                            destination == QLatin1String("purchase") ||
                            destination == QLatin1String("stock_count");

    auto* body = new QWidget(parent);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(8);

    // A label supplied by the server wins over the local one and is not translated again; the
    // colour follows the status key in both cases.
    const QString own = toText(scan, "status_label");
    QLabel* chip = statusChip(own.isEmpty() ? norix::tr(scanStatusLabel(status)) : own,
                              scanStatusColor(status), body);
    chip->setObjectName(S("scan-status"));
    col->addWidget(chip, 0, Qt::AlignLeft);
    if (state_.error) col->addWidget(label(body, S("scan-error"), *state_.error, red()));

    if (busyStatus) {
        auto* row = new QHBoxLayout;
        auto* busy = new BusyIndicator(body);
        busy->setObjectName(S("scan-reading"));
        busy->setColor(AppTheme::primary());
        row->addWidget(busy);
        row->addWidget(label(body, S("scan-reading-text"),
                             norix::tr(S("Reading your document. This usually takes under a "
                                         "minute."))),
                       1);
        col->addLayout(row);
    }
    // Both statuses mean there is no finished reading, so they share the reread button and the
    // server's error text, and only the wording differs.
    if (status == QLatin1String("uploaded") || status == QLatin1String("failed")) {
        const bool up = status == QLatin1String("uploaded");
        col->addWidget(label(body, S("scan-unread"),
                             up ? norix::tr(S("This document is saved but has not been read."))
                                : norix::tr(S("This document could not be read.")),
                             {}, true));
        col->addWidget(
            label(body, S("scan-unread-error"), toText(scan, "error"), AppTheme::muted()));
        auto* again =
            new QPushButton(up ? norix::tr(S("Read now")) : norix::tr(S("Try again")), body);
        again->setObjectName(S("scan-reread"));
        again->setEnabled(!state_.busy);
        connect(again, &QPushButton::clicked, this,
                [this] { startDetached(reread(), QStringLiteral("scan reread")); });
        col->addWidget(again, 0, Qt::AlignLeft);
    }
    if (status == QLatin1String("imported")) {
        col->addWidget(label(body, S("scan-imported"),
                             norix::tr(S("This document has been imported.")), {}, true));
        for (const Json& linked : listOf(draft, "linked"))
            col->addWidget(label(body, S("scan-linked"), toText(linked, "label")));
    }
    for (const Json& flag : listOf(scan, "flags"))
        col->addWidget(label(body, S("scan-flag"), S("⚠ ") + toText(flag, "detail"), orange()));

    if (linesShown) {
        const bool sales = destination == QLatin1String("sales");
        for (const Json& line : listOf(scan, "lines"))
            col->addWidget(lineCard(body, line, editable, sales));
    }

    // Without a draft there is nothing to approve or import, so this whole section is left out,
    // and it goes away once the document is imported.
    if (hasDraft && status != QLatin1String("imported")) {
        col->addWidget(
            label(body, S("scan-goes"), norix::tr(S("Where this goes in NORIX")), {}, true));
        col->addWidget(label(body, S("scan-destination"), destinationLabel(destination)));
        const Json& validation = field(draft, "validation");
        // The total is printed only when totals is an object with a total that is not null, so a
        // draft without one shows no empty "TSh" row.
        const Json& totals = field(validation, "totals");
        if (totals.is_object() && isPresent(totals, "total") && !field(totals, "total").is_null())
            col->addWidget(label(body, S("scan-total"),
                                 norix::tr(S("Total")) + S(": TSh ") + toText(totals, "total")));
        const Json& errors = listOf(validation, "errors");
        for (const Json& e : errors)
            col->addWidget(label(body, S("scan-validation-error"), S("✕ ") + toText(e), red()));
        const Json& warnings = listOf(validation, "warnings");
        for (const Json& w : warnings)
            col->addWidget(
                label(body, S("scan-validation-warning"), S("⚠ ") + toText(w), orange()));
        // With the lines hidden for this destination the user has no fields here to correct the
        // errors in, so the note points to the web.
        if (!errors.empty() && !linesShown)
            col->addWidget(label(body, S("scan-use-web"),
                                 norix::tr(S("Finish choosing these on the web, in SmartScan.")),
                                 AppTheme::muted()));
        if (editable) {
            // The tick is offered only when there are warnings. Its value lives in state_, so it
            // survives rebuilds, and approve sends it as confirm_flags.
            if (!warnings.empty()) {
                auto* ack = new QCheckBox(
                    norix::tr(S("I have checked the warnings against the original.")), body);
                ack->setObjectName(S("scan-ack"));
                ack->setChecked(state_.confirmFlags);
                ack->setEnabled(!state_.busy);
                connect(ack, &QCheckBox::toggled, this,
                        [this](bool on) { state_.confirmFlags = on; });
                col->addWidget(ack, 0, Qt::AlignLeft);
            }
            auto* approveButton = new QPushButton(norix::tr(S("Approve for import")), body);
            approveButton->setObjectName(S("scan-approve"));
            approveButton->setEnabled(!state_.busy);
            connect(approveButton, &QPushButton::clicked, this,
                    [this] { startDetached(approve(), QStringLiteral("scan approve")); });
            col->addWidget(approveButton, 0, Qt::AlignLeft);
            col->addWidget(label(body, S("scan-approve-note"),
                                 norix::tr(S("Nothing is added to your business until it is "
                                             "imported.")),
                                 AppTheme::muted(), false, true));
        }
        // Import has its own permission, apart from the one for reviewing, so someone may see a
        // draft's import error without getting the button.
        if (status == QLatin1String("ready")) {
            if (!toText(draft, "error").isEmpty())
                col->addWidget(label(body, S("scan-import-error"), toText(draft, "error"), red()));
            if (Session::can(S("smartscan.import"))) {
                auto* importButton = new QPushButton(norix::tr(S("Import into NORIX")), body);
                importButton->setObjectName(S("scan-import"));
                importButton->setEnabled(!state_.busy);
                connect(importButton, &QPushButton::clicked, this,
                        [this] { startDetached(import(), QStringLiteral("scan import")); });
                col->addWidget(importButton, 0, Qt::AlignLeft);
            }
        }
    }
    col->addStretch(1);
    return body;
}

// Shows one line with three editable texts. The sales flag chooses which of the two prices
// appears, and the object names are built from the line id so that they differ between cards.
QWidget* ScanReviewScreen::lineCard(QWidget* parent, const Json& line, bool editable, bool sales) {
    const qint64 lineId = toInt(line, "id");
    const QString key = S("scan-line-") + QString::number(lineId);
    const Json& flags = listOf(line, "flags");
    auto* card = new QFrame(parent);
    card->setObjectName(key);
    card->setFrameShape(QFrame::StyledPanel);
    if (!flags.empty()) {
        const QColor o = orange();
        // The rule names this card's object because QLabel derives from QFrame: a bare QFrame rule
        // would draw the border around each label inside as well.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid rgb(%2, %3, %4); "
                                           "border-radius: 10px; }")
                                .arg(key)
                                .arg(o.red())
                                .arg(o.green())
                                .arg(o.blue()));
    }
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    auto* top = new QHBoxLayout;
    top->addWidget(label(card, key + S("-match"), matchLabel(toText(line, "match_status")),
                         AppTheme::muted(), false, true),
                   1);
    const Json& confidence = field(line, "confidence");
    if (confidence.is_number()) {
        const double c = toNum(confidence);
        // From 0.8 up is green, from 0.6 up to 0.8 is orange, and anything lower is red: 0.85
        // shows a green "85%", 0.6 an orange "60%". A confidence that is not a number shows
        // nothing.
        const QColor colour = c >= 0.8 ? green() : c >= 0.6 ? orange() : red();
        top->addWidget(label(card, S("scan-conf-") + QString::number(lineId), percent(confidence),
                             colour, true, true));
    }
    col->addLayout(top);

    // A line without an entry gets four empty texts here. The reference is used only to fill the
    // boxes below.
    auto& fields = state_.lineFields[lineId];
    auto fieldBox = [&](const QString& caption, std::size_t slot, const QString& suffix,
                        bool numeric) {
        auto* box = new QVBoxLayout;
        box->addWidget(label(card, {}, caption, AppTheme::muted(), false, true));
        auto* edit = new QLineEdit(card);
        edit->setObjectName(key + suffix);
        edit->setText(fields[slot]);
        edit->setReadOnly(!editable);
        if (numeric) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // textEdited fires for typing but not for setText, so filling the box does not write back.
        // The handler looks the line up by id each time because adopt replaces the map, which
        // would leave a captured reference dangling.
        connect(edit, &QLineEdit::textEdited, this, [this, lineId, slot](const QString& text) {
            state_.lineFields[lineId][slot] = text;
        });
        box->addWidget(edit);
        return box;
    };
    col->addLayout(fieldBox(norix::tr(S("Product name")), 0, S("-name"), false));
    auto* numbers = new QHBoxLayout;
    numbers->addLayout(fieldBox(norix::tr(S("Quantity")), 1, S("-quantity"), true));
    // Sales lines show slot 3, the selling price, and other lines slot 2, the unit cost. Both use
    // the suffix "-price", and the price not shown keeps its loaded text and is still sent by
    // approve.
    numbers->addLayout(fieldBox(sales ? norix::tr(S("Selling price")) : norix::tr(S("Unit cost")),
                                sales ? 3 : 2, S("-price"), true));
    col->addLayout(numbers);
    if (!flags.empty()) {
        QStringList labels;
        // Here a flag is a plain key, unlike the document's own flags, which carry a ready
        // "detail" text. An unknown key appears as it is.
        for (const Json& f : flags) labels << flagLabel(toText(f));
        col->addWidget(
            label(card, key + S("-flags"), S("⚠ ") + labels.join(S(", ")), orange(), false, true));
    }
    return card;
}

// Lists the text read from each page, or a single centred note when no page has any.
QWidget* ScanReviewScreen::transcriptionTab(QWidget* parent) {
    auto* body = new QWidget(parent);
    body->setObjectName(S("scan-transcription"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(8);
    const Json& pages = listOf(*state_.scan, "transcription");
    // One page with text is enough to list them all, so a page whose text is missing still gets
    // its card and heading.
    bool anyText = false;
    for (const Json& p : pages)
        if (field(p, "text").is_string()) anyText = true;
    if (!anyText) {
        auto* none =
            label(body, S("scan-no-text"),
                  norix::tr(S("No text has been read from this document yet.")), AppTheme::muted());
        none->setAlignment(Qt::AlignCenter);
        col->addStretch(1);
        col->addWidget(none);
        col->addStretch(1);
        return body;
    }
    for (const Json& p : pages) {
        auto* card = new QFrame(body);
        card->setObjectName(S("scan-page-") + toText(p, "page"));
        card->setFrameShape(QFrame::StyledPanel);
        auto* c = new QVBoxLayout(card);
        // A page 2 read with confidence 0.93 is headed "Page 2 · 93%"; the percentage is left out
        // when confidence is not a number.
        QString heading = norix::tr(S("Page")) + S(" ") + toText(p, "page");
        if (field(p, "confidence").is_number())
            heading += S(" · ") + percent(field(p, "confidence"));
        c->addWidget(label(card, {}, heading, {}, true));
        auto* text = label(card, S("scan-page-text"), toText(p, "text"));
        // Labels are not selectable by default; this lets the user select and copy the text with
        // mouse or keyboard.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        c->addWidget(text);
        col->addWidget(card);
    }
    col->addStretch(1);
    return body;
}

}  // namespace norix
