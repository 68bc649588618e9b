/*
 * Draws a supplier's orders, bills and payments from state_, rebuilding the whole page each time.
 * load() marks the state as loading, starts four back-end reads together, waits until each has
 * ended and stores either the complete set of answers or the error of the read that failed first.
 * buildView() then picks a loading, an error or a tabbed page, so state_ must be set before it is
 * called. A click on an order fetches that order and opens its sheet. load(), openOrder() and
 * signOut() take a guard from stillShown() before they wait and test it before touching the screen
 * again.
 */
#include "app/screens/suppliers/supplier_portal_screen.h"

#include <qcoro/qcorosignal.h>

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/screens/suppliers/supplier_views.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/services/purchasing/supplier_portal_api.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"
#include "app/widgets/toast.h"

namespace norix {

using suppliers::plainLabel;

namespace {

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

constexpr QRgb kRed = 0xFFDC2626;

// The four reads of one load, started together: each keeps its answer or its
// failure, and the order in which the failures came.
class PortalReads : public QObject {
    Q_OBJECT
  public:
    // Slots follow the order load() uses: 0 summary, 1 orders, 2 bills, 3 payments.
    Json answers[4];
    std::exception_ptr failures[4];
    // Rank of each slot's failure, counted from 0, or -1 for a read that has not failed. When the
    // orders fail first and the summary second this holds {1, 0, -1, -1}.
    int failedAt[4] = {-1, -1, -1, -1};
    // Counts the reads that are over, failed ones included.
    int ended = 0;
    int failedCount = 0;
  signals:
    void allEnded();
};

// Runs one read to its end and keeps its exception in the slot: a failure that escaped would leave
// ended below 4 and load() waiting. The shared pointer is taken by value, so the record lives as
// long as the read does.
QCoro::Task<> settleRead(QCoro::Task<Json> read, std::shared_ptr<PortalReads> reads, int slot) {
    try {
        reads->answers[slot] = co_await std::move(read);
    } catch (...) {
        reads->failures[slot] = std::current_exception();
        reads->failedAt[slot] = reads->failedCount++;
    }
    // Counted only after the answer or failure is stored, so whoever wakes on the signal finds all
    // four slots settled.
    if (++reads->ended == 4) emit reads->allEnded();
}

// The order's lines on a sheet from the bottom, opening at half the window's
// height and dragged between a quarter and the whole; awaited until closed.
QCoro::Task<> showOrderSheet(QWidget* over, QWidget* content) {
    auto* sheet = new BottomSheet(over);
    sheet->setObjectName(QStringLiteral("order-sheet"));
    sheet->setDraggable(true);
    sheet->setHeightFraction(0.5);
    auto* col = new QVBoxLayout(sheet->body());
    col->setContentsMargins(0, 0, 0, 0);
    // The content arrives without a parent; from here the sheet's body owns it.
    content->setParent(sheet->body());
    col->addWidget(content);
    sheet->place();
    co_await awaitDialog(sheet);
}

}  // namespace

SupplierPortalScreen::SupplierPortalScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SupplierPortalScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // state_ starts with loading set, so this first build shows the busy page.
    buildView();
    startDetached(load(), QStringLiteral("portal load"));
}

Json SupplierPortalScreen::rows(const Json& reply) {
    return listOf(reply, "data");
}

// The plain key goes to the amount label, so the frame takes a suffix: "portal-owed" sits inside
// "portal-owed-tile". The style selects the frame by that name, which keeps the border and
// background off the labels inside.
QWidget* SupplierPortalScreen::tile(const QString& key, const QString& label, const Json& amount,
                                    bool alert) {
    auto* t = new QFrame(page_);
    t->setObjectName(key + QStringLiteral("-tile"));
    t->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; "
                                    "border-radius: 10px; }")
                         .arg(t->objectName(), AppTheme::panel().name(),
                              AppTheme::border().name(QColor::HexArgb)));
    auto* col = new QVBoxLayout(t);
    col->setContentsMargins(16, 10, 16, 10);
    col->addWidget(plainLabel(t, {}, label, 0, false, AppTheme::muted()));
    col->addWidget(plainLabel(
        t, key, tsh(amount), 18, true,
        alert ? std::optional<QColor>(QColor::fromRgba(kRed)) : std::optional<QColor>()));
    return t;
}

