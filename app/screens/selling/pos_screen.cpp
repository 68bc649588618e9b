/*
 * Builds the till's sale screen, loads the catalogue into it and keeps the grid, category strip
 * and cart displays up to date. loadData takes products from the back-end or else from the device,
 * prepares them on a worker and hands them to showProducts, which swaps in the list, its index and
 * its categories together. Those three and the shown rows are tied by position, so one must never
 * be replaced without the others. Category and search changes both go through refilter, which
 * passes the model a list and the positions to show. Cart changes end in cartChanged, which
 * redraws the panels and the cart bar from the shared CartStore.
 */
#include "app/screens/selling/pos_screen.h"

#include <qcoro/qcorofuture.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/screens/offline/pending_sales_button.h"
#include "app/screens/selling/pos_cart_panel.h"
#include "app/screens/selling/pos_product_grid.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_database.h"
#include "app/services/release_on_worker.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/code_lookup.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/notification_bell.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/shown_name.h"

namespace norix {

// Builds the whole view but loads nothing; showEvent starts the load. buildView runs the filter
// once, so the product list, index and categories must already point to something, even if empty,
// when this body runs.
PosScreen::PosScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PosScreen"));
    // "Complete Sale" is at the bottom right: the shell's floating button
    // goes elsewhere.
    setProperty("keepsBottomRight", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this,
            [this] { startDetached(loadData(), QStringLiteral("refresh catalogue")); });
    buildView();
}

// Hands this screen's references to a worker, so that freeing a large catalogue does not hold up
// the UI thread. A running filter has its own references to the index and categories, and those
// stay valid until it ends.
PosScreen::~PosScreen() {
    releaseOnWorker(std::move(products_));
    releaseOnWorker(std::move(index_));
    releaseOnWorker(std::move(categoryOf_));
}

