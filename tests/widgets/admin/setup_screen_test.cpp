// The set-up wizard against the test back-end: five steps saved one by one,
// product numbers read with thousands separators, "Back" off while a step is
// saved, and the finished set-up kept in the saved user record.
#include "app/screens/admin/setup_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "app/screens/main_screen.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Builds the wizard state that these tests give as the answer to GET /setup and to a saved step.
// It puts the total at 5 and the products at 0; a test that needs another total overwrites that
// field afterwards.
Json setupState(int step, const Json& answers = Json::object()) {
    return {{"step", step}, {"steps", 5}, {"product_count", 0}, {"answers", answers}};
}

class SetupTest : public testing::AdminViewTest {
  protected:
    // openOnSell is static, so a value left by one test would reach the next unless it is cleared
    // here.
    void TearDown() override {
        MainScreen::openOnSell = false;
        AdminViewTest::TearDown();
    }
    // The answer has to be registered before the push, because the pushed screen asks for its
    // state by itself. The navigator takes the screen; the returned pointer is only for looking
    // things up.
    SetupScreen* open(const Json& state) {
        backend.answerJson("GET", "/setup", 200, state);
        auto* s = new SetupScreen();
        nav->push(s);
        // A request that has arrived says nothing about its answer being drawn, hence the short
        // wait after it.
        EXPECT_TRUE(backend.waitForRequestsTo("GET", "/setup", 1));
        QTest::qWait(50);
        return s;
    }
    static QString shown(QWidget* root, const QString& key) {
        QWidget* w = findByKey<QWidget>(key, root);
        if (!w || !w->isVisible()) return QStringLiteral("<none>");
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
        return QStringLiteral("<shown>");
    }
    // Empties the field before typing. Without the Backspace an empty text would send no keys at
    // all and leave the old content selected but still there, for example "abc" from the case
    // before.
    void type(QWidget* root, const QString& key, const QString& text) {
        QTRY_VERIFY(findByKey<QLineEdit>(key, root) &&
                    findByKey<QLineEdit>(key, root)->isVisible());
        auto* edit = findByKey<QLineEdit>(key, root);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Waits until the button is enabled, since a disabled button ignores the click and the wizard
    // switches Next off while a step is saved.
    void click(QWidget* root, const QString& key) {
        QTRY_VERIFY(findByKey<QPushButton>(key, root) &&
                    findByKey<QPushButton>(key, root)->isVisible() &&
                    findByKey<QPushButton>(key, root)->isEnabled());
        QTest::mouseClick(findByKey<QPushButton>(key, root), Qt::LeftButton);
    }
    // Answers every step's PUT with the state of the next one.
    void answerSteps() {
        // The step is read from the path: "/setup/2" without its first 7 characters is "2", so the
        // answer carries step 3. Step 5 is answered with 6, which is past the last step and brings
        // up the finished page.
        backend.handle("PUT", "/setup/*", [](const RecordedRequest& r) {
            const int step = std::stoi(r.path.substr(std::string("/setup/").size()));
            return Answer::json(200, setupState(step + 1));
        });
    }
};

TEST_F(SetupTest, FiveStepsInSwahiliAfterStepFourThenTheSellingTabWithNoWayBack) {
    signInOwner();
    awaitTask(Lang::set("en", false));
    answerSteps();
    backend.answerJson("POST", "/setup/complete", 200, {{"message", "ok"}});
    backend.answerJson("GET", "/auth/user", 200,
                       {{"data", {{"id", 7}, {"setup_needed", false}, {"locale", "sw"}}}});
    SetupScreen* s = open(setupState(1));
    EXPECT_EQ(shown(s, "setup-progress-text"), "Step 1 of 5");
    type(s, "setup-business-name", "  Duka la Amina ");
    click(s, "setup-next");
    QTRY_COMPARE(shown(s, "setup-progress-text"), QString("Step 2 of 5"));
    // Nothing is chosen on step 2, yet the request checked below carries "retail": that type goes
    // out when the owner leaves the step untouched.
    click(s, "setup-next");
    QTRY_COMPARE(shown(s, "setup-progress-text"), QString("Step 3 of 5"));
    click(s, "setup-branches-multiple");
    type(s, "setup-branch-1", " Arusha ");
    click(s, "setup-next");
    QTRY_COMPARE(shown(s, "setup-progress-text"), QString("Step 4 of 5"));
    click(s, "setup-locale-sw");
    click(s, "setup-next");
    // The language changes with this save, so the arrival on step 5 is awaited by its Swahili
    // question and no longer by the English progress text.
    QTRY_COMPARE(shown(s, "setup-question"), QString("Ungependa kuongeza bidhaa zako sasa?"));
    EXPECT_EQ(Lang::current().value(), "sw");
    EXPECT_EQ(shown(s, "setup-next"), "Maliza");
    type(s, "setup-row-0-name", "Sukari");
    type(s, "setup-row-0-price", "15,000");
    type(s, "setup-row-0-cost", "12,500");
    // A quantity of spaces counts as left out: the item checked below has no key for it.
    type(s, "setup-row-0-qty", "   ");
    click(s, "setup-next");
    // The finished page keeps the key "setup-next" for its button, so only the label tells it from
    // step 5.
    QTRY_COMPARE(shown(s, "setup-next"), QString("ANZA KUUZA"));

    const auto puts = backend.requestsTo("PUT", "/setup/*");
    ASSERT_EQ(puts.size(), 5u);
    EXPECT_EQ(puts[0].json(), (Json{{"business_name", "Duka la Amina"}}));
    EXPECT_EQ(puts[1].json(), (Json{{"business_type", "retail"}}));
    EXPECT_EQ(puts[2].json(), (Json{{"branches", "multiple"}, {"branch_names", {"Arusha"}}}));
    EXPECT_EQ(puts[3].json(), (Json{{"locale", "sw"}}));
    EXPECT_EQ(puts[4].path, "/setup/5");
    // "15,000" and "12,500" arrive as the numbers 15000 and 12500. The choice is "manual" although
    // the test never clicked one.
    EXPECT_EQ(puts[4].json(),
              (Json{{"choice", "manual"},
                    {"items", {{{"name", "Sukari"}, {"price", 15000}, {"cost", 12500}}}}}));

    // This click completes the set-up. A depth of 1 then shows that the main screen took the
    // wizard's place, with nothing under it to go back to.
    click(s, "setup-next");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainScreen*>(nav->currentScreen()) != nullptr, 5000);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(toText(Session::user().value(), "locale"), "sw");
    EXPECT_FALSE(Session::setupNeeded());
    EXPECT_EQ(backend.requestsTo("POST", "/setup/complete").size(), 1u);
    // Puts the language back, because the test of the Back button compares English texts without
    // setting the language first.
    awaitTask(Lang::set("en", false));
}

