// The business's wall clock, the floating clock's preferences and its face.
#include "app/services/clocks.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "app/services/preferences.h"
#include "app/services/session.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/smart_clock.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Pins the current time and the signed-in record, then checks the clock texts, the stored position
// of the floating clock, and the two clock widgets in a real window. A test that needs a user
// calls user(), and one that needs a time calls at(), before it reads WallClock or shows a widget,
// since both feed the result. That state is static and shared: WallClock::now, the session, the
// preferences and SmartClock::onClockFormatChanged. Widget changes that arrive through the event
// loop are polled with the QTRY macros, while plain EXPECT lines demand the result at once.
class ClocksTest : public testing::AppFixture {
  protected:
    void user(const Json& record) { awaitTask(Session::save(record)); }
    void at(const char* utc) {
        // The trailing Z in the text makes this a UTC time; without it Qt would read it in the
        // machine's own zone.
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate);
        // The time is captured by value, so the clock stands still until the next at().
        WallClock::now = [t] { return t; };
    }
};

TEST_F(ClocksTest, FiveMinutesPastMidnightIn12And24HoursAndInKigali) {
    // Dar es Salaam and Nairobi are UTC+3, Kigali and Lusaka UTC+2, so 21:05Z and 22:05Z both give
    // 00:05. In 12-hour form the hour 0 is written 12 AM and noon is 12 PM; in 24-hour form the
    // suffix is empty. The unknown zone Europe/Nowhere is expected to fall back to UTC+3: 21:05Z
    // gives 00:05.
    const struct {
        const char* utc;
        const char* zone;
        bool h24;
        const char* hm;
        const char* suffix;
    } cases[] = {
        {"2026-01-04T21:05:07Z", "Africa/Dar_es_Salaam", true, "00:05", ""},
        {"2026-01-04T21:05:07Z", "Africa/Dar_es_Salaam", false, "12:05", "AM"},
        {"2026-01-04T22:05:07Z", "Africa/Kigali", true, "00:05", ""},
        {"2026-01-04T22:05:07Z", "Africa/Lusaka", false, "12:05", "AM"},
        {"2026-01-04T21:05:07Z", "Europe/Nowhere", true, "00:05", ""},
        {"2026-01-05T09:30:00Z", "Africa/Kigali", false, "11:30", "AM"},
        {"2026-01-05T09:30:00Z", "Africa/Nairobi", false, "12:30", "PM"},
    };
    for (const auto& c : cases) {
        user({{"id", 1}, {"timezone", c.zone}, {"clock_24h", c.h24}});
        at(c.utc);
        const QDateTime local = WallClock::local();
        const TimeParts p = WallClock::timeParts(local, WallClock::uses24h());
        EXPECT_EQ(p.hourMinutes, c.hm) << c.utc << " " << c.zone;
        EXPECT_EQ(p.suffix, c.suffix) << c.utc << " " << c.zone;
    }
    // The record from the last case, Nairobi, is still in force. At UTC+3 this moment is already 5
    // January, so the date lines name Monday and not Sunday.
    at("2026-01-04T21:05:07Z");
    EXPECT_EQ(WallClock::dateLine(WallClock::local(), "en"), "Monday, 5 January 2026");
    EXPECT_EQ(WallClock::dateLine(WallClock::local(), "sw"), "Jumatatu, 5 Januari 2026");
    // shortDate() works on the finished text: weekday and month are cut to three letters, and the
    // comma and the year go.
    EXPECT_EQ(WallClock::shortDate("Jumatatu, 5 Januari 2026"), "Jum 5 Jan");
}

TEST_F(ClocksTest, ATextTwentyFourHourFlagMeansTwelveHours) {
    // The flag is the string "true", not a JSON boolean, and must not be converted.
    user({{"id", 1}, {"clock_24h", "true"}});
    EXPECT_FALSE(WallClock::uses24h());
}

TEST_F(ClocksTest, AStoredPositionThatIsNotTwoFiniteNumbersFallsBack) {
    // Number parsers accept "nan" and "inf", so a successful parse is not enough and each half
    // must be finite too.
    const struct {
        const char* stored;
        bool kept;
    } cases[] = {{"0.8125,0.0950", true}, {"nan,0.5", false}, {"0.5,inf", false},
                 {"0.5", false},          {"a,b", false},     {"-inf,nan", false}};
    for (const auto& c : cases) {
        Prefs::setString(QStringLiteral("clock_float_pos"), QString::fromLatin1(c.stored));
        // load() is what carries the stored text into position. The good value comes first, so the
        // next case also shows that a bad text clears a position loaded earlier.
        awaitTask(FloatingClockPrefs::load());
        EXPECT_EQ(FloatingClockPrefs::position.has_value(), c.kept) << c.stored;
    }
    FloatingClockPrefs::savePosition(0.5, 0.25);
    // Both halves are written with four decimals, and the preference can be read back right after
    // the call.
    EXPECT_EQ(Prefs::getString(QStringLiteral("clock_float_pos")), QString("0.5000,0.2500"));
    MiniClock clock;
    Prefs::setString(QStringLiteral("clock_float_pos"), QStringLiteral("nan,nan"));
    awaitTask(FloatingClockPrefs::load());
    // Without a usable position the clock goes to the top right: x = 1280 - 170 = 1110, y = 64.
    EXPECT_EQ(clock.placeIn(QSize(1280, 720)), QPoint(1280 - 170, 64));
}

