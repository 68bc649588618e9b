// The fiscal queue through the real screen: pages and the summary, single
// retries found by id, retry all with its guards, overlapping loads and the
// failures shown.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/services/tasks.h"
#include "tests/widgets/shift/shift_fixture.h"

namespace norix {
namespace {

// Drives the queue screen against a scripted back-end and checks both what it shows and what it
// sends. Small builders make the JSON of a sale and of a page; a test registers its answers first,
// then opens the screen, presses widgets found by key and reads labels, screen state, recorded
// requests and message bars. Answers must be in place before openScreen, since opening starts the
// load. Much of the work is about timing: delayed or sleeping answers hold a request open so that
// a second press, a reload or leaving the screen happens while it is on its way.
Json entry(int id, const char* status, int attempts = 1) {
    return {{"id", id},
            {"invoice_no", "INV-" + std::to_string(id)},
            {"created_at", "2025-03-07T09:05:00Z"},
            {"grand_total", 11800},
            {"fiscal_status", status},
            {"fiscal_attempts", attempts},
            {"fiscal_error", std::string(status) == "pending" ? Json() : Json("VFD timeout")}};
}

// A total of nullopt leaves the field out of the page altogether, which is a different case from a
// total of 0: without it the screen counts the rows received, with 0 it says that every sale is
// registered.
Json page(std::vector<Json> rows, int current, int last, std::optional<int> total) {
    Json p = {{"data", rows}, {"current_page", current}, {"last_page", last}};
    if (total) p["total"] = *total;
    return p;
}

// Ids run upwards without gaps, so rowsFrom(16, 15) gives sales 16 to 30 and can serve as the page
// after rowsFrom(1, 15). The default status is offline, which leaves the "failed" chip with no
// rows.
std::vector<Json> rowsFrom(int first, int n, const char* status = "offline") {
    std::vector<Json> rows;
    for (int i = 0; i < n; ++i) rows.push_back(entry(first + i, status));
    return rows;
}

class FiscalQueueTest : public testing::ShiftViewTest {
  protected:
    // Waits up to three seconds for the first load to end, whether it succeeded or failed, and
    // drops the result of the wait. A load that hangs therefore shows up in the expectations of
    // the test that follows, not here.
    FiscalQueueScreen* openScreen() {
        auto* screen = open(new FiscalQueueScreen());
        (void)QTest::qWaitFor([&] { return !screen->state().loading; }, 3000);
        settle();
        return screen;
    }
    // Views rebuilt in place show their new widgets from the event loop.
    static void settle() { QTest::qWait(20); }
    // A label that is missing and one that is hidden both give an empty string. Comparing with the
    // exact wording thus also proves that the label is visible, while an empty result does not
    // tell the two cases apart.
    QString text(QWidget* root, const char* key) {
        settle();
        auto* l = findByKey<QLabel>(QString::fromLatin1(key), root);
        return l && l->isVisible() ? l->text() : QString();
    }
    // Looks the button up afresh at each call, after the event loop has run, because a rebuilt
    // view may have replaced it. Tests should call this again after an action instead of keeping
    // the pointer.
    QPushButton* retryAllButton(FiscalQueueScreen* s) {
        settle();
        return findByKey<QPushButton>(QStringLiteral("fiscal-retry-all"), s);
    }
    // Retry is a spot inside a list row, not a widget of its own, so the click goes to the list's
    // viewport at the point the screen reports. The ASSERT leaves only this helper: when the spot
    // is missing the test itself runs on with a failure recorded.
    void pressRetry(FiscalQueueScreen* s, int id) {
        const auto at = s->pointOf(QStringLiteral("fiscal-retry-") + QString::number(id));
        ASSERT_TRUE(at.has_value()) << id;
        QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, *at);
    }
    // The responder stands in for the user at the question of retry all. It has to be set before
    // the button is pressed, as the press is what brings up the question.
    void confirmAll(bool yes = true) {
        Dialogs::setTestResponder([yes](const DialogRequest&) { return DialogAnswer{yes, {}}; });
    }
    // Reads current(), the rows the screen presents, and keeps their order, so a comparison checks
    // the sequence as well as the membership.
    static std::vector<int> ids(const FiscalQueueScreenState& st) {
        std::vector<int> out;
        for (const Json& r : st.current()) out.push_back(r["id"].get<int>());
        return out;
    }
};

TEST_F(FiscalQueueTest, AManagerSeesRowsAndTheVatSummary) {
    signInWith({"fiscal.manage", "reports.tax"});
    // The total of 45 differs from the three rows on purpose: the waiting line must come from the
    // total, while the "Retry all (3)" button counts the rows loaded so far. Page 1 of 3 is what
    // makes "load more" appear.
    backend.answerJson(
        "GET", "/fiscal/queue", 200,
        page({entry(1, "pending", 0), entry(2, "offline", 1), entry(3, "failed", 2)}, 1, 3, 45));
    // The two sales under "none" are expected nowhere in the receipts line, which names only the
    // registered and the failed ones.
    backend.answerJson("GET", "/reports/vat", 200,
                       Json{{"output_vat", 180000},
                            {"taxable_sales_net", 1000000},
                            {"fiscal_receipts", {{"posted", 120}, {"failed", 1}, {"none", 2}}},
                            {"tin", "123-456-789"},
                            {"vrn", "40-012345-K"}});
    auto* s = openScreen();
    EXPECT_EQ(text(s, "fiscal-waiting"), "45 sales waiting for a TRA receipt");
    EXPECT_EQ(text(s, "fiscal-vat"),
              "This month: output VAT TSh 180,000 on TSh 1,000,000 taxable sales");
    EXPECT_EQ(text(s, "fiscal-receipts"), "Receipts: 120 registered · 1 failed");
    EXPECT_EQ(text(s, "fiscal-tax-numbers"), "TIN 123-456-789   VRN 40-012345-K");
    EXPECT_EQ(retryAllButton(s)->text(), "Retry all (3)");
    EXPECT_TRUE(findByKey<QPushButton>(QStringLiteral("fiscal-load-more"), s)->isVisible());
    EXPECT_TRUE(s->pointOf(QStringLiteral("fiscal-retry-2")).has_value());
    // The recorded target carries the "/api" prefix and the query, whereas answers are registered
    // and looked up by the path without either.
    EXPECT_EQ(backend.requestsTo("GET", "/fiscal/queue")[0].target, "/api/fiscal/queue?page=1");

    click(requireByKey<QPushButton>(QStringLiteral("fiscal-filter-offline"), s));
    // One row of each status was loaded, so a chip narrows both the list and the scope of retry
    // all to a single sale, and the button's wording names the chip.
    EXPECT_EQ(retryAllButton(s)->text(), "Retry all offline (1)");
    click(requireByKey<QPushButton>(QStringLiteral("fiscal-filter-failed"), s));
    EXPECT_EQ(s->list()->model()->rowCount(), 1);
    // Choosing a chip asks nothing.
    EXPECT_EQ(backend.requestsTo("GET", "/fiscal/queue").size(), 1u);
}

TEST_F(FiscalQueueTest, WithoutRowsOfTheChipThereIsNothingToRetryOrLoad) {
    signInWith({"fiscal.manage"});
    // Three pages exist but the rows received are all offline. Load more must hide because the
    // chosen chip has no rows, even though there would be further pages to fetch.
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 3), 1, 3, std::nullopt));
    auto* s = openScreen();
    // No total: the rows received; no "reports.tax": no VAT asked or shown.
    EXPECT_EQ(text(s, "fiscal-waiting"), "3 sales waiting for a TRA receipt");
    EXPECT_EQ(backend.requestsTo("GET", "/reports/vat").size(), 0u);
    EXPECT_FALSE(findByKey(QStringLiteral("fiscal-vat"), s));
    click(requireByKey<QPushButton>(QStringLiteral("fiscal-filter-failed"), s));
    // An empty chip and an empty queue are worded differently: here three offline sales still
    // wait. After the refresh below the queue itself has no rows, and the text becomes "Nothing
    // waiting".
    EXPECT_EQ(text(s, "fiscal-empty"), "None with this status");
    EXPECT_FALSE(retryAllButton(s)->isVisible());
    EXPECT_FALSE(findByKey<QPushButton>(QStringLiteral("fiscal-load-more"), s)->isVisible());

    backend.answerJson("GET", "/fiscal/queue", 200, page({}, 1, 1, 0));
    click(requireByKey<QToolButton>(QStringLiteral("fiscal-refresh"), s));
    QTRY_VERIFY(!s->state().loading);
    EXPECT_EQ(text(s, "fiscal-empty"), "Nothing waiting");
    EXPECT_EQ(text(s, "fiscal-waiting"), "Every sale is registered");
}

