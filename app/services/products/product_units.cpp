/*
 * Turns a product record into editable units of sale and back into the product body. readUnits
 * builds a UnitState, its methods change that state, unitsProblem checks it and unitsPayload
 * writes it out. Units refer to the unit they contain by name, so rename, remove and chooseBase
 * have to keep those names in step; while a name is empty, a weak pointer stands in for it.
 * draftFactor follows the names down to the base unit, which is how sizes are checked and costs
 * are split.
 */
#include "app/services/products/product_units.h"

#include <algorithm>
#include <cmath>

#include "app/services/amounts.h"
#include "app/services/selling/packs.h"

namespace norix {

namespace {

bool contains(const std::vector<const UnitDraft*>& list, const UnitDraft* unit) {
    return std::find(list.begin(), list.end(), unit) != list.end();
}

// A null id matches nothing, not even another null, so a record without a base id cannot pick up a
// row without a unit id. Ids that do not both read as whole numbers are compared as JSON values.
bool sameId(const Json& a, const Json& b) {
    if (a.is_null() || b.is_null()) return false;
    const auto x = wholeId(a);
    const auto y = wholeId(b);
    if (x && y) return *x == *y;
    return a == b;
}

// A weak link can outlive its unit's place in the list, because another pointer may keep the unit
// alive; callers check here that it still belongs to the state.
bool inList(const UnitList& units, const UnitPtr& unit) {
    return std::find(units.begin(), units.end(), unit) != units.end();
}

void addOnce(QStringList& names, const QString& name) {
    if (!names.contains(name)) names.append(name);
}

}  // namespace

// The contained unit and the sell flag do not count, since both are filled in before anything is
// typed.
bool UnitDraft::blank() const {
    return rowId.is_null() && name.trimmed().isEmpty() && size.trimmed().isEmpty() &&
           price.trimmed().isEmpty() && barcode.trimmed().isEmpty();
}

UnitPtr makeUnit(QString inside, UnitFields fields) {
    auto u = std::make_shared<UnitDraft>();
    u->rowId = std::move(fields.rowId);
    u->uomId = std::move(fields.uomId);
    u->name = std::move(fields.name);
    u->size = std::move(fields.size);
    u->price = std::move(fields.price);
    u->barcode = std::move(fields.barcode);
    u->inside = std::move(inside);
    u->sell = fields.sell;
    return u;
}

const QStringList& builtInUnitNames() {
    static const QStringList names = {
        QStringLiteral("Piece"),  QStringLiteral("Packet"),   QStringLiteral("Dozen"),
        QStringLiteral("Carton"), QStringLiteral("Bale"),     QStringLiteral("Box"),
        QStringLiteral("Bag"),    QStringLiteral("Kilogram"), QStringLiteral("Litre")};
    return names;
}

std::optional<double> num(const QString& text) {
    return readAmount(text);
}

// Multiplies sizes along the chain of contained units: a Carton of 12 Packets, each of 10 Pieces,
// gives 12 * 10 = 120. A 0 from any deeper level makes the whole product 0.
double draftFactor(const UnitDraft& unit, const UnitList& lookIn, const QString& baseName,
                   const std::vector<const UnitDraft*>& passed) {
    const double f = num(unit.size).value_or(0);
    // Meeting a unit already on the path means a cycle, which would otherwise recurse without end.
    if (contains(passed, &unit) || !(f > 0)) return 0;
    if (unit.inside.isEmpty() || unit.inside == baseName) return f;
    const UnitDraft* found = nullptr;
    for (const UnitPtr& u : lookIn) {
        if (u->live() && u->trimmedName() == unit.inside) {
            found = u.get();
            break;
        }
    }
    // Among live units with the same name the first one counts, as in resolve.
    if (!found) return 0;
    std::vector<const UnitDraft*> further = passed;
    further.push_back(&unit);
    const double result = f * draftFactor(*found, lookIn, baseName, further);
    // Large sizes multiplied together can overflow to infinity, which is reported as 0 like any
    // other unusable chain.
    return std::isfinite(result) ? result : 0;
}

Json unitsPayload(const QString& baseName, const QString& priceText, const Json& baseRowId,
                  const Json& baseUomId, const std::optional<QString>& costText,
                  const QString& costUnit, const QString& saleUnit, const UnitList& units) {
    // Turns a unit name into what the body refers to it by: its id when it has one, else "new:"
    // and the name. An empty name stands for the base unit.
    const auto ref = [&](const QString& name) -> Json {
        if (name == baseName || name.isEmpty())
            return baseUomId.is_null() ? jsonText(QStringLiteral("new:") + baseName) : baseUomId;
        for (const UnitPtr& u : units) {
            if (!u->live() || u->trimmedName() != name) continue;
            if (!u->uomId.is_null()) return u->uomId;
            // The first live unit with the name decides; a later one sharing it must not lend its
            // id.
            break;
        }
        return jsonText(QStringLiteral("new:") + name);
    };
    const auto numOrNull = [](const QString& text) -> Json {
        const auto n = num(text);
        return n ? Json(*n) : Json();
    };

    Json body = Json::object();
    if (baseRowId.is_null()) body["base_uom_id"] = ref(baseName);
    // The default sale and purchase unit ids go out as text, so 7 becomes "7", while the price
    // rows keep the id's own JSON type.
    body["default_sale_uom_id"] = jsonText(toText(ref(saleUnit)));
    // Without a cost text both cost keys are left out entirely; a text that is not a number sends
    // a null cost.
    if (costText) {
        body["purchase_unit_cost"] = numOrNull(*costText);
        body["purchase_uom_id"] = jsonText(toText(ref(costUnit)));
    }
    Json prices = Json::array();
    Json baseRow = Json::object();
    if (!baseRowId.is_null()) baseRow["id"] = baseRowId;
    baseRow["uom_id"] = ref(baseName);
    baseRow["retail_price"] = numOrNull(priceText);
    prices.push_back(std::move(baseRow));
    for (const UnitPtr& u : units) {
        Json row = Json::object();
        if (u->live()) {
            if (u->blank()) continue;
            if (!u->rowId.is_null()) row["id"] = u->rowId;
            row["uom_id"] = ref(u->trimmedName());
            row["contains_qty"] = numOrNull(u->size);
            row["contains_uom_id"] = ref(u->inside);
            row["retail_price"] = numOrNull(u->price);
            row["barcode"] = jsonText(u->barcode.trimmed());
            row["is_sellable"] = u->sell;
        } else {
            // A removed unit is only worth sending when it has a saved row to delete.
            if (u->rowId.is_null()) continue;
            row["id"] = u->rowId;
            row["uom_id"] = u->uomId;
            row["retail_price"] = num(u->price).value_or(0);
            row["remove"] = true;
        }
        prices.push_back(std::move(row));
    }
    body["prices"] = std::move(prices);
    return body;
}

QString plainText(const Json& value) {
    return toText(value);
}

std::optional<Json> basePriceValue(const Json& record) {
    const Json& entries = listOf(record, "uom_prices");
    const Json* chosen = nullptr;
    if (isPresent(record, "base_uom_id")) {
        const Json& base = field(record, "base_uom_id");
        for (const Json& e : entries)
            if (e.is_object() && sameId(field(e, "uom_id"), base)) {
                chosen = &e;
                break;
            }
    }
    // The first entry serves both when the record names no base unit and when no entry matches it.
    if (!chosen && !entries.empty()) chosen = &entries.front();
    if (!chosen) return std::nullopt;
    const Json& price = field(*chosen, "retail_price");
    // A chosen entry without a price ends the search; another unit's price is not used in its
    // place.
    if (price.is_null()) return std::nullopt;
    return price;
}

// ---- the dialog's unit state ------------------------------------------------

QStringList UnitState::unitNames() const {
    QStringList names{baseName};
    for (const UnitPtr& u : units)
        if (u->live() && !u->trimmedName().isEmpty()) addOnce(names, u->trimmedName());
    return names;
}

// The stored choice is left alone, so it takes effect again if a unit with that name comes back.
QString UnitState::saleUnitInForce() const {
    return unitNames().contains(saleUnit) ? saleUnit : baseName;
}

std::optional<QString> UnitState::costUnitInForce() const {
    if (costUnitLost) return std::nullopt;
    // A cost unit whose name is being retyped still exists, so falling back to the base unit here
    // would attach the cost to the wrong unit.
    if (const UnitPtr held = costHeldWhileUnnamed.lock();
        held && held->live() && inList(units, held))
        return std::nullopt;
    return unitNames().contains(costUnit) ? costUnit : baseName;
}

// The unit itself is left out by identity, so another unit that shares its name is still offered.
QStringList UnitState::choicesFor(const UnitDraft& unit) const {
    QStringList names{baseName};
    for (const UnitPtr& u : units)
        if (u.get() != &unit && u->live() && !u->trimmedName().isEmpty())
            addOnce(names, u->trimmedName());
    return names;
}

UnitPtr UnitState::resolve(const QString& name) const {
    for (const UnitPtr& u : units)
        if (u->live() && u->trimmedName() == name) return u;
    return nullptr;
}

// A cost of 12,000 for a Carton holding 120 Pieces gives 100. The result is 0 when the cost is
// hidden, not above 0, or its unit cannot be converted.
double UnitState::costPerBase(const QString& costText, bool canSeeCost) const {
    const double c = num(costText).value_or(0);
    if (!canSeeCost || !(c > 0)) return 0;
    const auto unit = costUnitInForce();
    if (!unit) return 0;
    if (*unit == baseName) return c;
    const UnitPtr u = resolve(*unit);
    if (!u) return 0;
    const double f = draftFactor(*u, units, baseName);
    return f > 0 ? c / f : 0;
}

// Clearing "Carton" and typing "Box" goes through an empty name. At that point the holders keep
// "Carton" as text but gain a link to the unit; when "Box" arrives, the link finds them, their
// text becomes "Box" and the link is dropped.
void UnitState::rename(const UnitPtr& unit, const QString& text) {
    // Taken before the name is overwritten, because resolve looks units up by their current names.
    const QString old = unit->trimmedName();
    const QString now = text.trimmed();
    // Only what holds this unit follows it: a name it shares with an earlier
    // unit stays with that one.
    const bool ownsOld = !old.isEmpty() && resolve(old) == unit;
    std::vector<UnitDraft*> holders;
    for (const UnitPtr& h : units) {
        const bool linked = h->heldWhileUnnamed.lock() == unit;
        if (linked || (ownsOld && h->inside == old)) holders.push_back(h.get());
    }
    // The cost unit follows by the same two routes as the holders, unless it was already lost.
    const bool costFollows =
        costHeldWhileUnnamed.lock() == unit || (ownsOld && !costUnitLost && costUnit == old);
    // The typed text stays as typed; every comparison trims it.
    unit->name = text;
    for (UnitDraft* h : holders) {
        if (now.isEmpty()) {
            h->heldWhileUnnamed = unit;
        } else {
            h->inside = now;
            h->heldWhileUnnamed.reset();
        }
    }
    if (costFollows) {
        if (now.isEmpty()) {
            costHeldWhileUnnamed = unit;
        } else {
            costUnit = now;
            costHeldWhileUnnamed.reset();
        }
    }
}

void UnitState::remove(const UnitPtr& target) {
    // A copy: the caller's pointer may be an element of the list erased below.
    const UnitPtr unit = target;
    const QString name = unit->trimmedName();
    // Worked out before the unit is marked removed, since resolve skips removed units.
    const bool wasCost = costHeldWhileUnnamed.lock() == unit ||
                         (!costUnitLost && !name.isEmpty() && costUnit == name &&
                          resolve(name) == unit && costUnit != baseName);
    unit->removed = true;
    // Holders linked to an unnamed unit are moved here because their old text might match another
    // unit, and repoint would then leave them holding that one.
    for (const UnitPtr& h : units)
        if (h->heldWhileUnnamed.lock() == unit) {
            h->inside = baseName;
            h->heldWhileUnnamed.reset();
        }
    if (wasCost) {
        // From now on costUnitInForce gives nothing, so unitsProblem asks for a unit if a cost is
        // entered.
        costUnitLost = true;
        costHeldWhileUnnamed.reset();
    }
    // A saved unit stays in the list, marked removed, so that unitsPayload can ask for its row to
    // be deleted.
    if (unit->rowId.is_null())
        units.erase(std::remove(units.begin(), units.end(), unit), units.end());
    repoint();
}

// The list and the caller share the unit, so edits through the returned pointer change this state.
UnitPtr UnitState::add() {
    UnitPtr u = makeUnit(baseName);
    units.push_back(u);
    return u;
}

// Units holding the old base are moved first, while baseName still tells which they are. A sale or
// cost unit set to the old base name needs no change: once no unit has that name, it reads as the
// new base.
void UnitState::chooseBase(const QString& name) {
    for (const UnitPtr& u : units)
        if (u->inside == baseName) u->inside = name;
    baseName = name;
    repoint();
}

void UnitState::repoint() {
    for (const UnitPtr& h : units) {
        if (!h->live()) continue;
        // A name that is still on offer is kept, so after a removal a holder may pass to another
        // unit of the same name.
        if (choicesFor(*h).contains(h->inside)) continue;
        const UnitPtr held = h->heldWhileUnnamed.lock();
        // The contained unit is only unnamed for the moment; resetting now would lose the
        // connection before the new name is typed.
        if (held && held->live() && inList(units, held) && held.get() != h.get()) continue;
        h->inside = baseName;
        h->heldWhileUnnamed.reset();
    }
}

UnitState readUnits(const Json& record) {
    UnitState s;
    std::vector<const Json*> rows;
    for (const Json& r : listOf(record, "uom_prices"))
        if (r.is_object()) rows.push_back(&r);
    const Json& baseId = field(record, "base_uom_id");
    const Json* baseRow = nullptr;
    for (const Json* r : rows)
        if (sameId(field(*r, "uom_id"), baseId)) {
            baseRow = r;
            break;
        }
    // Gives the name from the first row with that unit id, or nothing when no row has it.
    const auto nameOf = [&](const Json& id) -> std::optional<QString> {
        for (const Json* r : rows)
            if (sameId(field(*r, "uom_id"), id)) return toText(fieldAt(*r, {"uom", "name"}));
        return std::nullopt;
    };
    // Without a matching base row the base keeps its default name and null row id, and every row
    // becomes a further unit.
    if (baseRow) {
        const QString name = toText(fieldAt(*baseRow, {"uom", "name"}));
        if (!name.isEmpty()) s.baseName = name;
        s.baseRowId = field(*baseRow, "id");
    }
    s.baseUomId = baseId;
    for (const Json* r : rows) {
        if (r == baseRow) continue;
        QString inside = s.baseName;
        double size = 0;
        // A contained quantity is counted in the unit it names, a conversion factor in base units:
        // 12 with Packet as its unit stays 12 Packets, while a factor of 120 alone becomes 120 of
        // the base.
        if (toNum(*r, "contains_qty") > 0) {
            size = toNum(*r, "contains_qty");
            inside = nameOf(field(*r, "contains_uom_id")).value_or(s.baseName);
        } else {
            size = toNum(*r, "conversion_factor") > 0
                       ? toNum(*r, "conversion_factor")
                       : toNum(fieldAt(*r, {"uom", "conversion_factor"}));
        }
        UnitFields f;
        f.rowId = field(*r, "id");
        f.uomId = field(*r, "uom_id");
        f.name = toText(fieldAt(*r, {"uom", "name"}));
        f.size = plainQty(size);
        // A row without a price stays empty rather than reading as 0.
        f.price = isPresent(*r, "retail_price") ? plainQty(toNum(*r, "retail_price")) : QString();
        f.barcode = toText(*r, "barcode");
        // Only an explicit false or a number equal to 0 turns selling off; a missing value leaves
        // the unit sellable.
        const Json& sellable = field(*r, "is_sellable");
        f.sell = !((sellable.is_boolean() && !sellable.get<bool>()) ||
                   (sellable.is_number() && toNum(sellable) == 0));
        s.units.push_back(makeUnit(inside, std::move(f)));
    }
    s.several = s.fixed = !s.units.empty();
    const Json& saleId =
        isPresent(record, "default_sale_uom_id") ? field(record, "default_sale_uom_id") : baseId;
    s.saleUnit = nameOf(saleId).value_or(s.baseName);
    s.costUnit = s.baseName;
    // The cost is taken over only together with its unit; otherwise recordCost stays empty and the
    // cost unit is the base.
    if (s.several && isPresent(record, "purchase_cost_uom_id") &&
        toNum(record, "purchase_cost") > 0) {
        s.costUnit = nameOf(field(record, "purchase_cost_uom_id")).value_or(s.baseName);
        s.recordCost = plainQty(toNum(record, "purchase_cost"));
    }
    return s;
}

// Reports the first problem found. Names are checked before sizes because draftFactor finds units
// by name, and a duplicate could send it to the wrong one.
std::optional<QString> unitsProblem(const UnitState& state, bool canSeeCost,
                                    const QString& costText) {
    if (!state.several) return std::nullopt;
    std::vector<const UnitDraft*> live;
    for (const UnitPtr& u : state.units)
        if (u->live() && !u->blank()) live.push_back(u.get());
    QStringList seen;
    for (const UnitDraft* u : live) {
        const QString name = u->trimmedName();
        if (name.isEmpty() || name == state.baseName || seen.contains(name))
            return QStringLiteral("Give every unit its own name.");
        seen.append(name);
    }
    for (const UnitDraft* u : live)
        if (!(draftFactor(*u, state.units, state.baseName) > 0))
            return QStringLiteral("Say how many each unit holds.");
    // An empty price counts as 0 here and passes.
    for (const UnitDraft* u : live)
        if (num(u->price).value_or(0) < 0) return QStringLiteral("A price cannot be below 0.");
    // A missing cost unit only matters when the user can see costs and has entered a number.
    if (canSeeCost && num(costText) && !state.costUnitInForce())
        return QStringLiteral("Choose the unit that purchase price is for.");
    return std::nullopt;
}

}  // namespace norix