// Creates the whole body and resets the member pointers to the new widgets. It can replace an
// existing body: the scan text is carried over, and the old body is hidden at once because
// deleteLater only takes effect back in the event loop.
void PosScreen::buildView() {
    const QString typed = scanBox_ ? scanBox_->text() : QString();
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    // Cleared until the new panel exists, so that a cart refresh in between does not reach the
    // panel of the old body.
    cartPanel_ = nullptr;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The app bar. Left to right: uploads waiting, notifications, then the
    // till's own actions; all in the row that the floating clock keeps off.
    auto* bar = new PageBar(body_, QStringLiteral("pos"), norix::tr(QStringLiteral("Sell")));
    bar->setObjectName(QStringLiteral("pos-app-bar"));
    auto* actions = new QWidget(bar);
    actions->setObjectName(QStringLiteral("pos-bar-actions"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    bar->actions()->addWidget(actions);
    actionRow->addWidget(new PendingSalesButton(actions));
    actionRow->addWidget(new NotificationBell(actions));
    auto barButton = [actions, actionRow](const QString& glyph, const QString& key,
                                          const QString& tip) {
        auto* b = new QToolButton(actions);
        b->setIcon(icon(glyph, 24, till::ink()));
        b->setIconSize(QSize(24, 24));
        b->setObjectName(key);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        actionRow->addWidget(b);
        return b;
    };
    auto* scan = barButton(QStringLiteral("qr_code_scanner"), QStringLiteral("pos-scan"),
                           norix::tr(QStringLiteral("Scan barcode")));
    auto* held = barButton(QStringLiteral("pause_circle_outline"), QStringLiteral("pos-held-carts"),
                           norix::tr(QStringLiteral("Held Carts")));
    auto* refresh = barButton(QStringLiteral("refresh"), QStringLiteral("pos-refresh"), QString());
    connect(scan, &QToolButton::clicked, this,
            [this] { startDetached(scanBarcode(), QStringLiteral("scan barcode")); });
    connect(held, &QToolButton::clicked, this,
            [this] { startDetached(showHeldCarts(), QStringLiteral("held carts")); });
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(loadData(), QStringLiteral("refresh catalogue")); });
    column->addWidget(bar);

    // Until the first load ends the body is a progress circle alone, the same
    // in both languages.
    loadingView_ = new QWidget(body_);
    loadingView_->setObjectName(QStringLiteral("pos-loading"));
    auto* loadingBox = new QVBoxLayout(loadingView_);
    loadingBox->addWidget(new BusyIndicator(loadingView_), 0, Qt::AlignCenter);
    column->addWidget(loadingView_, 1);

    auto* main = new QWidget(body_);
    main->setObjectName(QStringLiteral("pos-main"));
    auto* mainRow = new QHBoxLayout(main);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    column->addWidget(main, 1);

    // The products pane.
    productsPane_ = new QWidget(main);
    auto* pane = new QVBoxLayout(productsPane_);
    pane->setContentsMargins(8, 8, 8, 8);
    auto* scanRow = new QHBoxLayout;
    scanBox_ = new QLineEdit(productsPane_);
    scanBox_->setObjectName(QStringLiteral("scan-bar"));
    scanBox_->setPlaceholderText(
        norix::tr(QStringLiteral("Scan a barcode, or type a name or SKU")));
    QFont scanFont = scanBox_->font();
    scanFont.setPointSize(18);
    scanBox_->setFont(scanFont);
    scanBox_->setMinimumHeight(52);
    // Restored before textChanged is connected further down. The signal would lead to setSearch
    // and refilter, which work on grid widgets that this build has not created yet.
    scanBox_->setText(typed);
    auto* camera = new QToolButton(productsPane_);
    camera->setObjectName(QStringLiteral("scan-camera"));
    camera->setIcon(icon(QStringLiteral("photo_camera"), 26, till::ink()));
    camera->setIconSize(QSize(26, 26));
    camera->setToolTip(norix::tr(QStringLiteral("Scan barcode")));
    camera->setMinimumHeight(52);
    priceCheckButton_ = new QPushButton(productsPane_);
    priceCheckButton_->setObjectName(QStringLiteral("price-check"));
    // The price tag stays when the narrow layout drops the label.
    priceCheckButton_->setIcon(icon(QStringLiteral("sell"), 22, AppTheme::onPrimary()));
    priceCheckButton_->setIconSize(QSize(22, 22));
    priceCheckButton_->setMinimumHeight(52);
    scanRow->addWidget(scanBox_, 1);
    scanRow->addWidget(camera);
    scanRow->addSpacing(8);
    scanRow->addWidget(priceCheckButton_);
    pane->addLayout(scanRow);
    // Changes made by code come this way too: when scanSubmit empties the box the filter is
    // lifted, and when it puts a code back the grid is filtered by it.
    connect(scanBox_, &QLineEdit::textChanged, this, [this](const QString& t) { setSearch(t); });
    connect(scanBox_, &QLineEdit::returnPressed, this,
            [this] { startDetached(scanSubmit(scanBox_->text()), QStringLiteral("scan")); });
    connect(camera, &QToolButton::clicked, this,
            [this] { startDetached(scanBarcode(), QStringLiteral("scan barcode")); });
    connect(priceCheckButton_, &QPushButton::clicked, this,
            [this] { startDetached(priceCheck(), QStringLiteral("price check")); });

    auto* strip = new QScrollArea(productsPane_);
    strip->setFixedHeight(50);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    categoryStrip_ = new QWidget(strip);
    categoryRow_ = new QHBoxLayout(categoryStrip_);
    categoryRow_->setContentsMargins(0, 4, 0, 4);
    strip->setWidget(categoryStrip_);
    pane->addWidget(strip);

    // Two pages share this space, the grid and a text for an empty result. The filter code picks
    // the page each time it applies new rows.
    gridStack_ = new QStackedWidget(productsPane_);
    grid_ = new ProductGridView(gridStack_);
    grid_->setObjectName(QStringLiteral("product-grid"));
    model_ = new ProductGridModel(grid_);
    grid_->setModel(model_);
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // productAt returns a reference into the model's current list, which a refresh can
        // replace. The copy does not depend on that list.
        const Json product = model_->productAt(index.row());
        startDetached(addToCart(product), QStringLiteral("add to cart"));
    });
    emptyLabel_ = new QLabel(gridStack_);
    emptyLabel_->setObjectName(QStringLiteral("products-empty"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(till::muted().name()));
    gridStack_->addWidget(grid_);
    gridStack_->addWidget(emptyLabel_);
    pane->addWidget(gridStack_, 1);
    mainRow->addWidget(productsPane_, 1);

    cartPanel_ = new CartPanel(this, {}, main);
    mainRow->addWidget(cartPanel_);

    cartBar_ = new QPushButton(body_);
    cartBar_->setObjectName(QStringLiteral("cart-bar"));
    cartBar_->setMinimumHeight(56);
    cartBar_->setIcon(icon(QStringLiteral("shopping_cart"), 24, AppTheme::onPrimary()));
    cartBar_->setIconSize(QSize(24, 24));
    connect(cartBar_, &QPushButton::clicked, this,
            [this] { startDetached(openCartSheet(), QStringLiteral("cart sheet")); });
    column->addWidget(cartBar_);

    // These calls come last because they use the widgets made above: refilter needs the model and
    // the empty label, and applyLayout needs the cart panel and the cart bar.
    buildCategories();
    refilter();
    applyLayout();
    cartChanged();
}

