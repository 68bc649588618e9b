/*
 * Lets the user pick a product and compares the suppliers that offer it. pick() opens the picker
 * through pickProduct(), which waits for the picker to be closed and hands back the chosen product
 * as JSON; the offers are then fetched by its id and drawn. The picker searches on each change of
 * its text and refills only its list, while the comparison screen rebuilds its whole page from
 * state_. A cancelled pick or a failed request leaves the last comparison on show.
 */
#include "app/screens/suppliers/product_suppliers_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/screens/suppliers/supplier_views.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/shown_name.h"
#include "app/widgets/toast.h"

namespace norix {

using suppliers::plainLabel;

namespace {

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// Replaces the page and writes the new one to the caller's member. The old page is hidden at once
// but deleted later by the event loop, so its names are emptied to keep element keys pointing at
// the new widgets alone.
QWidget* freshPage(QWidget* owner, QWidget*& page, QVBoxLayout* column, const QString& key) {
    if (page) {
        page->hide();
        page->setObjectName(QString());
        for (QWidget* w : page->findChildren<QWidget*>()) w->setObjectName(QString());
        page->deleteLater();
    }
    page = new QWidget(owner);
    page->setObjectName(key);
    column->addWidget(page);
    return page;
}

constexpr QRgb kGreen = 0xFF15803D;

}  // namespace

ProductPickerScreen::ProductPickerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProductPickerScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    // The first search runs with an empty text, so the list can fill before anything is typed.
    startDetached(find(), QStringLiteral("product search"));
}

void ProductPickerScreen::buildView() {
    QWidget* page = freshPage(this, page_, column_, QStringLiteral("product-picker"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(
        new suppliers::PageBar(page, T("Search products..."), QStringLiteral("picker-title")));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 4, 16, 8);
    auto* glass = new QLabel(page);
    glass->setPixmap(
        iconPixmap(QStringLiteral("search"), 20, AppTheme::muted(), devicePixelRatioF()));
    searchRow->addWidget(glass);
    searchField_ = new QLineEdit(page);
    searchField_->setObjectName(QStringLiteral("picker-search"));
    searchField_->setPlaceholderText(T("Search products..."));
    // Set before the signal is connected, so a rebuild restores the text without starting another
    // search.
    searchField_->setText(state_.search);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        state_.search = t;
        startDetached(find(), QStringLiteral("product search"));
    });
    searchRow->addWidget(searchField_, 1);
    col->addLayout(searchRow);
    list_ = new RowList(page, QStringLiteral("picker-list"));
    connect(list_, &RowList::rowClicked, this, [this](int index) {
        const Json& rows = listOf(state_.results);
        if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return;
        // A copy, so that the product handed to pop() does not depend on this screen or its
        // results. It travels as a Json inside the QVariant, the type pickProduct() checks for.
        const Json chosen = rows[static_cast<std::size_t>(index)];
        if (Navigator* n = Navigator::of(this)) n->pop(QVariant::fromValue(chosen));
    });
    col->addWidget(list_, 1);
    showResults();
}

// Puts the cursor in the search field each time the screen is shown, so typing can start without a
// click.
void ProductPickerScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (searchField_) searchField_->setFocus();
}

// Refills the list and nothing else. Going through buildView() after each search would replace the
// field the user is typing in and lose the cursor.
void ProductPickerScreen::showResults() {
    if (!list_) return;
    std::vector<ListRow> rows;
    for (const Json& p : listOf(state_.results)) {
        ListRow row;
        row.key = QStringLiteral("pick-") + toText(p, "id");
        row.title = toText(p, "name");
        row.subtitle = toText(p, "sku");
        row.compact = true;
        rows.push_back(std::move(row));
    }
    list_->setRows(std::move(rows));
}

// Several searches may run at once, one for each change of the text. The number taken at the start
// lets only the newest one fill the list, so a slow answer for "so" cannot replace the one for
// "soap".
QCoro::Task<> ProductPickerScreen::find() {
    const int generation = searches_.start();
    const QString text = state_.search.trimmed();
    auto alive = stillShown(this);
    std::optional<QString> search;
    // Blank text sends no search term at all, rather than an empty one. "  soap " is sent as
    // "soap".
    if (!text.isEmpty()) search = text;
    try {
        ProductCatalogue found = co_await ApiService::getProducts(search);
        if (!alive || !searches_.isLatest(generation)) co_return;
        state_.results = found.rows;
        showResults();
    } catch (const std::exception&) {
        // A failed search leaves the results as they were.
    }
}

