// The units of sale: typed numbers, base units through chains of units, the
// units part of the product body, reading a record's units, and renaming and
// removing units while the dialog is open.
#include "app/services/products/product_units.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/products/products_api.h"

namespace norix {
namespace {

// The value is taken straight from the parse result, so the texts passed in have to be well-formed
// JSON.
Json parsed(const char* text) {
    return parseJson(std::string_view(text)).value();
}

// Commas and outer blanks are dropped before reading, so "1,500" gives 1500 and " 12.5 " gives
// 12.5. Blank text gives no value rather than 0, which lets callers tell "left empty" from "typed
// zero". "1e309" is beyond the largest double and counts as no number, like a typed "Infinity".
// Negative numbers are read as they are, so range checks belong to the callers.
TEST(UnitsNum, ReadsTypedNumbers) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"1,500", 1500},
        {" 12.5 ", 12.5},
        {"1,000", 1000},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"NaN", std::nullopt},
        {"Infinity", std::nullopt},
        {"1e309", std::nullopt},
        {"-3", -3},
        {"2e2", 200},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(num(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Builds a unit list by hand, with "Piece" as the base of every factor. The pointer from add() is
// the same one the list holds, so a change made through it, such as setting removed, is seen by
// later lookups in the list.
struct Chain {
    UnitList units;
    UnitPtr add(const char* name, const char* size, const char* inside) {
        UnitFields f;
        f.name = QString::fromUtf8(name);
        f.size = QString::fromUtf8(size);
        units.push_back(makeUnit(QString::fromUtf8(inside), f));
        return units.back();
    }
    double factor(const UnitPtr& u) const {
        return draftFactor(*u, units, QStringLiteral("Piece"));
    }
};

// A factor is the product of the sizes from a unit down to the base. 0 stands for "cannot be
// worked out", so code that divides by a factor has to test for it first.
TEST(UnitsDraftFactor, FollowsChainsAndGivesZeroWhenItCannot) {
    Chain c;
    auto packet = c.add("Packet", "10", "Piece");
    // The Carton holds 12 Packets of 10 Pieces each: 12 * 10 = 120 Pieces.
    auto carton = c.add("Carton", "12", "Packet");
    EXPECT_EQ(c.factor(packet), 10);
    EXPECT_EQ(c.factor(carton), 120);
    auto empty = c.add("Bale", "", "");
    EXPECT_EQ(c.factor(empty), 0);
    auto plain = c.add("Dozen", "12", "");  // empty inside holds the base
    EXPECT_EQ(c.factor(plain), 12);

    // One bad size spoils the units above it as well: the Carton's own 12 is fine, yet it gets 0
    // because its Packet has no usable size. A size of "-2" must not come through as -24.
    for (const char* size : {"", "0", "-2", "lots"}) {
        Chain d;
        auto inner = d.add("Packet", size, "Piece");
        auto outer = d.add("Carton", "12", "Packet");
        EXPECT_EQ(d.factor(inner), 0) << size;
        EXPECT_EQ(d.factor(outer), 0) << size;
    }

    // A holds B and B holds A, so following the names never reaches Piece. The walk has to stop by
    // itself and answer 0, also for a unit that names itself.
    Chain cycle;
    auto a = cycle.add("A", "2", "B");
    auto b = cycle.add("B", "3", "A");
    auto self = cycle.add("C", "4", "C");
    EXPECT_EQ(cycle.factor(a), 0);
    EXPECT_EQ(cycle.factor(b), 0);
    EXPECT_EQ(cycle.factor(self), 0);

    Chain removed;
    auto gone = removed.add("Packet", "10", "Piece");
    auto holder = removed.add("Carton", "12", "Packet");
    // The removed Packet is still in the list but no longer counts as a holder's content. The
    // Carton then fares the same as the Box below, whose "Crate" is not in the list at all.
    gone->removed = true;
    EXPECT_EQ(removed.factor(holder), 0);
    auto missing = removed.add("Box", "6", "Crate");
    EXPECT_EQ(removed.factor(missing), 0);

    Chain twins;  // the first unit of a name is the one looked up
    twins.add("Packet", "10", "Piece");
    twins.add("Packet", "5", "Piece");
    auto outer = twins.add("Carton", "2", "Packet");
    // 2 * 10 = 20; taking the second Packet would give 2 * 5 = 10.
    EXPECT_EQ(twins.factor(outer), 20);
}

// With no saved ids, units are referred to as "new:" plus their name. The base comes first in
// prices and has no contains_qty, as it is what the others are counted in. Prices lose their
// commas and the barcode its outer blanks.
TEST(UnitsPayload, NewCartonOfTwelvePiecesInANewProduct) {
    UnitList units;
    UnitFields f;
    f.name = QStringLiteral("Carton");
    f.size = QStringLiteral("12");
    f.price = QStringLiteral("11,000");
    f.barcode = QStringLiteral(" 620900 ");
    units.push_back(makeUnit(QStringLiteral("Piece"), f));
    // The arguments are the base name and price, the base's row id and unit id (both null here),
    // the cost text, the cost unit, the sale unit and the list. An empty cost text still sends the
    // cost keys, with null as the cost; std::nullopt, as in the next test, leaves them out.
    const Json body =
        unitsPayload(QStringLiteral("Piece"), QStringLiteral("1,000"), Json(), Json(),
                     QStringLiteral(""), QStringLiteral("Piece"), QStringLiteral("Carton"), units);
    EXPECT_EQ(body, parsed(R"({
      "base_uom_id": "new:Piece", "default_sale_uom_id": "new:Carton",
      "purchase_unit_cost": null, "purchase_uom_id": "new:Piece",
      "prices": [
        {"uom_id": "new:Piece", "retail_price": 1000.0},
        {"uom_id": "new:Carton", "contains_qty": 12.0, "contains_uom_id": "new:Piece",
         "retail_price": 11000.0, "barcode": "620900", "is_sellable": true}]})"));
    // Key order counts: ordered_json compares entries in order.
}

// Five units take five paths. The saved one goes with its row id, the removed saved one as a
// "remove" entry, the removed new one not at all, the unnamed one with a size is still sent, and
// the blank one is left out. The base price "x" is no number and becomes null.
TEST(UnitsPayload, SavedIdsRemovalsUnnamedAndBlankUnits) {
    UnitList units;
    UnitFields saved;
    saved.rowId = 31;
    saved.uomId = 7;
    saved.name = QStringLiteral("Packet");
    saved.size = QStringLiteral("10");
    saved.price = QStringLiteral("9000");
    units.push_back(makeUnit(QStringLiteral("Piece"), saved));
    UnitFields gone;
    gone.rowId = 32;
    gone.uomId = 8;
    gone.name = QStringLiteral("Bale");
    gone.size = QStringLiteral("20");
    units.push_back(makeUnit(QStringLiteral("Piece"), gone));
    units.back()->removed = true;
    UnitFields goneNew;
    goneNew.name = QStringLiteral("Box");
    units.push_back(makeUnit(QStringLiteral("Piece"), goneNew));
    units.back()->removed = true;
    // A typed size is enough for this unit to count as filled in. Its empty name stands for the
    // base, hence uom_id 5, and its Packet resolves to the saved id 7.
    UnitFields unnamed;
    unnamed.size = QStringLiteral("3");
    units.push_back(makeUnit(QStringLiteral("Packet"), unnamed));
    units.push_back(makeUnit(QStringLiteral("Piece")));  // added and left blank
    const Json body =
        unitsPayload(QStringLiteral("Piece"), QStringLiteral("x"), Json(30), Json(5), std::nullopt,
                     QStringLiteral("Piece"), QStringLiteral("Packet"), units);
    EXPECT_EQ(body, parsed(R"({
      "default_sale_uom_id": "7",
      "prices": [
        {"id": 30, "uom_id": 5, "retail_price": null},
        {"id": 31, "uom_id": 7, "contains_qty": 10.0, "contains_uom_id": 5,
         "retail_price": 9000.0, "barcode": "", "is_sellable": true},
        {"id": 32, "uom_id": 8, "retail_price": 0, "remove": true},
        {"uom_id": 5, "contains_qty": 3.0, "contains_uom_id": 7, "retail_price": null,
         "barcode": "", "is_sellable": true}]})"));
    // The default sale unit goes as text, while the ids inside prices keep the number type they
    // were given.
    EXPECT_TRUE(body["default_sale_uom_id"].is_string());
}

// Numbers keep their decimal part, so 1500.0 does not shrink to "1500". Text comes without its
// quotes and with its commas, and null becomes empty text.
TEST(UnitsPlainText, KeepsTheRecordsForm) {
    EXPECT_EQ(plainText(parsed("1500.0")), "1500.0");
    EXPECT_EQ(plainText(parsed("1500.5")), "1500.5");
    EXPECT_EQ(plainText(parsed("1500")), "1500");
    EXPECT_EQ(plainText(parsed("\"12,000\"")), "12,000");
    EXPECT_EQ(plainText(parsed("0.1")), "0.1");
    EXPECT_EQ(plainText(Json()), "");
}

// Ids match across types: the base id "2" finds the row with uom_id 2. If no row is the base, the
// first row's price is taken in its own type, here the text "700". A base row without a price
// gives none, and the flat "price" key is not consulted.
TEST(UnitsBasePrice, TheBaseRowElseTheFirstElseNone) {
    EXPECT_EQ(basePriceValue(parsed(R"({"base_uom_id": "2", "uom_prices": [
        {"uom_id": 1, "retail_price": 10}, {"uom_id": 2, "retail_price": 1500.0}]})")),
              Json(1500.0));
    EXPECT_EQ(basePriceValue(parsed(R"({"base_uom_id": 9, "uom_prices": [
        {"uom_id": 1, "retail_price": "700"}]})")),
              Json("700"));
    EXPECT_FALSE(basePriceValue(parsed(R"({"price": 700})")));
    EXPECT_FALSE(basePriceValue(parsed(R"({"uom_prices": "none"})")));
    EXPECT_FALSE(basePriceValue(parsed(R"({"base_uom_id": 1, "uom_prices": [{"uom_id": 1}]})")));
}

