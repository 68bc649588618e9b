// The cashier's own shift through the real views: the panels, the typed
// amounts as posted, one request per press, the drop's reference, and the
// failures shown.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_screen.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/widgets/button_roles.h"
#include "tests/support/applied_look.h"
#include "tests/widgets/shift/shift_fixture.h"

namespace norix {
namespace {

// Opens the cashier's view, alone or inside the tabbed screen, and follows each press from the
// typed text to the request posted and the panel shown afterwards. A scripted back-end supplies
// the current shift, and a sequence of answers stands for its state changing between loads.
// Helpers press a button, fill in its dialog and submit; the tests then compare recorded requests,
// message bars and view state. Submitting does not wait for the answer, so a test either lets the
// view go idle or deliberately acts while it is busy.
Json openShiftRecord(Json expected = 412000) {
    Json s = {{"id", 9},
              {"user", "Amina"},
              {"opened_at", "2025-03-07T05:00:00Z"},
              {"closed_at", nullptr},
              {"opening_cash", 50000},
              {"counted_cash", nullptr},
              {"variance", nullptr},
              {"status", "open"}};
    if (!expected.is_discarded()) s["expected_cash"] = expected;
    return s;
}

class MyShiftTest : public testing::ShiftViewTest {
  protected:
    // The answer is registered before the view is opened, as opening starts the load. It also
    // stays in force for later loads, so after an action the view gets the same shift again unless
    // a test sets something else.
    MyShiftView* openView(const Json& current) {
        backend.answerJson("GET", "/shifts/current", 200, current);
        auto* view = open(new MyShiftView());
        (void)QTest::qWaitFor([&] { return !view->state().loading; }, 3000);
        return view;
    }
    QPushButton* button(const char* key, QWidget* root) {
        return requireByKey<QPushButton>(QString::fromLatin1(key), root);
    }
    // Presses "Cash drop", types the amount and records it.
    void recordDrop(MyShiftView* view, const QString& amount) {
        click(button("shift-cash-drop", view));
        QDialog* d = shownDialog(QStringLiteral("cash-drop-dialog"));
        // This ends only the helper. With no dialog the test goes on with a failure recorded, and
        // its later counts of requests will fail as well.
        ASSERT_NE(d, nullptr);
        typeInto(requireByKey<QLineEdit>(QStringLiteral("cash-drop-amount"), d), amount);
        click(button("cash-drop-record", d));
    }
    // Goes through the dialog as a cashier would and returns right after the press. The close
    // request may still be on its way, which some tests use to act in the middle of it.
    void submitCount(MyShiftView* view, const QString& counted) {
        click(button("shift-close", view));
        QDialog* d = shownDialog(QStringLiteral("close-shift-dialog"));
        ASSERT_NE(d, nullptr);
        typeInto(requireByKey<QLineEdit>(QStringLiteral("close-shift-counted"), d), counted);
        click(button("close-shift-submit", d));
    }
    void waitIdle(MyShiftView* view) {
        // Gives the press time to mark the view busy. Without this pause the condition below could
        // already hold before the action has begun, and the wait would end at once.
        QTest::qWait(50);
        (void)QTest::qWaitFor([&] { return !view->state().busy && !view->state().loading; }, 3000);
    }
};

TEST_F(MyShiftTest, TheScreenShowsTheViewsTheKeysAllow) {
    backend.answerJson("GET", "/shifts/current", 200, Json{{"shift", nullptr}});
    backend.answerJson("GET", "/shifts", 200, Json{{"data", Json::array()}});
    // Both keys together give the tabs. With a single key the one view allowed stands alone, and
    // the title is "My shift" only for the cashier's own key.
    const struct {
        std::vector<std::string> keys;
        const char* title;
        bool tabs, mine, review;
    } cases[] = {
        {{"shifts.open", "reports.drawer"}, "Shifts", true, true, true},
        {{"shifts.open"}, "My shift", false, true, false},
        {{"reports.drawer"}, "Shifts", false, false, true},
    };
    for (const auto& c : cases) {
        signInWith(c.keys);
        auto* screen = open(new ShiftScreen());
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-screen-title"), screen)->text(),
                  c.title);
        auto* tabs = findByKey<QTabWidget>(QStringLiteral("shift-tabs"), screen);
        EXPECT_EQ(tabs != nullptr, c.tabs);
        // The tab widget exists in one case only, so its contents are checked behind this guard.
        if (tabs) {
            ASSERT_EQ(tabs->count(), 2);
            EXPECT_EQ(tabs->tabText(0), "My shift");
            EXPECT_EQ(tabs->tabText(1), "Review");
            EXPECT_EQ(tabs->currentIndex(), 0);
        }
        EXPECT_EQ(screen->myShift() != nullptr, c.mine);
        EXPECT_EQ(screen->review() != nullptr, c.review);
        nav->pop();
        // pop may leave the screen to a deferred delete; sending those events here removes it
        // before the next case signs in with other keys.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MyShiftTest, PanelsFollowTheCurrentShift) {
    signInWith({"shifts.open"});
    // A null shift and an answer without the field both mean that no shift is open, and both must
    // lead to the same panel.
    for (const Json& none : {Json{{"shift", nullptr}}, Json::object()}) {
        auto* view = openView(none);
        EXPECT_TRUE(findByKey(QStringLiteral("shift-none-title"), view));
        EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("shift-opening-cash"), view)->text(), "0");
        nav->pop();
    }
    // Zero is a real amount and gets its line; null and a field left out give no label at all. The
    // discarded value is the marker that makes openShiftRecord omit "expected_cash".
    const struct {
        Json expected;
        const char* line;
    } cases[] = {
        {412000, "Expected in drawer TSh 412,000"},
        {0, "Expected in drawer TSh 0"},
        {nullptr, nullptr},
        {Json(Json::value_t::discarded), nullptr},
    };
    for (const auto& c : cases) {
        auto* view = openView(Json{{"shift", openShiftRecord(c.expected)}});
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-float"), view)->text(),
                  "Opening float TSh 50,000");
        auto* expected = findByKey<QLabel>(QStringLiteral("shift-expected"), view);
        if (c.line) {
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(expected->text(), c.line);
        } else {
            EXPECT_EQ(expected, nullptr);
        }
        // Without "shifts.cash_drop" the drop is shown, disabled.
        EXPECT_FALSE(button("shift-cash-drop", view)->isEnabled());
        // Closing needs only "shifts.open", so it stays available beside the disabled drop.
        EXPECT_TRUE(button("shift-close", view)->isEnabled());
        nav->pop();
    }
}