TEST_F(FiscalQueueTest, ReportsTaxAloneSeesTheVatButNoRetry) {
    signInWith({"reports.tax"});
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 2), 1, 1, 2));
    // The summary lacks "fiscal_receipts" and "vrn", and "tin" is null. Missing receipt counts
    // read as 0 registered with no failed part, and without either number the tax line is not
    // built at all.
    backend.answerJson("GET", "/reports/vat", 200,
                       Json{{"output_vat", 1}, {"taxable_sales_net", 2}, {"tin", nullptr}});
    auto* s = openScreen();
    EXPECT_FALSE(text(s, "fiscal-vat").isEmpty());
    EXPECT_EQ(text(s, "fiscal-receipts"), "Receipts: 0 registered");
    EXPECT_FALSE(findByKey(QStringLiteral("fiscal-tax-numbers"), s));
    EXPECT_FALSE(retryAllButton(s)->isVisible());
    EXPECT_FALSE(s->pointOf(QStringLiteral("fiscal-retry-1")).has_value());
    // The row itself has a point, which shows that it is laid out. The missing retry point above
    // therefore comes from the lacking "fiscal.manage" key and not from a list that has not been
    // drawn yet.
    EXPECT_TRUE(s->pointOf(QStringLiteral("fiscal-1")).has_value());
}