// Ids, sizes and prices mix numbers and text on purpose. The chain is Packet = 10 Pieces and
// Carton = 12 Packets = 120 Pieces, so a cost of 5400 per Carton is 5400 / 120 = 45 per Piece. The
// Tray has only its own conversion factor, and the last entry is not an object.
const char* kRecord = R"({
  "id": 4, "base_uom_id": 1, "default_sale_uom_id": 3, "purchase_cost_uom_id": 3,
  "purchase_cost": "5400", "purchase_price": 45,
  "uom_prices": [
    {"id": 10, "uom_id": 1, "uom": {"name": "Piece"}, "retail_price": 60},
    {"id": 11, "uom_id": 2, "uom": {"name": "Packet"}, "contains_qty": 10, "contains_uom_id": 1,
     "retail_price": "550.0", "barcode": "P-1", "is_sellable": 0},
    {"id": 12, "uom_id": 3, "uom": {"name": "Carton", "conversion_factor": 120},
     "contains_qty": "12", "contains_uom_id": 2, "retail_price": 6000},
    {"id": 13, "uom_id": 4, "uom": {"name": "Tray", "conversion_factor": 30}},
    "not a row"
  ]})";

// The base row is lifted out into baseName, baseRowId and baseUomId. The other rows keep their
// order, so units 0, 1 and 2 are Packet, Carton and Tray, and the text entry is skipped.
TEST(UnitsReadUnits, ReadsRowsIntoDrafts) {
    const UnitState s = readUnits(parsed(kRecord));
    EXPECT_EQ(s.baseName, "Piece");
    EXPECT_EQ(s.baseRowId, Json(10));
    EXPECT_EQ(s.baseUomId, Json(1));
    ASSERT_EQ(s.units.size(), 3u);
    EXPECT_EQ(s.units[0]->name, "Packet");
    EXPECT_EQ(s.units[0]->size, "10");
    EXPECT_EQ(s.units[0]->inside, "Piece");
    // The record's "550.0" is shortened for the price field, unlike in plainText, which keeps the
    // decimal.
    EXPECT_EQ(s.units[0]->price, "550");
    EXPECT_EQ(s.units[0]->barcode, "P-1");
    EXPECT_FALSE(s.units[0]->sell);
    EXPECT_EQ(s.units[1]->inside, "Packet");
    EXPECT_EQ(s.units[1]->size, "12");
    EXPECT_EQ(s.units[2]->size, "30");  // the unit's own factor
    EXPECT_EQ(s.units[2]->inside, "Piece");
    EXPECT_EQ(s.units[2]->price, "");  // no price: nothing invented
    EXPECT_TRUE(s.several);
    EXPECT_TRUE(s.fixed);
    EXPECT_EQ(s.saleUnit, "Carton");
    EXPECT_EQ(s.costUnit, "Carton");
    EXPECT_EQ(s.recordCost, QStringLiteral("5400"));
    EXPECT_EQ(draftFactor(*s.units[1], s.units, s.baseName), 120);
    EXPECT_DOUBLE_EQ(s.costPerBase(QStringLiteral("5400"), true), 45);
    // With false as the second argument the same cost gives 0 instead of 45.
    EXPECT_EQ(s.costPerBase(QStringLiteral("5400"), false), 0);
}

