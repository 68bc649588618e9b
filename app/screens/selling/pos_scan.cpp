// The sale screen's scan box, the camera scanner hand-off and the price check.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/screens/selling/pos_product_grid.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/selling/code_lookup.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/shown_text.h"

namespace norix {

namespace {

// Accepts a scanner result only when the variant holds exactly a Json and that Json is an object.
// A scanner closed without a pick, or one that returned something else, gives nullopt, so the
// callers have one case to test.
std::optional<Json> productOfResult(const QVariant& result) {
    if (!result.isValid() || result.metaType() != QMetaType::fromType<Json>()) return std::nullopt;
    Json product = result.value<Json>();
    if (!product.is_object()) return std::nullopt;
    return product;
}

// Pushes the scanner screen and suspends until its route delivers a result. The navigator is
// looked up from the given widget first, with the current one as fallback; with neither, the
// answer is nullopt at once. The widget is not touched after the wait, so each caller checks for
// itself that it is still there.
QCoro::Task<std::optional<Json>> runScanner(QWidget* from) {
    Navigator* nav = Navigator::of(from);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return std::nullopt;
    const Route route = nav->push(new BarcodeScannerScreen());
    QCoro::Task<QVariant> closing = route.result();
    const QVariant result = co_await std::move(closing);
    co_return productOfResult(result);
}

}  // namespace

// Asks the back-end first and the device only when that finds nothing. Either answer goes through
// normalise, so the caller always gets a product with at least one unit price entry.
QCoro::Task<std::optional<Json>> PosScreen::lookupCode(QString code) {
    std::optional<Json> found = co_await CodeLookup::fromBackend(code, kLookupLimit);
    if (!found) found = co_await CodeLookup::fromDevice(code);
    if (!found) co_return std::nullopt;
    co_return normalise(*found);
}

// Tries three ways in order: an exact match in the loaded catalogue, a lookup for text that counts
// as a code, then a partial search. The first two add the product straight away; the partial
// search sells only when it finds one product and the text is not a code.
QCoro::Task<> PosScreen::scanSubmit(QString text) {
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        refocus();
        co_return;
    }
    // Taken before the first wait and tested after the lookup: the screen can go away while the
    // coroutine is suspended, and its members must not be touched then.
    auto alive = stillShown(this);
    // Emptied at once, so the next scan goes into an empty box whatever this
    // one waits for.
    if (scanBox_ && scanBox_->text() == text) scanBox_->clear();
    // Positions from the index refer to products_. There is no wait between this search and the
    // read of the list, so the two belong to the same load.
    const std::shared_ptr<const CatalogueIndex> index = index_;
    std::optional<Json> found;
    if (const std::optional<int> at = index->firstExact(code);
        at && *at < static_cast<int>(products_->size()))
        found = (*products_)[static_cast<std::size_t>(*at)];
    else if (isLookupCode(code)) {
        found = co_await lookupCode(code);
        if (!alive) co_return;
    }
    if (found) {
        // The grid's filter is reset only while the box is empty. If the cashier has begun typing
        // again during the lookup, that newer text keeps its filter.
        if (scanBox_->text().isEmpty()) setSearch(QString());
        addScanned(*found, code);
        co_return;
    }

    // A refresh during the lookup may have replaced the catalogue.
    const std::vector<int> matches = index_->search(code);
    // A long number is a code: it is never sold from a partial match.
    if (matches.size() == 1 && !isLookupCode(code)) {
        if (scanBox_->text().isEmpty()) setSearch(QString());
        co_await addToCart((*products_)[static_cast<std::size_t>(matches.front())]);
        co_return;
    }
    // The code comes back to the box only while nothing newer was typed.
    if (scanBox_->text().isEmpty()) {
        // Setting the text fires textChanged, which runs setSearch, so the grid narrows to the
        // matches the message asks the cashier to tap. The text is then selected, so the next scan
        // replaces it rather than being appended.
        scanBox_->setText(code);
        scanBox_->selectAll();
    }
    // A code with a single partial match also arrives here: it is offered for tapping, not added.
    if (!matches.empty())
        snack(trf(QStringLiteral(":v1 products match. Tap the right one."),
                  QStringList{QString::number(matches.size())}));
    else
        snack(trf(QStringLiteral("No product matches \":v1\""), QStringList{code}), true);
    refocus();
}