TEST_F(FiscalQueueTest, ASingleRetryFindsItsRowById) {
    signInWith({"fiscal.manage"});
    backend.answerJson(
        "GET", "/fiscal/queue", 200,
        page({entry(1, "offline"), entry(2, "failed", 1), entry(3, "pending", 0)}, 1, 1, 1));
    // One handler serves the retries of both sales and chooses by path. Sale 1 is registered with
    // a message; the other branch answers 200 without one and leaves its sale offline.
    backend.handle("POST", "/invoices/*", [](const RecordedRequest& req) {
        if (req.path == "/invoices/1/fiscal/retry")
            return Answer::json(200, Json{{"fiscal_status", "posted"}, {"message", "Registered"}});
        return Answer::json(200, Json{{"fiscal_status", "offline"}, {"fiscal_error", nullptr}});
    });
    auto* s = openScreen();
    pressRetry(s, 1);
    EXPECT_TRUE(sawBar(QStringLiteral("Registered"), false));
    EXPECT_EQ(ids(s->state()), (std::vector<int>{2, 3}));
    EXPECT_EQ(s->state().total, 0);
    EXPECT_EQ(text(s, "fiscal-waiting"), "Every sale is registered");

    pressRetry(s, 2);
    // A 200 answer is not yet a success. The sale is still offline, so the bar is flagged as an
    // error, and with no message in the answer the text falls back to "Done".
    EXPECT_TRUE(sawBar(QStringLiteral("Done"), true));
    // Sale 1 has left the list, so index 0 is now sale 2. Its row was updated in place: failed
    // became offline, the old "VFD timeout" was cleared by the null, and the attempts went from 1
    // to 2. The total stays at 0, as nothing was registered.
    const Json row = s->state().current()[0];
    EXPECT_EQ(row["fiscal_status"], "offline");
    EXPECT_TRUE(row["fiscal_error"].is_null());
    EXPECT_EQ(row["fiscal_attempts"], 2);
    EXPECT_EQ(s->state().total, 0);
}

