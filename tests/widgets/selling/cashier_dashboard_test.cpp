// The cashier's home against the test back-end and the real device queues.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/screens/selling/cashier_dashboard_screen.h"
#include "tests/support/applied_look.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Opens the cashier's home screen against scripted back-end answers and reads the texts on its
// cards. A test signs in, sets the summary answer and only then opens the screen, because opening
// starts the first load. The money, order and stock figures come from that reply, while the
// waiting card follows the sales and other changes queued on the device. Labels change some time
// after a reply or a count arrives, so they are polled with the QTRY macros instead of being read
// once.
class CashierDashboardTest : public testing::OfflineViewTest {
  protected:
    void answerSummary(const Json& summary, int delayMs = 0) {
        Answer a = Answer::json(200, summary);
        a.delayMs = delayMs;
        backend.answer("GET", "/cashier/summary", a);
    }
    CashierDashboardScreen* openScreen() {
        auto* screen = open(new CashierDashboardScreen([this] { ++sells; }));
        return screen;
    }
    // Gives a marker text for a missing card or label instead of failing, so QTRY_COMPARE can keep
    // asking until the card is built. The marker for a missing label is also an expected result
    // where a card carries no note.
    static QString cardText(QWidget* screen, const char* card, const char* part) {
        QWidget* c = findByKey<QWidget>(QString::fromLatin1(card), screen);
        if (!c) return QStringLiteral("<no card>");
        QLabel* l = findByKey<QLabel>(QString::fromLatin1(part), c);
        return l ? l->text() : QStringLiteral("<none>");
    }
    int sells = 0;
};

const Json kSummary = {{"today_sales", 125000},
                       {"today_orders", 14},
                       {"shift", {{"cash_in_drawer", 80000}}},
                       {"low_stock_count", 3}};

TEST_F(CashierDashboardTest, ShowsTheDaysFiguresAndSells) {
    signInWith({});
    // The 300 ms delay leaves time to see that the sales card is not there yet and that selling
    // works before the figures arrive.
    answerSummary(kSummary, 300);
    auto* screen = openScreen();
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("card-sales"), screen), nullptr);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("sell-button"), screen),
                      Qt::LeftButton);
    EXPECT_EQ(sells, 1);
    QTRY_VERIFY(screen->state().summary.has_value());
    QTRY_COMPARE(cardText(screen, "card-sales", "card-value"), QString("TSh 125,000"));
    QTRY_COMPARE(cardText(screen, "card-sales", "card-note"), QString("14 orders"));
    QTRY_COMPARE(cardText(screen, "card-shift", "card-title"), QString("Cash in drawer"));
    QTRY_COMPARE(cardText(screen, "card-shift", "card-value"), QString("TSh 80,000"));
    QTRY_COMPARE(cardText(screen, "card-low-stock", "card-value"), QString("3 products"));
}

TEST_F(CashierDashboardTest, NoShiftAndNoLowStockKey) {
    signInWith({});
    // The shift is an explicit null and low_stock_count is left out: the first still gets a card,
    // with advice on it, the second gets no card.
    answerSummary({{"today_sales", 0}, {"today_orders", 0}, {"shift", nullptr}});
    auto* screen = openScreen();
    QTRY_VERIFY(screen->state().summary.has_value());
    QTRY_COMPARE(cardText(screen, "card-shift", "card-value"), QString("No open shift"));
    QTRY_COMPARE(cardText(screen, "card-shift", "card-note"),
                 QString("Open a shift before selling."));
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("card-low-stock"), screen), nullptr);
}

TEST_F(CashierDashboardTest, TheWaitingNoteFollowsSalesAndOtherChanges) {
    signInWith({});
    answerSummary(kSummary);
    auto* screen = openScreen();
    QTRY_VERIFY(screen->state().summary.has_value());
    QTRY_COMPARE(cardText(screen, "card-waiting", "card-value"), QString("0"));
    QTRY_COMPARE(cardText(screen, "card-waiting", "card-note"),
                 QString("Everything is saved on the server."));

    // An expense now waits, but it is no sale: the card can neither claim that everything is saved
    // nor speak of sales uploading, so its note goes away.
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    awaitTask(OfflineActions::refreshCount());
    QTRY_COMPARE(cardText(screen, "card-waiting", "card-note"), QString("<none>"));

    awaitTask(OfflineSales::enqueue(sale("s-1", 1000, "Sale")));
    awaitTask(OfflineSales::refreshCount());
    QTRY_COMPARE(cardText(screen, "card-waiting", "card-value"), QString("1"));
    QTRY_COMPARE(cardText(screen, "card-waiting", "card-note"),
                 QString("These sales upload when the internet returns."));

    // The sale s-1 is still waiting when this failed one joins it, and the failure decides the
    // note.
    awaitTask(OfflineSales::enqueue(sale("s-2", 1000, "Sale", "failed", QString("Refused"))));
    awaitTask(OfflineSales::refreshCount());
    QTRY_COMPARE(cardText(screen, "card-waiting", "card-note"), QString("Needs your attention"));
}

TEST_F(CashierDashboardTest, ALaterSuccessClearsAnEarlierError) {
    signInWith({});
    backend.answerJson("GET", "/cashier/summary", 500, {{"message", "Summary unavailable"}});
    auto* screen = openScreen();
    QTRY_VERIFY(screen->state().error.has_value());
    QTRY_COMPARE(requireByKey<QLabel>(QStringLiteral("dashboard-error"), screen)->text(),
                 QString("Summary unavailable"));
    answerSummary(kSummary);
    awaitTask(screen->load());
    EXPECT_FALSE(screen->state().error.has_value());
    QTRY_VERIFY(findByKey<QLabel>(QStringLiteral("dashboard-error"), screen) == nullptr);
}

TEST_F(CashierDashboardTest, OfOverlappingLoadsTheNewerStays) {
    signInWith({});
    Json old = kSummary;
    old["today_orders"] = 1;
    answerSummary(old, 600);
    auto* screen = openScreen();
    // The first request must have arrived before the answer is swapped, or it could get the
    // 14-order reply too and no old answer would be left to come late.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/cashier/summary", 1));
    answerSummary(kSummary);
    awaitTask(screen->load());
    // Outlasts the 600 ms of the old reply, so its figure of 1 order has had the chance to
    // overwrite the newer 14.
    QTest::qWait(900);
    QTRY_COMPARE(cardText(screen, "card-sales", "card-note"), QString("14 orders"));
}

TEST_F(CashierDashboardTest, TheLowStockFigureReadsOnItsCardInBothThemes) {
    testing::AppliedLook look;
    signInWith({});
    answerSummary(kSummary);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        look.use(dark);
        auto* screen = openScreen();
        QTRY_COMPARE(cardText(screen, "card-low-stock", "card-value"), QString("3 products"));
        QWidget* card = requireByKey<QWidget>(QStringLiteral("card-low-stock"), screen);
        QWidget* value = requireByKey<QLabel>(QStringLiteral("card-value"), card);
        QTest::qWait(20);
        const QImage shot = card->grab().toImage();
        // A point near the left edge at half height, away from the text, gives the card's fill;
        // the contrast of the figure is measured against this painted colour.
        const QColor fill = shot.pixelColor(6, shot.height() / 2);
        EXPECT_EQ(fill.name(), AppTheme::panel().name());
        EXPECT_GE(testing::inkContrast(shot, value->geometry(), fill), 4.5);
        nav->pop();
        // Runs posted deletions now, so a popped screen released with deleteLater does not live on
        // into the next theme.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace norix