// Without a usable base row the name falls back to "Piece". A sale unit id that matches no row,
// such as 77, falls back to the base name.
TEST(UnitsReadUnits, HostileAndEmptyRecords) {
    for (const char* text :
         {R"({})", R"({"uom_prices": "x"})", R"({"uom_prices": [1, "a", null]})",
          R"({"base_uom_id": 9, "default_sale_uom_id": 77, "uom_prices": []})"}) {
        const UnitState s = readUnits(parsed(text));
        EXPECT_EQ(s.baseName, "Piece") << text;
        EXPECT_TRUE(s.units.empty()) << text;
        EXPECT_FALSE(s.several) << text;
        EXPECT_EQ(s.saleUnit, "Piece") << text;
    }
    // The second row has neither name nor size but is still kept as a unit, with size "0" and the
    // base as its content. The unknown sale unit 9 falls back to this record's own base, Kilogram,
    // not to "Piece".
    const UnitState odd = readUnits(parsed(R"({"base_uom_id": 1, "default_sale_uom_id": 9,
      "uom_prices": [{"uom_id": 1, "uom": {"name": "Kilogram"}}, {"uom_id": 2}]})"));
    EXPECT_EQ(odd.saleUnit, "Kilogram");
    ASSERT_EQ(odd.units.size(), 1u);
    EXPECT_EQ(odd.units[0]->size, "0");
    EXPECT_EQ(odd.units[0]->inside, "Kilogram");
}