TEST_F(FiscalQueueTest, RetryIsOneRequestPerSaleWhileItsAnswerIsOnItsWay) {
    signInWith({"fiscal.manage"});
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 2), 1, 1, 2));
    Answer slow = Answer::json(200, Json{{"fiscal_status", "offline"}});
    // The delay keeps the first request open while the presses below arrive. With an immediate
    // answer the sale could be free again and a second request would be legitimate.
    slow.delayMs = 400;
    backend.answer("POST", "/invoices/*", slow);
    auto* s = openScreen();
    // The point is taken once, before the first press, so the later clicks land on the same spot
    // whatever the row shows while its retry is under way.
    const auto at = s->pointOf(QStringLiteral("fiscal-retry-1"));
    ASSERT_TRUE(at);
    QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, *at);
    QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, *at);
    QTest::mouseDClick(s->list()->viewport(), Qt::LeftButton, {}, *at);
    // Straight through the state as well: the sale already on its way is not sent again.
    const Json row = s->state().rows[0];
    const std::optional<Json> again = testing::awaitTask(s->retryOne(row));
    // An empty result is how retryOne tells its caller that nothing was sent.
    EXPECT_FALSE(again.has_value());
    // Counting waits until the answer is in and the sale is released, so that a request sent late
    // by one of the extra presses would still have a chance to be recorded.
    QTRY_VERIFY(s->state().retrying.isEmpty());
    EXPECT_EQ(backend.requestsTo("POST", "/invoices/1/fiscal/retry").size(), 1u);
}

TEST_F(FiscalQueueTest, RetryAllStopsAtARefusalAndLeavesTheRowsBefore) {
    signInWith({"fiscal.manage"});
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 3), 1, 1, 3));
    // Sales go out one after another, which makes the outcome exact: 1 is registered and leaves
    // the list, 2 is refused with 422 and stops the run, 3 is not sent at all.
    backend.handle("POST", "/invoices/*", [](const RecordedRequest& req) {
        if (req.path == "/invoices/2/fiscal/retry")
            return Answer::json(422, Json{{"message", "TRA is refusing receipts"}});
        return Answer::json(200, Json{{"fiscal_status", "posted"}});
    });
    auto* s = openScreen();
    std::optional<DialogRequest> asked;
    // Keeps a copy of the question so its wording can be checked after the run. The responder
    // stays set and also says yes to the second press of retry all further down.
    Dialogs::setTestResponder([&](const DialogRequest& r) {
        asked = r;
        return DialogAnswer{true, {}};
    });
    click(retryAllButton(s));
    EXPECT_TRUE(sawBar(QStringLiteral("Stopped: TRA is refusing receipts"), true));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Retry 3 receipts?");
    EXPECT_EQ(asked->message, "Each sale is sent to TRA again, one after another.");
    EXPECT_EQ(ids(s->state()), (std::vector<int>{2, 3}));
    EXPECT_EQ(backend.requestsTo("POST", "/invoices/3/fiscal/retry").size(), 0u);
    // Progress has to be cleared on the refusal path too. Left set, it would keep the screen
    // looking busy, with the buttons checked below unavailable.
    EXPECT_FALSE(s->state().progress);
    EXPECT_TRUE(retryAllButton(s)->isEnabled());
    EXPECT_EQ(retryAllButton(s)->text(), "Retry all (2)");
    EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("fiscal-refresh"), s)->isEnabled());

    // Everything registered: a plain message.
    backend.answer("POST", "/invoices/*", Answer::json(200, Json{{"fiscal_status", "posted"}}));
    // Bars pile up over a test, so they are emptied here to make sure the message seen next
    // belongs to the second run.
    bars.clear();
    click(retryAllButton(s));
    EXPECT_TRUE(sawBar(QStringLiteral("Registered 2 of 2"), false));
    EXPECT_TRUE(s->state().current().empty());
}

