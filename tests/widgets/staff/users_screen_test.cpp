// The users list: rows and their badges, loads that overlap, the record
// fetched before the form opens, switching off, "Load more", and texts from
// outside shown as they are.
#include "app/screens/staff/users_screen.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>

#include "app/screens/app_tabs.h"
#include "app/services/app_theme.h"
#include "app/widgets/floating_clock.h"
#include "tests/support/applied_look.h"
#include "tests/support/row_clicks.h"
#include "tests/widgets/staff/users_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// The id 7 is what makes the row "user-7" the signed-in user's own.
const Json kMe = {
    {"id", 7}, {"name", "Amina"}, {"tenant_id", 1}, {"permissions", {"users.manage"}}};

// active is Json and not bool, so that a test can send the number 0 as well as false.
Json row(int id, const std::string& name, Json active = true) {
    return {{"id", id},
            {"name", name},
            {"email", name + "@x.tz"},
            {"role", "cashier"},
            {"is_active", active}};
}

// The default answer for the form's choices. A test that needs other options sets its own answer
// after SetUp.
const Json kOptions = {
    {"roles", Json::array({{{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}}})},
    {"role_defaults", {{"cashier", {"sales.checkout"}}}},
    {"branches", Json::array({{{"id", 11}, {"name", "Kariakoo"}}})},
    {"catalogue", Json::array()}};

class UsersScreenTest : public testing::UsersViewTest {
  protected:
    void SetUp() override {
        // Has to come first: signing in and the answers below need the back-end and the window it
        // prepares.
        UsersViewTest::SetUp();
        signInAs(kMe);
        backend.answerJson("GET", "/users/options", 200, kOptions);
    }
    // Pushes the screen directly and not through a route, so each call starts a fresh screen with
    // its own first load.
    UsersScreen* openUsers() {
        auto* page = new UsersScreen();
        nav->push(page, QStringLiteral("users"));
        return page;
    }
    // Looked up on every call and null while no list is shown, so waits test it before they use
    // the model.
    UsersList* list() { return findByKey<UsersList>(QStringLiteral("users-list")); }
    // Rows are found by a point inside the list and not as widgets of their own. Both lambdas run
    // at click time, so a list replaced by a reload is no problem. Keys are "user-" plus the id,
    // such as "user-3".
    bool clickRow(const QString& key) {
        return testing::clickRowWhenShown([this] { return list(); },
                                          [this, key] { return list()->pointOf(key); });
    }
    bool clickSwitchOff(const QString& key) {
        return testing::clickRowWhenShown([this] { return list(); },
                                          [this, key] { return list()->switchOffPointOf(key); });
    }
    // Typing alone is not relied on; Return is what sends the search.
    void search(const QString& text) {
        type(QStringLiteral("users-search"), text);
        QTest::keyClick(requireByKey<QLineEdit>(QStringLiteral("users-search")), Qt::Key_Return);
    }
};

// The same five rows are shown to two users. As user 8, one's own row is also switched off and
// must say "OFF"; as user 7, one's own active row says "YOU".
TEST_F(UsersScreenTest, RowsShowAvatarRoleShopMailAndOffBeforeYou) {
    Json withShop = row(3, "zawadi");
    withShop["branch"] = {{"name", "Kariakoo"}};
    withShop["role_label"] = "Senior cashier";
    // Rows 8 and 9 are off by the number 0 and by false, which must read alike. Row 10 has no
    // name, mail or role.
    const Json rows = Json::array({withShop,
                                   row(7, "amina"),
                                   row(8, "off me", 0),
                                   row(9, "off", false),
                                   {{"id", 10}, {"is_active", 1}}});
    backend.answerJson("GET", "/users", 200, {{"data", rows}});
    // Replaces the user from SetUp, and has to do so before the screen opens.
    signInAs(Json{{"id", 8}, {"name", "Off"}, {"tenant_id", 1}, {"permissions", {"users.manage"}}});
    openUsers();
    USERS_WAIT(list() && list()->model()->rowCount() == 5);
    // The texts come in the order avatar letter, name, role and shop with the mail below, and
    // badge.
    EXPECT_EQ(list()->shownTexts("user-3"),
              (QStringList{"Z", "zawadi", "Senior cashier · Kariakoo\nzawadi@x.tz", ""}));
    EXPECT_EQ(list()->shownTexts("user-7").at(3), "");
    EXPECT_EQ(list()->shownTexts("user-8").at(3), "OFF");  // oneself, but switched off
    EXPECT_EQ(list()->shownTexts("user-9").at(3), "OFF");
    // A missing name gives "?" as the letter, and the number 1 counts as active, so there is no
    // badge.
    EXPECT_EQ(list()->shownTexts("user-10"), (QStringList{"?", "", "\n", ""}));
    // An account that is already off offers no switch, nor does one's own; user 7 is neither here
    // and gets one.
    EXPECT_FALSE(list()->switchOffPointOf("user-8").has_value());
    EXPECT_TRUE(list()->switchOffPointOf("user-7").has_value());

    signInAs(kMe);
    nav->pop();
    openUsers();
    USERS_WAIT(list() && list()->model()->rowCount() == 5);
    EXPECT_EQ(list()->shownTexts("user-7").at(3), "YOU");
    EXPECT_FALSE(list()->switchOffPointOf("user-7").has_value());
    EXPECT_NE(findByKey<QToolButton>(QStringLiteral("users-invite")), nullptr);
    EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("users-invite"))
                    ->property(FloatingClockLayer::kKeepClear)
                    .toBool());
    EXPECT_TRUE(nav->currentScreen()->property("keepsBottomRight").toBool());
}