TEST_F(MyShiftTest, TypedAmountsArePostedAsRealNumbersOrRefused) {
    signInWith({"shifts.open", "shifts.cash_drop"});
    // One answer covers opening, dropping and closing, since the pattern matches the three paths
    // used below.
    backend.answerJson("POST", "/shifts/*", 200, Json::object());
    // Each text is tried in three places: the opening float, the cash drop and the count.
    // Separators and outer blanks are ignored, so "1,500.50" goes out as 1500.5. A minus sign is
    // accepted. "12abc" is refused as a whole and not read as 12, and "1e400" is refused because
    // it lies beyond the range of a double.
    const struct {
        const char* typed;
        const char* sent;  // nullptr: nothing sent
        const char* refusal;
    } cases[] = {
        {"1,500", "1500.0", nullptr},
        {" 2500 ", "2500.0", nullptr},
        {"1,500.50", "1500.5", nullptr},
        {"-200", "-200.0", nullptr},
        {"", "0.0", nullptr},
        {"abc", nullptr, "Enter a number."},
        {"12abc", nullptr, "Enter a number."},
        {"1e400", nullptr, "Enter a number."},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        // Opening float, on the panel without a shift.
        auto* view = openView(Json{{"shift", nullptr}});
        // Requests and bars are emptied for each text, so the counts and messages below belong to
        // this case alone.
        backend.clearRequests();
        bars.clear();
        typeInto(requireByKey<QLineEdit>(QStringLiteral("shift-opening-cash"), view), typed);
        click(button("shift-open", view));
        waitIdle(view);
        auto opens = backend.requestsTo("POST", "/shifts/open");
        if (c.sent) {
            ASSERT_EQ(opens.size(), 1u) << c.typed;
            // Compared as JSON text and not as a number: 1500 and 1500.0 would be equal as values,
            // but only the text shows that a real number was posted.
            EXPECT_EQ(toJsonString(opens[0].json()["opening_cash"]), c.sent) << c.typed;
            EXPECT_TRUE(sawBar(QStringLiteral("Done"), false)) << c.typed;
        } else {
            EXPECT_EQ(opens.size(), 0u) << c.typed;
            EXPECT_TRUE(sawBar(QString::fromUtf8(c.refusal), true)) << c.typed;
        }
        nav->pop();

        // Cash drop and count, on an open shift.
        view = openView(Json{{"shift", openShiftRecord()}});
        backend.clearRequests();
        bars.clear();
        recordDrop(view, typed);
        waitIdle(view);
        const auto drops = backend.requestsTo("POST", "/shifts/9/cash-drop");
        if (c.sent) {
            ASSERT_EQ(drops.size(), 1u) << c.typed;
            EXPECT_EQ(toJsonString(drops[0].json()["amount"]), c.sent) << c.typed;
            // The helper types no reason, so this is the text the dialog starts with.
            EXPECT_EQ(drops[0].json()["reason"], "To safe");
        } else {
            EXPECT_EQ(drops.size(), 0u) << c.typed;
            EXPECT_TRUE(sawBar(QString::fromUtf8(c.refusal), true)) << c.typed;
        }
        // Without this a refusal shown for the drop could satisfy the check on the count, as both
        // use the same words.
        bars.clear();
        submitCount(view, typed);
        waitIdle(view);
        const auto closes = backend.requestsTo("POST", "/shifts/9/close");
        // Tested before c.sent, because the empty text has "0.0" there: an empty float or drop
        // counts as zero, but an empty count is refused. A cashier who typed nothing has not
        // counted a drawer of nothing.
        if (typed.isEmpty()) {
            EXPECT_EQ(closes.size(), 0u);
            EXPECT_TRUE(sawBar(QStringLiteral("Enter the amount you counted"), true));
        } else if (c.sent) {
            ASSERT_EQ(closes.size(), 1u) << c.typed;
            EXPECT_EQ(toJsonString(closes[0].json()["counted_cash"]), c.sent) << c.typed;
        } else {
            EXPECT_EQ(closes.size(), 0u) << c.typed;
            EXPECT_TRUE(sawBar(QString::fromUtf8(c.refusal), true)) << c.typed;
        }
        nav->pop();
    }
}

