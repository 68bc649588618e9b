// The daily summary actions of the More page against the test back-end.
#include "app/screens/daily_report.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/services/tasks.h"
#include "platform/registry.h"
#include "tests/support/fake_platform.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Runs the daily report actions against scripted back-end answers and checks the dialogs, the
// message bar and the requests that result. Each test signs in with the reports.sales permission,
// sets its answers and opens a page to hand to DailyReport, in that order. Actions that need no
// typing can simply be awaited. Those that stop at a form, or must be caught half-way, are started
// detached with a done flag, and the test acts on the dialog in the meantime. Dialogs are looked
// up by key under the window, so a null result means that none is there.
class DailyReportTest : public testing::OfflineViewTest {
  protected:
    QWidget* openPage() {
        auto* page = new QWidget();
        nav->push(page);
        return page;
    }
    QDialog* dialogNamed(const char* key) {
        return findByKey<QDialog>(QString::fromLatin1(key), window.get());
    }
    QString rowValue(QDialog* dialog, const char* label) {
        // The value labels share one key, so the row is found first by its label and the value is
        // then searched for inside that row alone.
        QWidget* row = requireByKey<QWidget>(
            QStringLiteral("report-row-") + QString::fromLatin1(label), dialog);
        return requireByKey<QLabel>(QStringLiteral("report-value"), row)->text();
    }
};

TEST_F(DailyReportTest, FiguresShowAsTheAnswerWroteThemWithMissingOnesAsZero) {
    signInWith({"reports.sales"});
    // The body is given as raw text so that the spelling of the numbers is under test: 42 stays
    // without a decimal part, 130.0 keeps its own, and 1e20 is written out in full with ".0". No
    // credit figure is sent, so that row reads 0.
    backend.answer("GET", "/reports/daily",
                   Answer::text(200,
                                R"({"total_sales": 1250000.5, "invoice_count": 42,
                                    "cash_total": 1e20, "items_sold": 130.0})",
                                "application/json"));
    QWidget* page = openPage();
    // The task ends once the report dialog is up, not when it is closed, so it can be awaited and
    // the dialog examined afterwards.
    awaitTask(DailyReport::showDailyReport(page));
    QDialog* dialog = dialogNamed("daily-report-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(rowValue(dialog, "Total Sales"), "TSh 1250000.5");
    EXPECT_EQ(rowValue(dialog, "Invoices"), "42");
    EXPECT_EQ(rowValue(dialog, "Cash"), "TSh 100000000000000000000.0");
    EXPECT_EQ(rowValue(dialog, "Credit"), "TSh 0");
    EXPECT_EQ(rowValue(dialog, "Items Sold"), "130.0");
    // A closed dialog may exist a little longer before it is deleted, so being hidden counts as
    // gone.
    QTRY_VERIFY(dialogNamed("report-waiting") == nullptr ||
                !dialogNamed("report-waiting")->isVisible());
}

TEST_F(DailyReportTest, AnErrorAnswerIsTheRedBarNeverZerosOrAnEmptyHistory) {
    signInWith({"reports.sales"});
    backend.answerJson("GET", "/reports/daily", 500, {{"message", "down"}});
    backend.answerJson("GET", "/reports/daily/history", 500, {{"message", "down"}});
    QWidget* page = openPage();
    awaitTask(DailyReport::showDailyReport(page));
    // A failed request must not open a report, because missing figures would show there as zeros.
    EXPECT_EQ(dialogNamed("daily-report-dialog"), nullptr);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_TRUE(bar()->isError());
    EXPECT_TRUE(bar()->text().startsWith("Error: ")) << bar()->text().toStdString();

    awaitTask(DailyReport::showReportHistory(page));
    EXPECT_EQ(dialogNamed("report-history-dialog"), nullptr);
}

TEST_F(DailyReportTest, AStalledReportClosesTheWaitingDialogAsNoConnection) {
    signInWith({"reports.sales"});
    // The limit of 200 ms runs out long before the answer, held back for 2000 ms, so the request
    // ends by timeout.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    Answer slow = Answer::json(200, {{"total_sales", 1}});
    slow.delayMs = 2000;
    backend.answer("GET", "/reports/daily", slow);
    QWidget* page = openPage();
    awaitTask(DailyReport::showDailyReport(page));
    QTRY_VERIFY(dialogNamed("report-waiting") == nullptr);
    QTRY_VERIFY(bar() != nullptr);
    // A timeout is worded as a lost connection.
    EXPECT_EQ(bar()->text(), "Error: No connection to the server.");
}

TEST_F(DailyReportTest, HistoryShowsEachFlag) {
    signInWith({"reports.sales"});
    // The first entry has no e-mail flag and the second has no flags at all; a missing flag counts
    // as not sent.
    backend.answerJson("GET", "/reports/daily/history", 200,
                       {{"history", Json::array({{{"date", "2025-05-01"}, {"whatsapp_sent", true}},
                                                 {{"date", "2025-04-30"}}})}});
    QWidget* page = openPage();
    awaitTask(DailyReport::showReportHistory(page));
    QDialog* dialog = dialogNamed("report-history-dialog");
    ASSERT_NE(dialog, nullptr);
    const auto entries = findAllByKey<QWidget>(QStringLiteral("report-entry"), dialog);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("report-entry-flags"), entries[0])->text(),
              "Email: No | WhatsApp: Sent");
    // One channel is enough to mark the entry as sent: the first has WhatsApp only.
    EXPECT_TRUE(requireByKey<QLabel>(QStringLiteral("report-entry-mark"), entries[0])
                    ->property("sent")
                    .toBool());
    EXPECT_FALSE(requireByKey<QLabel>(QStringLiteral("report-entry-mark"), entries[1])
                     ->property("sent")
                     .toBool());
}

