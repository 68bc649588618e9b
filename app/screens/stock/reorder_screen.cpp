/*
 * Shows what to buy as a list of suggestions that can be ticked and given a quantity, and turns
 * the ticked ones into a purchase draft for the chosen supplier. load() fetches suggestions and
 * suppliers, fills the ticks and quantities, and has buildView() draw the page from state_. Ticks
 * and quantities are kept by product id as text, so the list's callbacks, toggle(), setQuantity()
 * and draft() all meet in the same two maps. draft() checks the input, posts it and leaves the
 * screen when it succeeds.
 */
#include "app/screens/stock/reorder_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "app/screens/stock/stock_cards.h"
#include "app/screens/stock/stock_parts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/packs.h"
#include "app/services/session.h"
#include "app/services/stock/stock_figures.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/navigator.h"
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
QString idOf(const Json& row) {
    return toText(row, "product_id");
}
QString plainOf(const Json& v) {
    // The suggested quantity in its plain form: 12, 12.5.
    if (v.is_number()) return plainQty(v.get<double>());
    return toText(v);
}
// product_id is passed on as the JSON value it came as, not as the text idOf() makes for the maps.
// A suggestion without a unit cost sends an explicit null, so every row has the same three keys.
Json draftRow(const Json& suggestion, double qty) {
    return Json{{"product_id", field(suggestion, "product_id")},
                {"qty", qty},
                {"unit_cost", isPresent(suggestion, "unit_cost") ? field(suggestion, "unit_cost")
                                                                 : Json(nullptr)}};
}
Json draftBody(qint64 supplier, const QString& ref, const Json& rows) {
    return Json{{"supplier_id", supplier}, {"token", ref.toStdString()}, {"rows", rows}};
}
QString draftMadeText(const Json& reply) {
    return norix::tr(S("Draft purchase created")) + S(": ") + toText(reply, "po_no");
}
QString quantityError(const Json& suggestion) {
    return norix::tr(S("Type a quantity above 0 for:")) + S(" ") + toText(suggestion, "name");
}
}  // namespace

// The token for the draft is made once per screen, not per request, so pressing the button again
// after a failed request sends the same one.
ReorderScreen::ReorderScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReorderScreen"));
    state_.ref = OfflineSales::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("reorder load"));
}

ReorderScreen::~ReorderScreen() = default;