// Sets visibility and sizes from the current width and loading state, so it can be called again at
// any time. A wide screen has the cart panel beside the products; a narrow one has the cart bar
// instead, and only once loading has ended.
void PosScreen::applyLayout() {
    // A resize can arrive before there is a body to arrange.
    if (!body_) return;
    const bool isWide = wide();
    loadingView_->setVisible(loading_);
    body_->findChild<QWidget*>(QStringLiteral("pos-main"))->setVisible(!loading_);
    cartPanel_->setVisible(isWide);
    // The panel is 420 pixels wide from kWiderFrom upwards and 360 below it.
    cartPanel_->setFixedWidth(width() >= kWiderFrom ? 420 : 360);
    cartBar_->setVisible(!isWide && !loading_);
    priceCheckButton_->setText(isWide ? norix::tr(QStringLiteral("Price check")) : QString());
    priceCheckButton_->setStyleSheet(isWide ? QStringLiteral("padding: 0 14px;")
                                            : QStringLiteral("padding: 0 8px;"));
}

void PosScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// Runs on every showing, but started_ lets only the first one begin a load. The cart is kept
// outside this screen and may have changed while it was hidden, so its displays are redrawn each
// time.
void PosScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first load starts when the screen is first shown, so its notice
    // has a window to appear in.
    if (!started_) {
        started_ = true;
        startDetached(loadData(), QStringLiteral("load catalogue"));
    }
    cartChanged();
    refocus();
}

// Empties the strip and makes a chip for "All" and one for each category in categories_. Layout
// items are deleted at once, but the buttons by deleteLater, so the old ones exist until control
// returns to the event loop.
void PosScreen::buildCategories() {
    while (QLayoutItem* item = categoryRow_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto chip = [this](const QString& label, const QString& key, std::optional<qint64> id) {
        auto* b = new QPushButton(categoryStrip_);
        showName(b, label);
        b->setObjectName(key);
        // The theme's choice chip: the chosen one filled, the others outlined.
        b->setProperty("chip", true);
        b->setCheckable(true);
        // Compares optionals: with no category chosen both sides are empty and "All" is the
        // checked one. A rebuild after a refresh thus keeps the cashier's choice.
        b->setChecked(categoryId_ == id);
        // Whole names: the theme lets a chip shrink below its text, so a full
        // strip would squeeze them ("yakul", an empty "All"); it scrolls
        // sideways instead.
        b->ensurePolished();
        // The size hint is read after polishing, so it includes the theme's font and padding.
        b->setMinimumWidth(b->sizeHint().width());
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this, [this, id] { setCategory(id); });
        categoryRow_->addWidget(b);
    };
    chip(norix::tr(QStringLiteral("All")), QStringLiteral("category-all"), std::nullopt);
    for (const Json& c : listOf(categories_)) {
        const std::optional<qint64> id =
            isPresent(c, "id") ? std::optional<qint64>(toInt(c, "id")) : std::nullopt;
        chip(toText(c, "name"), QStringLiteral("category-") + toText(c, "id"), id);
    }
    // Takes up the spare width, so that a few chips stay together at the left.
    categoryRow_->addStretch(1);
}