// Holders refer to a unit by name, so a rename has to carry them along. The hard part is two units
// sharing a name for a moment: the holders then belong to the one that had the name first.
TEST(UnitsRename, HoldersFollowOnlyTheirOwnUnit) {
    UnitState s;
    s.several = true;
    UnitFields packet;
    packet.rowId = 11;
    packet.uomId = 2;
    packet.name = QStringLiteral("Packet");
    packet.size = QStringLiteral("10");
    s.units.push_back(makeUnit(QStringLiteral("Piece"), packet));
    UnitFields carton;
    carton.name = QStringLiteral("Carton");
    carton.size = QStringLiteral("12");
    s.units.push_back(makeUnit(QStringLiteral("Packet"), carton));
    const UnitPtr added = s.add();
    // Typing "Packets" passes through "Packet": the Carton stays on the saved one.
    for (const char* typed : {"P", "Pa", "Pac", "Pack", "Packe", "Packet", "Packets"}) {
        s.rename(added, QString::fromUtf8(typed));
        s.repoint();
    }
    EXPECT_EQ(s.units[1]->inside, "Packet");

    // A unit of one's own: its holders follow every keystroke, and keep it
    // while its name is cleared and retyped.
    UnitState t;
    t.several = true;
    const UnitPtr box = t.add();
    t.rename(box, QStringLiteral("Box"));
    const UnitPtr crate = t.add();
    t.rename(crate, QStringLiteral("Crate"));
    crate->inside = QStringLiteral("Box");
    t.costUnit = QStringLiteral("Box");
    t.rename(box, QStringLiteral("Boxes"));
    EXPECT_EQ(crate->inside, "Boxes");
    EXPECT_EQ(t.costUnit, "Boxes");
    // While the name is empty, no unit is called "Boxes", so no cost unit is in force. The
    // holder's text stays at the last real name, which is how the later rename to "Tray" finds it.
    t.rename(box, QString());
    t.repoint();
    EXPECT_EQ(crate->inside, "Boxes");  // still held, not moved to the base
    EXPECT_FALSE(t.costUnitInForce());
    t.rename(box, QStringLiteral("Tray"));
    t.repoint();
    EXPECT_EQ(crate->inside, "Tray");
    EXPECT_EQ(t.costUnitInForce(), QStringLiteral("Tray"));
    // Removing the unit while its name is empty must still release its holders, so the Crate moves
    // to the base instead of pointing at "Tray".
    t.rename(box, QString());
    t.remove(box);
    EXPECT_EQ(crate->inside, "Piece");
    EXPECT_FALSE(t.costUnitInForce());  // the cost unit went with it
}

