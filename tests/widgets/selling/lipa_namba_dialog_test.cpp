// The Lipa Namba wait: polling, merged answers, failed and stalled polls.
#include "app/screens/selling/lipa_namba_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/services/api_service.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// Each test starts from this charge: id 501 is the one in the polled path, and the pending status
// is what makes the dialog poll at all.
const LipaCharge kCharge = {{"id", 501},
                            {"status", "pending"},
                            {"pay_code", "123456"},
                            {"amount", 7000},
                            {"provider", "selcom"}};

class LipaNambaDialogTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        signIn();
    }
    void TearDown() override {
        // The QPointer is null once a test has deleted the dialog itself, and deleting null does
        // nothing. The dialog goes before the fixture because one whose charge is still pending
        // would keep polling.
        delete dialog.data();
        ApiFixture::TearDown();
    }
    // The interval is the pause between polls. An earlier dialog is not deleted here, only its
    // pointer is overwritten, so a test that opens several must delete each one first.
    void open(LipaCharge charge, std::chrono::milliseconds interval) {
        dialog = new LipaNambaDialog(std::move(charge), interval);
        dialog->show();
    }
    QString text(const char* key) {
        return requireByKey<QLabel>(QString::fromLatin1(key), dialog)->text();
    }
    QPointer<LipaNambaDialog> dialog;
};

// The scripted answers carry a status and nothing else, so the pay code and the amount seen after
// "Paid" can only come from merging each answer into the charge the dialog was opened with.
TEST_F(LipaNambaDialogTest, ConfirmedAnswerKeepsTheChargeAndStopsPolling) {
    backend.answerSequence(
        "GET", "/pos/gateway-charges/501",
        {Answer::json(200, {{"status", "pending"}}), Answer::json(200, {{"status", "confirmed"}})});
    open(kCharge, 50ms);
    EXPECT_EQ(text("lipa-title"), "Waiting for payment");
    EXPECT_EQ(text("pay-code"), "123456");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->status() == "confirmed"; }, 3000));
    EXPECT_EQ(text("lipa-title"), "Paid");
    EXPECT_EQ(text("lipa-amount"), "TSh 7,000");
    EXPECT_EQ(toText(dialog->charge(), "pay_code"), "123456");
    EXPECT_EQ(requireByKey<QPushButton>("lipa-close", dialog)->text(), "Done");
    // Four more intervals of 50 ms pass; had polling gone on, the count would be above the two
    // scripted answers.
    QTest::qWait(200);
    EXPECT_EQ(backend.requestsTo("GET", "/pos/gateway-charges/501").size(), 2u);
}

TEST_F(LipaNambaDialogTest, AlreadyConfirmedNeverPolls) {
    LipaCharge paid = kCharge;
    paid["status"] = "confirmed";
    open(paid, 20ms);
    // Over seven intervals of 20 ms, long enough for a wrongly started poll to show up in the
    // request count.
    QTest::qWait(150);
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_EQ(text("lipa-title"), "Paid");
}

TEST_F(LipaNambaDialogTest, FailedPollShowsTheNoticeAndPollingGoesOn) {
    backend.answerSequence(
        "GET", "/pos/gateway-charges/501",
        {Answer::json(500, {{"message", "down"}}), Answer::json(200, {{"status", "pending"}})});
    open(kCharge, 50ms);
    // A third request can only follow the two scripted ones, so polling has outlived both the 500
    // and the pending answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backend.requestsTo("GET", "/pos/gateway-charges/501").size() >= 3; }, 3000));
    EXPECT_EQ(text("lipa-error"), "Could not check. Trying again.");
    EXPECT_TRUE(requireByKey<QLabel>("lipa-error", dialog)->isVisible());
    // Closing by hand leaves the charge as it was. The dialog is read right after the click, so
    // closing must not destroy it on the spot.
    QTest::mouseClick(requireByKey<QPushButton>("lipa-close", dialog), Qt::LeftButton);
    EXPECT_EQ(dialog->status(), "pending");
}

TEST_F(LipaNambaDialogTest, StalledPollIsTimedOutSoPollingContinues) {
    // The times below are built around this limit: the answer would come at 16 s, one second too
    // late, and the wait of 17 s leaves room for the next poll. Another limit stops the build
    // instead of leaving a test that proves nothing.
    static_assert(LipaNambaDialog::kPollLimit == 15s);
    Answer stalled = Answer::json(200, {{"status", "pending"}});
    stalled.delayMs = 16000;
    backend.answer("GET", "/pos/gateway-charges/501", stalled);
    open(kCharge, 50ms);
    // The first poll has to be under way before the stall limit is shortened, or it would be cut
    // by the short limit and the standard one would go untested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->checking(); }, 2000));
    // Later polls are cut by a short stall limit, so that no exchange is
    // still open long after the test; the first one keeps the standard one.
    ApiService::setStallLimitForTests(500ms);
    // One request stays open; past the limit it counts as failed and a new
    // poll starts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backend.requestsTo("GET", "/pos/gateway-charges/501").size() >= 2; }, 17000));
    EXPECT_EQ(text("lipa-error"), "Could not check. Trying again.");
}

// The pay link comes from the back-end: only a web address with a host is
// handed to the browser, never a file, a program's scheme or a link without
// a host.
TEST_F(LipaNambaDialogTest, OnlyAWebAddressOpensAsThePayLink) {
    // The test and the registry share this launcher, so the test can read what the dialog asked to
    // open.
    auto launcher = std::make_shared<fakes::FakeUrlLauncher>();
    platform::Registry::set<platform::UrlLauncher>(launcher);
    struct Case {
        const char* link;
        // Null means that the link must open nothing.
        const char* opened;
    };
    for (const Case c : {Case{"https://pay.example.com/c/501", "https://pay.example.com/c/501"},
                         Case{" http://pay.example.com/c/501 ", "http://pay.example.com/c/501"},
                         Case{"file:///etc/passwd", nullptr}, Case{"https:///c/501", nullptr},
                         Case{"http:c/501", nullptr}, Case{"javascript:alert(1)", nullptr}}) {
        SCOPED_TRACE(c.link);
        // One launcher serves all the cases, so an address left from the case before would count
        // for this one.
        launcher->opened.clear();
        LipaCharge charge = kCharge;
        charge["pay_url"] = c.link;
        // With a minute between polls, repeated polling stays out of these short cases.
        open(charge, 60s);
        auto* link = requireByKey<QPushButton>(QStringLiteral("lipa-open-link"), dialog);
        // The button shows for refused links too: the address is judged on the click, not when the
        // dialog is built.
        ASSERT_TRUE(link->isVisible());
        QTest::mouseClick(link, Qt::LeftButton);
        if (c.opened) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher->opened.isEmpty(); }, 2000));
            EXPECT_EQ(launcher->opened.first().toString(), QString::fromLatin1(c.opened));
        } else {
            // A refusal gives no signal to wait for, so the event loop runs for a moment in which
            // a wrong opening could still arrive.
            QTest::qWait(50);
            EXPECT_TRUE(launcher->opened.isEmpty());
        }
        delete dialog.data();
    }
}

}  // namespace
}  // namespace norix