// Stores the choice, then sets the checked state of every chip by its object name; id 7 checks
// "category-7". Clicking a checkable button toggles it, so tapping the chosen chip again would
// leave it unchecked if this loop did not check it again.
void PosScreen::setCategory(std::optional<qint64> id) {
    categoryId_ = id;
    for (auto* b : categoryStrip_->findChildren<QPushButton*>()) {
        const QString key = id ? QStringLiteral("category-") + QString::number(*id)
                               : QStringLiteral("category-all");
        b->setChecked(b->objectName() == key);
    }
    refilter();
    refocus();
}

void PosScreen::setSearch(const QString& text) {
    // The same text can arrive twice, for example when scanSubmit empties the box and then also
    // resets the search. Returning here avoids a second filter run.
    if (text == search_) return;
    search_ = text;
    refilter();
}

namespace {

Q_LOGGING_CATEGORY(lcTill, "norix.selling")

// The rows of a product list that are products the till can sell: a record
// (an object) with an id. Anything else in the list is left out, never
// shown, sold or stored.
Json sellableRows(Json rows) {
    Json kept = Json::array();
    // An answer that is not a list counts as an empty one.
    if (!rows.is_array()) return kept;
    std::size_t left = 0;
    // The rows were taken by value, so each kept one is moved rather than copied.
    for (Json& row : rows) {
        if (row.is_object() && hasProductId(row))
            kept.push_back(std::move(row));
        else
            ++left;
    }
    // One warning with the count, not one per row, so a bad list cannot flood the log.
    if (left > 0)
        qCWarning(lcTill) << "the product list carried" << left
                          << "rows that are not products; they are left out";
    return kept;
}

// The filter over a snapshot of the catalogue, also run on a worker.
std::vector<int> filterRows(const CatalogueIndex& index,
                            const std::vector<std::optional<qint64>>& cats,
                            std::optional<qint64> category, const QString& text) {
    std::vector<int> among;
    // Collects the positions of the chosen category in list order, then searches within them. With
    // categories 3, none, 3 and category 3 chosen, the search gets positions 0 and 2; a product
    // without a category never matches a chosen one.
    if (category) {
        for (int i = 0; i < static_cast<int>(cats.size()); ++i)
            if (cats[static_cast<std::size_t>(i)] == category) among.push_back(i);
        return index.search(text, among);
    }
    return index.search(text);
}

}  // namespace

// Recomputes the shown rows from the current category and search. Up to kWorkerFilterFrom products
// this happens at once; above that it goes to runFilter, and the grid keeps its old rows until the
// answer comes.
void PosScreen::refilter() {
    // Raised on the direct path too, so that a worker filter still running from before cannot
    // overwrite the newer rows.
    const quint64 generation = ++filterGeneration_;
    if (static_cast<int>(products_->size()) > kWorkerFilterFrom) {
        startDetached(runFilter(generation, categoryId_, search_), QStringLiteral("filter"));
        return;
    }
    shown_ = filterRows(*index_, *categoryOf_, categoryId_, search_);
    // The list and the positions are passed together, as the positions mean nothing in another
    // list.
    model_->setRows(products_, shown_, fromCache_);
    emptyLabel_->setText(
        products_->empty()
            ? norix::tr(QStringLiteral("No products yet. Add your first product to start selling."))
            : norix::tr(QStringLiteral("No products found")));
    gridStack_->setCurrentWidget(shown_.empty() ? static_cast<QWidget*>(emptyLabel_) : grid_);
}

