// Recording an expense through the real screen: online, with the back-end
// unreachable (queued and uploaded once), refused, and with nothing stored.
#include "app/screens/purchasing/expense_screen.h"

#include <QComboBox>
#include <atomic>
#include <memory>

#include "app/services/offline/offline_actions.h"
#include "app/services/purchasing/expenses.h"
#include "tests/support/applied_look.h"
#include "tests/widgets/purchasing/order_views.h"

namespace norix {
namespace {

using testing::awaitTask;

class ExpenseScreenTest : public testing::OrderViewTest {
  protected:
    ExpenseScreen* openScreen() {
        auto* s = open(new ExpenseScreen());
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. If the
        // load does not end, the failure is recorded and the test goes on.
        EXPECT_TRUE(eventually([s] { return !s->state().loading; }));
        return s;
    }
    // A null account leaves the account box untouched, which is how a test saves with nothing
    // chosen. The note is read as UTF-8.
    void fill(const QString& amount, const char* account, const char* note = "") {
        type(QStringLiteral("expense-amount"), amount);
        if (account) choose("expense-account", QString::fromLatin1(account));
        type(QStringLiteral("expense-note"), QString::fromUtf8(note));
    }
    std::vector<RecordedRequest> posts() { return backend.requestsTo("POST", "/expenses"); }
    // The demo's expense route, with the answer lost while `dropping` holds.
    std::shared_ptr<std::atomic<bool>> dropExpenses(bool bookFirst) {
        // The flag is shared between the handler and the test: once the test sets it to false,
        // later requests reach the demo route again. With bookFirst false the expense is lost on
        // its way in; with true it is booked and only the answer is lost.
        auto dropping = std::make_shared<std::atomic<bool>>(true);
        // The demo handler is fetched before the route is replaced, so the new handler can still
        // pass requests on to it.
        auto demo = shop.handler("POST", "/expenses");
        backend.handle("POST", "/expenses", [demo, dropping, bookFirst](const RecordedRequest& r) {
            if (!*dropping) return demo(r);
            // The demo's answer is thrown away: the record exists, but the app sees only a broken
            // connection.
            if (bookFirst) demo(r);
            return Answer::dropped();
        });
        return dropping;
    }
};

TEST_F(ExpenseScreenTest, AnExpenseSavedOnlineIsBookedAndTheFormStartsAgain) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto* s = openScreen();
    // The first paid-from account is chosen, the expense account never.
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("expense-from"))->currentText(),
              "Cash in the till");
    // An index of -1 means that nothing is chosen, so the user has to pick the account.
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("expense-account"))->currentIndex(), -1);
    // Read before saving, because a finished save gives the form a new reference.
    const QString ref = s->state().clientRef;
    // The grouping comma and the blanks around the note are there to be removed: the request must
    // carry 12500.0 and "March rent".
    fill(QStringLiteral("12,500"), "Rent", "  March rent  ");
    press("expense-save");
    ASSERT_TRUE(eventually([this] { return barText() == QStringLiteral("Expense saved."); }));
    ASSERT_EQ(posts().size(), 1u);
    const Json sent = posts()[0].json();
    EXPECT_EQ(sent["client_ref"], ref.toStdString());
    EXPECT_EQ(sent["amount"], 12500.0);
    // 61 is the id sent for "Rent" and 11 the one for "Cash in the till".
    EXPECT_EQ(sent["expense_account_id"], 61);
    EXPECT_EQ(sent["paid_from_account_id"], 11);
    EXPECT_EQ(sent["note"], "March rent");
    EXPECT_EQ(sent["date"], Expenses::today().toStdString());
    EXPECT_EQ(shop.recordCount("expense"), 1u);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("expense-amount"))->text(), "");
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("expense-account"))->currentIndex(), -1);
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("expense-from"))->currentText(),
              "Cash in the till");
    // The next expense needs a reference of its own, or it could be taken for a repeat of this
    // one.
    EXPECT_NE(s->state().clientRef, ref);
}