TEST_F(MyShiftTest, ThePressesAreOneRequestEachWhileTheAnswerIsOnItsWay) {
    signInWith({"shifts.open", "shifts.cash_drop"});
    Answer slow = Answer::json(200, Json{{"message", "Shift opened"}});
    // Keeps the request open for 400 ms, so the second click and the double click fall while the
    // view is busy.
    slow.delayMs = 400;
    backend.answer("POST", "/shifts/open", slow);
    auto* view = openView(Json{{"shift", nullptr}});
    QPushButton* openButton = button("shift-open", view);
    click(openButton);
    click(openButton);
    QTest::mouseDClick(openButton, Qt::LeftButton);
    EXPECT_TRUE(view->state().busy);
    // Checked on the same pointer, so the button is disabled in place while the answer is awaited.
    EXPECT_FALSE(openButton->isEnabled());
    waitIdle(view);
    EXPECT_EQ(backend.requestsTo("POST", "/shifts/open").size(), 1u);
    EXPECT_TRUE(sawBar(QStringLiteral("Shift opened"), false));
    nav->pop();

    // The same slow answer is used again for the close. Its message speaks of opening, but this
    // half checks only the requests.
    backend.answer("POST", "/shifts/9/close", slow);
    view = openView(Json{{"shift", openShiftRecord()}});
    // A second "Close shift" while its dialog is up opens no second one.
    click(button("shift-close", view));
    click(button("shift-close", view));
    QDialog* d = shownDialog(QStringLiteral("close-shift-dialog"));
    ASSERT_NE(d, nullptr);
    // Searched without a root, so a second dialog would be found wherever it hangs.
    EXPECT_EQ(findAllByKey<QDialog>(QStringLiteral("close-shift-dialog")).size(), 1);
    typeInto(requireByKey<QLineEdit>(QStringLiteral("close-shift-counted"), d), "71,250");
    // Two quick presses, as a double click gives them.
    QPushButton* submit = button("close-shift-submit", d);
    click(submit);
    click(submit);
    waitIdle(view);
    const auto closes = backend.requestsTo("POST", "/shifts/9/close");
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(toJsonString(closes[0].json()["counted_cash"]), "71250.0");
}

