// Matching a scanned or typed text against the loaded products.
#include "app/services/selling/code_matching.h"

#include <gtest/gtest.h>

namespace norix {
namespace {

// A soap sold by the piece (its own barcode and SKU) and by the box, whose
// unit carries a barcode of its own; a crate unit that is not sellable.
Json soap() {
    return {{"id", 7},
            {"name", "Kiwi Soap 250g"},
            {"barcode", "6001234500017"},
            {"sku", "SOAP-250"},
            {"uom_prices",
             {{{"uom_id", 1}, {"retail_price", 1500}},
              {{"uom_id", 2}, {"retail_price", 17000}, {"barcode", "6001234500024"}},
              {{"uom_id", 3}, {"retail_price", 0}, {"is_active", false}, {"barcode", "CRATE-9"}}}}};
}

TEST(CodeMatching, ExactCodes) {
    struct Case {
        const char* code;
        bool exact;
    } cases[] = {
        {"6001234500017", true},    // the product's barcode
        {"  soap-250 ", true},      // the SKU, whatever its case and blanks around it
        {"6001234500024", true},    // the box unit's barcode
        {"crate-9", true},          // a unit not sellable still names the product
        {"600123450001", false},    // part of a code is no exact match
        {"Kiwi Soap 250g", false},  // the name is no code
        {"   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(matchesCode(soap(), QString::fromUtf8(c.code)), c.exact);
    }
}

TEST(CodeMatching, AStoredCodeWithATrailingBlankIsFoundOnlyBySearch) {
    Json p = soap();
    p["barcode"] = "6009999 ";
    EXPECT_FALSE(matchesCode(p, QStringLiteral("6009999")));
    EXPECT_TRUE(matchesSearch(p, QStringLiteral("6009999")));
}

TEST(CodeMatching, SearchLooksInNameCodesAndUnitCodes) {
    EXPECT_TRUE(matchesSearch(soap(), QStringLiteral("KIWI")));
    EXPECT_TRUE(matchesSearch(soap(), QStringLiteral("soap-")));
    EXPECT_TRUE(matchesSearch(soap(), QStringLiteral("500024")));
    EXPECT_TRUE(matchesSearch(soap(), QStringLiteral("  ")));
    EXPECT_FALSE(matchesSearch(soap(), QStringLiteral("sugar")));
    // A record without codes or units reads them as empty.
    EXPECT_TRUE(matchesSearch(Json{{"name", "Sugar"}}, QStringLiteral("sug")));
    EXPECT_FALSE(matchesCode(Json{{"name", "Sugar"}}, QStringLiteral("sugar")));
}

TEST(CodeMatching, OnlyLongDigitCodesAreLookedUp) {
    EXPECT_FALSE(isLookupCode(QStringLiteral("12345")));
    EXPECT_TRUE(isLookupCode(QStringLiteral("123456")));
    EXPECT_TRUE(isLookupCode(QStringLiteral("6001234500017")));
    EXPECT_FALSE(isLookupCode(QStringLiteral("12345a")));
}

// The index gives what the plain routines give, record for record.
TEST(CodeMatching, TheIndexAgreesWithThePlainRoutines) {
    std::vector<Json> products{soap(),
                               Json{{"id", 8}, {"name", "Soap dish"}, {"sku", "6001234500017"}},
                               Json{{"id", 9}, {"name", "Sugar"}, {"barcode", 600123}}};
    const CatalogueIndex index(products);
    for (const char* text :
         {"6001234500017", "soap", "SOAP-250", "600123", "crate-9", "none", ""}) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        std::vector<int> exact, found;
        for (int i = 0; i < 3; ++i) {
            if (matchesCode(products[static_cast<std::size_t>(i)], t)) exact.push_back(i);
            if (matchesSearch(products[static_cast<std::size_t>(i)], t)) found.push_back(i);
        }
        EXPECT_EQ(index.allExact(t), exact);
        EXPECT_EQ(index.firstExact(t), exact.empty() ? std::nullopt : std::optional<int>(exact[0]));
        EXPECT_EQ(index.search(t), found);
    }
    EXPECT_EQ(index.search(QStringLiteral("s"), 1), std::vector<int>{0});
    EXPECT_EQ(index.search(QStringLiteral("s"), std::vector<int>{2}), std::vector<int>{2});
}

}  // namespace
}  // namespace norix
