// Units of sale and price rules as the till reads them from product records.
#include "app/services/selling/packs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <string>
#include <vector>

namespace norix {
namespace {

// Checks how unit prices, packs and quantities are worked out from loosely typed JSON product
// records. Price cases pass a rule list, an optional customer, a retail price, a quantity and a
// day to unitPrice, and the reprice tests apply the same rules to cart lines. Pack tests turn a
// product into a PackList with packOptions, then hand that list, with the product, to startingPack
// and packForCode. The last tests cover texts and whole-unit limits. The day is always an
// argument, here mostly this fixed one, so results do not depend on the clock.
const QString kToday = QStringLiteral("2026-03-10");

// Leaves the "rules" key out when rules is null, while an empty array is stored as such. The
// fixture uses both forms, and packOptions must give an empty array for either. The factor is
// written twice, in the entry and in its nested "uom", so it is copied and not moved.
Json unitEntry(Json uomId, const char* name, Json factor, double retail, Json rules = nullptr) {
    Json u = {{"uom_id", std::move(uomId)},
              {"uom", {{"name", name}, {"conversion_factor", factor}}},
              {"conversion_factor", factor},
              {"retail_price", retail}};
    if (!rules.is_null()) u["rules"] = std::move(rules);
    return u;
}

// Piece (base, id 1), Box of 12 (id 2, barcode) and Carton of 24 (id 3).
Json sugar() {
    return {{"id", 9},
            {"name", "Sukari"},
            {"barcode", "6201234500011"},
            {"sku", "SUK-1"},
            {"base_uom_id", 1},
            {"default_sale_uom_id", 2},
            {"uom_prices",
             {unitEntry(2, "Box", 12, 11000, Json::array()),
              unitEntry(1, "Piece", 1, 1000, Json::array({{{"q", 10}, {"p", 900}}})),
              unitEntry(3, "Carton", 24, 21000)}}};
}

// --- unitPrice: the precedence of price rules ---

struct PriceCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Json rules;
    Json customer;  // null: no customer
    double retail;
    double qty;
    double expected;
};

class UnitPriceTest : public ::testing::TestWithParam<PriceCase> {};

TEST_P(UnitPriceTest, FollowsThePrecedenceOfRules) {
    const PriceCase& c = GetParam();
    // A null customer must become an empty optional. Wrapping it directly would give an optional
    // that holds a JSON null, which counts as having a customer.
    const std::optional<Json> customer =
        c.customer.is_null() ? std::nullopt : std::optional<Json>(c.customer);
    EXPECT_DOUBLE_EQ(unitPrice(c.rules, customer, c.retail, c.qty, kToday), c.expected);
}

// With a retail price of 1000, quantity 5 stays at 1000, 10 reaches the first break and costs 900,
// and 25 passes both and costs 850.
const Json kBreaks = Json::array({{{"q", 10}, {"p", 900}}, {{"q", 20}, {"p", 850}}});
// The id is matched against a rule's "c" and the segment against its "g".
const Json kAmina = {{"id", 7}, {"segment", "wholesale"}};
// For customer 7 the own prices win even over the cheaper general 800: quantity 3 costs 950 and
// quantity 12 costs 920. Without a customer, or for customer 8, quantity 12 costs 800.
const Json kOwnPrices = Json::array({{{"q", 0}, {"p", 800}},  // a cheaper general price
                                     {{"c", 7}, {"q", 0}, {"p", 950}},
                                     {{"c", 7}, {"q", 10}, {"p", 920}}});

// General rules can only lower a non-zero retail price: 1100 against 1000 leaves 1000, but against
// 0 it gives 1100. A general price of zero or less is ignored, whereas a customer's own zero
// counts. Customer rules with a missing, unreadable or negative price are skipped, so at quantity
// 6 a null price at break 5 leaves the 930 from break 0. Equal breaks keep the earlier rule, 940
// and not 930. Both end dates are inclusive. Text "10" is read as a break of 10, so quantity 9
// still pays 1000.
INSTANTIATE_TEST_SUITE_P(
    Rules, UnitPriceTest,
    ::testing::Values(
        PriceCase{"below_the_first_break", kBreaks, nullptr, 1000, 5, 1000},
        PriceCase{"at_the_first_break", kBreaks, nullptr, 1000, 10, 900},
        PriceCase{"past_the_second_break", kBreaks, nullptr, 1000, 25, 850},
        PriceCase{"a_dearer_rule_never_raises", {{{"p", 1100}}}, nullptr, 1000, 1, 1000},
        PriceCase{"a_rule_prices_a_zero_retail", {{{"p", 1100}}}, nullptr, 0, 1, 1100},
        PriceCase{"a_general_zero_is_ignored", {{{"p", 0}}}, nullptr, 1000, 1, 1000},
        PriceCase{"a_general_negative_is_ignored", {{{"p", -5}}}, nullptr, 1000, 1, 1000},
        PriceCase{"null_keys_are_absent",
                  {{{"q", 10},
                    {"p", 900},
                    {"c", nullptr},
                    {"g", nullptr},
                    {"from", nullptr},
                    {"to", nullptr}}},
                  nullptr,
                  1000,
                  10,
                  900},
        PriceCase{"quantity_as_text", {{{"q", "10"}, {"p", "900"}}}, nullptr, 1000, 9, 1000},
        PriceCase{"ended_yesterday", {{{"p", 900}, {"to", "2026-03-09"}}}, nullptr, 1000, 1, 1000},
        PriceCase{"ends_today", {{{"p", 900}, {"to", "2026-03-10"}}}, nullptr, 1000, 1, 900},
        PriceCase{
            "starts_tomorrow", {{{"p", 900}, {"from", "2026-03-11"}}}, nullptr, 1000, 1, 1000},
        PriceCase{"started_today", {{{"p", 900}, {"from", "2026-03-10"}}}, nullptr, 1000, 1, 900},
        PriceCase{"customer_price_at_its_break", kOwnPrices, kAmina, 1000, 12, 920},
        PriceCase{"customer_price_below_the_break_beats_a_cheaper_general", kOwnPrices, kAmina,
                  1000, 3, 950},
        PriceCase{"customer_prices_need_a_customer", kOwnPrices, nullptr, 1000, 12, 800},
        PriceCase{"another_customer_gets_the_general_price",
                  kOwnPrices,
                  {{"id", 8}, {"segment", "wholesale"}},
                  1000,
                  12,
                  800},
        PriceCase{"customer_id_as_text_matches", {{{"c", "7"}, {"p", 940}}}, kAmina, 1000, 1, 940},
        PriceCase{"equal_breaks_keep_the_first",
                  {{{"c", 7}, {"p", 940}}, {{"c", 7}, {"p", 930}}},
                  kAmina,
                  1000,
                  1,
                  940},
        PriceCase{"a_customer_zero_gives_zero", {{{"c", 7}, {"p", 0}}}, kAmina, 1000, 1, 0},
        PriceCase{"a_customer_rule_without_p_is_skipped",
                  {{{"c", 7}}, {{"p", 990}}},
                  kAmina,
                  1000,
                  1,
                  990},
        PriceCase{"an_unreadable_customer_p_is_skipped",
                  {{{"c", 7}, {"p", "cheap"}}},
                  kAmina,
                  1000,
                  1,
                  1000},
        PriceCase{
            "a_negative_customer_p_is_skipped", {{{"c", 7}, {"p", -1}}}, kAmina, 1000, 1, 1000},
        PriceCase{"a_skipped_customer_rule_leaves_a_lower_break_in_force",
                  {{{"c", 7}, {"p", 930}}, {{"c", 7}, {"q", 5}, {"p", nullptr}}},
                  kAmina,
                  1000,
                  6,
                  930},
        PriceCase{"a_customer_price_as_text", {{{"c", 7}, {"p", "880"}}}, kAmina, 1000, 1, 880},
        PriceCase{"a_customer_rule_outside_its_dates",
                  {{{"c", 7}, {"p", 700}, {"to", "2026-01-01"}}},
                  kAmina,
                  1000,
                  1,
                  1000},
        PriceCase{"group_price_for_its_segment",
                  {{{"g", "wholesale"}, {"p", 940}}},
                  kAmina,
                  1000,
                  1,
                  940},
        PriceCase{"group_number_matches_digits_as_text",
                  {{{"g", 5}, {"p", 940}}},
                  {{"id", 1}, {"segment", "5"}},
                  1000,
                  1,
                  940},
        PriceCase{"group_price_never_without_a_customer",
                  {{{"g", "wholesale"}, {"p", 940}}},
                  nullptr,
                  1000,
                  1,
                  1000},
        PriceCase{"group_price_not_for_another_segment",
                  {{{"g", "retail"}, {"p", 940}}},
                  kAmina,
                  1000,
                  1,
                  1000},
        PriceCase{"elements_that_are_not_maps_are_skipped",
                  Json::array({1, "x", nullptr, {{"p", 900}}}), nullptr, 1000, 1, 900},
        PriceCase{"no_rules", nullptr, nullptr, 1000, 1, 1000}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The day changes at 21:00 UTC, which is midnight at UTC+3, whatever offset the given time
// carries. 16:30 at -05:00 is 21:30 UTC, so it already belongs to 10 March although the local date
// is still the 9th.
TEST(BusinessDay, TurnsAtNineInTheEveningUtcForEveryone) {
    const auto at = [](const char* iso) { return QDateTime::fromString(iso, Qt::ISODate); };
    EXPECT_EQ(businessDay(at("2026-03-09T20:59:59Z")), QStringLiteral("2026-03-09"));
    EXPECT_EQ(businessDay(at("2026-03-09T21:00:00Z")), QStringLiteral("2026-03-10"));
    // A clock in another zone names the same day.
    EXPECT_EQ(businessDay(at("2026-03-09T16:30:00-05:00")), QStringLiteral("2026-03-10"));
    // Ties the turn of the day to prices: the rule's last day is 9 March, so it gives 900 at 20:59
    // UTC and lapses to the retail 1000 one minute later.
    const Json endedYesterday = {{{"p", 900}, {"to", "2026-03-09"}}};
    EXPECT_DOUBLE_EQ(
        unitPrice(endedYesterday, std::nullopt, 1000, 1, businessDay(at("2026-03-09T20:59:00Z"))),
        900);
    EXPECT_DOUBLE_EQ(
        unitPrice(endedYesterday, std::nullopt, 1000, 1, businessDay(at("2026-03-09T21:00:00Z"))),
        1000);
}

// --- reprice ---

TEST(Reprice, WritesOnlyPricesThatChange) {
    std::vector<Json> lines = {
        {{"product_id", 1}, {"price", 900.0}, {"retail", 1000}, {"rules", kBreaks}, {"qty", 10}},
        {{"product_id", 2}, {"price", 500}, {"qty", 3}}};  // no unit: never repriced
    // The copy shows that a false result also means untouched lines. Ten pieces fall on the 900
    // break, which is the price already stored.
    const std::vector<Json> before = lines;
    EXPECT_FALSE(reprice(lines, std::nullopt, kToday));
    EXPECT_EQ(lines, before);

    lines[0]["qty"] = 20;
    // A larger quantity must not disturb the second line, which carries neither retail nor rules
    // to work a price from; its 500 stays while the first line drops to 850.
    lines[1]["qty"] = 30;
    EXPECT_TRUE(reprice(lines, std::nullopt, kToday));
    EXPECT_DOUBLE_EQ(lines[0]["price"].get<double>(), 850);
    EXPECT_EQ(lines[1]["price"], 500);
}

// The price rises from 800 to 920 once the customer is known, so each pass must start from the
// line's retail and rules. Starting from the previous price would keep 800, since writing it back
// is what the first pass did.
TEST(Reprice, PricesALineWithoutPriceAndFollowsTheCustomer) {
    std::vector<Json> lines = {{{"retail", 1000}, {"rules", kOwnPrices}, {"qty", 12}}};
    EXPECT_TRUE(reprice(lines, std::nullopt, kToday));
    EXPECT_DOUBLE_EQ(lines[0]["price"].get<double>(), 800);
    EXPECT_TRUE(reprice(lines, kAmina, kToday));
    EXPECT_DOUBLE_EQ(lines[0]["price"].get<double>(), 920);
}

// --- packOptions ---

TEST(PackOptions, PutsTheBaseFirstAndKeepsTheOthersInOrder) {
    const PackList packs = packOptions(sugar());
    ASSERT_EQ(packs.size(), 3u);
    EXPECT_EQ(packs[0].name, QStringLiteral("Piece"));
    EXPECT_TRUE(packs[0].isBase);
    EXPECT_DOUBLE_EQ(packs[0].factor, 1);
    EXPECT_EQ(packs[0].rules, Json::array({{{"q", 10}, {"p", 900}}}));
    EXPECT_EQ(packs[1].name, QStringLiteral("Box"));
    EXPECT_EQ(packs[1].uomId, 2);
    EXPECT_DOUBLE_EQ(packs[1].factor, 12);
    EXPECT_DOUBLE_EQ(packs[1].retail, 11000);
    EXPECT_EQ(packs[2].name, QStringLiteral("Carton"));
    EXPECT_EQ(packs[2].rules, Json::array());
}

// Ids may arrive as numbers or as digits in text, on either side of the comparison. Text "1" is
// also stored in the pack as the number 1.
TEST(PackOptions, RecognisesTheBaseByTheValueOfItsId) {
    Json product = sugar();
    product["base_uom_id"] = "1";
    EXPECT_TRUE(packOptions(product)[0].isBase);
    product["base_uom_id"] = 1;
    product["uom_prices"][1]["uom_id"] = "1";
    const PackList packs = packOptions(product);
    EXPECT_TRUE(packs[0].isBase);
    EXPECT_EQ(packs[0].uomId, 1);
}

// Seven entries go in and four come out: "x", 4, 5 and 9, in record order because none is the
// base. A factor that is not positive falls back to the one in "uom", so unit 4 gets 6, and then
// to 1, as for "x" and unit 5. A missing name becomes "Unit", barcodes are trimmed, and a blank
// barcode counts as none.
TEST(PackOptions, ReadsEachEntryLeniently) {
    const Json product = {
        {"base_uom_id", 1},
        {"uom_prices",
         {{{"uom_id", "x"}, {"conversion_factor", 0}, {"uom", {{"name", "Tray"}}}},
          {{"uom_id", 4}, {"conversion_factor", 0}, {"uom", {{"conversion_factor", 6}}}},
          {{"uom_id", 5}, {"conversion_factor", -2}, {"uom", nullptr}, {"barcode", "  AB12 "}},
          {{"uom_id", 6}, {"is_sellable", false}},
          {{"uom_id", 7}, {"is_active", 0}},
          {{"uom_id", 8}, {"is_active", "0"}},
          {{"uom_id", 9}, {"is_sellable", "false"}, {"barcode", "   "}, {"rules", nullptr}}}}};
    const PackList packs = packOptions(product);
    ASSERT_EQ(packs.size(), 4u);
    EXPECT_EQ(packs[0].uomId, std::nullopt);
    EXPECT_EQ(packs[0].name, QStringLiteral("Tray"));
    EXPECT_DOUBLE_EQ(packs[0].factor, 1);
    EXPECT_DOUBLE_EQ(packs[1].factor, 6);
    EXPECT_EQ(packs[1].name, QStringLiteral("Unit"));
    EXPECT_DOUBLE_EQ(packs[2].factor, 1);
    EXPECT_EQ(packs[2].barcode, QStringLiteral("AB12"));
    EXPECT_EQ(packs[3].uomId, 9);  // only false, 0 and "0" leave a unit out
    EXPECT_EQ(packs[3].barcode, std::nullopt);
    EXPECT_EQ(packs[3].rules, Json::array());
}

// A missing uom_prices and a null one are both valid and mean no units. The lookups must accept
// the empty list and answer with nothing.
TEST(PackOptions, NoUnitsGiveNoPacksAndNoStartingPack) {
    for (const Json& product : {Json{{"id", 1}}, Json{{"uom_prices", nullptr}}}) {
        const PackList packs = packOptions(product);
        EXPECT_TRUE(packs.empty());
        EXPECT_EQ(startingPack(product, packs), std::nullopt);
        EXPECT_EQ(packForCode(product, packs, QStringLiteral("x")), std::nullopt);
    }
}

// Leniency ends at the shape of the data. These throw: uom_prices as text, an entry that is a bare
// number, and rules given as a map where an array is needed.
TEST(PackOptions, WrongStructuresFail) {
    EXPECT_THROW(packOptions(Json{{"uom_prices", "none"}}), PackDataError);
    EXPECT_THROW(packOptions(Json{{"uom_prices", {1}}}), PackDataError);
    EXPECT_THROW(packOptions(Json{{"uom_prices", {{{"uom_id", 1}, {"rules", {{"p", 1}}}}}}}),
                 PackDataError);
}

// --- startingPack and packForCode ---

TEST(StartingPack, TheOnlyUnitElseTheDefaultByItsText) {
    Json product = sugar();
    const PackList packs = packOptions(product);
    EXPECT_EQ(startingPack(product, packs)->name, QStringLiteral("Box"));
    product["default_sale_uom_id"] = "3";
    EXPECT_EQ(startingPack(product, packs)->name, QStringLiteral("Carton"));
    product["default_sale_uom_id"] = 99;
    EXPECT_EQ(startingPack(product, packs), std::nullopt);
    product["default_sale_uom_id"] = nullptr;
    EXPECT_EQ(startingPack(product, packs), std::nullopt);

    // The product's default is still null here, yet a list of one unit needs no default to choose
    // it.
    const PackList one = {packs[2]};
    EXPECT_EQ(startingPack(product, one)->name, QStringLiteral("Carton"));
}

struct CodeCase {
    const char* name;
    const char* code;
    // The expected pack name. The test body checks this for null before it builds a QString from
    // it.
    const char* expected;  // null: none
};

class PackForCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(PackForCodeTest, TakesTheUnitTheCodeMeans) {
    Json product = sugar();
    // Index 0 is Box in the record, although Box is packs[1] after the base has moved to the
    // front. The barcode must be set before packOptions runs, as the packs carry their own copy of
    // it.
    product["uom_prices"][0]["barcode"] = "BOX-12";
    const PackList packs = packOptions(product);
    const auto pack = packForCode(product, packs, QString::fromUtf8(GetParam().code));
    if (!GetParam().expected) {
        EXPECT_EQ(pack, std::nullopt);
        return;
    }
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->name, QString::fromUtf8(GetParam().expected));
}

// Codes are trimmed and compared without regard to case. A unit's own barcode gives that unit, the
// product's barcode gives the base, and the SKU gives the starting pack, here Box through default
// id 2. A code of blanks matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Codes, PackForCodeTest,
    ::testing::Values(CodeCase{"unit_barcode_any_case_and_blanks", "  box-12 ", "Box"},
                      CodeCase{"product_barcode_is_the_base", "6201234500011", "Piece"},
                      CodeCase{"sku_is_the_starting_pack", "suk-1", "Box"},
                      CodeCase{"unknown", "nothing", nullptr}, CodeCase{"empty", "   ", nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The two readings give different packs: as the product barcode the code would mean Piece, as the
// SKU it means the starting pack, Box. The SKU reading wins, so the order of these checks matters.
TEST(PackForCode, ACodeThatIsBothBarcodeAndSkuIsTheSku) {
    Json product = sugar();
    product["sku"] = "6201234500011";
    const PackList packs = packOptions(product);
    EXPECT_EQ(packForCode(product, packs, QStringLiteral("6201234500011"))->name,
              QStringLiteral("Box"));
    // Without a starting pack, the first unit.
    product["default_sale_uom_id"] = nullptr;
    EXPECT_EQ(packForCode(product, packs, QStringLiteral("6201234500011"))->name,
              QStringLiteral("Piece"));
}

// --- texts and whole units ---

TEST(PackTexts, LabelAndStockInPacks) {
    const PackList packs = packOptions(sugar());
    EXPECT_EQ(packs[0].label(), QStringLiteral("Piece"));
    EXPECT_EQ(packs[1].label(), QStringLiteral("Box (12)"));
    PackOption half = packs[1];
    half.name = QStringLiteral("Half");
    half.factor = 0.5;
    EXPECT_EQ(half.label(), QStringLiteral("Half (0.50)"));
    PackOption pallet = packs[1];
    pallet.name = QStringLiteral("Pallet");
    pallet.factor = 1000;
    EXPECT_EQ(pallet.label(), QStringLiteral("Pallet (1,000)"));

    // Only full packs count: 27 / 12 is 2.25, so 2.
    EXPECT_EQ(packs[1].availableFrom(27), 2);
    EXPECT_EQ(stockInPacks(packs, 27), QStringLiteral("1 Carton + 3 Piece"));
    EXPECT_EQ(stockInPacks(packs, 24), QStringLiteral("1 Carton"));
    EXPECT_EQ(stockInPacks(packs, 12.000001), QStringLiteral("1 Box"));
    EXPECT_EQ(stockInPacks(packs, 13.5), QStringLiteral("1 Box + 1.5 Piece"));
    EXPECT_EQ(stockInPacks(packs, 5), QString());
}

// Rounds to four decimals and strips trailing zeros, so 0.33333 becomes "0.3333". A negative value
// that rounds to zero must lose its sign: -0.00004 reads "0" and not "-0".
TEST(PackTexts, PlainQuantity) {
    const std::vector<std::pair<double, const char*>> cases = {
        {2.5, "2.5"}, {3, "3"},       {0.33333, "0.3333"}, {12.0001, "12.0001"},
        {10, "10"},   {0.00004, "0"}, {-0.00004, "0"},     {-1.25, "-1.25"}};
    for (const auto& [q, text] : cases) EXPECT_EQ(plainQty(q), QString::fromUtf8(text)) << q;
}

// Splitting is allowed unless the record clearly forbids it. A missing base_uom, a missing flag or
// a base_uom that is plain text all leave fractions allowed; false, 0 and "0" forbid them.
TEST(WholeUnits, OnlyAFalseFractionFlagForbidsSplitting) {
    const std::vector<std::pair<Json, bool>> cases = {
        {Json{{"id", 1}}, false},
        {Json{{"base_uom", {{"name", "Pcs"}}}}, false},
        {Json{{"base_uom", {{"allows_fraction", true}}}}, false},
        {Json{{"base_uom", {{"allows_fraction", false}}}}, true},
        {Json{{"base_uom", {{"allows_fraction", 0}}}}, true},
        {Json{{"base_uom", {{"allows_fraction", "0"}}}}, true},
        {Json{{"base_uom", "Pcs"}}, false}};
    for (const auto& [product, whole] : cases) EXPECT_EQ(wholeUnitsOnly(product), whole) << product;
}

// The quantity times the pack's factor must be whole, not the quantity itself. Half a pack of 12
// is 6 pieces and fits; 0.3 of it is 3.6 and fits only where fractions are allowed.
TEST(WholeUnits, QuantityFitsInWholeBaseUnits) {
    const Json whole = {{"base_uom", {{"allows_fraction", false}}}};
    EXPECT_FALSE(quantityFits(whole, 1.5, 1));
    EXPECT_TRUE(quantityFits(whole, 0.25, 4));
    EXPECT_TRUE(quantityFits(whole, 0.5, 12));
    EXPECT_FALSE(quantityFits(whole, 0.3, 12));
    EXPECT_TRUE(quantityFits(Json{{"base_uom", {{"allows_fraction", true}}}}, 0.3, 12));
}

}  // namespace
}  // namespace norix