// Gives nothing when there is no navigator, when the picker closed without a choice, or when the
// result is not a JSON object. The widget passed in is used only before the wait, so it may be
// gone by the time the picker closes.
QCoro::Task<std::optional<Json>> pickProduct(QWidget* from) {
    Navigator* nav = Navigator::of(from);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return std::nullopt;
    const Route route = nav->push(new ProductPickerScreen());
    const QVariant result = co_await route.result();
    if (!result.isValid() || result.metaType() != QMetaType::fromType<Json>())
        co_return std::nullopt;
    const Json chosen = result.value<Json>();
    if (!chosen.is_object()) co_return std::nullopt;
    co_return chosen;
}

// Nothing is loaded here, as there is nothing to compare until a product is picked.
ProductSuppliersScreen::ProductSuppliersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ProductSuppliersScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void ProductSuppliersScreen::buildView() {
    QWidget* page = freshPage(this, page_, column_, QStringLiteral("product-suppliers"));
    list_ = nullptr;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new suppliers::PageBar(page, T("Compare suppliers and prices"),
                                          QStringLiteral("compare-title")));
    auto* button = new QPushButton(page);
    if (state_.product)
        showName(button, toText(*state_.product, "name"));
    else
        button->setText(T("Product"));
    button->setObjectName(QStringLiteral("pick-product"));
    button->setIcon(norix::icon(QStringLiteral("search"), 20, AppTheme::text()));
    button->setMinimumHeight(40);
    connect(button, &QPushButton::clicked, this,
            [this] { startDetached(pick(), QStringLiteral("compare prices")); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 4, 16, 8);
    buttonRow->addWidget(button, 1);
    col->addLayout(buttonRow);

    const Json& offers = listOf(state_.offers);
    // Without the compared flag, a screen that has not asked yet would claim that the product has
    // no supplier. Before the first pick an empty list is shown instead.
    if (state_.compared && offers.empty()) {
        auto* empty = plainLabel(page, QStringLiteral("offers-empty"),
                                 T("No supplier is linked to this product yet."), 0, false,
                                 AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new RowList(page, QStringLiteral("offers-list"));
    std::vector<ListRow> rows;
    for (const Json& o : offers) {
        ListRow row;
        row.key = QStringLiteral("offer-") + toText(o, "supplier_id");
        row.title =
            (isTrue(o, "is_preferred") ? QStringLiteral("★ ") : QString()) + toText(o, "name");
        QStringList parts;
        // Only the details that are filled in are joined, so a supplier with just a phone and an
        // email shows those two with one dot between them.
        for (const char* key : {"contact_person", "phone", "email"}) {
            const QString text = toText(o, key);
            if (isPresent(o, key) && !text.isEmpty()) parts << text;
        }
        row.subtitle = parts.join(QStringLiteral(" · "));
        row.trailing = priceDisplay(field(o, "purchase_price"));
        // The mark follows the back-end's flag; prices are not compared here, so more than one row
        // can carry it.
        if (isTrue(o, "cheapest")) {
            row.trailingNote = T("cheapest");
            row.trailingNoteColour = QColor::fromRgba(kGreen);
        }
        rows.push_back(std::move(row));
    }
    list_->setRows(std::move(rows));
    col->addWidget(list_, 1);
}

// Runs one pick at a time. The flag covers both the picker and the request for offers, so further
// clicks are ignored until both have ended, and each way out on a living screen clears it.
QCoro::Task<> ProductSuppliersScreen::pick() {
    if (picking_) co_return;
    picking_ = true;
    auto alive = stillShown(this);
    const std::optional<Json> chosen = co_await pickProduct(this);
    if (!alive) co_return;
    if (!chosen) {
        picking_ = false;
        co_return;
    }
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await SuppliersApi::offers(toText(*chosen, "id"));
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    if (!alive) co_return;
    picking_ = false;
    if (failure) {
        toast(this, *failure, true);
        co_return;
    }
    // Product and offers change together and only after the answer came, so the name on the button
    // always belongs to the prices below it.
    state_.product = chosen;
    state_.offers = listOf(answer, "data");
    state_.compared = true;
    buildView();
}

}  // namespace norix