// Filters on a worker and applies the answer back here. The arguments are copies, so a category or
// search changed during the wait does not affect this run; it starts a run of its own.
QCoro::Task<> PosScreen::runFilter(quint64 generation, std::optional<qint64> category,
                                   QString text) {
    auto alive = stillShown(this);
    // Captures shared pointers to the index and categories and not the screen. The snapshot stays
    // alive and unchanged on the worker even if a refresh replaces the catalogue or the screen
    // closes.
    auto work = [index = index_, cats = categoryOf_, category, text] {
        return filterRows(*index, *cats, category, text);
    };
    QFuture<std::vector<int>> filtering = QtConcurrent::run(std::move(work));
    std::vector<int> rows = co_await filtering;
    // Only the latest filter applies its answer.
    if (!alive || generation != filterGeneration_) co_return;
    // The generation test also protects the positions: showProducts calls refilter, which raises
    // the counter, so rows computed for an earlier list never reach the current products_.
    shown_ = std::move(rows);
    model_->setRows(products_, shown_, fromCache_);
    // Only a catalogue above kWorkerFilterFrom gets here, so the "No products yet" text that
    // refilter can show is not needed.
    emptyLabel_->setText(norix::tr(QStringLiteral("No products found")));
    gridStack_->setCurrentWidget(shown_.empty() ? static_cast<QWidget*>(emptyLabel_) : grid_);
}

namespace {

// Gives a product without unit entries the one entry the till sells it by.
void normaliseInPlace(Json& product) {
    // Only a product record can be given a price entry.
    if (!product.is_object()) return;
    const Json& units = field(product, "uom_prices");
    // Existing unit entries are left exactly as they are.
    if (units.is_array() && !units.empty()) return;
    // A product with price 1500 and no units gets uom_prices with one entry, retail_price 1500;
    // without a price the entry is 0. The entry names no unit, and the price check card relies on
    // that to show the price alone.
    Json entry =
        Json::array({{{"retail_price",
                       isPresent(product, "price") ? Json(toNum(product, "price")) : Json(0)}}});
    product["uom_prices"] = std::move(entry);
}

}  // namespace

// Works on a copy, so the caller's record is unchanged. Products that did not come through
// prepareCatalogue, such as looked-up or scanned ones, get their price entry here.
Json PosScreen::normalise(const Json& product) {
    Json copy = product;
    normaliseInPlace(copy);
    return copy;
}

// A catalogue made ready on a worker: the shown list, its index and
// categories and, for a fresh one, the rows the local catalogue stores.
struct PosScreen::Prepared {
    // Filled on the worker. Entry i here, entry i of categoryOf and position i in the index all
    // mean the same product.
    std::shared_ptr<std::vector<Json>> products = std::make_shared<std::vector<Json>>();
    std::shared_ptr<const CatalogueIndex> index;
    std::shared_ptr<const std::vector<std::optional<qint64>>> categoryOf;
    // Made from the records as the back-end sent them, before the till gave
    // any its made-up unit entry.
    std::optional<ProductPage> toStore;
};

namespace {

// Runs on a worker and touches no screen state. The order matters: unsellable rows go first, then
// the rows to store are made, and only then are price entries added, so the made-up ones are never
// stored. The categories and the index are built last, from the finished list, so that their
// positions match it.
PosScreen::Prepared prepareCatalogue(Json records, bool store) {
    PosScreen::Prepared out;
    Json kept = sellableRows(std::move(records));
    if (store) out.toStore = OfflineDatabase::productRows(kept);
    std::vector<Json>& list = *out.products;
    list.reserve(kept.size());
    for (Json& r : kept) {
        normaliseInPlace(r);
        list.push_back(std::move(r));
    }
    // Drops the emptied array before the index is built, so its memory is not held during that
    // step.
    kept = Json();
    auto cats = std::make_shared<std::vector<std::optional<qint64>>>();
    cats->reserve(list.size());
    // A product without a category still gets an entry, an empty one. Skipping it would shift
    // every later position.
    for (const Json& p : list)
        cats->push_back(isPresent(p, "category_id") ? std::optional<qint64>(toInt(p, "category_id"))
                                                    : std::nullopt);
    out.categoryOf = std::move(cats);
    out.index = std::make_shared<const CatalogueIndex>(list);
    return out;
}

}  // namespace

