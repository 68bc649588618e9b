// Typed amounts and quantities: what each box accepts, what it refuses, and
// the comparison tolerance that money relies on.
#include "app/services/amounts.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <optional>
#include <string>

namespace norix {
namespace {

using Reader = std::optional<double> (*)(const QString&);
using Parser = double (*)(const QString&);

struct Case {
    const char* typed;
    std::optional<double> expected;
};

void checkTable(const char* name, Reader read, Parser parse, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name) + " of \"" + c.typed + "\"");
        const QString text = QString::fromUtf8(c.typed);
        const auto got = read(text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
        // The parse form is the read form with 0 for unreadable text.
        EXPECT_DOUBLE_EQ(parse(text), c.expected.value_or(0.0));
    }
}

// What all three variants share: blanks around, sign, fraction, exponent, and
// refusal of anything that is not a finite decimal number.
constexpr std::initializer_list<Case> kCommon = {
    {"1500", 1500},
    {"  2500.50 ", 2500.5},
    {"\t42\n", 42},
    {"\u00a042\u2003", 42},  // no-break and em spaces from a pasted figure
    {"-300", -300},
    {"+5", 5},
    {".5", 0.5},
    {"5.", 5},
    {"1e3", 1000},
    {"0", 0},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"abc", std::nullopt},
    {"12abc", std::nullopt},
    {"1 000", std::nullopt},
    {"TSh 500", std::nullopt},
    {"0x10", std::nullopt},
    {"NaN", std::nullopt},
    {"inf", std::nullopt},
    {"Infinity", std::nullopt},
    {"1e400", std::nullopt},
    {"1e", std::nullopt},
    {".", std::nullopt},
    {"-", std::nullopt},
    {"--5", std::nullopt},
    {"١٢", std::nullopt},  // digits of another script
};

TEST(TypedAmounts, SharedRules) {
    checkTable("readAmount", readAmount, parseAmount, kCommon);
    checkTable("readAmountAsTyped", readAmountAsTyped, parseAmountAsTyped, kCommon);
    checkTable("readQuantity", readQuantity, parseQuantity, kCommon);
}

TEST(TypedAmounts, AmountDropsThousandsSeparators) {
    checkTable("readAmount", readAmount, parseAmount,
               {
                   {"1,500", 1500},
                   {" 2,500,000.75 ", 2500000.75},
                   {"1,2,3", 123},
                   {",", std::nullopt},
                   {"1.5,0", 1.5},
               });
}

TEST(TypedAmounts, AsTypedRefusesAComma) {
    checkTable("readAmountAsTyped", readAmountAsTyped, parseAmountAsTyped,
               {
                   {"1,500", std::nullopt},
                   {"12,5", std::nullopt},
                   {" 12.5 ", 12.5},
                   {"15", 15},
               });
}

TEST(TypedAmounts, QuantityReadsCommaAsDecimalPoint) {
    checkTable("readQuantity", readQuantity, parseQuantity,
               {
                   {"2,5", 2.5},
                   {" 0,25 ", 0.25},
                   {"2.5", 2.5},
                   {"1,000.5", std::nullopt},
                   {"1,000,000", std::nullopt},
                   {"-1,5", -1.5},  // the caller refuses a negative quantity
               });
}

TEST(TypedAmounts, RawTextReader) {
    // The rule the record readers share, on bytes as they come.
    EXPECT_EQ(readNumber(std::string_view(" 12.5\r\n")), 12.5);
    EXPECT_EQ(readNumber(std::string_view("1,500")), std::nullopt);
    EXPECT_EQ(readNumber(std::string_view("12\0"
                                          "3",
                                          4)),
              std::nullopt);
    EXPECT_EQ(readNumber(std::string_view()), std::nullopt);
}

TEST(TypedAmounts, MachineLocaleIsIgnored) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    // Present on some machines only; the Qt default above applies everywhere.
    std::setlocale(LC_ALL, "de_DE.UTF-8");

    EXPECT_EQ(readAmount(QStringLiteral("1,500.5")), 1500.5);
    EXPECT_EQ(readAmountAsTyped(QStringLiteral("1,5")), std::nullopt);
    EXPECT_EQ(readQuantity(QStringLiteral("1,5")), 1.5);
    EXPECT_EQ(roundQuantity(1.23456), 1.2346);

    std::setlocale(LC_ALL, cLocale.c_str());
    QLocale::setDefault(before);
}

TEST(ChangedQuantities, KeepAtMostFourDecimals) {
    const struct {
        double in;
        double out;
    } cases[] = {
        {0.33333, 0.3333},
        {2.5, 2.5},
        {12.0001, 12.0001},
        {2.99999, 3},
        {-1.23456, -1.2346},
        {0.00004, 0},
        {1e15, 1e15},
        {0, 0},
        {1.0 / 3.0, 0.3333},
        {2.0 / 3.0, 0.6667},
        {7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(roundQuantity(c.in), c.out);
    }
    // A sum that drifts in binary comes back to the decimal it means, so a
    // line of 0.1 + 0.2 compares equal to a line of 0.3.
    ASSERT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(roundQuantity(0.1 + 0.2), 0.3);
    EXPECT_EQ(roundQuantity(roundQuantity(1.23456)), roundQuantity(1.23456));
}

TEST(AmountTolerance, HalfACentIsTheSameAmount) {
    const struct {
        double a, b;
        bool same, above, below;
    } cases[] = {
        {100, 100, true, false, false},
        {100.004, 100, true, false, false},
        {100, 100.004, true, false, false},
        {100.006, 100, false, true, false},
        {100, 100.006, false, false, true},
        {0.1 + 0.2, 0.3, true, false, false},
        {1500, 1499.99, false, true, false},
        {-0.004, 0, true, false, false},
        {2500000.001, 2500000, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(sameAmount(c.a, c.b), c.same);
        EXPECT_EQ(amountAbove(c.a, c.b), c.above);
        EXPECT_EQ(amountBelow(c.a, c.b), c.below);
    }
}

// A scanned code read as money or a quantity is refused; what a shop can
// really hand back or sell passes, up to the bound itself.
TEST(NumbersNoPersonMeans, ChangeAndQuantityAtTheirBounds) {
    const QString changeText = "Change cannot be above TSh 1,000,000. Check the amount received.";
    const struct {
        double change;
        bool refused;
    } changes[] = {{0, false},           {999999.99, false}, {1000000, false},
                   {1000000.004, false}, {1000000.01, true}, {1000001, true},
                   {6001234555490, true}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const std::optional<QString> refused = changeRefused(c.change);
        EXPECT_EQ(refused.has_value(), c.refused);
        if (refused) {
            EXPECT_EQ(*refused, changeText);
        }
    }
    const struct {
        double quantity;
        bool refused;
    } quantities[] = {{1, false},          {99999.5, false}, {100000, false},
                      {100000.0001, true}, {100001, true},   {6001234567890, true}};
    for (const auto& c : quantities) {
        SCOPED_TRACE(c.quantity);
        const std::optional<QString> refused = quantityRefused(c.quantity);
        EXPECT_EQ(refused.has_value(), c.refused);
        if (refused) {
            EXPECT_EQ(*refused, "A quantity cannot be above 100,000.");
        }
    }
}

}  // namespace
}  // namespace norix
