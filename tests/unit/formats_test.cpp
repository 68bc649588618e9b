// The shared text formats on every value shape a record can give: numbers,
// numeric text, other text and null. Time tests pin the machine's time zone,
// so they give the same answers on any machine.
#include "app/services/formats.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <ctime>
#include <string>

#include "app/services/clocks.h"

namespace norix {
namespace {

// A value written as JSON text, so a number and numeric text stay apart.
Json j(const std::string& text) {
    // A mistyped row is reported but does not stop the test: the helper then gives a null value
    // and the remaining rows still run.
    auto v = parseJson(std::string_view(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Json());
}

// Runs a test in a fixed POSIX time zone ("UTC0", "CAT-2" is UTC+2) and puts
// the machine's back afterwards.
class ZoneGuard {
  public:
    // Both facts are read before TZ is overwritten. qgetenv gives an empty array for an unset
    // variable as well as for an empty one, so had_ is needed to tell them apart.
    explicit ZoneGuard(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; without it the old zone could stay in use.
        tzset();
    }
    // Runs on every way out of the scope, an early return from a failed ASSERT included. An unset
    // TZ is removed again and not left empty, since an empty TZ does not mean the machine's own
    // zone.
    ~ZoneGuard() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    bool had_;
    QByteArray old_;
};

// In the money, quantity, percent and minutes tables json is JSON text that goes through j(). The
// digit and time tables pass it on as plain text.
struct Case {
    const char* json;
    const char* expected;
};

// Groups of three are counted from the right and the sign is no digit: "-1234" gets a comma, while
// "-123" must not become "-,123".
TEST(Formats, DigitGrouping) {
    const Case cases[] = {{"", ""},
                          {"1", "1"},
                          {"123", "123"},
                          {"1234", "1,234"},
                          {"123456", "123,456"},
                          {"1234567", "1,234,567"},
                          {"-1234", "-1,234"},
                          {"-123", "-123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(groupDigits(QString::fromLatin1(c.json)), QString::fromUtf8(c.expected));
    }
}

// Rounding comes before grouping: 999.5 becomes 1000 and then "1,000". A value that rounds to zero
// loses its sign, so -0.4 gives "TSh 0", while -0.5 rounds away from zero to -1. Blanks around
// numeric text are ignored, but a comma inside it makes it unreadable.
TEST(Formats, MoneyRoundsHalvesAwayFromZero) {
    const Case cases[] = {
        {"0.5", "TSh 1"},
        {"-0.5", "TSh -1"},
        {"1.5", "TSh 2"},
        {"-1.5", "TSh -2"},
        {"2.5", "TSh 3"},
        {"1234.5", "TSh 1,235"},
        {"1234567.5", "TSh 1,234,568"},
        {"-1234567.5", "TSh -1,234,568"},
        {"999.5", "TSh 1,000"},
        {"1234.4", "TSh 1,234"},
        {"-0.4", "TSh 0"},
        {"0", "TSh 0"},
        {"1250", "TSh 1,250"},
        {"-300", "TSh -300"},
        {"1500.0", "TSh 1,500"},
        {"1e15", "TSh 1,000,000,000,000,000"},
        // Numeric text reads like a number.
        {R"("2500000")", "TSh 2,500,000"},
        {R"("1234.5")", "TSh 1,235"},
        {R"(" -0.5 ")", "TSh -1"},
        // Anything unreadable is 0.
        {"null", "TSh 0"},
        {R"("")", "TSh 0"},
        {R"("abc")", "TSh 0"},
        {R"("1,500")", "TSh 0"},
        {"true", "TSh 0"},
        {"[5]", "TSh 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(tsh(j(c.json)), QString::fromUtf8(c.expected));
    }
}

// The same rules when a C++ number is passed straight in, without a trip through JSON text.
TEST(Formats, MoneyFromPlainNumbers) {
    EXPECT_EQ(tsh(0.5), QStringLiteral("TSh 1"));
    EXPECT_EQ(tsh(-0.5), QStringLiteral("TSh -1"));
    EXPECT_EQ(tsh(1234567.5), QStringLiteral("TSh 1,234,568"));
    EXPECT_EQ(tsh(Json()), QStringLiteral("TSh 0"));
}

// A whole value is grouped and has no decimals; any other has exactly two decimals and no
// grouping. So 1234567 gives "1,234,567" but 1250.5 gives "1250.50". What counts is the value and
// not its spelling: the text "3.0" is whole.
TEST(Formats, Quantity) {
    const Case cases[] = {
        {"3", "3"},
        {R"("3.0")", "3"},
        {"3.0", "3"},
        {"1234567", "1,234,567"},
        {"-1500", "-1,500"},
        {"2.5", "2.50"},
        {"-2.5", "-2.50"},
        {"1250.5", "1250.50"},
        {R"("0.126")", "0.13"},
        {"0", "0"},
        {"null", "0"},
        {R"("x")", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(qty(j(c.json)), QString::fromUtf8(c.expected));
    }
}

// At most two decimals, with trailing zeros dropped only after the point: "3.10" gives "3.1" and
// 10.0 gives "10", but 100 keeps its zeros. 0.004 rounds to 0.00 and so to "0".
TEST(Formats, Percent) {
    const Case cases[] = {
        {"12.5", "12.5"}, {"12", "12"},  {"7.25", "7.25"}, {R"("3.10")", "3.1"}, {"100", "100"},
        {"0", "0"},       {"null", "0"}, {"0.004", "0"},   {"-2.5", "-2.5"},     {"10.0", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(percent(j(c.json)), QString::fromUtf8(c.expected));
    }
}

TEST(Formats, EastAfricaTimeFromUtcAndOffsets) {
    // Texts with "Z" or an offset give the same answer in any machine zone.
    for (const char* zone : {"UTC0", "CAT-2", "EST5EDT"}) {
        // Made inside the loop, so each pass puts the machine's zone back before the next one sets
        // its own.
        ZoneGuard guard(zone);
        SCOPED_TRACE(zone);
        // Each text is taken to UTC and then three hours ahead. With -0530, 09:05 is 14:35 UTC and
        // so 17:35; with +05, 01:00 is 20:00 UTC the day before and so 23:00 on that day. Seconds
        // and fractions are cut off, not rounded: 23:59:59 UTC gives 02:59.
        const Case cases[] = {
            {"2025-03-07T09:05:00Z", "2025-03-07 12:05"},
            {"2025-03-07 09:05:00Z", "2025-03-07 12:05"},
            {"2025-03-07T09:05Z", "2025-03-07 12:05"},
            // Across midnight, a month end, a year end and a leap day.
            {"2025-01-31T22:30:00Z", "2025-02-01 01:30"},
            {"2025-12-31T23:59:59Z", "2026-01-01 02:59"},
            {"2024-02-28T21:00:00.000000Z", "2024-02-29 00:00"},
            {"2025-02-28T21:00:00Z", "2025-03-01 00:00"},
            // Offsets, the zones two hours ahead of UTC among them.
            {"2025-03-07T09:05:00+02:00", "2025-03-07 10:05"},
            {"2025-03-07T23:30:00+02:00", "2025-03-08 00:30"},
            {"2025-03-07T12:05:00+03:00", "2025-03-07 12:05"},
            {"2025-03-07T09:05:00.123456-0530", "2025-03-07 17:35"},
            {"2025-03-07T01:00:00+05", "2025-03-06 23:00"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.json);
            EXPECT_EQ(eatTime(QString::fromLatin1(c.json)), QString::fromLatin1(c.expected));
        }
    }
}

// In CAT-2, 09:05 is 07:05 UTC and so 10:05 in East Africa. In EAT-3 the two clocks agree and the
// time stays as it is. A date alone counts as midnight.
TEST(Formats, EastAfricaTimeFromLocalTime) {
    // A text without an offset is in the machine's own zone.
    const struct {
        const char* zone;
        const char* text;
        const char* expected;
    } cases[] = {
        {"UTC0", "2025-03-07T09:05:00", "2025-03-07 12:05"},
        {"UTC0", "2025-01-31 22:30", "2025-02-01 01:30"},
        {"CAT-2", "2025-03-07T09:05:00", "2025-03-07 10:05"},
        {"CAT-2", "2025-01-31T23:30:00", "2025-02-01 00:30"},
        {"EAT-3", "2025-03-07T09:05:00", "2025-03-07 09:05"},
        {"EAT-3", "2025-03-07", "2025-03-07 00:00"},
    };
    for (const auto& c : cases) {
        // Must be in place before eatTime runs, since only the zone gives these texts a moment in
        // time.
        ZoneGuard guard(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        EXPECT_EQ(eatTime(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected));
    }
}

// A day that does not exist, hour 24, minute 61, and a month, day or offset of a single digit are
// all refused. The user then sees the original text and not a shifted date or a blank.
TEST(Formats, UnreadableTimesComeBackUnchanged) {
    ZoneGuard guard("UTC0");
    for (const char* text :
         {"yesterday", "", "2025-02-30T10:00:00Z", "2025-03-07T24:00:00Z", "2025-03-07T09:61Z",
          "07/03/2025 09:05", "2025-03-07T09:05:00+2", "2025-3-7T09:05:00Z"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(eatTime(QString::fromLatin1(text)), QString::fromLatin1(text));
    }
    // Null gives an empty text, a JSON number gives its digits, and a JSON string is read as a
    // time like plain text.
    EXPECT_EQ(eatTime(Json()), QString());
    EXPECT_EQ(eatTime(j("12")), QStringLiteral("12"));
    EXPECT_EQ(eatTime(j(R"("2025-03-07T09:05:00Z")")), QStringLiteral("2025-03-07 12:05"));
}

// The same shift with only the clock part kept, so a day change no longer shows: 22:30 UTC on 31
// January gives just "01:30".
TEST(Formats, TimeOfDayInEastAfricaTime) {
    ZoneGuard guard("UTC0");
    EXPECT_EQ(timeEat("2025-03-07T09:05:00Z"), QStringLiteral("12:05"));
    EXPECT_EQ(timeEat("2025-01-31T22:30:00Z"), QStringLiteral("01:30"));
    EXPECT_EQ(timeEat("not a date"), QStringLiteral("not a date"));
    EXPECT_EQ(timeEat(Json()), QString());
}

// East Africa is three hours ahead, so its day starts at 21:00 UTC. 20:59:59 is still 31 January
// there, and one second later it is 1 February.
TEST(Formats, TodayInEastAfricaTime) {
    const struct {
        const char* utc;
        const char* expected;
    } cases[] = {
        {"2025-01-31T20:59:59Z", "2025-01-31"},
        {"2025-01-31T21:00:00Z", "2025-02-01"},
        {"2025-12-31T21:30:00Z", "2026-01-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        // A mistyped moment in the table stops the test here, before it can be mistaken for a
        // fault in todayEat.
        ASSERT_TRUE(now.isValid());
        EXPECT_EQ(todayEat(now), QString::fromLatin1(c.expected));
        // The moment counts, not the zone it is written in.
        EXPECT_EQ(todayEat(now.toOffsetFromUtc(-5 * 3600)), QString::fromLatin1(c.expected));
    }
}

TEST(Formats, TodayFollowsTheWallClock) {
    // The day turns at 21:00 UTC; a machine clock on another day must not count.
    const struct {
        const char* utc;
        const char* expected;
    } cases[] = {{"2031-07-09T20:59:59Z", "2031-07-09"}, {"2031-07-09T21:00:00Z", "2031-07-10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        // todayEat() without an argument takes its moment from this replaceable function. The
        // lambda holds its own copy of at, so it does not depend on the loop variable.
        WallClock::now = [at] { return at; };
        EXPECT_EQ(todayEat(), QString::fromLatin1(c.expected));
    }
    // The clock is shared by the whole program; left replaced, it would hold later tests at the
    // last moment set here.
    WallClock::resetForTests();
}

// No zone is applied: the date is the one written in the text. 22:30 UTC on 31 January is already
// 1 February both in the pinned zone and in East Africa, yet the answer stays 31 January.
TEST(Formats, DateOnlyKeepsTheServerDate) {
    ZoneGuard guard("CAT-2");
    EXPECT_EQ(dateOnly("2025-01-31T22:30:00Z"), QStringLiteral("2025-01-31"));
    EXPECT_EQ(dateOnly("2025-01-31"), QStringLiteral("2025-01-31"));
    EXPECT_EQ(dateOnly("2025-03"), QStringLiteral("2025-03"));
    EXPECT_EQ(dateOnly(Json()), QString());
}

// Minutes are rounded before they are split, so 59.5 becomes 60 and gives "1h 00m", not "0h 60m".
// Hours run on past a day: 1500 / 60 = 25. The sign is written separately in front, because in
// "-0h 05m" the zero hours could not carry it.
TEST(Formats, HoursAndMinutes) {
    const Case cases[] = {
        {"425", "7h 05m"},     {"59", "0h 59m"},   {"60", "1h 00m"},   {"0", "0h 00m"},
        {R"("90")", "1h 30m"}, {"59.5", "1h 00m"}, {"null", "0h 00m"}, {"1500", "25h 00m"},
        {"-425", "-7h 05m"},   {"-5", "-0h 05m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(hoursMinutes(j(c.json)), QString::fromUtf8(c.expected));
    }
}

// Only a year and a month from 1 to 12 are turned into a name, with or without the leading zero. A
// full date, month 00 or 13 and other text come back unchanged.
TEST(Formats, MonthLabel) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2025-03", "March 2025"},    {"2025-01", "January 2025"},
        {"2025-12", "December 2025"}, {"2025-3", "March 2025"},
        {"2025-13", "2025-13"},       {"2025-00", "2025-00"},
        {"2025-03-07", "2025-03-07"}, {"2025-xx", "2025-xx"},
        {"March", "March"},           {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(monthLabel(c.text), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(monthLabel(Json()), QString());
}

// Role codes are matched with their case, so "manager" gets a label but "Manager" does not. An
// unknown code is shown as it is, which keeps a role new to the table visible.
TEST(Formats, RoleLabel) {
    const struct {
        const char* role;
        const char* expected;
    } cases[] = {
        {"super_admin", "Super Admin"}, {"owner", "Business Owner"},
        {"manager", "Branch Manager"},  {"sales_rep", "Order Taker"},
        {"hr", "HR & Payroll"},         {"purchasing", "Purchasing Officer"},
        {"supplier", "Supplier"},       {"ceo", "ceo"},
        {"Manager", "Manager"},         {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(roleLabel(c.role), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(roleLabel(Json()), QString());
    EXPECT_EQ(roleLabel(j(R"("cashier")")), QStringLiteral("Cashier"));
}

}  // namespace
}  // namespace norix