// A manager who closes their own shift sees it in the review at once, as
// the back-end now lists it, without a refresh by hand.
TEST_F(MyShiftTest, ClosingOnesOwnShiftRefreshesTheReview) {
    signInWith({"shifts.open", "reports.drawer"});
    // Each load takes the next answer: first the open shift, then none. The list of shifts below
    // is scripted the same way, open on the first load and closed on the second.
    backend.answerSequence("GET", "/shifts/current",
                           {Answer::json(200, Json{{"shift", openShiftRecord()}}),
                            Answer::json(200, Json{{"shift", nullptr}})});
    Json closed = openShiftRecord();
    closed["status"] = "closed";
    closed["closed_at"] = "2025-03-07T15:00:00Z";
    closed["counted_cash"] = 412000;
    // Matches the figures of the record: 412,000 counted against 412,000 expected.
    closed["variance"] = 0;
    backend.answerSequence("GET", "/shifts",
                           {Answer::json(200, Json{{"data", Json::array({openShiftRecord()})}}),
                            Answer::json(200, Json{{"data", Json::array({closed})}})});
    backend.answerJson("POST", "/shifts/9/close", 200, Json::object());
    auto* screen = open(new ShiftScreen());
    MyShiftView* mine = screen->myShift();
    ShiftReviewView* review = screen->review();
    ASSERT_NE(review, nullptr);
    QTRY_VERIFY(!mine->state().loading && !review->state().loading);
    // A baseline of one load. The count of 2 after the close can then come only from a reload set
    // off by it, as the test does not press refresh.
    ASSERT_EQ(backend.requestsTo("GET", "/shifts").size(), 1u);
    ASSERT_EQ(review->state().rows.size(), 1u);
    EXPECT_EQ(toText(review->state().rows[0], "status"), QStringLiteral("open"));

    submitCount(mine, "412,000");
    QTRY_COMPARE(backend.requestsTo("GET", "/shifts").size(), 2u);
    // The request being recorded does not mean that its answer has been taken in, so the rows are
    // read only after the load has ended.
    QTRY_VERIFY(!review->state().loading);
    ASSERT_EQ(review->state().rows.size(), 1u);
    EXPECT_EQ(toText(review->state().rows[0], "status"), QStringLiteral("closed"));
}