// Adds the product picked in the camera scanner to the cart. The screen is tested again after each
// wait, since it may close while the scanner is open or while the cart is being changed.
QCoro::Task<> PosScreen::scanBarcode() {
    auto alive = stillShown(this);
    const std::optional<Json> product = co_await runScanner(this);
    if (!alive) co_return;
    if (product) {
        // The scanner's product may have no unit entries. normalise adds one made from its plain
        // price and leaves existing entries alone.
        Json chosen = normalise(*product);
        co_await addToCart(std::move(chosen));
    }
    if (alive) refocus();
}

namespace {

// Builds one price check card, owned by the parent widget. It shows the name, the codes, one price
// row per unit and the stock line; the stock wording depends on whether the figures come from the
// device's copy.
QWidget* resultCard(const Json& p, bool fromCache, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("price-result-") + toText(p, "id"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(card);
    auto* name = new QLabel(shownText(toText(p, "name")), card);
    // Product text is data: with the label's automatic format, a name containing markup would be
    // rendered instead of shown as written.
    name->setTextFormat(Qt::PlainText);
    QFont bold = name->font();
    bold.setBold(true);
    QFont big = bold;
    big.setPointSize(16);
    name->setFont(big);
    column->addWidget(name);
    QStringList codes;
    for (const char* k : {"barcode", "sku"})
        if (!toText(p, k).isEmpty()) codes << toText(p, k);
    // Empty codes were skipped above, so a product with only a SKU shows it without a separator,
    // and one with neither gets no line at all.
    if (!codes.isEmpty()) {
        auto* c = new QLabel(codes.join(QStringLiteral(" · ")), card);
        c->setTextFormat(Qt::PlainText);
        c->setStyleSheet(QStringLiteral("color: %1;").arg(till::muted().name()));
        column->addWidget(c);
    }
    // If packOptions throws, the assignment never happens and the list stays empty. The card then
    // falls back to the single price row below instead of failing.
    PackList units;
    try {
        units = packOptions(p);
    } catch (const PackDataError&) {
    }
    // A product priced without units carries the one nameless unit the till
    // sells it by: its card shows the price alone, not "Unit (1)".
    const Json& entries = listOf(p, "uom_prices");
    if (units.size() == 1 && !units.front().uomId && entries.size() == 1 &&
        !isPresent(entries.front(), "uom"))
        units.clear();
    auto priceRow = [card, column, &bold](const QString& label, double price) {
        auto* row = new QHBoxLayout;
        auto* unit = new QLabel(label, card);
        unit->setTextFormat(Qt::PlainText);
        row->addWidget(unit, 1);
        auto* money = new QLabel(tsh(Json(price)), card);
        money->setFont(bold);
        row->addWidget(money);
        column->addLayout(row);
    };
    // The base unit shows its name alone and the others add their factor: a carton of 12 reads
    // "Carton (12)".
    for (const PackOption& u : units)
        priceRow(u.isBase
                     ? u.name
                     : u.name + QStringLiteral(" (") + qty(Json(u.factor)) + QStringLiteral(")"),
                 u.retail);
    if (units.empty()) {
        // Both branches yield a Json value, so the reference keeps a temporary alive until the end
        // of the block. The price comes from the first unit entry's retail price, or from the
        // product's own price when that is absent.
        const Json& first =
            listOf(p, "uom_prices").empty() ? Json() : listOf(p, "uom_prices").front();
        priceRow(QString(), isPresent(first, "retail_price") ? toNum(first, "retail_price")
                                                             : toNum(p, "price"));
    }
    auto* stock = new QLabel(stockText(p, fromCache) + inPacks(p), card);
    stock->setTextFormat(Qt::PlainText);
    stock->setStyleSheet(QStringLiteral("color: %1;").arg(till::muted().name()));
    column->addWidget(stock);
    return card;
}

// The parameters are taken by value so that they live in the coroutine while it waits. Blank text
// returns early and leaves the earlier results on show. The screen is tested again after the
// lookup, and the callback tests the dialog itself.
QCoro::Task<> showLook(QPointer<PosScreen> screen, QString text,
                       std::function<void(const std::vector<Json>&)> show) {
    if (!screen || text.trimmed().isEmpty()) co_return;
    const std::vector<Json> found = co_await screen->look(text);
    if (screen) show(found);
}

}  // namespace

// Finds products for display only. All exact matches win; without any, partial matches are used,
// and only when the catalogue gives nothing is a code looked up elsewhere. This differs from
// scanSubmit, which looks a code up before it tries a partial search.
QCoro::Task<std::vector<Json>> PosScreen::look(QString text) {
    text = text.trimmed();
    std::vector<Json> found;
    if (text.isEmpty()) co_return found;
    auto alive = stillShown(this);
    // The index and the list are taken together, since the index's positions only make sense in
    // the list it was built from.
    const auto index = index_;
    const auto products = products_;
    for (int i : index->allExact(text)) found.push_back((*products)[static_cast<std::size_t>(i)]);
    if (found.empty())
        for (int i : index->search(text, 5))
            found.push_back((*products)[static_cast<std::size_t>(i)]);
    if (found.empty() && isLookupCode(text)) {
        std::optional<Json> one = co_await lookupCode(text);
        if (!alive) co_return std::vector<Json>{};
        if (one) found.push_back(*one);
    }
    co_return found;
}

// Builds the dialog, connects typed and camera input to the same result display, and waits until
// it closes. Lookups run detached, so one may end after the dialog has gone.
QCoro::Task<> PosScreen::priceCheck() {
    auto alive = stillShown(this);
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("price-check-dialog"));
    dialog->setWindowTitle(norix::tr(QStringLiteral("Price check")));
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(norix::tr(QStringLiteral("Price check")), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    auto* box = new QLineEdit(dialog);
    box->setObjectName(QStringLiteral("price-check-input"));
    box->setPlaceholderText(norix::tr(QStringLiteral("Scan or type a barcode, SKU or name")));
    auto* camera = new QToolButton(dialog);
    camera->setObjectName(QStringLiteral("price-check-camera"));
    camera->setIcon(icon(QStringLiteral("photo_camera"), 22, till::ink()));
    camera->setToolTip(norix::tr(QStringLiteral("Scan barcode")));
    row->addWidget(box, 1);
    row->addWidget(camera);
    column->addLayout(row);
    auto* none = new QLabel(dialog);
    none->setObjectName(QStringLiteral("price-check-none"));
    none->setTextFormat(Qt::PlainText);
    none->setStyleSheet(QStringLiteral("color: %1;").arg(till::danger().name()));
    none->hide();
    column->addWidget(none);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(420);
    scroll->setMinimumHeight(300);
    auto* results = new QWidget(scroll);
    results->setObjectName(QStringLiteral("price-check-results"));
    auto* resultColumn = new QVBoxLayout(results);
    // This stretch stays the last item for the dialog's whole life: it pushes the cards to the
    // top, and the clearing loop below stops when it alone is left.
    resultColumn->addStretch(1);
    scroll->setWidget(results);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(norix::tr(QStringLiteral("Close")), dialog);
    close->setObjectName(QStringLiteral("price-check-close"));
    // A scanner ends each code with Enter: that looks the code up, it never
    // closes the dialog.
    close->setAutoDefault(false);
    column->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    // The display callback also holds plain pointers to the box, the label and the results. They
    // are all children of the dialog, so testing this one guarded pointer covers them.
    QPointer<QDialog> d(dialog);
    QPointer<PosScreen> self(this);
    const bool cached = fromCache_;
    auto show = [d, box, none, results, resultColumn, cached](const std::vector<Json>& found) {
        if (!d) return;
        // takeAt hands over the layout item but not its widget, so both are released. The count
        // stops at 1 to leave the stretch in place.
        while (resultColumn->count() > 1) {
            QLayoutItem* item = resultColumn->takeAt(0);
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        // Cards go in ahead of the stretch: two results take positions 0 and 1, and the stretch
        // moves to 2.
        for (int i = 0; i < static_cast<int>(found.size()); ++i)
            resultColumn->insertWidget(
                i, resultCard(found[static_cast<std::size_t>(i)], cached, results));
        none->setText(
            trf(QStringLiteral("No product matches \":v1\""), QStringList{box->text().trimmed()}));
        none->setVisible(found.empty());
        // With the old text selected, the next scan or typed name replaces it.
        box->selectAll();
    };
    connect(box, &QLineEdit::returnPressed, dialog, [self, box, show] {
        startDetached(showLook(self, box->text(), show), QStringLiteral("price check"));
    });
    connect(camera, &QToolButton::clicked, dialog, [d, show] {
        // This coroutine lambda captures nothing and takes what it needs as parameters. Captures
        // would live in the local closure object, which is gone when the click handler returns,
        // while the coroutine may still be waiting for the scanner.
        auto scan = [](QPointer<QDialog> dlg,
                       std::function<void(const std::vector<Json>&)> showIt) -> QCoro::Task<> {
            const std::optional<Json> product = co_await runScanner(dlg);
            if (dlg && product) showIt({*product});
        };
        startDetached(scan(d, show), QStringLiteral("price check scan"));
    });
    box->setFocus();
    co_await awaitDialog(dialog);
    // Focus goes back to the sale's scan box, so the next scan is a sale again.
    if (alive) refocus();
}

}  // namespace norix
