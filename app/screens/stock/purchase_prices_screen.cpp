/*
 * Lists the products that lack a purchase price with a text field each, and posts the typed prices
 * in one request. The page is drawn from state_: load() fetches the rows and calls buildView(),
 * which makes the widgets anew, so whatever must outlast a rebuild is kept in the state and not in
 * a widget. Edits go through box() into a text per product id, which a new search leaves alone,
 * and save() gathers its request from these texts. Both requests are coroutines that must check
 * the screen still exists before they touch a member again.
 */
#include "app/screens/stock/purchase_prices_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/stock/stock_cards.h"
#include "app/screens/stock/stock_parts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/stock/stock_figures.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

using stock::CardContent;
using stock::CardList;

namespace {
QString S(const char* text) {
    return QString::fromUtf8(text);
}

std::optional<qint64> rowId(const Json& row) {
    return wholeId(row, "id");
}
Json pricesBody(const Json& list) {
    return Json{{"prices", list}};
}
QString savedText(const Json& reply) {
    return trf(S("Saved :v1 purchase prices."), {toText(reply, "saved")});
}
}  // namespace

PurchasePricesScreen::PurchasePricesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PurchasePricesScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("purchase prices load"));
}

PurchasePricesScreen::~PurchasePricesScreen() = default;

// Creating a text also appends its id to order, so each id stands there once and save() can walk
// the products in a fixed sequence, which the hash alone would not give. The returned reference
// points into the hash: use it at once, because a later insert can move the entry.
QString& PurchasePricesScreen::box(qint64 id) {
    auto it = state_.prices.find(id);
    if (it == state_.prices.end()) {
        state_.order.push_back(id);
        it = state_.prices.insert(id, QString());
    }
    return *it;
}

// Blanks alone do not count as typed, so a field holding "  " does not keep the save bar on
// screen.
bool PurchasePricesScreen::anyTyped() const {
    for (const QString& t : state_.prices)
        if (!t.trimmed().isEmpty()) return true;
    return false;
}

// The widget pointers are cleared before anything is built because some branches make no list.
// updateSave() and save() test them for null, so a pointer left from the previous body would get
// past those tests.
void PurchasePricesScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("prices-screen"));
    list_ = nullptr;
    saveBar_ = nullptr;
    saveButton_ = nullptr;
    savingRing_ = nullptr;
    const stock::ShowWhenBuilt built(content_);
    auto* bar = new PageBar(content_, S("prices"), norix::tr(S("Fill purchase prices")));
    bar->setBusy([this] { return state_.saving; });
    col->addWidget(bar);

    auto* note = stock::plainLabel(
        content_, S("prices-note"),
        trf(S(":v1 products have no purchase price. Type what you pay for one. Leave empty if you "
              "do not know."),
            {state_.missing}),
        AppTheme::muted());
    note->setWordWrap(true);
    note->setContentsMargins(16, 0, 16, 8);
    col->addWidget(note);

    auto* search = new QLineEdit(content_);
    search->setObjectName(S("prices-search"));
    search->setPlaceholderText(norix::tr(S("Search products...")));
    // The text goes in before the signals are connected, so restoring it does not run the handler.
    // searchText_ follows each keystroke and survives a rebuild, while state_.search changes only
    // when Return submits it; half-typed words therefore never alter what load() asks for.
    search->setText(searchText_);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& t) { searchText_ = t; });
    connect(search, &QLineEdit::returnPressed, this,
            [this, search] { submitSearch(search->text()); });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 8);
    searchRow->addWidget(stock::searchBox(content_, search));
    col->addLayout(searchRow);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("prices-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (state_.error) {
        col->addWidget(
            failurePanel(content_, S("prices-failure"), *state_.error,
                         [this] { startDetached(load(), QStringLiteral("purchase prices load")); }),
            1);
    } else if (state_.rows.empty()) {
        // With a search set, an empty list only means nothing matched.
        const QString text =
            state_.search.isEmpty()
                ? norix::tr(S("Every product has a purchase price. Profit is complete."))
                : norix::tr(S("No product matches the search."));
        auto* empty = stock::plainLabel(content_, S("prices-empty"), text, AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        col->addWidget(empty, 1);
    } else {
        list_ = new CardList(content_);
        list_->setObjectName(S("prices-list"));
        list_->setSource([this] { return static_cast<int>(state_.rows.size()); },
                         [this](int i) {
                             const Json& r = state_.rows[static_cast<std::size_t>(i)];
                             CardContent c;
                             const auto id = rowId(r);
                             // A row with id 12 gets the key "price-12". One without a usable id,
                             // at index 3, gets "price-row-3" and no field, since a typed price
                             // could not be tied to a product.
                             c.key = S("price-") +
                                     (id ? QString::number(*id) : S("row-") + QString::number(i));
                             c.title = toText(r, "name");
                             c.lines.emplace_back(norix::tr(S("Selling price")) + S(": ") +
                                                      tsh(field(r, "retail_price")) + S("  ·  ") +
                                                      trf(S("Stock: :v1"), {toText(r, "stock")}),
                                                  QColor());
                             if (id) {
                                 CardContent::Field f;
                                 f.text = state_.prices.value(*id);
                                 f.placeholder = norix::tr(S("Cost"));
                                 f.width = 140;
                                 c.field = f;
                             }
                             return c;
                         });
        // The index is checked against the current rows before it is used. The text is filed under
        // the product's id and not its position, because the next search can put another product
        // at the same index.
        list_->onEdited = [this](int i, const QString& text) {
            if (i < 0 || i >= static_cast<int>(state_.rows.size())) return;
            if (const auto id = rowId(state_.rows[static_cast<std::size_t>(i)])) box(*id) = text;
            updateSave();
        };
        col->addWidget(list_, 1);
    }

    // The bar is built in every branch, also while loading or after a failure, and updateSave()
    // alone decides whether it is seen.
    saveBar_ = new QWidget(content_);
    auto* bottom = new QHBoxLayout(saveBar_);
    bottom->setContentsMargins(16, 8, 16, 12);
    saveButton_ = stock::primaryButton(saveBar_, S("prices-save"), norix::tr(S("Save")));
    bottom->addWidget(saveButton_);
    auto* ring = new BusyIndicator(saveButton_);
    ring->setObjectName(S("prices-saving"));
    ring->setColor(AppTheme::onPrimary());
    ring->setFixedSize(22, 22);
    auto* inner = new QHBoxLayout(saveButton_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(ring, 0, Qt::AlignCenter);
    savingRing_ = ring;
    connect(saveButton_, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("purchase prices save")); });
    col->addWidget(saveBar_);
    updateSave();
}