TEST_F(MyShiftTest, TheCloseIsBlindAndThePanelFollowsTheBackEnd) {
    signInWith({"shifts.open"});
    // An expected amount of 398,765 is unlike the other figures in the dialog, so finding "398" in
    // a label would give it away, with or without a separator.
    backend.answerSequence("GET", "/shifts/current",
                           {Answer::json(200, Json{{"shift", openShiftRecord(398765)}}),
                            Answer::json(200, Json{{"shift", nullptr}})});
    backend.answerJson("POST", "/shifts/9/close", 200, Json::object());
    auto* view = open(new MyShiftView());
    (void)QTest::qWaitFor([&] { return !view->state().loading; }, 3000);
    click(button("shift-close", view));
    QDialog* d = shownDialog(QStringLiteral("close-shift-dialog"));
    ASSERT_NE(d, nullptr);
    // The cashier has to count without knowing the target. The loop reads each label in the
    // dialog, so a new label that mentions the expected amount will fail here.
    for (QLabel* label : d->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("398")));
        EXPECT_FALSE(label->text().contains(QStringLiteral("Expected")));
    }
    // Only blanks: nothing is sent and the shift stays open.
    typeInto(requireByKey<QLineEdit>(QStringLiteral("close-shift-counted"), d), "   ");
    click(button("close-shift-submit", d));
    EXPECT_TRUE(sawBar(QStringLiteral("Enter the amount you counted"), true));
    EXPECT_TRUE(findByKey(QStringLiteral("shift-open-title"), view));

    submitCount(view, "398,000");
    EXPECT_TRUE(sawBar(QStringLiteral("Done"), false));
    // The panel changes because the load after the close brings back no shift. The count posted
    // differs from the expected amount, and that does not hold the change up.
    QTRY_VERIFY(findByKey(QStringLiteral("shift-none-title"), view));
    // One request in total, which also confirms that the attempt with blanks sent nothing.
    EXPECT_EQ(backend.requestsTo("POST", "/shifts/9/close").size(), 1u);
}

TEST_F(MyShiftTest, ADropAfterALostAnswerGoesWithTheSameReference) {
    signInWith({"shifts.open", "shifts.cash_drop"});
    // The answer is lost, so the cashier cannot know whether the drop was recorded. Repeating it
    // with the same reference lets the back-end recognise it as the same drop.
    backend.answer("POST", "/shifts/9/cash-drop", Answer::dropped());
    auto* view = openView(Json{{"shift", openShiftRecord()}});
    recordDrop(view, "20,000");
    waitIdle(view);
    // The failure to reach the back-end is shown with its text (the wait for
    // it may end before the request has even left under load).
    QTRY_VERIFY(!bars.empty());
    EXPECT_TRUE(bars.back().error);
    EXPECT_FALSE(bars.back().text.isEmpty());
    EXPECT_TRUE(findByKey(QStringLiteral("shift-open-title"), view));

    backend.answerJson("POST", "/shifts/9/cash-drop", 201, Json{{"message", "Recorded"}});
    // The same amount again, typed into a newly opened dialog: the reference has to outlive the
    // dialog of the failed attempt.
    recordDrop(view, "20,000");
    waitIdle(view);
    EXPECT_TRUE(sawBar(QStringLiteral("Recorded"), false));
    recordDrop(view, "5,000");
    // Reads the recorded requests anew on each call, which the repeated check below depends on.
    const auto dropsNow = [&] { return backend.requestsTo("POST", "/shifts/9/cash-drop"); };
    // The check for an empty list comes first, because back() on an empty vector is undefined.
    // Waiting for 5000.0 makes sure that the last request is the new drop before the references
    // are compared.
    QTRY_VERIFY(!dropsNow().empty() &&
                toJsonString(dropsNow().back().json()["amount"]) == "5000.0");
    waitIdle(view);

    const auto drops = dropsNow();
    // At least three and not exactly three, as a request whose answer was dropped may be sent
    // again.
    ASSERT_GE(drops.size(), 3u);
    const std::string first = drops.front().json()["client_ref"];
    EXPECT_FALSE(first.empty());
    // Every attempt at the first drop carried one reference; the drop after
    // the accepted one has its own.
    for (std::size_t i = 0; i + 1 < drops.size(); ++i)
        EXPECT_EQ(drops[i].json()["client_ref"], first);
    EXPECT_NE(drops.back().json()["client_ref"], first);
    EXPECT_EQ(toJsonString(drops.back().json()["amount"]), "5000.0");
}