// The screen is left while a single retry is on its way: what became of the
// sale still shows on the window.
TEST_F(FiscalQueueTest, ARetryEndingAfterTheScreenWasLeftStillReports) {
    signInWith({"fiscal.manage"});
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 2), 1, 1, 2));
    Answer late = Answer::json(200, Json{{"fiscal_status", "posted"}, {"message", "Registered"}});
    late.delayMs = 400;
    backend.answer("POST", "/invoices/1/fiscal/retry", late);
    // Puts a plain screen underneath, so that the pop below has something to return to.
    nav->push(new QWidget());
    auto* s = openScreen();
    pressRetry(s, 1);
    // Proves that the retry is still open when the screen is left. Had the answer come already,
    // the bar would say nothing about the case under test.
    ASSERT_TRUE(s->state().retrying.contains(1));
    nav->pop();
    // Only compares the pointer. After the pop the screen may be deleted, so nothing may be read
    // through s from here on.
    ASSERT_NE(nav->currentScreen(), s);
    EXPECT_TRUE(sawBar(QStringLiteral("Registered"), false));
}

// A single retry registers its sale while the question of retry all is still
// open: the run that follows does not send that sale to TRA again.
TEST_F(FiscalQueueTest, ASaleRegisteredWhileRetryAllAsksIsNotSentAgain) {
    signInWith({"fiscal.manage"});
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 2), 1, 1, 2));
    // Sale 1 is held for 300 ms inside the handler, long enough for retry all to be pressed and
    // its question to open, while sale 2 is answered at once.
    backend.handle("POST", "/invoices/*", [](const RecordedRequest& req) {
        if (req.path == "/invoices/1/fiscal/retry")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Answer::json(200, Json{{"fiscal_status", "posted"}});
    });
    auto* s = openScreen();
    pressRetry(s, 1);
    ASSERT_TRUE(s->state().retrying.contains(1));
    // The answer to the single retry arrives while the question is up.
    Dialogs::setTestResponder([s](const DialogRequest&) {
        EXPECT_TRUE(QTest::qWaitFor([s] { return s->state().retrying.isEmpty(); }, 5000));
        return DialogAnswer{true, {}};
    });
    click(retryAllButton(s));
    QTRY_VERIFY(!s->state().progress && s->state().retrying.isEmpty());
    EXPECT_EQ(backend.requestsTo("POST", "/invoices/1/fiscal/retry").size(), 1u);
    EXPECT_EQ(backend.requestsTo("POST", "/invoices/2/fiscal/retry").size(), 1u);
    EXPECT_TRUE(s->state().current().empty());
    EXPECT_EQ(s->state().total, 0);
    // Two rows were loaded, but sale 1 was registered during the question, so the run counts one
    // sale out of one.
    EXPECT_TRUE(sawBar(QStringLiteral("Registered 1 of 1"), false));
}

TEST_F(FiscalQueueTest, ALostConnectionEndsRetryAllLikeARefusal) {
    signInWith({"fiscal.manage"});
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 2), 1, 1, 2));
    backend.answer("POST", "/invoices/*", Answer::dropped());
    auto* s = openScreen();
    confirmAll();
    click(retryAllButton(s));
    QTRY_VERIFY(!bars.empty() && bars.back().text.startsWith(QStringLiteral("Stopped: ")));
    EXPECT_TRUE(bars.back().error);
    // "Stopped: " is nine characters long, so a longer text means that some reason follows it,
    // without fixing the wording of a lost connection.
    EXPECT_GT(bars.back().text.size(), 9);
    EXPECT_FALSE(s->state().progress);
    EXPECT_TRUE(retryAllButton(s)->isEnabled());
}