// Puts a prepared catalogue on the screen. categories_ must be set before the call, because the
// strip is rebuilt from it here.
void PosScreen::showProducts(Prepared prepared, bool cached) {
    // The old list, index and categories are freed on a worker: for a large
    // shop that takes longer than a frame. The grid keeps the list it shows
    // until the new rows reach it.
    releaseOnWorker(std::exchange(products_, std::move(prepared.products)));
    // std::exchange installs the new index and gives back the old one in a single step. There is
    // no wait among the three swaps, so no filter can start with a new list and an old index.
    releaseOnWorker(std::exchange(index_, std::move(prepared.index)));
    releaseOnWorker(std::exchange(categoryOf_, std::move(prepared.categoryOf)));
    fromCache_ = cached;
    // Cleared before applyLayout, which reads it to swap the progress circle for the products.
    loading_ = false;
    buildCategories();
    refilter();
    applyLayout();
}

// Loads the catalogue in two stages: the back-end's full list when there is a connection,
// otherwise the device's copy with an offline notice. After each wait that is followed by work on
// the screen, it checks that the screen is still there. Failures are caught here, so what was on
// show stays.
QCoro::Task<> PosScreen::loadData() {
    // One load at a time: a refresh while one runs does nothing.
    if (loadRunning_) co_return;
    loadRunning_ = true;
    // Every way out of the load, a failure or a hostile answer included,
    // lets the next one run.
    QPointer<PosScreen> self(this);
    // Holds a guarded pointer, because the coroutine can end after the screen has been destroyed.
    auto endLoad = qScopeGuard([self] {
        if (self) self->loadRunning_ = false;
    });
    auto alive = stillShown(this);
    try {
        bool connected = false;
        try {
            connected = co_await OfflineDatabase::isOnline();
        } catch (const std::exception&) {
            // A connection check that fails counts as being offline, so the device's copy is still
            // tried.
            connected = false;
        }
        if (!alive) co_return;

        // Stays empty when the till is offline, when the request fails and when the list came back
        // incomplete. All three lead to the device's copy, so a partial list never replaces a full
        // one.
        std::optional<ProductCatalogue> fresh;
        if (connected) {
            try {
                // A large shop has more than 50 pages: read up to "last_page".
                ProductCatalogue catalogue = co_await ApiService::getProducts(std::nullopt, 0);
                if (catalogue.complete) fresh = std::move(catalogue);
            } catch (const std::exception&) {
                fresh.reset();
            }
            if (!alive) co_return;
        }

        if (fresh) {
            // Starts from the present categories, so a failed request leaves them as they were.
            Json categories = categories_;
            try {
                categories = co_await ApiService::getCategories();
            } catch (const std::exception&) {
                // The fresh products stay; the strip keeps what it had.
            }
            if (!alive) co_return;
            // A large shop's list is made ready on a worker: on the UI
            // thread it would hold the till for most of a second.
            auto work = [records = std::move(fresh->rows)]() mutable {
                // The result travels in a shared pointer, so taking it out of the future copies a
                // pointer and not a whole catalogue.
                return std::make_shared<Prepared>(prepareCatalogue(std::move(records), true));
            };
            QFuture<std::shared_ptr<Prepared>> preparing = QtConcurrent::run(std::move(work));
            std::shared_ptr<Prepared> prepared = co_await preparing;
            if (!alive) {
                releaseOnWorker(std::move(prepared));
                co_return;
            }
            // Taken out before the rest of the struct is moved away. It holds a value, because
            // this preparation was run with storing switched on.
            std::optional<ProductPage> toStore = std::move(prepared->toStore);
            // An answer that is not a list empties the strip down to "All". Set before
            // showProducts, which builds the chips from it.
            categories_ = categories.is_array() ? categories : Json::array();
            showProducts(std::move(*prepared), false);
            // The load counts as finished once the products are on show, so a refresh may start
            // while they are still being saved. The guard has to be dismissed: it would otherwise
            // run when the save ends and clear the flag of a newer load.
            loadRunning_ = false;
            endLoad.dismiss();
            refocus();
            // Last step, with nothing of the screen used afterwards, so it does not matter if the
            // screen closes during the save.
            co_await OfflineDatabase::saveProductList(std::move(*toStore));
            co_return;
        }

        // Reached without a full fresh list. The rows come from the device's own store, so the
        // preparation below makes nothing to store; the categories keep what they had.
        Json cached = co_await OfflineDatabase::getProducts();
        if (!alive) co_return;
        auto work = [records = std::move(cached)]() mutable {
            return std::make_shared<Prepared>(prepareCatalogue(std::move(records), false));
        };
        QFuture<std::shared_ptr<Prepared>> preparing = QtConcurrent::run(std::move(work));
        std::shared_ptr<Prepared> prepared = co_await preparing;
        if (!alive) {
            releaseOnWorker(std::move(prepared));
            co_return;
        }
        showProducts(std::move(*prepared), true);
        MessageBarOptions options;
        options.duration = std::chrono::seconds(4);
        MessageBarHost::showFor(this, norix::tr(QStringLiteral("Offline mode - using cached data")),
                                options);
    } catch (const std::exception& e) {
        // Failures of the connection check, the product request and the category request have
        // handlers of their own above. This one gets the rest, such as an error from the device's
        // store or from the preparation.
        qCInfo(lcTill) << "the catalogue was not loaded:" << e.what();
        // Silent: the lists keep what they held; only the progress ends.
        if (alive && loading_) {
            loading_ = false;
            refilter();
            applyLayout();
        }
    }
    if (alive) refocus();
}

