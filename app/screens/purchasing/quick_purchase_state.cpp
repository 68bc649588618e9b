/*
 * Holds a purchase being entered and talks to the purchase API for it. load() must come first,
 * since start() and post() do nothing without terms; products then arrive through start(), a
 * lookup or as a new name, and become rows. Rows keep their numbers as typed text, which is parsed
 * whenever a total, check() or lines() needs it. busy covers any start or save, saving also blocks
 * changes to the rows, adding counts lookups that may still add a product, and seq tells the
 * newest lookup from older ones.
 */
#include "app/screens/purchasing/quick_purchase_state.h"

#include <QStringList>
#include <exception>

#include "app/services/api_errors.h"
#include "app/services/failure_text.h"
#include "app/services/json.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/purchasing/purchase_api.h"
#include "app/services/selling/packs.h"

namespace norix {

namespace {

// A start reply that cannot be merged.
class StartReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A number, or none for null; anything else breaks the reply.
std::optional<double> numberOrNull(const Json& v, const char* what) {
    // Null is a valid answer meaning no value is known. A text such as "12" throws, so a malformed
    // reply is reported instead of turning into an empty field.
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) throw StartReplyError(std::string("purchase start: ") + what);
    return v.get<double>();
}

// Needs a number; the callers check that first.
QString plainOf(const Json& v) {
    return plainQty(v.get<double>());
}

// Text of a number the back-end sent, empty when it sent none.
QString plainOrEmpty(const Json& v) {
    return v.is_number() ? plainOf(v) : QString();
}

// A price of 0 becomes an empty field, unlike a cost of 0. check() refuses a price of 0, so
// filling it in would block the save until the user cleared it.
QString priceText(const Json& v) {
    return v.is_number() && v.get<double>() > 0 ? plainOf(v) : QString();
}

// The result points into units and is valid only until that list changes. It is null for no id and
// for an id not in the list.
const Json* unitWithId(const Json& units, std::optional<qint64> id) {
    if (!id) return nullptr;
    for (const Json& u : units)
        if (wholeId(field(u, "id")) == id) return &u;
    return nullptr;
}

}  // namespace

const Json* PurchaseRow::chosen() const {
    return unitWithId(units, uomId);
}

// A row counts as a pack when its chosen unit has another name than the product's base unit: base
// "pcs" with "carton" chosen is one, "pcs" with "pcs" is not. Without a chosen unit it is not a
// pack; without a base unit any chosen one is.
bool PurchaseRow::isPack() const {
    const Json* u = chosen();
    if (!u) return false;
    return !unit || toText(*u, "name") != *unit;
}

// A field that is empty or can't be read counts as 0, so the total can be shown while the user is
// still typing: "3" at "1200" gives 3600, and 0 once the cost is erased.
double PurchaseRow::lineTotal() const {
    return QuickPurchaseScreenState::number(qtyField).value_or(0) *
           QuickPurchaseScreenState::number(costField).value_or(0);
}

// Switching units overwrites pack size, cost and price with the new unit's values, typed ones
// included, because they were meant for the old unit. An id not in the list is stored but leaves
// the fields alone.
void PurchaseRow::pick(std::optional<qint64> id) {
    uomId = id;
    const Json* u = chosen();
    if (!u) return;
    packField = plainOrEmpty(field(*u, "factor"));
    costField = plainOrEmpty(field(*u, "cost"));
    priceField = priceText(field(*u, "selling_price"));
}

// The result is at least 1: "1" less one stays 1, and an empty field plus one gives 1. A row is
// taken out with remove(), not by counting down.
void PurchaseRow::step(int d) {
    double value = QuickPurchaseScreenState::number(qtyField).value_or(0) + d;
    if (value < 1) value = 1;
    qtyField = plainQty(value);
}