TEST_F(MyShiftTest, ALoadThatFailsOffersTryAgainWithItsText) {
    signInWith({"shifts.open"});
    // Two kinds of failure: an answer with a message of its own, and no answer at all.
    for (const Answer& failing :
         {Answer::json(500, Json{{"message", "Server is resting"}}), Answer::dropped()}) {
        backend.answer("GET", "/shifts/current", failing);
        auto* view = open(new MyShiftView());
        QTRY_VERIFY(!view->state().loading);
        auto* error = requireByKey<QLabel>(QStringLiteral("my-shift-error"), view);
        EXPECT_FALSE(error->text().isEmpty());
        // Only the server's message has a known wording and must be shown as it is. For the lost
        // connection it is enough that some text appears.
        if (failing.status == 500) {
            EXPECT_EQ(error->text(), "Server is resting");
        }
        EXPECT_FALSE(findByKey(QStringLiteral("my-shift-loading"), view));

        // Set before the retry is pressed, so that the load it starts succeeds and the panel takes
        // the place of the error.
        backend.answerJson("GET", "/shifts/current", 200, Json{{"shift", nullptr}});
        click(button("my-shift-retry", view));
        QTRY_VERIFY(findByKey(QStringLiteral("shift-none-title"), view));
        nav->pop();
    }
}

TEST_F(MyShiftTest, ARefreshDuringAnActionCannotPutTheOldShiftBack) {
    signInWith({"shifts.open"});
    Answer stale = Answer::json(200, Json{{"shift", openShiftRecord()}});
    stale.delayMs = 700;
    // The three answers fall to the first load, the refresh pressed during the close, and the load
    // after it. The middle one still describes the open shift and takes 700 ms, so it arrives
    // last, after the correct empty one.
    backend.answerSequence("GET", "/shifts/current",
                           {Answer::json(200, Json{{"shift", openShiftRecord()}}), stale,
                            Answer::json(200, Json{{"shift", nullptr}})});
    Answer closing = Answer::json(200, Json::object());
    // Shorter than the stale answer but long enough for the refresh to be pressed while the close
    // is under way.
    closing.delayMs = 200;
    backend.answer("POST", "/shifts/9/close", closing);
    auto* view = open(new MyShiftView());
    QTRY_VERIFY(!view->state().loading);
    submitCount(view, "50000");
    // Makes sure that the close has started, so the refresh falls inside the action and takes the
    // second answer of the sequence.
    QTRY_VERIFY(view->state().busy);
    click(requireByKey<QToolButton>(QStringLiteral("my-shift-refresh"), view));
    EXPECT_TRUE(backend.waitForRequestsTo("GET", "/shifts/current", 3));
    // Waits past the 700 ms of the stale answer. A check made earlier would pass even if that
    // answer later put the shift back.
    QTest::qWait(900);
    EXPECT_FALSE(view->state().shift.has_value());
    EXPECT_TRUE(findByKey(QStringLiteral("shift-none-title"), view));
}

TEST_F(MyShiftTest, AShiftWithoutAWholeIdOffersNothingToSend) {
    signInWith({"shifts.open", "shifts.cash_drop"});
    Json shift = openShiftRecord();
    // The id goes into the request path, so a fraction must not be cut down to 9, which could name
    // another shift.
    shift["id"] = 9.5;
    auto* view = openView(Json{{"shift", shift}});
    EXPECT_FALSE(button("shift-cash-drop", view)->isEnabled());
    EXPECT_FALSE(button("shift-close", view)->isEnabled());
    // Called directly, because the disabled buttons would stop a click. The two actions must check
    // the id themselves: they finish without a dialog and without a request.
    testing::awaitTask(view->close());
    testing::awaitTask(view->cashDrop());
    EXPECT_FALSE(findByKey<QDialog>(QStringLiteral("close-shift-dialog")));
    EXPECT_FALSE(findByKey<QDialog>(QStringLiteral("cash-drop-dialog")));
    EXPECT_EQ(backend.requestsTo("POST", "/shifts/*").size(), 0u);
}