// The record's units have row ids, so remove() only marks them; the mark is what later becomes the
// "remove" entry in the body. A sale unit that goes falls back to the base.
TEST(UnitsRemove, SavedUnitsStayAsRemovedAndHoldersMoveToTheBase) {
    UnitState s = readUnits(parsed(kRecord));
    const UnitPtr packet = s.units[0];
    const UnitPtr carton = s.units[1];
    s.saleUnit = QStringLiteral("Packet");
    s.remove(packet);
    ASSERT_EQ(s.units.size(), 3u);  // kept, hidden, to be removed on save
    EXPECT_TRUE(packet->removed);
    EXPECT_EQ(carton->inside, "Piece");
    EXPECT_EQ(s.saleUnitInForce(), "Piece");
    const UnitPtr added = s.add();
    s.remove(added);
    EXPECT_EQ(s.units.size(), 3u);  // never saved: gone
    // The record's cost is per Carton. Unlike the sale unit, the cost unit has no fallback,
    // because 5400 per Carton read as 5400 per Piece would be wrong by a factor of 120. A typed
    // cost therefore needs a new choice, while an empty cost needs none.
    s.remove(carton);
    EXPECT_FALSE(s.costUnitInForce());
    EXPECT_EQ(unitsProblem(s, true, QStringLiteral("5400")),
              QStringLiteral("Choose the unit that purchase price is for."));
    EXPECT_EQ(unitsProblem(s, true, QString()), std::nullopt);
}

// A null "why" marks input that can be saved; an empty price is allowed. The first case has no
// name but does have a size, so it counts as a unit that needs naming rather than as a blank one.
TEST(UnitsProblem, RefusesWhatCannotBeSaved) {
    const struct {
        const char* name;
        const char* size;
        const char* price;
        const char* why;
    } cases[] = {
        {"", "12", "1", "Give every unit its own name."},
        {"Piece", "12", "1", "Give every unit its own name."},
        {"Packet", "12", "1", "Give every unit its own name."},  // the other unit's name
        {"Carton", "", "1", "Say how many each unit holds."},
        {"Carton", "0", "1", "Say how many each unit holds."},
        {"Carton", "-1", "1", "Say how many each unit holds."},
        {"Carton", "x", "1", "Say how many each unit holds."},
        {"Carton", "12", "-5", "A price cannot be below 0."},
        {"Carton", "12", "", nullptr},
    };
    for (const auto& c : cases) {
        UnitState s;
        s.several = true;
        UnitFields packet;
        packet.name = QStringLiteral("Packet");
        packet.size = QStringLiteral("10");
        s.units.push_back(makeUnit(QStringLiteral("Piece"), packet));
        UnitFields f;
        f.name = QString::fromUtf8(c.name);
        f.size = QString::fromUtf8(c.size);
        f.price = QString::fromUtf8(c.price);
        s.units.push_back(makeUnit(QStringLiteral("Piece"), f));
        s.add();  // a blank unit is left out
        const auto why = unitsProblem(s, false, QString());
        if (c.why)
            EXPECT_EQ(why, QString::fromUtf8(c.why)) << c.name << "/" << c.size << "/" << c.price;
        else
            EXPECT_FALSE(why) << why->toStdString();
    }
    // Both sizes are valid numbers, but the chain never reaches the base. The answer is the
    // message used for a bad size.
    UnitState loop;
    loop.several = true;
    const UnitPtr a = loop.add();
    loop.rename(a, QStringLiteral("A"));
    a->size = QStringLiteral("2");
    const UnitPtr b = loop.add();
    loop.rename(b, QStringLiteral("B"));
    b->size = QStringLiteral("2");
    a->inside = QStringLiteral("B");
    b->inside = QStringLiteral("A");
    EXPECT_EQ(unitsProblem(loop, false, QString()),
              QStringLiteral("Say how many each unit holds."));
}