TEST_F(DailyReportTest, TheWaitingDialogGoesWithThePageAndNothingMoreHappens) {
    signInWith({"reports.sales"});
    Answer slow = Answer::json(200, {{"total_sales", 1}});
    // The delay leaves time to see the waiting dialog and delete the page before the answer comes.
    slow.delayMs = 400;
    backend.answer("GET", "/reports/daily", slow);
    // The QPointer turns null when the page is deleted, so no stale address is left in the test.
    QPointer<QWidget> page = openPage();
    bool done = false;
    // The coroutine reaches page and done through the lambda's references, so run and these locals
    // must live until it ends. The test waits for done for that reason too.
    auto run = [&]() -> QCoro::Task<> {
        co_await DailyReport::showDailyReport(page);
        done = true;
    };
    startDetached(run(), QStringLiteral("report"));
    QTRY_VERIFY(dialogNamed("report-waiting") != nullptr);
    delete page.data();
    // There is no polling here: the dialog must go together with the page, inside the delete.
    EXPECT_EQ(dialogNamed("report-waiting"), nullptr);
    // The action still has to finish after its page is gone, or whoever awaits it would hang.
    QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
    EXPECT_EQ(dialogNamed("daily-report-dialog"), nullptr);
}

TEST_F(DailyReportTest, SendingPostsWhatWasTypedAndReports) {
    signInWith({"reports.sales"});
    backend.answerJson("POST", "/reports/daily/send", 200, {{"success", true}});
    QWidget* page = openPage();
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await DailyReport::sendDailyReport(page);
        done = true;
    };
    startDetached(run(), QStringLiteral("send report"));
    QDialog* form = nullptr;
    // The form appears only when the event loop runs, so the lookup is repeated, and the pointer
    // is kept from the try that succeeds.
    QTRY_VERIFY((form = dialogNamed("send-report-dialog")) != nullptr);
    auto* whatsapp = requireByKey<QLineEdit>(QStringLiteral("send-report-whatsapp"), form);
    QTest::keyClicks(whatsapp, "0712 000 001");
    // Enter in the field sends, like the button.
    QTest::keyClick(whatsapp, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
    const auto sent = backend.requestsTo("POST", "/reports/daily/send");
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared: the number goes out with its spaces as typed, and the e-mail
    // field left empty is not sent at all.
    EXPECT_EQ(sent[0].json(), (Json{{"send_now", true}, {"whatsapp", "0712 000 001"}}));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Report sent!");
}

TEST_F(DailyReportTest, TheSummaryGoesToTheChatDialogAndARefusalSaysWhy) {
    signInWith({"reports.sales"});
    auto fakeLauncher = std::make_shared<fakes::FakeUrlLauncher>();
    // The launcher is registered before the action starts, so the link is recorded in opened and
    // no browser is started.
    platform::Registry::set<platform::UrlLauncher>(fakeLauncher);
    auto& launcher = *fakeLauncher;
    backend.answerJson("GET", "/reports/daily-summary", 200, {{"text", "Leo: TSh 50,000"}});
    QWidget* page = openPage();
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await DailyReport::shareSummary(page);
        done = true;
    };
    startDetached(run(), QStringLiteral("share summary"));
    QDialog* ask = nullptr;
    QTRY_VERIFY((ask = dialogNamed("wa-dialog")) != nullptr);
    EXPECT_EQ(ask->windowTitle(), "Daily summary on WhatsApp");
    // The waiting dialog must already be gone when the next one asks for a number.
    EXPECT_EQ(dialogNamed("report-waiting"), nullptr);
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("wa-phone"), ask), "0712 345 678");
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("wa-open"), ask), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
    ASSERT_EQ(launcher.opened.size(), 1);
    // The spaces are dropped and the leading 0 becomes 255, so 0712 345 678 turns into
    // 255712345678. In the text the colon, spaces and comma are percent-encoded, which is why the
    // encoded form is compared.
    EXPECT_EQ(QString::fromLatin1(launcher.opened[0].toEncoded()),
              "https://wa.me/255712345678?text=Leo%3A%20TSh%2050%2C000");

    // This answer takes the place of the earlier one for the same path. A 403 shows the server's
    // own message in a plain bar, unlike the 500 above, which gives a red one starting with
    // "Error: ".
    backend.answerJson("GET", "/reports/daily-summary", 403, {{"message", "Not allowed"}});
    awaitTask(DailyReport::shareSummary(page));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_FALSE(bar()->isError());
    EXPECT_EQ(bar()->text(), "Not allowed");
    // The count is still the one from the first share, so the refusal opened nothing.
    EXPECT_EQ(launcher.opened.size(), 1);
}

}  // namespace
}  // namespace norix