// The search glass sits level with its field: the middle of the icon as
// drawn is the middle of the field, in the shop's theme.
TEST_F(UsersScreenTest, TheSearchIconSitsLevelWithItsField) {
    testing::AppliedLook look;
    look.use(false);
    backend.answerJson("GET", "/users", 200, {{"data", Json::array({row(3, "asha")})}});
    openUsers();
    USERS_WAIT(list() && list()->model()->rowCount() == 1);
    QTest::qWait(20);
    auto* field = requireByKey<QLineEdit>(QStringLiteral("users-search"));
    // Field coordinates are mapped to the window, because the picture below is of the whole
    // window.
    const QRect place(field->mapTo(window.get(), QPoint(0, 0)), field->size());
    const QImage shot = window->grab().toImage();
    // The glass is drawn in the muted grey, just before the field's text.
    const QColor grey = AppTheme::muted();
    int top = -1;
    int bottom = -1;
    // Scans a band from 40 pixels left of the field's edge to 30 right of it, and 8 above and
    // below. Rows are the outer loop, so the first match is the icon's top and the last its
    // bottom.
    for (int y = place.top() - 8; y <= place.bottom() + 8; ++y)
        for (int x = place.left() - 40; x < place.left() + 30; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The differences of the three channels are added up: 10 + 10 + 10 = 30 still counts
            // as the grey, 31 does not. This lets slightly blended pixels through.
            if (std::abs(c.red() - grey.red()) + std::abs(c.green() - grey.green()) +
                    std::abs(c.blue() - grey.blue()) >
                30)
                continue;
            if (top < 0) top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0) << "no search icon beside the field";
    // A height of at least 10 rules out a stray pixel or a thin line of the same grey.
    EXPECT_GE(bottom - top, 10);
    const double iconMiddle = (top + bottom) / 2.0;
    // The -1 makes this the middle of the first and last pixel rows, as for the icon. A field at
    // 12 with height 32 has its middle at 27.5, the same as an icon from 20 to 35.
    const double fieldMiddle = place.top() + (place.height() - 1) / 2.0;
    EXPECT_LE(std::abs(iconMiddle - fieldMiddle), 1.5)
        << "icon " << top << ".." << bottom << ", field " << place.top() << ".." << place.bottom();
}

TEST_F(UsersScreenTest, AFailedFirstLoadShowsOnlySearchAndTryAgain) {
    backend.answerJson("GET", "/users", 403, {{"message", "You may not manage users."}});
    openUsers();
    USERS_WAIT(findByKey<QLabel>(QStringLiteral("users-failure-error")));
    EXPECT_EQ(textOf(QStringLiteral("users-failure-error")), "You may not manage users.");
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("users-add")), nullptr);
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("users-invite")), nullptr);

    // The new answer must be set before the retry, which loads at once.
    backend.answerJson("GET", "/users", 200, {{"data", Json::array({row(3, "asha")})}});
    press(QStringLiteral("users-failure-retry"));
    USERS_WAIT(list() && list()->model()->rowCount() == 1);
    // The add button comes back only with a list that loaded.
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("users-add")), nullptr);
}