// The dumped text is compared so that key order is checked too. An opening stock of "0" is not
// sent. With the cost visible, an empty cost goes as null.
TEST(ProductPayloadBody, SingleUnitKeysInOrder) {
    ProductForm f;
    f.isNew = true;
    f.canSeeCost = true;
    f.name = QStringLiteral("  Fresh milk ");
    f.price = QStringLiteral("1,500");
    f.stock = QStringLiteral("0");
    f.barcode = QStringLiteral(" 123 ");
    f.category = 2;
    EXPECT_EQ(
        productPayload(f).dump(),
        R"({"name":"Fresh milk","retail_price":1500.0,"barcode":"123","category_id":2,"purchase_price":null})");
    f.stock = QStringLiteral("24");
    // Hiding the cost drops the key even though "900" is filled in, so nothing is sent about a
    // cost the user cannot see. An empty barcode and a null category drop their keys as well.
    f.canSeeCost = false;
    f.cost = QStringLiteral("900");
    f.barcode.clear();
    f.category = Json();
    EXPECT_EQ(productPayload(f).dump(),
              R"({"name":"Fresh milk","retail_price":1500.0,"opening_stock":24.0})");
    for (const char* stock : {"-3", "lots", ""}) {
        f.stock = QString::fromUtf8(stock);
        EXPECT_FALSE(productPayload(f).contains("opening_stock")) << stock;
    }
    // Opening stock belongs to a new product only; the valid "5" is ignored for an existing one.
    f.isNew = false;
    f.stock = QStringLiteral("5");
    EXPECT_FALSE(productPayload(f).contains("opening_stock"));
}

// The flat price 60 moves to the base row in prices, and the cost 5400 goes with its unit, the
// Carton with id 3. The four rows are the base followed by the three units, so index 2 is the
// Carton, which holds Packet id 2. The base is already saved, so base_uom_id is not sent.
TEST(ProductPayloadBody, SeveralUnitsAddTheUnitKeysAndDropTheFlatPrices) {
    ProductForm f;
    f.isNew = false;
    f.canSeeCost = true;
    f.name = QStringLiteral("Biskuti");
    f.price = QStringLiteral("60");
    f.cost = QStringLiteral("5400");
    f.units = readUnits(parsed(kRecord));
    const Json body = productPayload(f);
    EXPECT_FALSE(body.contains("retail_price"));
    EXPECT_FALSE(body.contains("purchase_price"));
    EXPECT_FALSE(body.contains("base_uom_id"));
    EXPECT_EQ(body["default_sale_uom_id"], "3");
    EXPECT_EQ(body["purchase_unit_cost"], 5400.0);
    EXPECT_EQ(body["purchase_uom_id"], "3");
    ASSERT_EQ(body["prices"].size(), 4u);
    EXPECT_EQ(body["prices"][0], parsed(R"({"id": 10, "uom_id": 1, "retail_price": 60.0})"));
    EXPECT_EQ(body["prices"][2]["contains_uom_id"], 2);
}

// Names from "data" come first, then those from "ready", each at its first place: the second Box
// and the second Piece are dropped. A plain text in "data" is skipped, but in "ready" the entries
// are names themselves, so 7 becomes "7". Both true and 1 mark a base.
TEST(UnitNamesAnswer, CollectsEachNameOnceAndTheBaseNames) {
    const UnitNames n = collectUnitNames(parsed(R"({
      "data": [{"name": "Piece", "is_base": true}, {"name": "Box", "is_base": 0},
               {"name": "Kg", "is_base": 1}, "junk", {"name": "Box"}],
      "ready": ["Crate", "Piece", 7]})"));
    EXPECT_EQ(n.names, (QStringList{"Piece", "Box", "Kg", "Crate", "7"}));
    EXPECT_EQ(n.baseNames, (QStringList{"Piece", "Kg"}));
    EXPECT_TRUE(collectUnitNames(parsed(R"({"data": "none"})")).names.isEmpty());
}

}  // namespace
}  // namespace norix