// Returns early in several states: loading and a load failure each fill the page alone, an empty
// list ends after its message, and a user without "purchase.create" gets the list but no supplier
// box or button. This is why list_, errorLabel_ and goButton_ start as null here and are tested
// wherever they are used.
void ReorderScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("reorder-screen"));
    list_ = nullptr;
    errorLabel_ = nullptr;
    goButton_ = nullptr;
    const stock::ShowWhenBuilt built(content_);
    col->addWidget(new PageBar(content_, S("reorder"), norix::tr(S("What to buy"))));

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("reorder-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.loadFailure) {
        col->addWidget(
            failurePanel(content_, S("reorder-failure"), *state_.loadFailure,
                         [this] { startDetached(load(), QStringLiteral("reorder load")); }),
            1);
        return;
    }
    auto* note =
        stock::plainLabel(content_, S("reorder-note"),
                          norix::tr(S("Based on the last 30 days of sales.")), AppTheme::muted());
    note->setContentsMargins(16, 0, 16, 6);
    col->addWidget(note);
    errorLabel_ = stock::plainLabel(content_, S("reorder-error"), {}, stock::red());
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(16, 0, 16, 6);
    col->addWidget(errorLabel_);
    // Puts back a message held in the state, since the label was just made empty and hidden or
    // shown according to state_.error.
    updateError();

    if (state_.suggestions.empty()) {
        auto* empty = stock::plainLabel(
            content_, S("reorder-empty"),
            norix::tr(S("Nothing needs ordering: stock covers the days you chose.")),
            AppTheme::muted());
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        col->addWidget(empty, 1);
        return;
    }
    list_ = new CardList(content_);
    list_->setObjectName(S("reorder-list"));
    // Rows differ in height: the supplier line is added only when the suggestion names a supplier.
    list_->setUniformItemSizes(false);
    list_->setSource([this] { return static_cast<int>(state_.suggestions.size()); },
                     [this](int i) {
                         const Json& r = state_.suggestions[static_cast<std::size_t>(i)];
                         const QString id = idOf(r);
                         CardContent c;
                         c.key = S("reorder-") + id;
                         c.ticked = state_.ticks.value(id);
                         c.title = toText(r, "name");
                         const Json& cover = field(r, "cover_days");
                         c.lines.emplace_back(norix::tr(S("On hand")) + S(": ") +
                                                  stock::oneDecimal(toNum(r, "on_hand")) +
                                                  S(" · ") + norix::tr(S("Sells a day")) + S(": ") +
                                                  toText(r, "daily") + S(" · ") +
                                                  norix::tr(S("Days left")) + S(": ") +
                                                  (cover.is_null() ? S("-") : toText(cover)),
                                              AppTheme::text());
                         if (isPresent(r, "supplier")) {
                             QString line = toText(r, "supplier");
                             if (isPresent(r, "unit_cost"))
                                 line += S(" · TSh ") + stock::oneDecimal(toNum(r, "unit_cost"));
                             c.lines.emplace_back(line, QColor());
                         }
                         CardContent::Field f;
                         f.text = state_.quantities.value(id);
                         f.placeholder = norix::tr(S("Order"));
                         f.width = 120;
                         // Read each time the row's content is asked for, so draft() locks and
                         // unlocks the fields by changing busy and then calling refreshRows().
                         f.enabled = !state_.busy;
                         c.field = f;
                         return c;
                     });
    list_->onTick = [this](int i) {
        if (i >= 0 && i < static_cast<int>(state_.suggestions.size()))
            toggle(idOf(state_.suggestions[static_cast<std::size_t>(i)]));
    };
    // Stores the text without refreshing the rows, as the field already shows it. setQuantity()
    // does refresh, because there the text comes from outside the list.
    list_->onEdited = [this](int i, const QString& text) {
        if (i >= 0 && i < static_cast<int>(state_.suggestions.size()))
            state_.quantities[idOf(state_.suggestions[static_cast<std::size_t>(i)])] = text;
    };
    col->addWidget(list_, 1);

    if (!Session::can(S("purchase.create"))) return;
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 12);
    auto* supplier = new QComboBox(content_);
    supplier->setObjectName(S("reorder-supplier"));
    supplier->setPlaceholderText(norix::tr(S("Choose supplier")));
    supplier->setMinimumWidth(260);
    for (const Json& s : state_.suppliers) {
        supplier->addItem(toText(s, "name"), QVariant::fromValue(toInt(s, "id")));
        if (state_.supplierId && toInt(s, "id") == *state_.supplierId)
            supplier->setCurrentIndex(supplier->count() - 1);
    }
    // Index -1 means no selection, so the placeholder shows and the first supplier does not look
    // chosen while supplierId is still unset.
    if (!state_.supplierId) supplier->setCurrentIndex(-1);
    // activated is emitted when the user picks an entry, not by setCurrentIndex(), so restoring
    // the choice above does not call chooseSupplier().
    connect(supplier, &QComboBox::activated, this, [this, supplier](int index) {
        chooseSupplier(supplier->itemData(index).toLongLong());
    });
    bottom->addWidget(supplier);
    bottom->addStretch(1);
    goButton_ =
        stock::primaryButton(content_, S("reorder-go"), norix::tr(S("Create Purchase Draft")));
    goButton_->setEnabled(!state_.busy);
    connect(goButton_, &QPushButton::clicked, this,
            [this] { startDetached(draft(), QStringLiteral("reorder draft")); });
    bottom->addWidget(goButton_);
    col->addLayout(bottom);
}

void ReorderScreen::updateError() {
    if (!errorLabel_) return;
    errorLabel_->setText(state_.error.value_or(QString()));
    errorLabel_->setVisible(state_.error.has_value());
}

void ReorderScreen::toggle(const QString& productId) {
    state_.ticks[productId] = !state_.ticks.value(productId);
    if (list_) list_->refreshRows();
}

void ReorderScreen::chooseSupplier(qint64 id) {
    state_.supplierId = id;
}

void ReorderScreen::setQuantity(const QString& productId, const QString& text) {
    state_.quantities[productId] = text;
    if (list_) list_->refreshRows();
}