// The older answer arrives last, 700 ms late, and must not replace the newer one.
TEST_F(UsersScreenTest, TwoSearchesAnsweredInReverseOrderShowTheSecond) {
    backend.handle("GET", "/users", [](const RecordedRequest& r) {
        const std::string q = r.queryValue("search");
        // The id tells the searches apart: 1 for "first", 2 for anything else, including the
        // opening load without a search.
        Answer a = Answer::json(200, {{"data", Json::array({row(q == "first" ? 1 : 2, q)})}});
        if (q == "first") a.delayMs = 700;
        return a;
    });
    openUsers();
    USERS_WAIT(list());
    search(QStringLiteral("first"));
    search(QStringLiteral("  second "));
    // Three requests: the opening load and the two searches.
    USERS_WAIT(backend.requestsTo("GET", "/users").size() == 3u);
    QTest::qWait(1000);  // the first search's answer has come and gone
    USERS_WAIT(list() && list()->model()->rowCount() == 1);
    // value(1) gives an empty text if the row is missing, so the test fails cleanly where at(1)
    // would stop the program.
    EXPECT_EQ(list()->shownTexts("user-2").value(1), "second");
    EXPECT_TRUE(list()->shownTexts("user-1").isEmpty());
    // The spaces typed around "second" are trimmed before sending.
    EXPECT_EQ(backend.requestsTo("GET", "/users").at(2).queryValue("search"), "second");
}

TEST_F(UsersScreenTest, AFailedShowOpensNoFormAndSaysWhy) {
    backend.answerJson("GET", "/users", 200,
                       {{"data", Json::array({row(3, "asha"), {{"id", "x"}, {"name", "no id"}}})}});
    backend.answerJson("GET", "/users/3", 404, {{"message", "No such user."}});
    UsersScreen* page = openUsers();
    ASSERT_TRUE(clickRow("user-3"));
    USERS_WAIT(barShown("No such user."));
    EXPECT_EQ(nav->currentScreen(), page);

    // A lost connection has no server message to show, so the screen uses its own words.
    backend.answer("GET", "/users/3", Answer::dropped());
    ASSERT_TRUE(clickRow("user-3"));
    USERS_WAIT(barShown("No connection"));
    EXPECT_EQ(nav->currentScreen(), page);

    // A row without a usable id opens nothing and asks for nothing.
    ASSERT_TRUE(clickRow("user-x"));
    // Gives an unwanted request time to go out before its absence is checked.
    QTest::qWait(100);
    EXPECT_EQ(nav->currentScreen(), page);
    EXPECT_EQ(backend.requestsTo("GET", "/users/x").size(), 0u);
}

// The record takes 500 ms, so the second row and the add button are both pressed while it is on
// its way.
TEST_F(UsersScreenTest, WhileARecordIsFetchedOtherTapsStartNothing) {
    backend.answerJson("GET", "/users", 200,
                       {{"data", Json::array({row(3, "asha"), row(4, "baraka")})}});
    Answer slow = Answer::json(200, row(3, "asha"));
    slow.delayMs = 500;
    backend.answer("GET", "/users/3", slow);
    openUsers();
    ASSERT_TRUE(clickRow("user-3"));
    ASSERT_TRUE(clickRow("user-4"));
    press(QStringLiteral("users-add"));
    USERS_WAIT(dynamic_cast<UserFormScreen*>(nav->currentScreen()));
    // Leaves time for a second form to open, if one of the other taps had started it.
    QTest::qWait(200);
    // The list and a single form.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(backend.requestsTo("GET", "/users/4").size(), 0u);
    EXPECT_EQ(textOf(QStringLiteral("user-name")), "asha");
}