TEST_F(SetupTest, ProductNumbersAreReadWithSeparatorsOrStopFinishNamingTheField) {
    // An empty sentPrice means that the wizard must refuse the input itself and send nothing. The
    // refusal is then its own text; otherwise it is the back-end's "Not yet.".
    struct Case {
        const char* price;
        const char* cost;
        std::optional<Json> sentPrice;
        QString refusal;
    };
    signInOwner();
    awaitTask(Lang::set("en", false));
    // The back-end refuses every try, so the wizard stays on step 5.
    backend.answerJson("PUT", "/setup/*", 422, {{"message", "Not yet."}});
    SetupScreen* s = open(setupState(5));
    type(s, "setup-row-0-name", " Sukari ");
    for (const Case& c :
         {Case{"15,000", "", Json(15000), "Not yet."}, Case{"1500.5", "", Json(1500.5), "Not yet."},
          Case{" 7 ", "", Json(7), "Not yet."},
          Case{"abc", "", std::nullopt, "Sukari (Selling price): enter a number."},
          Case{"", "", std::nullopt, "Sukari (Selling price): enter a number."},
          Case{"   ", "", std::nullopt, "Sukari (Selling price): enter a number."},
          Case{"100", "1,2,x", std::nullopt, "Sukari (Cost price): enter a number."}}) {
        // Requests pile up over the rounds, so each round compares with the count taken before its
        // own click.
        const size_t before = backend.requestsTo("PUT", "/setup/*").size();
        type(s, "setup-row-0-price", c.price);
        type(s, "setup-row-0-cost", c.cost);
        click(s, "setup-next");
        QTRY_COMPARE_WITH_TIMEOUT(shown(s, "setup-error"), c.refusal, 5000);
        const auto puts = backend.requestsTo("PUT", "/setup/*");
        // Each case that is sent has an empty cost, and that must leave the key out of the item
        // instead of sending 0 or null.
        if (c.sentPrice) {
            ASSERT_EQ(puts.size(), before + 1) << c.price;
            EXPECT_EQ(field(puts.back().json(), "items")[0]["price"], *c.sentPrice) << c.price;
            EXPECT_FALSE(field(puts.back().json(), "items")[0].contains("cost"));
        } else {
            EXPECT_EQ(puts.size(), before) << c.price;
        }
        EXPECT_EQ(shown(s, "setup-progress-text"), "Step 5 of 5");
    }
}