// Twenty rows on a back-end that fails at random while single retries are
// pressed during the run: a sale is never sent twice at once, retry all sends
// each sale at most once, and the run always ends with its message.
TEST_F(FiscalQueueTest, RetryAllOnAFlakyBackEndSendsEachSaleOnceAndAlwaysEnds) {
    signInWith({"fiscal.manage"});
    // Fixed seeds make the sequence of rolls repeatable; the seed is added to the failure messages
    // so that a bad run can be tried again. How rolls fall to sales still depends on the order in
    // which requests arrive.
    for (const std::uint32_t seed : {7u, 19u, 2024u}) {
        backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(100, 20), 1, 1, 20));
        struct Log {
            std::mutex m;
            std::map<std::string, int> inFlight;
            int overlaps = 0;
            // Requests per sale, a resend after a dropped answer not counted.
            std::map<std::string, int> attempts;
            std::set<std::string> lastDropped;
            std::mt19937 rng;
        };
        // Shared between the test and the handler, because the handler stays registered with the
        // back-end after this pass of the loop has ended. A local Log would leave it with a
        // dangling reference.
        auto log = std::make_shared<Log>();
        log->rng.seed(seed);
        backend.handle("POST", "/invoices/*", [log](const RecordedRequest& req) {
            int roll = 0;
            {
                std::lock_guard lock(log->m);
                // Counts requests that enter while another for the same sale has not yet left the
                // handler. The inner block releases the lock before the hold below; sleeping under
                // it would queue the requests up and hide any overlap.
                if (++log->inFlight[req.path] > 1) ++log->overlaps;
                // erase returns 1 when the previous answer for this sale was dropped, and the
                // request then counts as a resend. A drop followed by its resend gives one
                // attempt, not two. The mark is used up, so each drop excuses one request.
                if (!log->lastDropped.erase(req.path)) ++log->attempts[req.path];
                roll = static_cast<int>(log->rng() % 100);
            }
            Answer a;
            // Rolls run from 0 to 99: 10 in 100 are refused, 8 fail with 500, 8 are dropped, 34
            // register the sale and 40 leave it offline.
            if (roll < 10) {
                a = Answer::json(422, Json{{"message", "VFD busy"}});
            } else if (roll < 18) {
                a = Answer::json(500, Json{{"message", "Server error"}});
            } else if (roll < 26) {
                a = Answer::dropped(30);
                // This lock ends with its branch. The mutex is not recursive, so holding it on to
                // the lock taken at the end of the handler would hang the thread.
                std::lock_guard lock(log->m);
                log->lastDropped.insert(req.path);
            } else if (roll < 60) {
                a = Answer::json(200, Json{{"fiscal_status", "posted"}});
            } else {
                a = Answer::json(200,
                                 Json{{"fiscal_status", "offline"}, {"fiscal_error", "Timeout"}});
            }
            // Held here, so two requests for one sale at once are seen.
            if (!a.dropConnection) std::this_thread::sleep_for(std::chrono::milliseconds(40));
            std::lock_guard lock(log->m);
            // Counted down before the answer is returned, so a client that sends again as soon as
            // it has the answer is not mistaken for an overlap.
            --log->inFlight[req.path];
            return a;
        });
        auto* s = openScreen();
        confirmAll();
        bars.clear();
        click(retryAllButton(s));
        // Single retries pressed on rows further down while the run goes.
        std::map<std::string, int> singles;
        for (int id : {110, 115, 119}) {
            // A row may show no retry spot at that moment, for instance when it is scrolled out of
            // view or already being sent. It is skipped, as pressRetry would record a failure.
            if (!s->pointOf(QStringLiteral("fiscal-retry-") + QString::number(id))) continue;
            pressRetry(s, id);
            ++singles["/invoices/" + std::to_string(id) + "/fiscal/retry"];
        }
        QTRY_VERIFY_WITH_TIMEOUT(!s->state().progress && s->state().retrying.isEmpty(), 15000);
        // Looks through the whole list of bars, since the answer to a single retry may add its own
        // message after the one that ends the run.
        QTRY_VERIFY(std::any_of(bars.begin(), bars.end(), [](const Bar& b) {
            return b.text.startsWith(QStringLiteral("Stopped: ")) ||
                   b.text.startsWith(QStringLiteral("Registered "));
        }));
        // If each sale was registered there is nothing left to retry and the button is hidden;
        // otherwise it must be usable again.
        EXPECT_TRUE(retryAllButton(s)->isEnabled() || !retryAllButton(s)->isVisible());
        EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("fiscal-refresh"), s)->isEnabled());
        std::lock_guard lock(log->m);
        EXPECT_EQ(log->overlaps, 0) << "seed " << seed;
        for (const auto& [path, n] : log->attempts)
            EXPECT_LE(n, 1 + singles[path]) << path << " seed " << seed;
        nav->pop();
        // Deferred deletes are sent by hand so that the old screen is gone before the next seed
        // opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FiscalQueueTest, AReloadDuringLoadMoreDropsTheOldPage) {
    signInWith({"fiscal.manage"});
    Answer second = Answer::json(200, page(rowsFrom(16, 15), 2, 3, 45));
    // Page 2 is slow and page 1 is not, so the reload finishes first and the old page arrives
    // after it.
    second.delayMs = 600;
    backend.handle("GET", "/fiscal/queue", [second](const RecordedRequest& req) {
        if (req.queryValue("page") == "2") return second;
        return Answer::json(200, page(rowsFrom(1, 15), 1, 3, 45));
    });
    auto* s = openScreen();
    auto* more = requireByKey<QPushButton>(QStringLiteral("fiscal-load-more"), s);
    click(more);
    EXPECT_EQ(more->text(), "Loading…");
    EXPECT_FALSE(more->isEnabled());
    click(requireByKey<QToolButton>(QStringLiteral("fiscal-refresh"), s));
    QTRY_VERIFY(!s->state().loading);
    // Waits beyond the 600 ms of the delayed page. Only then do 15 rows and page 1 prove that it
    // was discarded, and not merely that it had not arrived.
    QTest::qWait(800);
    EXPECT_EQ(s->state().rows.size(), 15u);
    EXPECT_EQ(s->state().currentPage, 1);
    EXPECT_FALSE(s->state().loadingMore);

    // Without a reload the page is added.
    more = requireByKey<QPushButton>(QStringLiteral("fiscal-load-more"), s);
    click(more);
    QTRY_VERIFY(!s->state().loadingMore);
    EXPECT_EQ(s->state().rows.size(), 30u);
    EXPECT_EQ(s->state().currentPage, 2);
    EXPECT_EQ(s->state().total, 45);
}