// Needs no rebuild, so it can run on every keystroke without taking the focus from the field.
// During a save the button loses its caption to make room for the ring laid out inside it, and
// being disabled it cannot start a second save.
void PurchasePricesScreen::updateSave() {
    if (!saveBar_) return;
    // Shown with rows, and while any field holds text (typed before a
    // search that lists none of them).
    const bool rowsShown = !state_.loading && !state_.error && !state_.rows.empty();
    saveBar_->setVisible(rowsShown || anyTyped());
    saveButton_->setEnabled(!state_.saving);
    saveButton_->setText(state_.saving ? QString() : norix::tr(S("Save")));
    if (savingRing_) savingRing_->setVisible(state_.saving);
}

void PurchasePricesScreen::submitSearch(const QString& text) {
    state_.search = text.trimmed();
    startDetached(load(), QStringLiteral("purchase prices load"));
}

// Overlapping loads are told apart by number. If load 1 is waiting when a search starts load 2,
// generation_ is 2 by the time the first reply arrives, so 1 returns without touching the state
// and the page keeps its loading ring until load 2 ends.
QCoro::Task<> PurchasePricesScreen::load() {
    const int generation = ++generation_;
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<QueryValues> query;
    if (!state_.search.isEmpty()) {
        QueryValues q;
        q.insert(S("search"), state_.search);
        query = q;
    }
    Json reply;
    std::optional<QString> failure;
    try {
        reply = co_await ApiService::request(S("GET"), S("/products/missing-costs"), std::nullopt,
                                             query);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotLoad());
    }
    // alive is tested first, because generation_ is a member and may not be read once the screen
    // is gone.
    if (!alive || generation != generation_) co_return;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
    } else {
        state_.rows = listOf(reply, "data");
        state_.missing = static_cast<int>(toInt(reply, "missing"));
        // box() only adds an empty text where none exists, so a price typed before this load is
        // still in its field afterwards.
        for (const Json& r : state_.rows)
            if (const auto id = rowId(r)) box(*id);
    }
    buildView();
}

// Sends the texts of all products seen so far, not just the listed rows. On failure the texts stay
// as typed, so pressing Save again sends them once more; on success the sent ones are emptied and
// the list is loaded anew.
QCoro::Task<> PurchasePricesScreen::save() {
    if (state_.saving) co_return;
    std::vector<std::pair<qint64, QString>> typed;
    typed.reserve(state_.order.size());
    for (qint64 id : state_.order) typed.emplace_back(id, state_.prices.value(id));
    const Json list = stock::purchasePricesPayload(typed);
    if (list.empty()) {
        toast(this, norix::tr(S("Type at least one purchase price, then press Save.")));
        co_return;
    }
    // The texts whose prices go out: only those are emptied afterwards, and
    // only when not changed during the save.
    QHash<qint64, QString> sent;
    for (const Json& e : list) {
        const qint64 id = e["id"].get<qint64>();
        sent.insert(id, state_.prices.value(id));
    }
    state_.saving = true;
    updateSave();
    auto alive = stillShown(this);
    // Made before the request, while the screen can still be passed to it; the outcome is then
    // shown through it even when the screen has closed.
    const OutcomeReport told(this);
    Json reply;
    std::optional<QString> failure;
    try {
        reply = co_await ApiService::request(S("POST"), S("/products/purchase-prices"),
                                             pricesBody(list));
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotSave());
    }
    if (!alive) {
        // Left while saving: the outcome still shows on the window.
        told.show(failure ? *failure : savedText(reply), failure.has_value());
        co_return;
    }
    state_.saving = false;
    if (failure) {
        updateSave();
        told.show(*failure, true);
        co_return;
    }
    // Compares by value: if "1500" was sent for a product and the field now reads "1600", the new
    // text stays for the next save. The lookup uses find() so that no entry is added for an id
    // that has none.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        auto at = state_.prices.find(it.key());
        if (at != state_.prices.end() && *at == it.value()) at->clear();
    }
    if (list_) list_->refreshRows();
    updateSave();
    told.show(savedText(reply));
    startDetached(load(), QStringLiteral("purchase prices load"));
}

}  // namespace norix
