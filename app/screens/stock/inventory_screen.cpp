/*
 * Shows a shop's products in two tabs, the whole stock and the items running low, and lets the
 * user restock a low item or send the low list by WhatsApp. loadInventory() fetches both lists
 * from the back-end, or from the local database when that cannot be reached, puts them in state_
 * and has buildView() redraw the page. Fresh lists are also written to the local database,
 * provided the session is still the one the load began with. restock() sends or queues a change of
 * one row and then starts another load. Large lists are converted and freed on a worker so that
 * the window stays responsive.
 */
#include "app/screens/stock/inventory_screen.h"

#include <qcoro/qcorofuture.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/scanning/smart_scan_screen.h"
#include "app/screens/stock/stock_cards.h"
#include "app/screens/stock/stock_parts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/feature_access.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_database.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/release_on_worker.h"
#include "app/services/session.h"
#include "app/services/stock/bulk_stock.h"
#include "app/services/stock/stock_figures.h"
#include "app/services/tasks.h"
#include "app/services/whatsapp.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"
#include "app/widgets/whatsapp_send.h"

namespace norix {

using stock::CardContent;
using stock::CardList;

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Product 42 under the prefix "stock-" gives "stock-42". A row without an id is named by its
// position, so index 3 gives "stock-row-3".
QString rowKey(const char* prefix, const Json& row, int index) {
    const auto id = stock::productIdOf(row);
    return S(prefix) + (id ? QString::number(*id) : QStringLiteral("row-%1").arg(index));
}

// Who the load was started for: the cache is written only for the same
// signed-in user and business.
QString sessionMark() {
    // User 7 of tenant 3 gives "7/3". The slash keeps pairs such as 1 and 23 apart from 12 and 3.
    const Json& u = Session::user().value();
    return toText(u, "id") + QLatin1Char('/') + toText(u, "tenant_id");
}

// Tells a missing connection from a refusal. Only these two types lead to the cached lists; other
// exceptions are shown as failures.
bool unreachable(const std::exception& e) {
    return dynamic_cast<const TransportFailure*>(&e) || dynamic_cast<const NetworkUnavailable*>(&e);
}

// Brace lists stay out of coroutine bodies (g++ 12 copies their arrays
// into the frame and fails).
QString restockTitle(const QString& name) {
    return trf(S("Restock :v1"), {name});
}
QString restockedText(const QString& name, qint64 quantity) {
    return trf(S("Restocked :v1 by :v2 units"), {name, QString::number(quantity)});
}

}  // namespace

// The page is drawn first, so there is something to look at while the load runs.
InventoryScreen::InventoryScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InventoryScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(loadInventory(), QStringLiteral("inventory load"));
}

InventoryScreen::~InventoryScreen() {
    // A large shop's list takes longer than a frame to free.
    releaseOnWorker(std::move(state_.products));
    releaseOnWorker(std::move(state_.lowStock));
}

// Draws the page anew from state_. A failure appears as a banner above the tabs and does not
// replace them, so lists from an earlier load remain usable below it.
void InventoryScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, QStringLiteral("inventory-screen"));
    // Either list may not be made again below, for instance while loading or when nothing is low,
    // and restock() tests lowList_ before using it.
    stockList_ = nullptr;
    lowList_ = nullptr;
    // Kept in a named local so that it lasts until the page is complete.
    const stock::ShowWhenBuilt built(content_);

    auto* bar = new PageBar(content_, S("inventory"), norix::tr(S("Inventory")));
    col->addWidget(bar);
    QHBoxLayout* actions = bar->actions();
    if (canScanDocuments()) {
        auto* scan = stock::iconButton(content_, S("inventory-scan"), S("document_scanner"),
                                       norix::tr(S("Scan Document")));
        connect(scan, &QToolButton::clicked, this, [this] {
            // The screen may sit outside a navigator, in which case the current one is used;
            // without either, the click has no effect.
            Navigator* nav = Navigator::of(this);
            if (!nav) nav = Navigator::current();
            if (nav) nav->push(new SmartScanScreen());
        });
        actions->addWidget(scan);
    }
    auto* refresh =
        stock::iconButton(content_, S("inventory-refresh"), S("refresh"), norix::tr(S("Refresh")));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(loadInventory(), QStringLiteral("inventory load")); });
    actions->addWidget(refresh);

    tabs_ = new QTabBar(content_);
    tabs_->setObjectName(S("inventory-tabs"));
    tabs_->setExpanding(false);
    tabs_->addTab(icon(S("list"), 18, AppTheme::text()), norix::tr(S("All Stock")));
    tabs_->addTab(icon(S("warning"), 18, AppTheme::text()), norix::tr(S("Low Stock")));
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 6);
    tabRow->addWidget(tabs_);
    tabRow->addStretch(1);
    col->addLayout(tabRow);

    if (state_.error) {
        auto* banner = new QWidget(content_);
        banner->setObjectName(S("inventory-failure"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 4, 16, 8);
        auto* text =
            stock::plainLabel(banner, S("inventory-failure-error"), *state_.error, stock::red());
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto* again =
            stock::primaryButton(banner, S("inventory-failure-retry"), norix::tr(S("Try again")));
        connect(again, &QPushButton::clicked, this,
                [this] { startDetached(loadInventory(), QStringLiteral("inventory load")); });
        row->addWidget(again);
        col->addWidget(banner);
    }

    // The pages must be added in the order of the tabs, since one index selects both: 0 for all
    // stock and 1 for low stock.
    pages_ = new QStackedWidget(content_);
    auto* all = new QWidget(pages_);
    auto* low = new QWidget(pages_);
    pages_->addWidget(all);
    pages_->addWidget(low);
    buildStockList(all);
    buildLowStockList(low);
    col->addWidget(pages_, 1);
    // tab_ outlives the rebuild, so a refresh leaves the user on the same tab. The signal is
    // connected only afterwards, so this does not run showTab().
    tabs_->setCurrentIndex(tab_);
    pages_->setCurrentIndex(tab_);
    connect(tabs_, &QTabBar::currentChanged, this, &InventoryScreen::showTab);
}