// The most contrasting colour drawn in the box's text area (left of the
// arrow, inside the border).
QColor textInkOf(QComboBox* box) {
    const QImage image = box->grab().toImage();
    // A pixel close to the left edge at half height, clear of the text, gives the background that
    // the others are measured against.
    const QColor face = image.pixelColor(6, image.height() / 2);
    QColor best = face;
    // 1.0 is the contrast of a colour with itself, so a box without text gives back its background
    // colour.
    double most = 1.0;
    // Only the middle half of the height is read, from x = 10 to 40 pixels before the right edge.
    // This keeps the border and the arrow out, whose colours could win over the text.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = 10; x < image.width() - 40; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The smoothed edges of letters are mixtures of ink and background, so the pixel with
            // the highest contrast comes closest to the true text colour.
            if (const double r = contrastRatio(c, face); r > most) {
                most = r;
                best = c;
            }
        }
    return best;
}

// Adds the differences of the three channels, from 0 for equal colours to 765 for black against
// white. It serves only to tell which of two colours is nearer.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// "Spent on" with nothing chosen shows a hint in the placeholder's grey, not
// its own label as if it were an account; a chosen account is in the text
// colour.
TEST_F(ExpenseScreenTest, SpentOnShowsAGreyHintUntilAnAccountIsChosen) {
    testing::AppliedLook look;
    look.use(false);
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    openScreen();
    QTest::qWait(20);
    auto* box = requireByKey<QComboBox>(QStringLiteral("expense-account"));
    ASSERT_EQ(box->currentIndex(), -1);
    // The box must have accounts to offer; otherwise an empty choice would say nothing about the
    // hint.
    ASSERT_GT(box->count(), 0);
    EXPECT_EQ(box->placeholderText(), QStringLiteral("Choose what the money was spent on."));
    EXPECT_NE(box->placeholderText(), QStringLiteral("Spent on"));
    const QColor hint = textInkOf(box);
    // The drawn colour is asked to be nearer to one theme colour than to the other, not equal to
    // it, since thin letters seldom reach the full ink.
    EXPECT_LT(distance(hint, AppTheme::muted()), distance(hint, AppTheme::text()));
    choose("expense-account", QStringLiteral("Rent"));
    QTest::qWait(20);
    // The box is looked up again, so the check does not depend on the same widget still being
    // there after the choice.
    box = requireByKey<QComboBox>(QStringLiteral("expense-account"));
    ASSERT_EQ(box->currentText(), QStringLiteral("Rent"));
    const QColor chosen = textInkOf(box);
    EXPECT_LT(distance(chosen, AppTheme::text()), distance(chosen, AppTheme::muted()));
}

TEST_F(ExpenseScreenTest, AmountsBelowOneOrUnreadableAreRefusedBeforeAnythingIsSent) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    openScreen();
    // The values fail in different ways: 0, 0.5 and -5 are below one, 1e400 is too large for a
    // double, "NaN" is not an amount although some parsers accept it, and "12abc" only begins with
    // a number.
    for (const char* typed : {"0", "0.5", "abc", "1e400", "NaN", "", "-5", "12abc"}) {
        // An account is chosen each time, so only the amount can be at fault.
        fill(QString::fromLatin1(typed), "Transport");
        press("expense-save");
        EXPECT_EQ(textOf("expense-error"), "Enter the amount spent.") << typed;
    }
    EXPECT_EQ(posts().size(), 0u);
    // 1 is the smallest amount accepted. It also shows that the earlier refusals do not block a
    // later save.
    fill(QStringLiteral("1"), "Transport");
    press("expense-save");
    ASSERT_TRUE(eventually([this] { return posts().size() == 1; }));
    EXPECT_EQ(posts()[0].json()["amount"], 1.0);
}

TEST_F(ExpenseScreenTest, TheAccountChecksComeInOrder) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto* s = openScreen();
    // The amount is good and the account is left open, so the check gets past the amount and stops
    // at the account.
    fill(QStringLiteral("1500"), nullptr);
    press("expense-save");
    EXPECT_EQ(textOf("expense-error"), "Choose what the money was spent on.");
    (void)s;
    EXPECT_EQ(posts().size(), 0u);
}