// The token is drawn once per state, not per attempt, so that a repeated save can carry the same
// one.
QuickPurchaseScreenState::QuickPurchaseScreenState(QuickPurchaseArgs a, QObject* parent)
    : QObject(parent), args(std::move(a)), token(OfflineSales::newRef()) {}

std::optional<double> QuickPurchaseScreenState::number(const QString& text) {
    return purchaseNumber(text);
}

QString QuickPurchaseScreenState::loadFailureText() {
    return FailureFallback::couldNotLoad();
}

QString QuickPurchaseScreenState::saveFailureText() {
    return FailureFallback::couldNotSave();
}

// Fetches the terms, then any rows the screen was opened with. The form appears as soon as the
// terms are there, before start() has answered. Also used for a retry, which is why it clears the
// error first.
QCoro::Task<> QuickPurchaseScreenState::load() {
    QPointer<QuickPurchaseScreenState> self(this);
    error.reset();
    emit changed();
    std::optional<QString> failure;
    try {
        const Json options = co_await PurchaseApi::options();
        // The state may have been deleted during the wait, and terms is one of its members.
        if (!self) co_return;
        terms.emplace(options);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = loadFailureText();
    }
    if (!self) co_return;
    if (failure) {
        error = failure;
        emit changed();
        co_return;
    }
    emit changed();
    QueryValues query;
    // A given product wins over a repeat, and the supplier is sent only with a repeat. With
    // neither, the form starts empty.
    if (args.productId) {
        query.insert(QStringLiteral("product_id"), QString::number(*args.productId));
    } else if (args.repeat) {
        query.insert(QStringLiteral("repeat"), *args.repeat);
        if (args.supplierId)
            query.insert(QStringLiteral("supplier_id"), QString::number(*args.supplierId));
    } else {
        co_return;
    }
    co_await start(std::move(query));
}

QCoro::Task<> QuickPurchaseScreenState::start(QueryValues query) {
    if (!terms) co_return;
    QPointer<QuickPurchaseScreenState> self(this);
    busy = true;
    error.reset();
    emit changed();
    // Limits the request to the shop chosen in the terms at this moment.
    if (terms->shopId)
        query.insert(QStringLiteral("warehouse_id"), QString::number(*terms->shopId));
    std::optional<QString> failure;
    std::optional<Json> reply;
    try {
        reply = co_await PurchaseApi::start(std::move(query));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = loadFailureText();
    }
    if (!self) co_return;
    if (reply && terms) {
        // A malformed reply throws out of merge() and is reported like a failed request.
        try {
            merge(*reply);
        } catch (const std::exception&) {
            failure = loadFailureText();
        }
    }
    // merge() may have set its own message about skipped products, so error is replaced only on a
    // failure.
    if (failure) error = failure;
    busy = false;
    emit changed();
}

void QuickPurchaseScreenState::merge(const Json& reply) {
    terms->pickSupplier(wholeId(field(reply, "supplier_id")));
    const Json& items = field(reply, "items");
    if (!items.is_array()) throw StartReplyError("purchase start: items is not a list");
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const Json& qty = field(item, "qty");
        if (!qty.is_number()) throw StartReplyError("purchase start: qty is not a number");
        const std::optional<double> cost = numberOrNull(field(item, "cost"), "cost");
        const std::optional<double> pack = numberOrNull(field(item, "pack_size"), "pack_size");
        // The units are checked before the row is made, because pick() would quietly turn a wrong
        // type into an empty field.
        for (const Json& u : listOf(item, "units")) {
            if (!u.is_object()) continue;
            numberOrNull(field(u, "factor"), "unit factor");
            numberOrNull(field(u, "cost"), "unit cost");
        }
        const std::optional<qint64> id = wholeId(field(item, "id"));
        const std::optional<qint64> uom = wholeId(field(item, "uom_id"));
        // A row is known by product and unit together: product 7 by piece and product 7 by carton
        // are two rows. One already in the list is left as it is, with whatever the user typed.
        bool known = false;
        for (const Row& r : rows)
            if (r.productId == id && r.uomId == uom) known = true;
        if (known) continue;
        Row row = rowOf(item);
        // The order matters: pick() fills in the unit's values, then the reply's own replace them.
        // With a unit factor of 12, a pack size of 10 gives "10" and a null one leaves "12". A
        // null cost empties the field, so check() asks for it.
        row.pick(uom);
        row.qtyField = plainOf(qty);
        row.costField = cost ? plainQty(*cost) : QString();
        if (pack) row.packField = plainQty(*pack);
        rows.push_back(std::move(row));
    }
    const Json& skipped = field(reply, "skipped");
    // The other items have been added by now; this text only tells which ones are missing.
    if (skipped.is_array() && !skipped.empty()) {
        QStringList names;
        for (const Json& n : skipped) names << toText(n);
        error = norix::tr(QStringLiteral("Not added, because they are no longer sold:")) +
                QLatin1Char(' ') + names.join(QStringLiteral(", "));
    }
}