TEST_F(UsersScreenTest, SwitchingOffAsksThenReloadsAndAFailureSaysSo) {
    backend.answerJson("GET", "/users", 200, {{"data", Json::array({row(3, "asha")})}});
    QList<DialogRequest> asked;
    bool yes = false;
    // Answers in place of a person. yes is captured by reference, so changing it later changes the
    // next answer.
    Dialogs::setTestResponder([&](const DialogRequest& r) {
        asked.append(r);
        return DialogAnswer{yes, {}};
    });
    openUsers();
    ASSERT_TRUE(clickSwitchOff("user-3"));
    USERS_WAIT(asked.size() == 1);
    EXPECT_EQ(asked[0].title, "Switch off asha?");
    EXPECT_EQ(asked[0].message, "They can no longer sign in. Their sales and records are kept.");
    EXPECT_TRUE(asked[0].destructive);
    // After a "no" there is nothing to wait for, so a short pause comes before checking that no
    // request was sent.
    QTest::qWait(50);
    EXPECT_TRUE(backend.requestsTo("DELETE", "/users/3").empty());

    yes = true;
    backend.answer("DELETE", "/users/3", Answer::dropped());
    ASSERT_TRUE(clickSwitchOff("user-3"));
    USERS_WAIT(barShown("No connection"));
    backend.answerJson("DELETE", "/users/3", 422, {{"message", "Not this one."}});
    ASSERT_TRUE(clickSwitchOff("user-3"));
    USERS_WAIT(barShown("Not this one."));
    // Still only the opening load: neither the refusal in the dialog nor the two failures reload
    // the list.
    EXPECT_EQ(backend.requestsTo("GET", "/users").size(), 1u);

    backend.answerJson("DELETE", "/users/3", 200, {{"message", "ok"}});
    // Set before the click, because success triggers the reload that has to show the row as "OFF".
    backend.answerJson("GET", "/users", 200, {{"data", Json::array({row(3, "asha", false)})}});
    ASSERT_TRUE(clickSwitchOff("user-3"));
    USERS_WAIT(list() && list()->shownTexts("user-3").value(3) == "OFF");
}

TEST_F(UsersScreenTest, LoadMoreAddsTheNextPageOfTheSameSearch) {
    backend.handle("GET", "/users", [](const RecordedRequest& r) {
        // A request without a page counts as page 1. Each page holds one row numbered after it, so
        // page 2 brings user 2, named "p2", and is also the last.
        const int page = r.hasQuery("page") ? std::stoi(r.queryValue("page")) : 1;
        return Answer::json(
            200, {{"data", Json::array({row(page, std::string("p").append(std::to_string(page)))})},
                  {"current_page", page},
                  {"last_page", 2}});
    });
    openUsers();
    search(QStringLiteral("p"));
    USERS_WAIT(findByKey<QPushButton>(QStringLiteral("users-more")));
    EXPECT_EQ(textOf(QStringLiteral("users-more")), "Load more");
    press(QStringLiteral("users-more"));
    // Two rows mean that the new page was added below the first and did not replace it.
    USERS_WAIT(list() && list()->model()->rowCount() == 2);
    // Page 2 of 2 is loaded, so the button has to go.
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("users-more")), nullptr);
    const auto asked = backend.requestsTo("GET", "/users");
    EXPECT_EQ(asked.back().queryValue("page"), "2");
    EXPECT_EQ(asked.back().queryValue("search"), "p");
}

TEST_F(UsersScreenTest, MarkupLongNamesAndEmptyOptionsRenderAsPlainText) {
    const std::string longName(500, 'm');
    backend.answerJson("GET", "/users", 200,
                       {{"data", Json::array({row(3, "<b>bold</b>"), row(4, longName)})}});
    // Overrides the options from SetUp: the form must open even without roles, branches or a
    // catalogue.
    backend.answerJson("GET", "/users/options", 200, Json::object());
    openUsers();
    USERS_WAIT(list() && list()->model()->rowCount() == 2);
    EXPECT_EQ(list()->shownTexts("user-3").at(1), "<b>bold</b>");
    EXPECT_EQ(list()->shownTexts("user-3").at(0), "<");
    list()->grab();  // paints every row
    backend.answerJson("GET", "/users/4", 200, row(4, longName));
    ASSERT_TRUE(clickRow("user-4"));
    USERS_WAIT(dynamic_cast<UserFormScreen*>(nav->currentScreen()));
    // The role box is there although no roles were supplied.
    EXPECT_NE(findByKey<QComboBox>(QStringLiteral("user-role")), nullptr);
    EXPECT_EQ(nav->currentScreen()->grab().isNull(), false);
}

TEST_F(UsersScreenTest, TheUsersTabOpensTheRealScreen) {
    backend.answerJson("GET", "/users", 200, {{"data", Json::array()}});
    const QList<AppTab> tabs = visibleTabs();
    const auto tab =
        std::find_if(tabs.begin(), tabs.end(), [](const AppTab& t) { return t.label == "Users"; });
    // Stops here when the tab is absent, since the iterator is dereferenced next.
    ASSERT_NE(tab, tabs.end());
    QWidget* screen = tab->screen();
    EXPECT_NE(dynamic_cast<UsersScreen*>(screen), nullptr);
    nav->push(screen, QStringLiteral("users"));
    // Even an empty answer gives a list, not the failure view.
    USERS_WAIT(list());
}

}  // namespace
}  // namespace norix