TEST_F(MyShiftTest, TheDropReasonStartsInTheLanguageOfTheMoment) {
    signInWith({"shifts.open", "shifts.cash_drop"});
    // The language is changed before the view and the dialog are built, so the default reason is
    // chosen when the dialog opens and not fixed once in English.
    testing::awaitTask(Lang::set(QStringLiteral("sw"), false));
    auto* view = openView(Json{{"shift", openShiftRecord()}});
    click(button("shift-cash-drop", view));
    QDialog* d = shownDialog(QStringLiteral("cash-drop-dialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("cash-drop-reason"), d)->text(),
              "Kwenye kasha");
    d->reject();
    // The language is set for the whole program and not for this view, so it is put back for the
    // tests that follow.
    testing::awaitTask(Lang::set(QStringLiteral("en"), false));
}

TEST_F(MyShiftTest, AnOutcomeArrivingAfterTheScreenClosedIsStillReported) {
    signInWith({"shifts.open"});
    Answer late = Answer::json(200, Json{{"message", "Shift closed"}});
    late.delayMs = 300;
    backend.answer("POST", "/shifts/9/close", late);
    // The view opened over another screen, so taking it off leaves that one.
    nav->push(new QWidget());
    auto* view = openView(Json{{"shift", openShiftRecord()}});
    // Turns null if the view is deleted, so the check after the pop can ask about it without
    // touching freed memory.
    QPointer<MyShiftView> alive(view);
    submitCount(view, "1,000");
    // The close must be on its way before the view is taken off, otherwise nothing would be left
    // to arrive late.
    QTRY_VERIFY(view->state().busy);
    nav->pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Either outcome is accepted: the view is gone, or it is kept until its action ends but no
    // longer on screen. What matters is the bar, which has to appear without the view.
    EXPECT_TRUE(!alive || !isOnScreen(alive));
    EXPECT_TRUE(sawBar(QStringLiteral("Shift closed"), false));
}

// Close shift is the main action, filled in the primary colour; Cash drop
// beside it is outlined, on the card's own colour. Each icon reads on the
// face it is drawn on.
TEST_F(MyShiftTest, CloseShiftIsFilledCashDropOutlinedAndTheirIconsRead) {
    testing::AppliedLook look;
    // The drop key is needed so that both buttons are enabled; a disabled one could be drawn in
    // other colours.
    signInWith({"shifts.open", "shifts.cash_drop"});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The look is applied before the view is opened, so the buttons and their icons are made
        // for the theme being checked.
        look.use(dark);
        auto* view = openView(Json{{"shift", openShiftRecord()}});
        struct Case {
            const char* key;
            bool filled;
        };
        for (const Case c : {Case{"shift-cash-drop", false}, Case{"shift-close", true}}) {
            SCOPED_TRACE(c.key);
            QPushButton* b = button(c.key, view);
            // An outlined button shows the card under it: read there from the
            // card as drawn.
            QWidget* under = c.filled ? static_cast<QWidget*>(b) : b->parentWidget();
            const QImage shot = under->grab().toImage();
            // Samples the face six pixels in from the left edge at half height. For the outlined
            // button the point is mapped into the parent, since the picture was taken of the
            // parent.
            const QColor face =
                shot.pixelColor(c.filled ? QPoint(6, b->height() / 2)
                                         : b->mapTo(under, QPoint(6, b->height() / 2)));
            if (c.filled)
                EXPECT_EQ(face.name(), AppTheme::primary().name());
            else
                EXPECT_NE(face.name(), AppTheme::primary().name());
            EXPECT_EQ(buttonRole(b), c.filled ? ButtonRole::Main : ButtonRole::Other);
            // The icon is measured against the colour sampled from the picture, not against a
            // theme constant, so a change of the card or of the fill is caught in both themes.
            EXPECT_GE(testing::inkContrast(b->icon().pixmap(20, 20), face), 4.5);
        }
        nav->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace norix