// Finds the catalogue product of a cart line by walking the list and comparing ids as text. A line
// whose product is not in the current catalogue, for instance after a refresh, gives nullopt, so
// callers must allow for that. The result is a copy and outlives a later refresh.
std::optional<Json> PosScreen::productOf(const Json& line) const {
    const QString id = toText(line, "product_id");
    for (const Json& p : *products_)
        if (toText(p, "id") == id) return p;
    return std::nullopt;
}

// Shows a short message for two seconds in place of the one showing, so quick scans do not queue
// up old messages. It is dropped when the screen is not in view.
void PosScreen::snack(const QString& text, bool error) {
    MessageBarHost* host = MessageBarHost::forView(this);
    if (!host || !isOnScreen(this)) return;
    MessageBarOptions options;
    options.error = error;
    options.duration = std::chrono::seconds(2);
    options.replaceShowing = true;
    host->show(text, options);
}

// A scanner types into whatever has the focus, so most actions end here. The visibility test keeps
// work that finishes late on a hidden screen from taking the focus away from another one.
void PosScreen::refocus() {
    if (scanBox_ && isVisible()) scanBox_->setFocus();
}

// The flag is set before the refresh, so whatever is redrawn sees the new value.
void PosScreen::setBusy(bool value) {
    busy_ = value;
    cartChanged();
}

// Redraws whichever cart displays exist; the side panel is null during a rebuild, so each pointer
// is tested. The bar counts cart lines and not units: one line with quantity 5 counts as 1.
void PosScreen::cartChanged() {
    if (cartPanel_) cartPanel_->refresh();
    if (sheetPanel_) sheetPanel_->refresh();
    if (cartBar_) {
        const CartLines& items = CartStore::items();
        const QString count = items.empty() ? norix::tr(QStringLiteral("Cart is empty"))
                                            : trf(QStringLiteral(":v1 items"),
                                                  QStringList{QString::number(items.size())});
        cartBar_->setText(count + QStringLiteral("  ·  ") + tsh(Json(total())));
    }
}

// Adds price times quantity from the cart lines themselves, not from the catalogue, so a refresh
// does not change the sum. Two at 1500 and three at 500 make 4500; an empty cart gives 0.
double PosScreen::total() const {
    double sum = 0;
    for (const Json& l : CartStore::items()) sum += toNum(l, "price") * toNum(l, "qty");
    return sum;
}

// Adds the quantities as doubles, so fractions count: 2 and 0.5 give 2.5. This differs from the
// number of lines shown on the cart bar.
double PosScreen::qtyTotal() const {
    double sum = 0;
    for (const Json& l : CartStore::items()) sum += toNum(l, "qty");
    return sum;
}

}  // namespace norix