// Builds one tab's body without a parent, since addTab() takes it over. The key both names the
// list and picks the fields of a row; a key other than the two tested here is read as payments.
QWidget* SupplierPortalScreen::list(const QString& key, const Json& items,
                                    const QString& emptyText) {
    if (listOf(items).empty()) {
        auto* empty = plainLabel(nullptr, key + QStringLiteral("-empty"), emptyText, 0, false,
                                 AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto* rowsList = new RowList(nullptr, key);
    std::vector<ListRow> shown;
    int i = 0;
    for (const Json& r : listOf(items)) {
        ListRow row;
        if (key == QLatin1String("portal-orders")) {
            // Orders are keyed by id, while bills and payments are keyed by position, which may
            // name another record after the next load.
            row.key = QStringLiteral("order-") + toText(r, "id");
            row.title = toText(r, "po_no");
            // The namespace is spelled out because a bare tr() inside a QWidget member would find
            // QObject::tr().
            row.subtitle = dateOnly(field(r, "created_at")) + QStringLiteral(" · ") +
                           norix::tr(toText(r, "status"));
            row.trailing = tsh(field(r, "total"));
        } else if (key == QLatin1String("portal-bills")) {
            row.key = QStringLiteral("bill-") + QString::number(i);
            // A bill without a reference still needs a title, so it gets a dash.
            row.title = isPresent(r, "reference") ? toText(r, "reference") : QStringLiteral("-");
            row.subtitle = T("Due") + QStringLiteral(": ") + dateOnly(field(r, "due_date")) +
                           QStringLiteral(" · ") + norix::tr(toText(r, "status"));
            row.trailing = tsh(field(r, "paid")) + QStringLiteral(" / ") + tsh(field(r, "amount"));
        } else {
            row.key = QStringLiteral("payment-") + QString::number(i);
            row.title = tsh(field(r, "amount"));
            row.subtitle = dateOnly(field(r, "paid_on")) + QStringLiteral(" · ") +
                           toText(r, "method") + QLatin1Char(' ') + toText(r, "reference");
        }
        ++i;
        shown.push_back(std::move(row));
    }
    rowsList->setRows(std::move(shown));
    // Pulling a list down reloads the portal; F5 stands in for it.
    auto* refresh = new QAction(rowsList);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // Each filled list carries its own F5 action. Qt passes over actions whose widget is hidden,
    // so the lists on the other tabs do not make the key ambiguous.
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        // load() does not sort out overlapping runs, so a second one must not start while the
        // first is still waiting.
        if (!state_.loading) startDetached(load(), QStringLiteral("portal load"));
    });
    rowsList->addAction(refresh);
    if (key == QLatin1String("portal-orders")) {
        connect(rowsList, &RowList::rowClicked, this, [this](int index) {
            // The row index is looked up in state_.orders at the time of the click; it fits
            // because the rows were added in that same order, one for each order. The range test
            // covers an index that no longer matches.
            const Json& all = listOf(state_.orders);
            if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
            startDetached(openOrder(toInt(all[static_cast<std::size_t>(index)], "id")),
                          QStringLiteral("portal order"));
        });
    }
    return rowsList;
}