// Runs two requests one after the other and keeps the page in its loading state until both have
// ended. Each successful load writes the quantities and ticks of the listed products afresh,
// replacing what the user had set for them.
QCoro::Task<> ReorderScreen::load() {
    state_.loading = true;
    state_.error.reset();
    state_.loadFailure.reset();
    buildView();
    auto alive = stillShown(this);
    Json reply;
    bool ok = false;
    try {
        reply = co_await ApiService::request(S("GET"), S("/reorder"));
        ok = true;
    } catch (const ApiException& e) {
        if (alive) state_.error = e.message();
    } catch (const std::exception& e) {
        if (alive) state_.loadFailure = failureText(e, FailureFallback::couldNotLoad());
    }
    if (!alive) co_return;
    if (ok) {
        state_.suggestions = listOf(reply, "rows");
        try {
            const Json suppliers = co_await ApiService::request(S("GET"), S("/suppliers"));
            if (!alive) co_return;
            state_.suppliers = listOf(suppliers, "data");
        } catch (const std::exception&) {
            // The drop-down stays empty; a draft then asks for a supplier.
        }
        // Needed again after the inner check: a failed supplier request also resumes here, by way
        // of the catch, and the screen may have closed in the meantime.
        if (!alive) co_return;
        for (const Json& r : state_.suggestions) {
            const QString id = idOf(r);
            state_.quantities[id] = plainOf(field(r, "suggested"));
            const Json& cover = field(r, "cover_days");
            // Pre-ticks products whose stock lasts less than 7 days: a cover of 6.5 is ticked, 7
            // is not. A null cover, drawn as "-" in the list, leaves the product unticked.
            state_.ticks[id] = !cover.is_null() && toNum(cover) < 7;
        }
    }
    state_.loading = false;
    buildView();
}

// Checks run in the order ticks, supplier, quantities, and the first that fails sets the error
// line and ends the call before anything is sent.
QCoro::Task<> ReorderScreen::draft() {
    if (state_.busy) co_return;
    // These pointers lead into state_.suggestions, which a load replaces, so they may be used only
    // up to the first co_await. What the request needs is copied into rows before that.
    std::vector<const Json*> ticked;
    for (const Json& r : state_.suggestions)
        if (state_.ticks.value(idOf(r))) ticked.push_back(&r);
    if (ticked.empty()) {
        state_.error = norix::tr(S("Tick at least one product."));
        updateError();
        co_return;
    }
    if (!state_.supplierId) {
        state_.error = norix::tr(S("Choose supplier"));
        updateError();
        co_return;
    }
    Json rows = Json::array();
    for (const Json* r : ticked) {
        // "1,000" is a thousand; a quantity that cannot be ordered stops the
        // draft and names its product.
        const auto q = stock::readOrderQuantity(state_.quantities.value(idOf(*r)));
        // One bad quantity stops the whole draft: with three products ticked and 0 typed for the
        // second, the row already collected is dropped with the local array and no partial order
        // goes out.
        if (!q || *q <= 0) {
            state_.error = quantityError(*r);
            updateError();
            co_return;
        }
        rows.push_back(draftRow(*r, *q));
    }
    // Set before the request is awaited, so a second call returns at the top of draft() while this
    // one is under way.
    state_.busy = true;
    state_.error.reset();
    updateError();
    if (goButton_) goButton_->setEnabled(false);
    if (list_) list_->refreshRows();
    auto alive = stillShown(this);
    const OutcomeReport told(this);
    const Json body = draftBody(*state_.supplierId, state_.ref, rows);
    Json reply;
    std::optional<QString> failure;
    try {
        reply = co_await ApiService::request(S("POST"), S("/reorder/draft"), body);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotSave());
    }
    // From here only locals may be used if the screen is gone, which is why the reply, the failure
    // and the report are all held in the coroutine.
    if (!alive) {
        // Left while the draft was on its way: what became of it still shows.
        told.show(failure ? *failure : draftMadeText(reply), failure.has_value());
        co_return;
    }
    state_.busy = false;
    if (goButton_) goButton_->setEnabled(true);
    if (list_) list_->refreshRows();
    // The ticks, quantities and supplier are left as they were, so the user can correct or repeat
    // the order.
    if (failure) {
        state_.error = failure;
        updateError();
        co_return;
    }
    told.show(draftMadeText(reply));
    Navigator* nav = Navigator::of(this);
    // pop() is called only while this screen is the current one. If the user opened another screen
    // on top during the request, popping would close that one instead.
    if (nav && nav->currentScreen() == this) nav->pop();
}

}  // namespace norix