TEST_F(ClocksTest, TheClockPausesOnlyWhileTheWindowIsMinimisedOrHidden) {
    // The record has no timezone, so the 00:05 expected below rests on the UTC+3 default.
    user({{"id", 1}, {"clock_24h", true}});
    at("2026-01-04T21:05:07Z");
    QMainWindow window;
    auto* layer = new FloatingClockLayer(new QWidget);
    window.setCentralWidget(layer);
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MiniClock* clock = layer->clock();
    ASSERT_NE(clock, nullptr);
    QTRY_COMPARE(requireByKey<QLabel>(QStringLiteral("mini-clock-time"), clock)->text(),
                 QString("00:05"));
    EXPECT_TRUE(clock->ticking());
    // Without focus it keeps ticking.
    window.clearFocus();
    EXPECT_TRUE(clock->ticking());
    window.showMinimized();
    QTRY_VERIFY(!clock->ticking());
    // The time moves while the clock is paused. Once it ticks again, shown() must already give
    // 00:07, with no wait for a further tick.
    at("2026-01-04T21:07:00Z");
    window.showNormal();
    QTRY_VERIFY(clock->ticking());
    EXPECT_EQ(WallClock::timeParts(clock->shown(), true).hourMinutes, "00:07");
    window.hide();
    QTRY_VERIFY(!clock->ticking());

    // Turning the preference off makes the layer give up its clock, so the layer is asked again
    // and the earlier pointer is not used from here on.
    FloatingClockPrefs::setFloating(false);
    QTRY_VERIFY(layer->clock() == nullptr);
}

TEST_F(ClocksTest, TheClockCardTogglesTheFormatIntoTheRecordAndTellsTheBackEnd) {
    user({{"id", 1}, {"branch_name", "Kariakoo"}});
    at("2026-01-05T09:05:00Z");  // 12:05 in Dar es Salaam
    std::vector<bool> told;
    // The hook is static but its lambda refers to the local vector, which is why the test sets it
    // back to null at the end.
    SmartClock::onClockFormatChanged = [&told](bool h24) -> QCoro::Task<> {
        told.push_back(h24);
        co_return;
    };
    QMainWindow window;
    auto* card = new SmartClock;
    window.setCentralWidget(card);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto label = [&](const char* key) {
        auto* l = findByKey<QLabel>(QString::fromLatin1(key), card);
        // A missing label reads as "(none)", so a check can tell a label that is absent from one
        // that is empty.
        return l ? l->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(label("smart-clock-time"), "12:05");
    EXPECT_EQ(label("smart-clock-suffix"), "PM");
    EXPECT_EQ(label("smart-clock-greeting"), QStringLiteral("Good Afternoon! 👋"));
    EXPECT_EQ(label("smart-clock-date"), "Monday, 5 January 2026");
    EXPECT_EQ(label("smart-clock-branch"), "Kariakoo");
    EXPECT_EQ(label("smart-clock-online"), "Offline");
    // The shift label does not exist until setShiftOpen() is called, whereas the online label
    // starts out as Offline.
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("smart-clock-shift"), card), nullptr);
    card->setOnline(true);
    card->setShiftOpen(true);
    EXPECT_EQ(label("smart-clock-online"), "Online");
    EXPECT_EQ(label("smart-clock-shift"), "Shift open");

    auto* chip = requireByKey<QToolButton>(QStringLiteral("smart-clock-format"), card);
    // The button names the format in use, not the one a click would bring.
    EXPECT_EQ(chip->text(), "12h");
    QTest::mouseClick(chip, Qt::LeftButton);
    // The button is looked up afresh on each try, so the check does not depend on the clicked
    // widget outliving the change.
    QTRY_COMPARE(requireByKey<QToolButton>(QStringLiteral("smart-clock-format"), card)->text(),
                 QString("24h"));
    EXPECT_EQ(label("smart-clock-suffix"), "(none)");
    EXPECT_TRUE(isTrue(Session::user().value(), "clock_24h"));
    EXPECT_TRUE(WallClock::uses24h());  // the floating clock follows
    EXPECT_EQ(Prefs::getBool(QStringLiteral("clock_24h")), std::optional<bool>(true));
    // One click must make exactly one call, with the new value.
    QTRY_COMPARE(told.size(), std::size_t(1));
    EXPECT_TRUE(told[0]);

    bool floated = false;
    card->onFloat = [&floated] { floated = true; };
    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("smart-clock-float"), card),
                      Qt::LeftButton);
    EXPECT_TRUE(floated);
    SmartClock::onClockFormatChanged = nullptr;
}

}  // namespace
}  // namespace norix
