/*
 * Loads the products and categories, shows them as a list narrowed by a search and a category
 * chip, and loads again after a product is saved or restocked. loadData() puts the rows and the
 * index built from them in place together; refilter() then turns the search and category in state_
 * into row positions, which showRows() hands to the model. Building the index, long filters and
 * freeing large lists go to workers, while widgets and members are touched on the screen's own
 * thread. Coroutines that use members after a wait first check that the screen still exists.
 * Search and category live in state_, so buildView() can replace the widgets without losing them.
 */
#include "app/screens/products/products_screen.h"

#include <qcoro/qcorofuture.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "app/screens/products/product_dialog.h"
#include "app/screens/products/product_rows.h"
#include "app/screens/purchasing/restock_product.h"
#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/products/products_api.h"
#include "app/services/release_on_worker.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/shown_name.h"

namespace norix {

namespace {

// What a load reads: the products, and how far both lists could be read.
struct Loaded {
    Json products;
    // Built from the same list as products, so the two have to be put in place together.
    std::shared_ptr<const ProductListIndex> index;
};

// The positions a worker found and the time the filter itself took. The time is measured on the
// worker, so waiting for a free thread does not count towards the cost per row.
struct Filtered {
    std::vector<int> rows;
    qint64 elapsedNs = 0;
};

}  // namespace

ProductsScreen::ProductsScreen(QWidget* parent)
    : QWidget(parent), model_(new ProductListModel(this)) {
    setObjectName(QStringLiteral("ProductsScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // column_ must exist by now, because buildView() adds the content to it. loading starts out
    // true, so this first pass makes just the bar and the busy indicator; loadData() builds the
    // rest when it ends.
    buildView();
    startDetached(loadData(), QStringLiteral("products load"));
}

ProductsScreen::~ProductsScreen() {
    // A large shop's list and its index take longer than a frame to free.
    releaseOnWorker(std::move(state_.products));
    // A filter still running holds its own reference to the index, so giving this one up does not
    // take the index away from it.
    releaseOnWorker(std::move(index_));
}

void ProductsScreen::buildView() {
    if (content_) {
        // Hidden now so that old and new content are not laid out side by side, but deleted from
        // the event loop, so a handler still running in one of the old widgets stays valid.
        content_->hide();
        content_->deleteLater();
    }
    // These point into the content being dropped. They are cleared before the early return for
    // loading, so that markChips(), pointOf() and eventFilter() find null instead of a deleted
    // widget.
    list_ = nullptr;
    searchBox_ = nullptr;
    chips_ = nullptr;
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar =
        new PageBar(content_, QStringLiteral("products"), norix::tr(QStringLiteral("Products")));
    bar->setObjectName(QStringLiteral("products-app-bar"));
    if (Session::can(QStringLiteral("catalog.manage"))) {
        QToolButton* add =
            bar->addAction(QStringLiteral("add"), norix::tr(QStringLiteral("Add Product")),
                           QStringLiteral("products-add"));
        connect(add, &QToolButton::clicked, this,
                [this] { startDetached(addProduct(), QStringLiteral("add product")); });
    }
    // Made before the return for loading, so a refresh can also be asked for while a load is
    // running; loads_ then lets the newest one win.
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), QString(), QStringLiteral("products-refresh"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(loadData(), QStringLiteral("products load")); });
    col->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("products-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }

    searchBox_ = new QLineEdit(content_);
    searchBox_->setObjectName(QStringLiteral("products-search"));
    searchBox_->setPlaceholderText(norix::tr(QStringLiteral("Search products...")));
    // The magnifier sits inside the field, left of the text, centred on it.
    auto* magnifier = new QLabel(searchBox_);
    magnifier->setObjectName(QStringLiteral("products-search-icon"));
    magnifier->setPixmap(
        iconPixmap(QStringLiteral("search"), 20, AppTheme::muted(), devicePixelRatioF()));
    magnifier->setFixedSize(20, 20);
    magnifier->setAttribute(Qt::WA_TransparentForMouseEvents);
    searchBox_->setTextMargins(26, 0, 0, 0);
    // The field has no final height yet, so eventFilter() places the icon when the field is shown
    // or resized.
    searchBox_->installEventFilter(this);
    // The text is put back before the signal is connected, so a rebuild does not start a filter of
    // its own.
    searchBox_->setText(state_.search);
    connect(searchBox_, &QLineEdit::textChanged, this, &ProductsScreen::setSearch);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 4, 16, 4);
    searchRow->addWidget(searchBox_);
    col->addLayout(searchRow);

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("products-categories"));
    scroll->setFixedHeight(50);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; scroll->setWidget() below takes ownership of it.
    chips_ = new QWidget;
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(16, 6, 16, 6);
    chipRow->setSpacing(8);
    // Each chip carries its category id as a property, with an invalid QVariant for "All".
    // markChips() reads the property back to decide which chip is checked.
    const auto chip = [this, chipRow](const QString& key, const QString& text,
                                      std::optional<qint64> id) {
        auto* b = new QPushButton(chips_);
        showName(b, text);
        b->setObjectName(key);
        b->setCheckable(true);
        b->setProperty("chip", true);
        b->setProperty("categoryId", id ? QVariant(*id) : QVariant());
        // The click has already toggled the button. setCategory() runs markChips(), which sets
        // every chip again from state_.category, so clicking the chosen chip leaves it checked.
        connect(b, &QPushButton::clicked, this, [this, id] { setCategory(id); });
        chipRow->addWidget(b);
    };
    chip(QStringLiteral("category-all"), norix::tr(QStringLiteral("All")), std::nullopt);
    for (const Json& c : listOf(state_.categories)) {
        const auto id = wholeId(field(c, "id"));
        // An entry without a usable id gets no chip: with an empty id it would act as a second
        // "All".
        if (!c.is_object() || !id) continue;
        chip(QStringLiteral("category-") + QString::number(*id), toText(c, "name"), id);
    }
    chipRow->addStretch(1);
    scroll->setWidget(chips_);
    col->addWidget(scroll);
    markChips();