PurchaseRow QuickPurchaseScreenState::rowOf(const Json& item) {
    Row row;
    row.productId = wholeId(field(item, "id"));
    row.name = toText(item, "name");
    const Json& unit = field(item, "unit");
    if (!unit.is_null()) row.unit = toText(unit);
    for (const Json& u : listOf(item, "units"))
        if (u.is_object()) row.units.push_back(u);
    // These stand for a product without units. Where a unit is picked afterwards, pick() replaces
    // them.
    row.costField = plainOrEmpty(field(item, "last_cost"));
    row.priceField = priceText(field(item, "selling_price"));
    return row;
}

// Returns the hits of this very lookup. An empty list means nothing was found, while no value
// means the text was blank, the request failed or a newer one overtook it. The text is taken by
// value because it is used by a coroutine that can outlive the caller's string.
QCoro::Task<std::optional<Json>> QuickPurchaseScreenState::lookup(QString text) {
    // If "ri" is lookup 5 and "rice" is 6, a late reply to 5 finds seq at 6 and is dropped. A
    // blank text counts up too, so clearing the field also cancels what is under way.
    const int mine = ++seq;
    if (text.trimmed().isEmpty()) {
        hits = Json::array();
        emit hitsChanged();
        co_return std::nullopt;
    }
    QPointer<QuickPurchaseScreenState> self(this);
    const std::optional<qint64> shop = terms ? terms->shopId : std::nullopt;
    std::optional<Json> reply;
    try {
        reply = co_await PurchaseApi::lookup(text, shop);
    } catch (const std::exception&) {
        // Lookups fail silently: the hits stay as they were.
    }
    // self is tested first, since seq can't be read once the state is gone.
    if (!self || !reply || seq != mine) co_return std::nullopt;
    const Json& data = field(*reply, "data");
    if (!data.is_null() && !data.is_array()) co_return std::nullopt;
    Json found = Json::array();
    for (const Json& hit : listOf(data))
        if (hit.is_object()) found.push_back(hit);
    hits = found;
    emit hitsChanged();
    co_return found;
}

// Looks the text up and adds the first hit if it is clear which product was meant. adding is a
// count, not a flag, because two submits can overlap: saving opens again only when both have
// finished.
QCoro::Task<> QuickPurchaseScreenState::submit(QString text) {
    QPointer<QuickPurchaseScreenState> self(this);
    ++adding;
    emit addingChanged();
    const std::optional<Json> own = co_await lookup(text);
    if (!self) co_return;
    --adding;
    emit addingChanged();
    // Only this lookup's own reply counts: a failed or overtaken one adds
    // nothing, never a hit left from an earlier text.
    if (!own || own->empty()) co_return;
    const Json first = own->front();
    // One hit is added however it was found. With several, the first must be marked as scanned or
    // have exactly the typed barcode, so "rice" with three hits adds nothing and leaves the list
    // to choose from.
    if (own->size() > 1 && !isTrue(first, "scanned") && toText(first, "barcode") != text.trimmed())
        co_return;
    add(first);
}