TEST_F(FiscalQueueTest, FailuresToReachTheBackEndAreShownAndNeverLeaveASpinner) {
    signInWith({"fiscal.manage", "reports.tax"});
    backend.answer("GET", "/fiscal/queue", Answer::dropped());
    auto* s = openScreen();
    EXPECT_FALSE(text(s, "fiscal-error").isEmpty());
    EXPECT_FALSE(findByKey(QStringLiteral("fiscal-loading"), s));

    // The VAT summary failing the same way leaves the queue shown.
    backend.answerJson("GET", "/fiscal/queue", 200, page(rowsFrom(1, 2), 1, 2, 20));
    backend.answer("GET", "/reports/vat", Answer::dropped());
    click(requireByKey<QToolButton>(QStringLiteral("fiscal-refresh"), s));
    QTRY_VERIFY(!s->state().loading);
    EXPECT_EQ(s->state().rows.size(), 2u);
    EXPECT_FALSE(s->state().summary);
    EXPECT_EQ(text(s, "fiscal-waiting"), "20 sales waiting for a TRA receipt");

    // From here only page 2 is lost. The rows already shown must survive, and the button must come
    // back so that the page can be asked for again.
    backend.handle("GET", "/fiscal/queue", [](const RecordedRequest& req) {
        if (req.queryValue("page") == "2") return Answer::dropped();
        return Answer::json(200, page(rowsFrom(1, 2), 1, 2, 20));
    });
    bars.clear();
    click(requireByKey<QPushButton>(QStringLiteral("fiscal-load-more"), s));
    QTRY_VERIFY(!s->state().loadingMore);
    QTRY_VERIFY(!bars.empty());
    EXPECT_TRUE(bars.back().error);
    EXPECT_EQ(s->state().rows.size(), 2u);
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("fiscal-load-more"), s)->isEnabled());

    backend.answer("POST", "/invoices/*", Answer::dropped());
    bars.clear();
    pressRetry(s, 1);
    QTRY_VERIFY(s->state().retrying.isEmpty() && !bars.empty());
    EXPECT_TRUE(bars.back().error);
    // A retry without an answer tells nothing about the sale, so its row stays in the list.
    EXPECT_EQ(s->state().rows.size(), 2u);
}

}  // namespace
}  // namespace norix