TEST_F(SetupTest, BackIsOffWhileAStepIsSavedAndTheAnswerAdvancesFromTheStepSent) {
    signInOwner();
    // The half second keeps the save open long enough to see both buttons switched off.
    Answer slow = Answer::json(200, setupState(3));
    slow.delayMs = 500;
    backend.answer("PUT", "/setup/2", slow);
    // The stored answers have to fill the fields again, so Next can send step 2 without any
    // typing.
    SetupScreen* s = open(setupState(2, {{"business_name", "Duka"},
                                         {"business_type", "other"},
                                         {"business_type_other", "Mitumba"}}));
    EXPECT_EQ(findByKey<QLineEdit>("setup-category", s)->text(), "Mitumba");
    click(s, "setup-next");
    QTRY_VERIFY(findByKey<QPushButton>("setup-back", s) &&
                findByKey<QPushButton>("setup-back", s)->isVisible() &&
                !findByKey<QPushButton>("setup-back", s)->isEnabled());
    EXPECT_FALSE(findByKey<QPushButton>("setup-next", s)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(shown(s, "setup-progress-text"), QString("Step 3 of 5"), 5000);
    // Only the answers of step 2 are sent; the stored business name is not repeated.
    EXPECT_EQ(backend.requestsTo("PUT", "/setup/2")[0].json(),
              (Json{{"business_type", "other"}, {"business_type_other", "Mitumba"}}));
    // Back goes one step with no request; Next then sends step 2 again.
    click(s, "setup-back");
    QTRY_COMPARE(shown(s, "setup-progress-text"), QString("Step 2 of 5"));
    EXPECT_EQ(backend.requestsTo("PUT", "/setup/*").size(), 1u);
}

TEST_F(SetupTest, StepsAboveFiveStillFinishAtFiveAndAnAnswerWithoutIdStillEndsTheWizard) {
    signInOwner();
    awaitTask(Lang::set("en", false));
    // Saves a record that still needs set-up, so the checks at the end can't pass merely because
    // the flag was never set.
    awaitTask(Session::save(Json{{"id", 7}, {"tenant_id", 3}, {"setup_needed", true}}));
    Json state = setupState(5);
    state["steps"] = 6;
    SetupScreen* s = open(state);
    EXPECT_EQ(shown(s, "setup-progress-text"), "Step 5 of 6");
    EXPECT_EQ(shown(s, "setup-next"), "Finish");
    click(s, "setup-choice-skip");
    // The answer repeats step 5, and the wizard must still reach its finished page: it can't
    // depend on being told a higher step.
    backend.answerJson("PUT", "/setup/5", 200, state);
    click(s, "setup-next");
    QTRY_COMPARE(shown(s, "setup-done-title"), QString("Your business is ready"));
    EXPECT_EQ(shown(s, "setup-first-product"), "Add your first product so you can sell.");
    EXPECT_EQ(backend.requestsTo("PUT", "/setup/5")[0].json(), (Json{{"choice", "skip"}}));

    backend.answerJson("POST", "/setup/complete", 204, Json::object());
    // This answer has no user in it. The saved record must survive with id 7 and only lose its
    // need for set-up.
    backend.answerJson("GET", "/auth/user", 200, {{"message", "ok"}});
    click(s, "setup-next");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainScreen*>(nav->currentScreen()) != nullptr, 5000);
    EXPECT_FALSE(Session::setupNeeded());
    EXPECT_EQ(toInt(Session::user().value(), "id"), 7);
}

TEST_F(SetupTest, AFailedOpenShowsItsTextOnStepOne) {
    signInOwner();
    awaitTask(Lang::set("en", false));
    // The helper open() answers with 200, so this test registers the failure and pushes the screen
    // itself.
    backend.answerJson("GET", "/setup", 500, {{"message", "Try later."}});
    auto* s = new SetupScreen();
    nav->push(s);
    QTRY_COMPARE_WITH_TIMEOUT(shown(s, "setup-error"), QString("Try later."), 5000);
    EXPECT_EQ(shown(s, "setup-progress-text"), "Step 1 of 5");
}

}  // namespace
}  // namespace norix