// Adds a hit as a new row, or counts an existing one up by 1. Returns false, changing nothing,
// during a save or when the hit has no usable id.
bool QuickPurchaseScreenState::add(Json hit) {
    if (saving) return false;
    const std::optional<qint64> id = wholeId(field(hit, "id"));
    if (!id) return false;
    const bool scanned = isTrue(hit, "scanned");
    const std::optional<qint64> buyUnit = wholeId(field(hit, "buy_unit"));
    Row* existing = nullptr;
    for (Row& r : rows) {
        if (r.productId != id) continue;
        // A scanned code that names a unit must match the row's unit: scanning a carton while the
        // product is listed by piece makes a second row. Any other hit goes to the product's first
        // row.
        if (!scanned || !buyUnit || r.uomId == buyUnit) {
            existing = &r;
            break;
        }
    }
    if (existing) {
        existing->step(1);
    } else {
        Row row = rowOf(hit);
        // The hit's buying unit is used if it is among the units, otherwise the first unit. A
        // product without units keeps the last cost from rowOf().
        if (!row.units.empty())
            row.pick(unitWithId(row.units, buyUnit) ? buyUnit
                                                    : wholeId(field(row.units.front(), "id")));
        rows.push_back(std::move(row));
    }
    // Makes lookups still under way outdated, so their replies can't bring back the hits cleared
    // here.
    ++seq;
    hits = Json::array();
    search.clear();
    error.reset();
    emit changed();
    return true;
}

// The scanned record supplies only a search text and an id; the row is built from the matching
// hit. The first non-empty text of barcode, SKU and name is used.
QCoro::Task<> QuickPurchaseScreenState::addScanned(Json record) {
    if (saving) co_return;
    QString code;
    for (const char* key : {"barcode", "sku", "name"}) {
        code = toText(record, key).trimmed();
        if (!code.isEmpty()) break;
    }
    if (code.isEmpty()) co_return;
    QPointer<QuickPurchaseScreenState> self(this);
    ++adding;
    emit addingChanged();
    const std::optional<Json> own = co_await lookup(code);
    if (!self) co_return;
    --adding;
    emit addingChanged();
    if (!own) co_return;
    // The scanned product only: a name shared with another product, or a
    // code that also matches others, must not add a different one.
    const std::optional<qint64> id = wholeId(field(record, "id"));
    if (!id) co_return;
    for (const Json& hit : *own) {
        if (wholeId(field(hit, "id")) != id) continue;
        Json copy = hit;
        // Passes the unit whose code was scanned on to add(), in the two fields it uses to choose
        // a row and a unit.
        if (isPresent(record, "scanned_uom_id")) {
            copy["buy_unit"] = field(record, "scanned_uom_id");
            copy["scanned"] = true;
        }
        add(std::move(copy));
        co_return;
    }
}

// Adds a product that doesn't exist yet. Its row has no product id, which makes lines() send the
// name instead, and no units, so it never counts as a pack.
bool QuickPurchaseScreenState::addNewProduct(const QString& name, std::optional<qint64> unitId) {
    if (saving) return false;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return false;
    Row row;
    row.name = trimmed;
    row.unitId = unitId;
    rows.push_back(std::move(row));
    ++seq;
    hits = Json::array();
    search.clear();
    emit changed();
    return true;
}

void QuickPurchaseScreenState::remove(int index) {
    // The index comes from a card's position, so one out of range is ignored. The rows after it
    // move up by one, and the rebuild gives them their new keys.
    if (saving || index < 0 || index >= static_cast<int>(rows.size())) return;
    rows.erase(rows.begin() + index);
    emit changed();
}

double QuickPurchaseScreenState::total() const {
    double sum = 0;
    for (const Row& r : rows) sum += r.lineTotal();
    return sum;
}