TEST_F(ExpenseScreenTest, WithTheBackEndStoppedItWaitsOnTheDeviceAndGoesUpOnce) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    // False means that the demo shop does not see the request, so nothing is booked until the
    // upload.
    auto dropping = dropExpenses(false);
    auto* s = openScreen();
    const QString ref = s->state().clientRef;
    fill(QStringLiteral("30000"), "Salaries", "Juma");
    press("expense-save");
    ASSERT_TRUE(eventually([this] {
        return barText() ==
               QStringLiteral("Saved on this phone. It will be sent when the internet is back.");
    }));
    EXPECT_EQ(OfflineActions::pending().value(), 1);
    const auto queued = awaitTask(OfflineActions::all());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].kind, "expense");
    // The queued expense keeps the reference of the first attempt, so both sendings carry the same
    // one.
    EXPECT_EQ(queued[0].clientRef, ref);
    EXPECT_EQ(queued[0].summary, "Expense: Salaries · TSh 30000");
    EXPECT_EQ(shop.recordCount("expense"), 0u);
    // For the form a queued expense is finished, so it already has the reference for the next one.
    EXPECT_NE(s->state().clientRef, ref);

    *dropping = false;
    // The first sync sends the one waiting expense and the second finds nothing left. A queue that
    // kept sent entries would give 1 again.
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 1);
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 0);
    EXPECT_EQ(shop.recordCount("expense"), 1u);
    EXPECT_EQ(OfflineActions::pending().value(), 0);
}

TEST_F(ExpenseScreenTest, AnAnswerLostAfterBookingIsQueuedAndBookedOnceWhenUploaded) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    // True books the expense before the answer is lost: the shop has it while the app must assume
    // that it does not.
    auto dropping = dropExpenses(true);
    openScreen();
    fill(QStringLiteral("4500"), "Transport");
    press("expense-save");
    ASSERT_TRUE(eventually([] { return OfflineActions::pending().value() == 1; }));
    EXPECT_EQ(shop.recordCount("expense"), 1u);
    *dropping = false;
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 1);
    // The upload was a second request for an expense already booked, so the count has to stay at 1
    // and not go to 2.
    EXPECT_EQ(shop.recordCount("expense"), 1u);
    EXPECT_EQ(OfflineActions::pending().value(), 0);
}

TEST_F(ExpenseScreenTest, AServerErrorQueuesButARefusalIsShownAndTriedAgainUnderTheSameReference) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    // The first save meets a 422, which is a decision about this expense, and the second a 500,
    // which says nothing about it. Only the second may go into the queue.
    backend.answerSequence("POST", "/expenses",
                           {Answer::json(422, Json{{"message", "This account is closed."}}),
                            Answer::json(500, Json{{"message", "Server error"}})});
    auto* s = openScreen();
    const QString ref = s->state().clientRef;
    fill(QStringLiteral("2000"), "Electricity");
    press("expense-save");
    ASSERT_TRUE(eventually([this] { return !textOf("expense-error").isEmpty(); }));
    EXPECT_EQ(textOf("expense-error"), "This account is closed.");
    // A refused expense is not queued, and the amount stays in the form so that the user can
    // correct it.
    EXPECT_EQ(OfflineActions::pending().value(), 0);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("expense-amount"))->text(), "2000");
    press("expense-save");
    ASSERT_TRUE(eventually([] { return OfflineActions::pending().value() == 1; }));
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json()["client_ref"], ref.toStdString());
    // Saving again after a refusal is still the same expense, so the reference must not change
    // between the two requests.
    EXPECT_EQ(sent[1].json()["client_ref"], ref.toStdString());
}