void SupplierPortalScreen::buildView() {
    // Remembers the open tab across rebuilds. load() builds twice: the first build saves, say, 1
    // for "Bills", the loading page has no tabs and leaves it alone, and the last build restores
    // it.
    if (tabs_) tab_ = tabs_->currentIndex();
    if (page_) {
        page_->hide();
        // The old page lives on until the event loop deletes it, so its element keys are cleared;
        // otherwise a search by key could find the old widget instead of the new one.
        page_->setObjectName(QString());
        for (QWidget* w : page_->findChildren<QWidget*>()) w->setObjectName(QString());
        // Deletion is deferred because a rebuild can start inside a click on a child of this page,
        // as "Try again" does.
        page_->deleteLater();
    }
    // The loading and error pages return before tabs are made, so the pointer must not keep the
    // old page's widget.
    tabs_ = nullptr;
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("supplier-portal"));
    column_->addWidget(page_);
    auto* col = new QVBoxLayout(page_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);

    // A reload keeps the previous summary, so the supplier's name stays in the bar meanwhile; the
    // general title serves until a first summary has come.
    const QString title = state_.summary ? toText(fieldAt(*state_.summary, {"supplier", "name"}))
                                         : T("Supplier portal");
    auto* bar = new suppliers::PageBar(page_, title, QStringLiteral("portal-title"));
    QToolButton* out =
        bar->addAction(QStringLiteral("logout"), T("Sign out"), QStringLiteral("portal-sign-out"));
    connect(out, &QToolButton::clicked, this,
            [this] { startDetached(signOut(), QStringLiteral("portal sign out")); });
    col->addWidget(bar);

    // The bar is already in place here, so "Sign out" can be reached while loading and after an
    // error too.
    if (state_.loading) {
        auto* busy = new BusyIndicator(page_);
        busy->setObjectName(QStringLiteral("portal-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error) {
        col->addStretch(1);
        auto* error = plainLabel(page_, QStringLiteral("portal-error"), *state_.error, 0, false,
                                 AppTheme::muted());
        error->setAlignment(Qt::AlignCenter);
        col->addWidget(error);
        auto* retry = new QPushButton(T("Try again"), page_);
        retry->setObjectName(QStringLiteral("portal-retry"));
        connect(retry, &QPushButton::clicked, this,
                [this] { startDetached(load(), QStringLiteral("portal load")); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    const Json summary = state_.summary.value_or(Json::object());
    const QString who = toText(fieldAt(summary, {"business", "name"})) + QStringLiteral(" · ") +
                        toText(Session::user().value(), "name");
    auto* whoLabel =
        plainLabel(page_, QStringLiteral("portal-who"), who, 12, false, AppTheme::muted());
    whoLabel->setContentsMargins(16, 0, 16, 0);
    col->addWidget(whoLabel);
    auto* tiles = new QHBoxLayout;
    tiles->setContentsMargins(16, 0, 16, 0);
    tiles->setSpacing(12);
    tiles->addWidget(
        tile(QStringLiteral("portal-owed"), T("Owed to you"), field(summary, "owed"), false), 1);
    // The overdue amount turns red only above zero; at exactly 0 it keeps the normal colour.
    tiles->addWidget(tile(QStringLiteral("portal-overdue"), T("Overdue"), field(summary, "overdue"),
                          toNum(summary, "overdue") > 0),
                     1);
    col->addLayout(tiles);

    tabs_ = new QTabWidget(page_);
    tabs_->setObjectName(QStringLiteral("portal-tabs"));
    tabs_->setDocumentMode(true);
    tabs_->addTab(list(QStringLiteral("portal-orders"), state_.orders, T("No orders yet.")),
                  T("Orders"));
    tabs_->addTab(list(QStringLiteral("portal-bills"), state_.bills, T("No bills yet.")),
                  T("Bills"));
    tabs_->addTab(list(QStringLiteral("portal-payments"), state_.payments, T("No payments yet.")),
                  T("Payments"));
    // Set after the three tabs are added, as an index has no effect before its tab exists.
    tabs_->setCurrentIndex(tab_);
    col->addWidget(tabs_, 1);
}

// Shows the busy page, runs the four reads side by side and applies their results in one go. One
// failure is enough for the error page; the lists and summary in state_ then stay as they were.
QCoro::Task<> SupplierPortalScreen::load() {
    auto alive = stillShown(this);
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto reads = std::make_shared<PortalReads>();
    // The returned tasks are not kept: the shared record tells when they are done.
    settleRead(SupplierPortalApi::summary(), reads, 0);
    settleRead(SupplierPortalApi::orders(), reads, 1);
    settleRead(SupplierPortalApi::bills(), reads, 2);
    settleRead(SupplierPortalApi::payments(), reads, 3);
    // Reads that all ended without waiting have already emitted the signal, and waiting for it now
    // would never finish.
    if (reads->ended < 4) co_await qCoro(reads.get(), &PortalReads::allEnded);
    if (!alive) co_return;
    std::exception_ptr first;
    // Rank 0 marks the failure that came first, whichever slot it is in. With {1, 0, -1, -1} the
    // orders' failure is taken, not the summary's.
    for (int i = 0; i < 4; ++i)
        if (reads->failedAt[i] == 0) first = reads->failures[i];
    if (!first) {
        state_.summary = reads->answers[0];
        state_.orders = rows(reads->answers[1]);
        state_.bills = rows(reads->answers[2]);
        state_.payments = rows(reads->answers[3]);
    } else {
        try {
            std::rethrow_exception(first);
        } catch (const ApiException& e) {
            state_.error = e.message();
        } catch (...) {
            state_.error = T("No connection");
        }
    }
    // Must be cleared before the rebuild, or buildView() would draw the busy page again.
    state_.loading = false;
    buildView();
}

// Returns a widget without a parent, so the caller must give it one or delete it.
QWidget* SupplierPortalScreen::orderContent(const Json& order) {
    auto* w = new QWidget();
    w->setObjectName(QStringLiteral("order-sheet-content"));
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(20, 8, 20, 16);
    col->addWidget(
        plainLabel(w, QStringLiteral("order-sheet-title"), toText(order, "po_no"), 18, true));
    auto* lines = new RowList(w, QStringLiteral("order-lines"));
    std::vector<ListRow> rows;
    int i = 0;
    for (const Json& l : listOf(order, "items")) {
        ListRow row;
        row.key = QStringLiteral("line-") + QString::number(i++);
        row.title = toText(l, "product");
        row.subtitle = qty(field(l, "qty_ordered")) + QLatin1Char(' ') + toText(l, "uom") +
                       QStringLiteral(" · ") + T("Received") + QStringLiteral(": ") +
                       qty(field(l, "qty_received"));
        row.trailing = tsh(field(l, "total"));
        row.compact = true;
        rows.push_back(std::move(row));
    }
    // Taken before the rows are moved away. Three lines give a minimum height of 3 * 52 + 8 = 164;
    // from eight lines on it stays at 424.
    const int count = static_cast<int>(rows.size());
    lines->setRows(std::move(rows));
    // Inside the sheet's scrolling body the list keeps the height of its rows.
    lines->setMinimumHeight(std::min(count, 8) * 52 + 8);
    col->addWidget(lines, 1);
    // The theme's divider line, not the platform's bright bevel.
    auto* divider = new QFrame(w);
    divider->setObjectName(QStringLiteral("order-sheet-divider"));
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedHeight(1);
    col->addWidget(divider);
    auto* total =
        plainLabel(w, QStringLiteral("order-sheet-total"),
                   T("Total") + QStringLiteral(": ") + tsh(field(order, "total")), 0, true);
    total->setAlignment(Qt::AlignRight);
    col->addWidget(total);
    return w;
}

// Fetches the order again by id, because the sheet needs its "items" lines. The coroutine goes on
// until the sheet is closed.
QCoro::Task<> SupplierPortalScreen::openOrder(qint64 id) {
    auto alive = stillShown(this);
    std::optional<QString> refused;
    Json order;
    try {
        order = co_await SupplierPortalApi::order(id);
    } catch (const ApiException& e) {
        // The text is only noted here, so that one test of the guard below covers both the toast
        // and the sheet.
        refused = e.message();
    } catch (const std::exception&) {
        // A failure that is not an ApiException opens no sheet and shows no message.
        co_return;
    }
    if (!alive) co_return;
    if (refused) {
        toast(this, *refused);
        co_return;
    }
    co_await showOrderSheet(this, orderContent(order));
}

QCoro::Task<> SupplierPortalScreen::signOut() {
    auto alive = stillShown(this);
    try {
        // Asked while the token is still held; it is cleared just below.
        co_await SupplierPortalApi::logout();
    } catch (const std::exception&) {
        // Signing out goes on without the back-end.
    }
    // Comes before the test of the guard, so the token is cleared even when the screen has gone in
    // the meantime.
    co_await ApiService::clearToken();
    if (!alive) co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    // Removes the earlier pages as well, so there is no way back into the portal from the login
    // page.
    if (nav) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

}  // namespace norix

#include "supplier_portal_screen.moc"