// Returns the first problem, or nothing when the purchase can be sent. Quantities of all rows are
// checked before any cost, so a missing quantity in the last row is named before a missing cost in
// the first.
std::optional<QString> QuickPurchaseScreenState::check() const {
    if (rows.empty()) return norix::tr(QStringLiteral("Add at least one product."));
    const QString sep = QStringLiteral(": ");
    for (const Row& r : rows)
        if (!(number(r.qtyField).value_or(0) > 0))
            return r.name + sep + norix::tr(QStringLiteral("Enter how many you bought."));
    for (const Row& r : rows) {
        const std::optional<double> cost = number(r.costField);
        // A cost of 0 is accepted, but an empty one is not: goods got for free must be entered as
        // 0.
        if (!cost || *cost < 0)
            return r.name + sep + norix::tr(QStringLiteral("Enter what each one cost you."));
    }
    // A typed price or pack size that cannot be read is refused, not dropped.
    for (const Row& r : rows) {
        if (!r.priceField.trimmed().isEmpty()) {
            const std::optional<double> price = number(r.priceField);
            if (!price || !(*price > 0)) return r.name + sep + PurchaseTerms::amountMessage();
        }
        if (r.isPack() && !r.packField.trimmed().isEmpty()) {
            const std::optional<double> pack = number(r.packField);
            // A pack size of 0 passes here, and lines() then leaves it out.
            if (!pack || *pack < 0) return r.name + sep + PurchaseTerms::amountMessage();
        }
    }
    if (terms && terms->needsPayRef() && terms->payRefField.trimmed().isEmpty())
        return norix::tr(QStringLiteral("Enter the transaction or slip number."));
    if (terms && terms->amountPaidUnreadable()) return PurchaseTerms::amountMessage();
    return std::nullopt;
}

// Turns the rows into the request's lines. It expects check() to have passed, as an unreadable
// quantity or cost would go out as 0. Quantity and cost stay per chosen unit and are not
// multiplied by the pack: 2 cartons of 12 at 18000 go out as qty 2, pack_size 12, unit_cost 18000.
Json QuickPurchaseScreenState::lines() const {
    Json out = Json::array();
    for (const Row& r : rows) {
        Json line = Json::object();
        if (r.productId) {
            line["product_id"] = *r.productId;
        } else {
            line["new_name"] = jsonText(r.name);
            if (r.unitId) line["unit_id"] = *r.unitId;
        }
        if (r.uomId) line["uom_id"] = *r.uomId;
        if (r.isPack()) {
            const std::optional<double> pack = number(r.packField);
            if (pack && *pack > 0) line["pack_size"] = *pack;
        }
        line["qty"] = number(r.qtyField).value_or(0);
        line["unit_cost"] = number(r.costField).value_or(0);
        if (const std::optional<double> price = number(r.priceField))
            line["selling_price"] = *price;
        out.push_back(std::move(line));
    }
    return out;
}

// Sends the purchase, without checking it; save() does that before. On success busy and saving
// stay set, so the form remains locked while the result is shown and can't be sent twice.
QCoro::Task<std::optional<Json>> QuickPurchaseScreenState::post() {
    if (!terms || saving) co_return std::nullopt;
    QPointer<QuickPurchaseScreenState> self(this);
    busy = true;
    saving = true;
    error.reset();
    emit changed();
    Json body = terms->body(token, lines());
    std::optional<QString> failure;
    std::optional<Json> reply;
    try {
        reply = co_await PurchaseApi::quick(std::move(body));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = saveFailureText();
    }
    // The reply is returned even if the state is gone, so that the caller can still show the
    // outcome.
    if (!self) co_return reply;
    if (!reply) {
        // Rows, terms and token stay: saving again sends the same token.
        error = failure;
        busy = false;
        saving = false;
        emit changed();
    }
    co_return reply;
}

}  // namespace norix