TEST_F(ExpenseScreenTest, AnExpenseNeitherSentNorStoredIsReportedAndTheFormStays) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto* s = openScreen();
    backend.answerSequence("POST", "/expenses", {Answer::dropped()});
    // Writes are refused only from here on, after the sign-in and the loading of the screen, so
    // that storing the expense is what fails.
    secure->setRefuseWrites(true);
    const QString ref = s->state().clientRef;
    fill(QStringLiteral("800"), "Transport");
    press("expense-save");
    ASSERT_TRUE(eventually([s] { return s->state().error.has_value(); }));
    EXPECT_EQ(textOf("expense-error"), "Could not save. Try again.");
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("expense-amount"))->text(), "800");
    // Nothing was sent or stored, so the reference stays for the next try, and busy has to end or
    // the form could not be used again.
    EXPECT_EQ(s->state().clientRef, ref);
    EXPECT_FALSE(s->state().busy);
}

TEST_F(ExpenseScreenTest, OfflineTheStoredAccountsServeAndACorruptStoreCannotSave) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    openScreen();
    nav->pop();
    // This visit gets no answer to its request for the accounts and has to use those stored by the
    // first one.
    backend.answerSequence("GET", "/expenses/options", {Answer::dropped()});
    // The accounts stored on the first visit.
    openScreen();
    EXPECT_GE(requireByKey<QComboBox>(QStringLiteral("expense-account"))->count(), 4);
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("expense-save"))->isEnabled());
    nav->pop();
    // The stored text is no longer valid JSON. It has to be treated like having no list, with a
    // message and a disabled save button.
    awaitTask(secure->write(Expenses::cacheKey(), QStringLiteral("{broken")));
    openScreen();
    EXPECT_EQ(textOf("expense-error"), "Connect to the internet once to load the expense list.");
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("expense-save"))->isEnabled());
}

TEST_F(ExpenseScreenTest, AnExpenseSentAfterTheScreenClosedIsStillAnnounced) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto demo = shop.handler("POST", "/expenses");
    backend.handle("POST", "/expenses", [demo](const RecordedRequest& r) {
        Answer a = demo(r);
        // The demo books the expense at once and only its answer is held back, which leaves 400 ms
        // in which the save is still on its way.
        a.delayMs = 400;
        return a;
    });
    // A page beneath gives the later pop somewhere to go back to.
    open(new QWidget());
    openScreen();
    fill(QStringLiteral("5000"), "Rent");
    press("expense-save");
    // 50 ms lie well inside the 400 ms delay, so the fields are checked while the answer is still
    // awaited.
    QTest::qWait(50);
    EXPECT_TRUE(requireByKey<QLineEdit>(QStringLiteral("expense-amount"))->isReadOnly());
    // The screen goes before the answer comes, so the message has to reach the bar without it.
    nav->pop();
    ASSERT_TRUE(eventually([this] { return barText() == QStringLiteral("Expense saved."); }));
    EXPECT_EQ(shop.recordCount("expense"), 1u);
}

TEST_F(ExpenseScreenTest, EscapeKeepsThePageWhileTheExpenseIsOnItsWayAndGoesBackAfter) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto demo = shop.handler("POST", "/expenses");
    backend.handle("POST", "/expenses", [demo](const RecordedRequest& r) {
        Answer a = demo(r);
        a.delayMs = 400;
        return a;
    });
    QWidget* below = open(new QWidget());
    auto* s = openScreen();
    fill(QStringLiteral("5000"), "Rent");
    press("expense-save");
    QTest::qWait(50);
    // If the save had already ended, the key presses below would prove nothing.
    ASSERT_TRUE(s->state().busy);
    auto* amount = requireByKey<QLineEdit>(QStringLiteral("expense-amount"));
    // Escape and Alt+Left are two ways to go back, and both have to be held off during the save.
    QTest::keyClick(amount, Qt::Key_Escape);
    QTest::keyClick(amount, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(nav->currentScreen(), s);
    ASSERT_TRUE(eventually([this] { return barText() == QStringLiteral("Expense saved."); }));
    EXPECT_EQ(shop.recordCount("expense"), 1u);
    // The same key now leaves the page, so it was held off only for the time of the save.
    QTest::keyClick(requireByKey<QLineEdit>(QStringLiteral("expense-amount")), Qt::Key_Escape);
    EXPECT_EQ(nav->currentScreen(), below);
}

}  // namespace
}  // namespace norix