    model_->actions.restock = Session::can(QStringLiteral("purchase.create"));
    model_->actions.edit = Session::can(QStringLiteral("catalog.manage"));
    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("products-list"));
    list_->setFrameShape(QFrame::NoFrame);
    // The view takes one row's size for all of them, so the delegate must give every row the same
    // height.
    list_->setUniformItemSizes(true);
    // A large catalogue is laid out a batch at a time, never in one long step.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(2000);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model belongs to the screen and not to content_, so the rows it holds outlive a rebuild
    // of the view.
    list_->setModel(model_);
    list_->setItemDelegate(productCardDelegate(this, list_));
    col->addWidget(list_, 1);
}

bool ProductsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchBox_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Centres the 20 pixel icon: in a field 36 pixels high it sits at (36 - 20) / 2 = 8 from
        // the top. The event still goes on to the field, as the base class's answer is returned.
        if (auto* icon = searchBox_->findChild<QLabel*>(QStringLiteral("products-search-icon")))
            icon->move(12, (searchBox_->height() - icon->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void ProductsScreen::markChips() {
    if (!chips_) return;
    for (auto* b : chips_->findChildren<QPushButton*>()) {
        const QVariant id = b->property("categoryId");
        // "All" is checked just when no category is chosen. setChecked() does not emit clicked, so
        // this cannot lead back into setCategory().
        const bool chosen = id.isValid() ? (state_.category && *state_.category == id.toLongLong())
                                         : !state_.category;
        b->setChecked(chosen);
    }
}

std::vector<int> ProductsScreen::filteredProducts() const {
    return index_->filter(state_.search, state_.category);
}

void ProductsScreen::setSearch(const QString& text) {
    if (text == state_.search) return;
    state_.search = text;
    refilter();
}

void ProductsScreen::setCategory(std::optional<qint64> id) {
    state_.category = id;
    markChips();
    refilter();
}

// The positions mean something only with the index they were worked out from, so the model gets
// both in one call. shown_ takes its copy before the vector is moved away.
void ProductsScreen::showRows(std::vector<int> rows) {
    shown_ = rows;
    model_->reset(index_, std::move(rows));
}

// Filters at once when the predicted time fits kFilterBudget, otherwise on a worker. At the
// starting 50 ns a row, 100,000 products predict 5 ms and are filtered here, while 200,000 predict
// 10 ms, above the 8 ms budget, and go to runFilter(). The generation goes up on both paths, so a
// quick filter also outdates a slower one still on a worker.
void ProductsScreen::refilter() {
    const quint64 generation = ++filterGeneration_;
    const double predictedNs = filterNsPerRow_ * index_->size();
    if (predictedNs <= std::chrono::nanoseconds(kFilterBudget).count()) {
        QElapsedTimer timer;
        timer.start();
        std::vector<int> rows = filteredProducts();
        // The estimate is learned from lists above 1,000 rows only, as a short run says little
        // about the cost per row. The test also keeps an empty list from dividing by zero.
        if (index_->size() > 1000) filterNsPerRow_ = double(timer.nsecsElapsed()) / index_->size();
        showRows(std::move(rows));
        return;
    }
    startDetached(runFilter(generation, state_.search, state_.category),
                  QStringLiteral("products filter"));
}

// The worker has its own reference to the index and copies of the search and category, and never
// touches the screen, so typing and loading can go on meanwhile. Overlapping runs are not
// cancelled: each runs to its end, and outdated results are dropped.
QCoro::Task<> ProductsScreen::runFilter(quint64 generation, QString search,
                                        std::optional<qint64> category) {
    auto alive = stillShown(this);
    ++filtersRunning_;
    std::shared_ptr<const ProductListIndex> index = index_;
    auto work = [index, search, category]() {
        QElapsedTimer timer;
        timer.start();
        auto out = std::make_shared<Filtered>();
        out->rows = index->filter(search, category);
        out->elapsedNs = timer.nsecsElapsed();
        return out;
    };
    const std::shared_ptr<Filtered> result = co_await QtConcurrent::run(work);
    if (!alive) co_return;
    // Counted down before the test for an outdated result, or filtering() would stay true after a
    // dropped run. The timing is taken before it too, since an outdated run measures the cost per
    // row just as well.
    --filtersRunning_;
    if (index->size() > 1000) filterNsPerRow_ = double(result->elapsedNs) / index->size();
    // A later query, or a new catalogue, has taken over.
    if (generation != filterGeneration_ || index != index_) co_return;
    showRows(std::move(result->rows));
}

void ProductsScreen::failed(const QString& text) {
    MessageBarOptions options;
    options.error = true;
    options.duration = std::chrono::seconds(4);
    MessageBarHost::showFor(this, QStringLiteral("Error loading products: ") + text, options);
}

QCoro::Task<> ProductsScreen::loadData() {
    // Only the latest of overlapping loads applies: a slow refresh ending
    // after a save's reload must not put the older list back.
    const int generation = loads_.start();
    auto alive = stillShown(this);
    // alive has to be tested first: loads_ is a member and may not be read once the screen is
    // gone.
    const auto current = [&] { return alive && loads_.isLatest(generation); };

    std::optional<ProductCatalogue> catalogue;
    std::optional<CategoryList> categories;
    std::optional<QString> failure;
    try {
        catalogue = co_await ApiService::getProducts(std::nullopt, 0);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!current()) co_return;
    // Categories are asked for only once products have arrived; after a failed product request the
    // screen keeps both lists it had.
    if (catalogue) {
        try {
            categories = co_await ProductsApi::categories();
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (!current()) co_return;
    }

    std::optional<Json> products;
    if (catalogue) {
        // With 500 products held, a cut-off answer of 300 rows is dropped and one of 800 is taken;
        // the user gets the message in both cases. A complete answer is taken even when it is
        // shorter, as products may have been removed.
        const std::size_t held = state_.products.size();
        if (catalogue->complete) {
            products = std::move(catalogue->rows);
        } else {
            // A cut-off catalogue never replaces a fuller one.
            if (catalogue->rows.size() > held) products = std::move(catalogue->rows);
            failure = norix::tr(QStringLiteral("Not every product could be loaded."));
        }
    }
    const Json categoriesBefore = state_.categories;
    if (categories) {
        // A cut-off category list is dropped whole, so the earlier chips stay, and its message
        // gives way to one already set.
        if (categories->complete)
            state_.categories = std::move(categories->rows);
        else if (!failure)
            failure = norix::tr(QStringLiteral("The categories could not be loaded."));
    }

    if (products) {
        // The rows are made on a worker: a large shop's catalogue would hold
        // the screen for longer than a frame.
        auto work = [list = std::move(*products)]() mutable {
            auto out = std::make_shared<Loaded>();
            // Has to come before the move on the next line, which takes the rows out of list.
            out->index = std::make_shared<const ProductListIndex>(list);
            out->products = std::move(list);
            return out;
        };
        const std::shared_ptr<Loaded> loaded = co_await QtConcurrent::run(std::move(work));
        // Another load may have started while the worker ran, so the test is repeated before the
        // list and index are replaced.
        if (!current()) co_return;
        Json old = std::move(state_.products);
        state_.products = std::move(loaded->products);
        // Follows the new products with no wait in between, so nothing else on this thread sees
        // rows and index that do not match. A filter still running on the old index finds that
        // index_ has changed and drops its positions.
        index_ = loaded->index;
        if (old.size() > 5000) {
            // Freeing a large catalogue takes longer than a frame.
            auto drop = [gone = std::move(old)]() mutable { gone = Json(); };
            static_cast<void>(QtConcurrent::run(std::move(drop)));
        }
    }
    const bool first = state_.loading;
    // Loading ends after a failure too, so the busy indicator gives way to the list, empty if need
    // be, and the user can search or refresh.
    state_.loading = false;
    // The first load must rebuild in any case, because the loading view has no search box, chips
    // or list.
    if (first || state_.categories != categoriesBefore) {
        // The chips changed; the search box keeps its focus.
        const bool typing = searchBox_ && searchBox_->hasFocus();
        buildView();
        if (typing && searchBox_) searchBox_->setFocus();
    }
    // The model's positions belong to the index it was last given, so they are worked out again
    // after a load. It comes after buildView(), which does not fill the list itself.
    refilter();
    if (failure) failed(*failure);
}

QCoro::Task<> ProductsScreen::addProduct() {
    co_await editProduct(Json());
}

QCoro::Task<> ProductsScreen::editProduct(Json product) {
    // Adding and editing share this flag, so a double click, or an edit during an add, opens no
    // second dialog.
    if (dialogOpen_) co_return;
    dialogOpen_ = true;
    auto alive = stillShown(this);
    std::optional<Json> record;
    if (!product.is_null()) record = product;
    auto* dialog = new ProductDialog(record, state_.categories, this);
    // The outcome is noted as the dialog finishes, and the code after the wait reads this flag
    // instead of the dialog, which may be gone by then.
    auto saved = std::make_shared<bool>(false);
    QPointer<ProductDialog> watched(dialog);
    std::function<void(int)> finished = [watched, saved](int) {
        if (watched) *saved = watched->outcome().has_value();
    };
    co_await awaitDialog(dialog, finished);
    if (!alive) co_return;
    // Cleared before the test for a saved product, so a cancelled dialog also lets the next one
    // open.
    dialogOpen_ = false;
    if (!*saved) co_return;
    showSuccess(norix::tr(QStringLiteral("Product saved.")));
    co_await loadData();
}

void ProductsScreen::showSuccess(const QString& text) {
    MessageBarOptions options;
    options.duration = std::chrono::seconds(4);
    MessageBarHost::showFor(this, text, options);
}

QCoro::Task<> ProductsScreen::restock(Json product) {
    auto alive = stillShown(this);
    const bool saved = co_await restockProduct(this, std::move(product));
    if (alive && saved) co_await loadData();
}

// What is shown is read from the given product before the wait, and nothing of the screen is used
// after it, so no stillShown() check is needed.
QCoro::Task<> ProductsScreen::showBarcode(Json product) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("barcode-dialog"));
    dialog->setWindowTitle(toText(product, "name"));
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    auto* title = new QLabel(toText(product, "name"), dialog);
    title->setObjectName(QStringLiteral("barcode-title"));
    // Without this a name containing markup could be rendered as rich text instead of being shown
    // as typed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    col->addWidget(title);
    const QString code = toText(product, "barcode");
    // Shown in English in both languages: "N/A", "NO BARCODE".
    auto* text = new QLabel(
        trf(QStringLiteral("Barcode: :v1"), {code.isEmpty() ? QStringLiteral("N/A") : code}),
        dialog);
    text->setObjectName(QStringLiteral("barcode-text"));
    text->setTextFormat(Qt::PlainText);
    col->addWidget(text);
    auto* box = new QLabel(code.isEmpty() ? QStringLiteral("NO BARCODE") : code, dialog);
    box->setObjectName(QStringLiteral("barcode-box"));
    box->setTextFormat(Qt::PlainText);
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(20);
    mono.setBold(true);
    box->setFont(mono);
    box->setStyleSheet(QStringLiteral(
        "QLabel { background: white; color: black; border-radius: 8px; padding: 16px; }"));
    col->addWidget(box);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(norix::tr(QStringLiteral("Close")), dialog);
    close->setObjectName(QStringLiteral("barcode-close"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    col->addLayout(row);
    co_await awaitDialog(dialog);
}

std::optional<QPoint> ProductsScreen::pointOf(const QString& key) const {
    if (!list_ || list_->isHidden()) return std::nullopt;
    QString rowKey = key;
    ProductRowAction which = ProductRowAction::None;
    const struct {
        const char* prefix;
        ProductRowAction action;
    } buttons[] = {{"product-restock-", ProductRowAction::Restock},
                   {"product-edit-", ProductRowAction::Edit},
                   {"product-barcode-", ProductRowAction::Barcode}};
    // A button's key is split into its row's key and an action: "product-edit-42" becomes row
    // "product-42" with Edit. A key with none of these prefixes is taken as a row key, and the
    // result is the middle of the row.
    for (const auto& b : buttons) {
        const QString prefix = QString::fromLatin1(b.prefix);
        if (key.startsWith(prefix)) {
            rowKey = QStringLiteral("product-") + key.mid(prefix.size());
            which = b.action;
        }
    }
    const QModelIndexList found =
        model_->match(model_->index(0, 0), kKeyRole, rowKey, 1, Qt::MatchExactly);
    if (found.isEmpty()) return std::nullopt;
    // Scrolls before measuring, because visualRect() is relative to what the viewport shows at
    // that moment. Asking for a point can therefore move the list.
    list_->scrollTo(found.first());
    const QRect rect = list_->visualRect(found.first());
    const ProductRowActions& a = model_->actions;
    if (which == ProductRowAction::Restock && !a.restock) return std::nullopt;
    if (which == ProductRowAction::Edit && !a.edit) return std::nullopt;
    if (which == ProductRowAction::None) return rect.center();
    return productActionRect(rect, list_, a, which).center();
}

}  // namespace norix