// Serves both a click on a tab and a call from code. Moving the tab bar emits currentChanged and
// enters this method once more with the same index, where the comparison ends the round.
void InventoryScreen::showTab(int index) {
    tab_ = index;
    if (tabs_ && tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
    if (pages_) pages_->setCurrentIndex(index);
}

namespace {
// Fills a page with a centred waiting indicator. The key is passed in because both tabs can hold
// one at the same time and need different names.
QWidget* busy(QWidget* page, const QString& key) {
    auto* col = new QVBoxLayout(page);
    auto* b = new BusyIndicator(page);
    b->setObjectName(key);
    b->setColor(AppTheme::primary());
    col->addStretch(1);
    col->addWidget(b, 0, Qt::AlignCenter);
    col->addStretch(1);
    return b;
}
}  // namespace

void InventoryScreen::buildStockList(QWidget* page) {
    // loadInventory() switches this off when it finishes and does not switch it on again, so a
    // later refresh keeps the old rows in view instead of returning to the indicator.
    if (state_.loading) {
        busy(page, S("inventory-loading"));
        return;
    }
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    stockList_ = new CardList(page);
    stockList_->setObjectName(S("inventory-list"));
    // The callbacks read state_.products whenever the list asks, so replacing that array must be
    // followed by a rebuild.
    stockList_->setSource(
        [this] { return static_cast<int>(state_.products.size()); },
        [this](int i) {
            const Json& p = state_.products[static_cast<std::size_t>(i)];
            CardContent c;
            c.key = rowKey("stock-", p, i);
            c.title = toText(p, "name");
            c.lines.emplace_back(trf(S("Min: :v1"), {qty(Json(stock::minimumOf(p)))}), QColor());
            // The figure is the current stock, red when the product counts as low and green
            // otherwise.
            c.chip = std::make_pair(qty(Json(stock::stockOf(p))),
                                    stock::isLow(p) ? stock::red() : stock::green());
            return c;
        });
    col->addWidget(stockList_);
}

// Has four forms: waiting, empty with a notice, empty after a failure and the list with its
// WhatsApp button.
void InventoryScreen::buildLowStockList(QWidget* page) {
    if (state_.loading) {
        busy(page, S("inventory-low-loading"));
        return;
    }
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    if (state_.lowStock.empty()) {
        // A failed load is never read as "nothing is low".
        if (!state_.error) {
            auto* empty = stock::plainLabel(page, S("inventory-low-empty"), S("No low stock items"),
                                            AppTheme::muted());
            empty->setAlignment(Qt::AlignCenter);
            col->addWidget(empty, 1);
        } else {
            col->addStretch(1);
        }
        return;
    }
    auto* send = stock::primaryButton(page, S("inventory-whatsapp"),
                                      norix::tr(S("Send low stock on WhatsApp")));
    send->setIcon(icon(S("chat"), 20, AppTheme::onPrimary()));
    connect(send, &QPushButton::clicked, this,
            [this] { startDetached(sendLowStock(), QStringLiteral("low stock message")); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 6, 16, 6);
    row->addWidget(send);
    row->addStretch(1);
    col->addLayout(row);

    lowList_ = new CardList(page);
    lowList_->setObjectName(S("inventory-low-list"));
    lowList_->setSource(
        [this] { return static_cast<int>(state_.lowStock.size()); },
        [this](int i) {
            const Json& p = state_.lowStock[static_cast<std::size_t>(i)];
            CardContent c;
            c.key = rowKey("low-", p, i);
            c.title = toText(p, "name");
            c.lines.emplace_back(trf(S("Stock: :v1 (Min: :v2)"), {qty(Json(stock::stockOf(p))),
                                                                  qty(Json(stock::minimumOf(p)))}),
                                 stock::red());
            // Restock needs the product's own id; a row without one is never
            // matched by name.
            if (const auto id = stock::productIdOf(p))
                c.button = CardContent::Button{norix::tr(S("Restock")), restocking_.contains(*id)};
            return c;
        });
    // The position is checked against the current array. restock() receives its own copy of the
    // row, because a reload may replace the array while its dialog is open.
    lowList_->onButton = [this](int i) {
        if (i < 0 || i >= static_cast<int>(state_.lowStock.size())) return;
        startDetached(restock(state_.lowStock[static_cast<std::size_t>(i)]),
                      QStringLiteral("restock"));
    };
    col->addWidget(lowList_, 1);
}

// Tries the back-end first and falls back to the local database, then shows the result and stores
// it. Either both lists are taken over or neither, so the tabs do not mix two sources. The
// generation lets only the newest load change the screen.
QCoro::Task<> InventoryScreen::loadInventory() {
    const int generation = ++generation_;
    // Taken before the first suspension, so a change of user or business during the load can be
    // noticed.
    const QString mark = sessionMark();
    auto alive = stillShown(this);
    bool online = false;
    // If the check itself fails, the device is treated as offline and the cache is used.
    try {
        online = co_await OfflineDatabase::isOnline();
    } catch (const std::exception&) {
        online = false;
    }
    if (!alive) co_return;

    std::optional<QString> failure;
    std::optional<Json> products;
    std::optional<Json> low;
    bool offline = !online;
    if (online) {
        try {
            ProductCatalogue catalogue = co_await ApiService::getProducts(std::nullopt, 0);
            // A partial catalogue counts as a failure: shown as it is, it would pass for the whole
            // stock, and it would also overwrite the cached copy.
            if (!catalogue.complete) {
                failure = FailureFallback::couldNotLoad();
            } else {
                Json answer = co_await ApiService::getLowStock();
                // An answer without a "data" array is not a list, so the message it carries is
                // shown, or the general text if it has none.
                if (!field(answer, "data").is_array()) {
                    failure = ApiService::errorMessage(answer, FailureFallback::couldNotLoad());
                } else {
                    products = std::move(catalogue.rows);
                    low = listOf(answer, "data");
                }
            }
        } catch (const std::exception& e) {
            if (unreachable(e)) {
                // The line is up but the back-end cannot be reached: the till
                // works from the cache, and so does this screen.
                offline = true;
            } else if (const auto* plain = dynamic_cast<const PlainFailure*>(&e)) {
                failure = plain->message();
            } else {
                failure = failureText(e, FailureFallback::couldNotLoad());
            }
        }
        // Tested after the try, so it covers the exceptions as well as the answers.
        if (!alive) co_return;
    }
    bool fromCache = false;
    // Reached when the check said offline and also when a request could not get through. A refusal
    // by the back-end has set failure and does not end up here.
    if (offline && !failure) {
        try {
            // Both lists are read before either is taken over, so an error in the second does not
            // leave half a result.
            Json cached = co_await OfflineDatabase::getProducts();
            Json cachedLow = co_await OfflineDatabase::getLowStock();
            products = std::move(cached);
            low = std::move(cachedLow);
            fromCache = true;
        } catch (const std::exception&) {
            failure = FailureFallback::couldNotLoad();
        }
        if (!alive) co_return;
    }
    // A newer load has started, and it will do the drawing.
    if (generation != generation_) co_return;
    // The rows the local catalogue stores are made on a worker, from the list
    // as it came and before the screen holds it: copying a large shop's list
    // on the UI thread would hold it for longer than a frame.
    const bool store = !failure && !fromCache && sessionMark() == mark;
    std::optional<ProductPage> toStore;
    if (store && products && products->is_array()) {
        // Passes a pointer to avoid copying the list. It stays valid because products lives in
        // this coroutine, which waits for the worker and moves the list out only afterwards.
        auto work = [list = &*products] { return OfflineDatabase::productRows(*list); };
        QFuture<ProductPage> reading = QtConcurrent::run(std::move(work));
        toStore = co_await reading;
        // Tested again because waiting for the worker was another suspension.
        if (!alive || generation != generation_) co_return;
    } else if (store) {
        // The answer held no array. An empty page is stored, matching the empty list shown below.
        toStore = ProductPage{};
    }
    state_.loading = false;
    if (failure) {
        // The old lists are left alone, so they stay visible under the banner.
        state_.error = failure;
    } else {
        state_.error.reset();
        // Puts the new list in place and hands the old one to a worker to be freed. Anything but
        // an array becomes an empty array, because the list callbacks rely on its size and
        // positions.
        releaseOnWorker(std::exchange(state_.products, products && products->is_array()
                                                           ? std::move(*products)
                                                           : Json::array()));
        releaseOnWorker(std::exchange(state_.lowStock,
                                      low && low->is_array() ? std::move(*low) : Json::array()));
        state_.fromCache = fromCache;
    }
    // Follows the exchange without a suspension between them, so no list is drawn with a row count
    // from the old data.
    buildView();
    if (failure) co_return;
    // Cached rows are not written back to the cache they came from.
    if (fromCache) {
        toast(this, norix::tr(S("Offline mode - using cached data")));
        co_return;
    }
    // Written only for the screen, session and business the load began with.
    if (!toStore || sessionMark() != mark) co_return;
    try {
        co_await OfflineDatabase::saveProductList(std::move(*toStore));
    } catch (const std::exception&) {
        // The lists are shown; the cache keeps its older copy.
    }
}

// The text is put together before the suspension, so a reload in the meantime does not alter the
// message.
QCoro::Task<> InventoryScreen::sendLowStock() {
    const QString text = lowStockMessage(state_.lowStock);
    co_await openWhatsApp(this, std::nullopt, text);
}

// Adds a typed quantity to one product, as a bulk change with a single row in "change" mode. It is
// posted, or queued when it cannot be sent, and the lists are loaded again afterwards. The row is
// taken by value, as it must last through several suspensions.
QCoro::Task<> InventoryScreen::restock(Json row) {
    const auto id = stock::productIdOf(row);
    if (!id || restocking_.contains(*id)) co_return;
    auto alive = stillShown(this);
    const QString name = toText(row, "name");
    PromptOptions options;
    options.placeholder = norix::tr(S("Quantity to add"));
    const auto typed = co_await promptDialog(this, restockTitle(name), QString(),
                                             norix::tr(S("Add")), norix::tr(S("Cancel")), options);
    // An empty answer means that the prompt was cancelled.
    if (!alive || !typed) co_return;
    const auto quantity = stock::readWholeNumber(*typed);
    // Text that is not a whole number, zero and negative numbers end here without a message. The
    // product is looked up again because it is marked only after the prompt, so another restock of
    // it could have begun meanwhile.
    if (!quantity || *quantity <= 0 || restocking_.contains(*id)) co_return;

    restocking_.insert(*id);
    // The row's button takes its state from restocking_, so the list is refreshed after the set
    // changes, here and at the end.
    if (lowList_) lowList_->refreshRows();
    StockChangeRow change;
    change.id = *id;
    change.name = name;
    // In "change" mode the value is the amount added: 4 in stock and 10 typed give a value of 10
    // and 14 afterwards.
    change.value = static_cast<double>(*quantity);
    change.current = stock::stockOf(row);
    change.after = change.current + change.value;
    std::vector<StockChangeRow> rows;
    rows.push_back(change);
    // The user's own shop, also when the record gives its id as text: a
    // restock without one would land in the back-end's default shop.
    const std::optional<qint64> shop = wholeId(field(Session::user().value(), "branch_id"));
    // One reference for this restock, shared by the post and the queued copy.
    const QString ref = OfflineSales::newRef();
    const QString reason = S("Restock");
    // Created while the screen exists, so the outcome can still be told after it was left.
    const OutcomeReport told(this);
    std::optional<QString> failure;
    bool accepted = false;
    bool queued = false;
    try {
        const StockPost sent =
            co_await StockApi::post(bulkStockBody(shop, S("change"), reason, ref, rows));
        // Any outcome other than Accepted goes to the queue. If queueing throws, neither flag is
        // set and the failure is reported.
        if (sent.outcome == StockPost::Outcome::Accepted) {
            accepted = true;
        } else {
            co_await StockApi::enqueue(queuedStockBody(shop, S("change"), reason, ref, rows),
                                       stockChangeSummary(rows));
            queued = true;
        }
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotSave());
    }
    // Told on the window also when the screen was left meanwhile.
    if (failure)
        told.show(*failure, true);
    else if (accepted)
        told.show(restockedText(name, *quantity));
    else if (queued)
        told.show(norix::tr(S("Saved on this phone. It will be sent when the internet is back.")));
    if (!alive) co_return;
    // Reached after a success and after a failure, so the product can be restocked again. The
    // returns further up happen before it is marked and need no clearing.
    restocking_.remove(*id);
    if (lowList_) lowList_->refreshRows();
    // Nothing changed, so the lists are left as they are and the button is ready for another try.
    if (failure) co_return;
    // Started on its own, so the restock ends without waiting for the lists.
    startDetached(loadInventory(), QStringLiteral("inventory load"));
}

}  // namespace norix
