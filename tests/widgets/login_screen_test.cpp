// The sign-in screen driven as a person would: typing into the fields and
// pressing its buttons, found by element key, against the test back-end.
#include "app/screens/login_screen.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/admin/setup_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// The two flags decide which home screen follows the sign-in; the other fields stay the same for
// each test.
Json userRecord(bool supplier, bool setup) {
    return Json{{"id", 5},
                {"name", "Amina"},
                {"permissions", Json::array({"sales.checkout"})},
                {"is_supplier", supplier},
                {"setup_needed", setup}};
}

// The body of a complete sign-in answer. With both flags left false it leads to the main shell.
Json signedIn(bool supplier = false, bool setup = false) {
    return Json{{"token", "tok-1"}, {"user", userRecord(supplier, setup)}};
}

// Shows the sign-in screen on its own in a navigator and talks to a local back-end. The helpers
// act and return at once; waiting for the outcome is left to the test or to the wait helpers.
class LoginScreenTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        // Sets the theme to a fixed value, so the screen does not depend on the system's setting.
        AppTheme::pref().set(AppTheme::kLight);
        window = std::make_unique<QMainWindow>();
        window->resize(900, 720);
        navigator = new Navigator();
        window->setCentralWidget(navigator);
        Navigator::setCurrent(navigator);
        screen = new LoginScreen();
        // The screen is the only page, so a depth of 1 after a sign-in means that it was replaced
        // and not covered.
        navigator->push(screen, QStringLiteral("/login"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // Removes dialogs a failed test may have left open. They count as top-level widgets even
        // with a parent, and the list is a copy, so deleting from it does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        // Deletes the navigator along with the window; the registered pointer is cleared right
        // after, before it can be used again.
        window.reset();
        Navigator::setCurrent(nullptr);
        AppFixture::TearDown();
    }

    template <class T = QWidget>
    T* key(const QString& k) {
        // Searches from the sign-in screen. Widgets of a dialog are looked up with the dialog as
        // root instead.
        return requireByKey<T>(k, screen);
    }
    void type(const QString& field, const QString& text) {
        // The keys are added to whatever the field already holds; nothing is cleared first.
        QTest::keyClicks(key<QLineEdit>(field), text);
    }
    void press(const QString& button) {
        QTest::mouseClick(key<QPushButton>(button), Qt::LeftButton);
    }
    void signIn(const QString& login, const QString& password) {
        type(LoginScreen::kLoginFieldKey, login);
        type(LoginScreen::kPasswordFieldKey, password);
        // Returns once the press has been handled, with the answer still to come. This is what
        // lets tests look at the state in between.
        press(LoginScreen::kLoginButtonKey);
    }
    QString shownError() {
        auto* label = key<QLabel>(LoginScreen::kErrorKey);
        // A hidden label counts as no error, even if it still holds an old text.
        return label->isVisible() ? label->text() : QString();
    }
    bool waitSettled() {
        // If the screen has gone this never becomes true and times out, so it only suits cases
        // where the screen stays.
        return QTest::qWaitFor([&] { return screen && !screen->isBusy(); });
    }
    QDialog* waitDialog(const QString& k) {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(k);
            return d && d->isVisible();
        });
        // Null on a time-out, even when a dialog was found but never became visible.
        return up ? d : nullptr;
    }
    MessageBar* shownBar() {
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }

    // Destroyed after TearDown, so requests still open when the window closes have a server to
    // talk to.
    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
    Navigator* navigator = nullptr;
    // Becomes null when the navigator deletes the screen, which is how tests notice that a sign-in
    // has moved on.
    QPointer<LoginScreen> screen;
};

// ---- signing in ----

struct RefusalCase {
    const char* what;
    Answer answer;
    QString shown;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }
};

class SignInRefused : public LoginScreenTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignInRefused, ShowsTheMessageUnderTheFormAndStaysOnTheScreen) {
    backend.answer("POST", "/auth/login", GetParam().answer);
    signIn(QStringLiteral("amina@duka.co.tz"), QStringLiteral("wrong"));
    // The message comes with the answer, so it is polled for; the state checked below must be
    // settled by the time it shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError().isEmpty(); }));

    EXPECT_EQ(shownError(), GetParam().shown);
    // Server text must not be read as markup: one case sends a <b> tag and expects to see it as
    // typed.
    EXPECT_EQ(key<QLabel>(LoginScreen::kErrorKey)->textFormat(), Qt::PlainText);
    EXPECT_FALSE(screen->isBusy());
    EXPECT_TRUE(key<QPushButton>(LoginScreen::kLoginButtonKey)->isEnabled());
    EXPECT_EQ(navigator->currentScreen(), screen.data());
    EXPECT_TRUE(Session::user().value().empty());
    // Looks in the secure store directly, then asks the service, so a token kept only in memory
    // would be noticed as well.
    EXPECT_FALSE(secure->values().contains(QStringLiteral("token")));
    EXPECT_EQ(awaitTask(ApiService::getToken()), std::nullopt);
}

// A message from the server is shown as it came. Without one the text is "Login failed", and an
// empty body has its own. In the 201 cases the answer holds a token and is still refused: with a
// message that message is shown, otherwise the general text.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignInRefused,
    ::testing::Values(
        RefusalCase{"wrong_password",
                    Answer::json(401, {{"message", "These credentials do not match our records."}}),
                    QStringLiteral("These credentials do not match our records.")},
        RefusalCase{"server_text_is_plain",
                    Answer::json(403, {{"message", "<b>Account</b> suspended"}}),
                    QStringLiteral("<b>Account</b> suspended")},
        RefusalCase{"no_token_no_message", Answer::json(200, {{"success", false}}),
                    QStringLiteral("Login failed")},
        RefusalCase{"empty_answer", Answer::text(200, ""),
                    QStringLiteral("Empty response from server")},
        // A token that is not in a 200 answer is not taken in: no shell opens
        // without a stored sign-in.
        RefusalCase{"token_with_201", Answer::json(201, signedIn()),
                    QStringLiteral("Login failed")},
        RefusalCase{"token_with_201_and_message",
                    Answer::json(201, {{"token", "tok-1"},
                                       {"user", userRecord(false, false)},
                                       {"message", "Account created."}}),
                    QStringLiteral("Account created.")}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST_F(LoginScreenTest, SendsTheFieldsExactlyAsTypedEvenWhenEmpty) {
    backend.answer("POST", "/auth/login",
                   Answer::json(422, {{"message", "The login field is required."}}));
    // No submit action on the fields: Enter sends nothing.
    QTest::keyClick(key<QLineEdit>(LoginScreen::kPasswordFieldKey), Qt::Key_Return);
    // That nothing was sent can only be judged after the event loop has had time to send it.
    QTest::qWait(50);
    EXPECT_EQ(backend.requestCount(), 0u);

    // The form does not check the fields itself: with both empty the request still goes out and
    // the server decides.
    press(LoginScreen::kLoginButtonKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError().isEmpty(); }));
    EXPECT_EQ(shownError(), QStringLiteral("The login field is required."));
    auto sent = backend.requestsTo("POST", "/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    // Empty fields are sent as empty strings, not left out.
    EXPECT_EQ(sent[0].json()["login"], "");
    EXPECT_EQ(sent[0].json()["password"], "");

    // The next attempt clears the old error first, and nothing is trimmed.
    backend.answer("POST", "/auth/login", Answer::json(401, {{"message", "Wrong password"}}));
    signIn(QStringLiteral(" 0712 345 678 "), QStringLiteral(" pw "));
    // Checked without waiting: the old error goes with the press, not with the new answer.
    EXPECT_EQ(shownError(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownError() == QStringLiteral("Wrong password"); }));
    sent = backend.requestsTo("POST", "/auth/login");
    ASSERT_EQ(sent.size(), 2u);
    // Spaces at the ends are kept, since the form cannot know whether they belong to the login or
    // the password.
    EXPECT_EQ(sent[1].json()["login"], " 0712 345 678 ");
    EXPECT_EQ(sent[1].json()["password"], " pw ");
    // The tenant is only named after a business has been chosen.
    EXPECT_FALSE(sent[1].json().contains("tenant_id"));
}

TEST_F(LoginScreenTest, WhileSigningInNeitherButtonReacts) {
    Answer slow = Answer::json(401, {{"message", "No"}});
    // Holds the answer back for 400 ms, so the busy state lasts while the checks below run.
    slow.delayMs = 400;
    backend.answer("POST", "/auth/login", slow);
    signIn(QStringLiteral("amina"), QStringLiteral("pw"));

    auto* login = key<QPushButton>(LoginScreen::kLoginButtonKey);
    auto* forgot = key<QPushButton>(LoginScreen::kForgotKey);
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(login->isEnabled());
    EXPECT_FALSE(forgot->isEnabled());
    // The label gives way to the busy indicator inside the same button and comes back when the
    // request ends.
    EXPECT_TRUE(login->text().isEmpty());
    EXPECT_TRUE(requireByKey<BusyIndicator>(QStringLiteral("login-busy"), login)->isVisible());
    // Both buttons are pressed while disabled. Neither a second request nor the reset dialog may
    // come of it.
    QTest::mouseClick(login, Qt::LeftButton);
    QTest::mouseClick(forgot, Qt::LeftButton);
    EXPECT_EQ(findByKey<QDialog>(LoginScreen::kForgotDialogKey), nullptr);

    ASSERT_TRUE(waitSettled());
    // Counted after the screen has settled, so a second request sent by the extra press would have
    // shown up.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").size(), 1u);
    EXPECT_TRUE(login->isEnabled());
    EXPECT_EQ(login->text(), QStringLiteral("LOGIN"));
    EXPECT_FALSE(requireByKey<BusyIndicator>(QStringLiteral("login-busy"), login)->isVisible());
}

struct HomeCase {
    const char* what;
    bool supplier;
    bool setup;
    // A function and not a value, since each case tests for a different screen class.
    std::function<bool(QWidget*)> isHome;
    friend void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.what; }
};

class SignInSucceeds : public LoginScreenTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(SignInSucceeds, ReplacesItselfByTheHomeScreenAfterTheOfflineHook) {
    backend.answerJson("POST", "/auth/login", 200, signedIn(GetParam().supplier, GetParam().setup));
    int hookRuns = 0;
    bool stillOnLoginDuringHook = false;
    // The hook has to run before the route changes, so it records which screen is current at that
    // moment. It captures by reference and is awaited before the screen is replaced.
    LoginScreen::onPasswordSignIn = [&]() -> QCoro::Task<> {
        ++hookRuns;
        stillOnLoginDuringHook = qobject_cast<LoginScreen*>(navigator->currentScreen()) != nullptr;
        co_return;
    };
    signIn(QStringLiteral("amina"), QStringLiteral("secret"));

    // The screen is deleted on success, so its null pointer is the sign that the change is
    // complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }));
    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(stillOnLoginDuringHook);
    // Replaced, not pushed: there is no way back to the sign-in screen.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(GetParam().isHome(navigator->currentScreen()));
    EXPECT_EQ(toText(Session::user().value(), "name"), QStringLiteral("Amina"));
}

// In the first case both flags are set, and the portal wins: being a supplier is decided before
// the setup wizard is considered.
INSTANTIATE_TEST_SUITE_P(
    Homes, SignInSucceeds,
    ::testing::Values(HomeCase{"supplier_even_when_setup_is_asked", true, true,
                               [](QWidget* w) {
                                   return dynamic_cast<SupplierPortalScreen*>(w) != nullptr;
                               }},
                      HomeCase{"setup_wizard", false, true,
                               [](QWidget* w) { return dynamic_cast<SetupScreen*>(w) != nullptr; }},
                      HomeCase{"main_shell", false, false,
                               [](QWidget* w) { return dynamic_cast<MainScreen*>(w) != nullptr; }}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// ---- choosing a business ----

class BusinessChoiceTest : public LoginScreenTest {
  protected:
    void SetUp() override {
        LoginScreenTest::SetUp();
        // The first request gets the list; the one naming a tenant gets `second`.
        backend.handle("POST", "/auth/login", [this](const RecordedRequest& r) {
            if (!r.json().contains("tenant_id"))
                return Answer::json(
                    200, {{"needs_business", true},
                          {"businesses",
                           Json::array({{{"name", "Duka la Mama"}, {"tenant_id", 7}},
                                        {{"name", "Mama & Sons <Ltd>"}, {"tenant_id", 12}}})}});
            return second.load() ? Answer::json(200, signedIn())
                                 : Answer::json(200, {{"success", false}});
        });
    }
    // Chooses whether the second step succeeds. It is atomic, so a test can change it whatever
    // thread the handler runs on.
    std::atomic<bool> second{true};
};

TEST_F(BusinessChoiceTest, ListsEveryBusinessAndSignsInToTheChosenOne) {
    signIn(QStringLiteral("amina"), QStringLiteral("secret"));
    QDialog* choice = waitDialog(LoginScreen::kBusinessDialogKey);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->windowTitle(), QStringLiteral("Choose a business"));

    QList<QPushButton*> options;
    // Goes through all buttons of the dialog and keeps those with the business prefix, so any
    // other button does not upset the count.
    for (auto* b : choice->findChildren<QPushButton*>())
        if (b->objectName().startsWith(LoginScreen::kBusinessKeyPrefix)) options << b;
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0]->objectName(), QStringLiteral("business-7"));
    EXPECT_EQ(options[0]->text(), QStringLiteral("Duka la Mama"));
    EXPECT_EQ(options[1]->objectName(), QStringLiteral("business-12"));
    // Shown as written: "&" is not taken as a shortcut mark.
    EXPECT_EQ(options[1]->accessibleName(), QStringLiteral("Mama & Sons <Ltd>"));
    // In a button's text a doubled ampersand is drawn as a single one; the accessible name has no
    // such rule and is given undoubled.
    EXPECT_EQ(options[1]->text(), QStringLiteral("Mama && Sons <Ltd>"));
    // The choice is a step of the sign-in, not a pause in it, so the form stays locked behind the
    // dialog.
    EXPECT_TRUE(screen->isBusy());

    QTest::mouseClick(options[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }));
    const auto sent = backend.requestsTo("POST", "/auth/login");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json()["tenant_id"], 12);
    // Numbers can compare equal across integer and floating types, so the type is checked on its
    // own. The id 12 has to go back as it came.
    EXPECT_TRUE(sent[1].json()["tenant_id"].is_number_integer());
    // The second request repeats the login, so it stands alone and the server need not remember
    // the first.
    EXPECT_EQ(sent[1].json()["login"], "amina");
    EXPECT_NE(dynamic_cast<MainScreen*>(navigator->currentScreen()), nullptr);
}

TEST_F(BusinessChoiceTest, DismissingTheChoiceEndsQuietly) {
    signIn(QStringLiteral("amina"), QStringLiteral("secret"));
    QDialog* choice = waitDialog(LoginScreen::kBusinessDialogKey);
    ASSERT_NE(choice, nullptr);
    // Sent to the dialog itself, as a person would close it without choosing.
    QTest::keyClick(choice, Qt::Key_Escape);

    ASSERT_TRUE(waitSettled());
    // Giving up is not a failure: no message appears, no second request goes out, and the form is
    // usable again.
    EXPECT_EQ(shownError(), QString());
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").size(), 1u);
    EXPECT_EQ(navigator->currentScreen(), screen.data());
}

TEST_F(BusinessChoiceTest, ASecondAnswerWithoutTokenShowsItsMessage) {
    // Set before the sign-in starts, so the second step is certain to see it.
    second = false;
    signIn(QStringLiteral("amina"), QStringLiteral("secret"));
    QDialog* choice = waitDialog(LoginScreen::kBusinessDialogKey);
    ASSERT_NE(choice, nullptr);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("business-7"), choice),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError().isEmpty(); }));
    // The fallback text is the same as for a refused first step, since this answer has no message
    // either.
    EXPECT_EQ(shownError(), QStringLiteral("Login failed"));
    EXPECT_FALSE(screen->isBusy());
    // Two requests prove that the failure came from the second step and not from the list.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login").size(), 2u);
}

// ---- the password reset ----

class PasswordResetTest : public LoginScreenTest {
  protected:
    // Opens the dialog, replaces the pre-filled address by `email` when
    // given, and presses "Send reset link".
    QDialog* openReset() {
        press(LoginScreen::kForgotKey);
        return waitDialog(LoginScreen::kForgotDialogKey);
    }
    // Without an address the pre-filled text is sent as it stands. An empty string is different:
    // it clears the field.
    void send(QDialog* dialog, const std::optional<QString>& email = std::nullopt) {
        auto* field = requireByKey<QLineEdit>(LoginScreen::kForgotEmailKey, dialog);
        if (email) {
            // Needed because typed keys are added to the text already in the field.
            field->clear();
            QTest::keyClicks(field, *email);
        }
        QTest::mouseClick(requireByKey<QPushButton>(LoginScreen::kForgotSendKey, dialog),
                          Qt::LeftButton);
    }
};

TEST_F(PasswordResetTest, OpensWithTheSignInTextAndShowsTheServerMessageInABar) {
    backend.answerJson("POST", "/auth/forgot-password", 200,
                       {{"message", "We have emailed your password reset link."}});
    // A phone number, to show that the text is carried over without checking that it looks like an
    // address.
    type(LoginScreen::kLoginFieldKey, QStringLiteral("0712345678"));
    QDialog* dialog = openReset();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Forgot your password?"));
    EXPECT_EQ(requireByKey<QLineEdit>(LoginScreen::kForgotEmailKey, dialog)->text(),
              QStringLiteral("0712345678"));
    // No busy state during a reset: LOGIN stays usable.
    EXPECT_TRUE(key<QPushButton>(LoginScreen::kLoginButtonKey)->isEnabled());

    // The address loses the spaces around it before it is sent, unlike the sign-in fields, which
    // go out as typed.
    send(dialog, QStringLiteral("  amina@duka.co.tz "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBar() != nullptr; }));
    EXPECT_EQ(shownBar()->text(), QStringLiteral("We have emailed your password reset link."));
    EXPECT_FALSE(shownBar()->isError());
    const auto sent = backend.requestsTo("POST", "/auth/forgot-password");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["email"], "amina@duka.co.tz");
    // A successful reset speaks through the bar only; the place under the form stays empty.
    EXPECT_EQ(shownError(), QString());
}

TEST_F(PasswordResetTest, ASuccessLeavesAnEarlierErrorInPlace) {
    backend.answer("POST", "/auth/login", Answer::json(401, {{"message", "Wrong password"}}));
    backend.answerJson("POST", "/auth/forgot-password", 200, {{"message", "Link sent."}});
    signIn(QStringLiteral("amina@duka.co.tz"), QStringLiteral("x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError().isEmpty(); }));

    QDialog* dialog = openReset();
    ASSERT_NE(dialog, nullptr);
    // Sends the address taken over from the sign-in field.
    send(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBar() != nullptr; }));
    // The sign-in error is still true after the reset link was sent, so the success does not clear
    // it.
    EXPECT_EQ(shownError(), QStringLiteral("Wrong password"));
}

struct ResetFailure {
    const char* what;
    Answer answer;
    QString shown;
    friend void PrintTo(const ResetFailure& c, std::ostream* os) { *os << c.what; }
};

class ResetRefused : public PasswordResetTest,
                     public ::testing::WithParamInterface<ResetFailure> {};

TEST_P(ResetRefused, ShowsWhyUnderTheForm) {
    backend.answer("POST", "/auth/forgot-password", GetParam().answer);
    QDialog* dialog = openReset();
    ASSERT_NE(dialog, nullptr);
    send(dialog, QStringLiteral("nobody@duka.co.tz"));
    // Ten seconds in place of the default five, since the cases include a dropped connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownError().isEmpty(); }, 10000));
    EXPECT_EQ(shownError(), GetParam().shown);
    // Failures go under the form and successes to the bar, so the two never say the same thing
    // twice.
    EXPECT_EQ(shownBar(), nullptr);
}

// The 502 page does arrive, but it is not JSON and so is treated like a lost connection. Its HTML
// is not shown.
INSTANTIATE_TEST_SUITE_P(
    Failures, ResetRefused,
    ::testing::Values(
        ResetFailure{"server_message",
                     Answer::json(422, {{"message", "We can't find a user with that email."}}),
                     QStringLiteral("We can't find a user with that email.")},
        ResetFailure{"no_connection", Answer::dropped(), QStringLiteral("No connection")},
        ResetFailure{"not_json", Answer::text(502, "<html>Bad gateway</html>", "text/html"),
                     QStringLiteral("No connection")}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST_F(PasswordResetTest, BlankAddressOrCancelSendsNothing) {
    // Two rounds on the same screen: first a blank address is sent, then the dialog is cancelled.
    for (const bool cancel : {false, true}) {
        QDialog* dialog = openReset();
        ASSERT_NE(dialog, nullptr);
        QPointer<QDialog> guard = dialog;
        if (cancel) {
            // A usable address is typed before cancelling, so only the cancel can explain why
            // nothing is sent.
            QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kForgotEmailKey, dialog),
                             QStringLiteral("amina@duka.co.tz"));
            QTest::mouseClick(requireByKey<QPushButton>(LoginScreen::kForgotCancelKey, dialog),
                              Qt::LeftButton);
        } else {
            // Whitespace alone counts as no address: the dialog closes, but no request and no
            // error follow.
            send(dialog, QStringLiteral("   \t "));
        }
        // The old dialog must be gone before the next round, or the lookup by key could find it
        // again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
    }
    // Gives a request that was sent by mistake time to arrive before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_EQ(shownError(), QString());
    EXPECT_EQ(shownBar(), nullptr);
}

TEST_F(PasswordResetTest, TranslatesItsTextsButNotTheEmailLabel) {
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    // The screen is rebuilt after the language has changed, so its texts are made anew in Swahili
    // before the dialog is opened.
    screen->buildView();
    QDialog* dialog = openReset();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), norix::tr(QStringLiteral("Forgot your password?")));
    EXPECT_EQ(requireByKey<QPushButton>(LoginScreen::kForgotCancelKey, dialog)->text(),
              QStringLiteral("Ghairi"));
    // This label is the same word in both languages, while the buttons beside it are translated.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("forgot-email-label"), dialog)->text(),
              QStringLiteral("Email"));
    EXPECT_EQ(requireByKey<QPushButton>(LoginScreen::kForgotSendKey, dialog)->text(),
              norix::tr(QStringLiteral("Send reset link")));
}

// ---- results after the screen has gone ----

TEST_F(LoginScreenTest, ASignInThatEndsAfterTheScreenWentChangesNoRoute) {
    Answer slow = Answer::json(200, signedIn());
    // Leaves 300 ms in which the screen can be replaced while its request is still open.
    slow.delayMs = 300;
    backend.answer("POST", "/auth/login", slow);
    bool hookRan = false;
    // Serves as the signal that the sign-in ran to its end, since the gone screen can no longer
    // show it.
    LoginScreen::onPasswordSignIn = [&]() -> QCoro::Task<> {
        hookRan = true;
        co_return;
    };
    signIn(QStringLiteral("amina"), QStringLiteral("secret"));
    auto* elsewhere = new QWidget();
    // Deletes the sign-in screen in mid-request. The task behind it goes on and must not touch the
    // screen after this.
    navigator->replace(elsewhere);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }));

    // The sign-in itself completes (the offline gate opens), but nothing
    // is shown or routed from the gone screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hookRan; }));
    // A route change would come after the hook, so the test waits a little longer before looking
    // at the stack.
    QTest::qWait(50);
    EXPECT_EQ(navigator->currentScreen(), elsewhere);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(PasswordResetTest, AResetThatEndsAfterTheScreenWentShowsNothing) {
    Answer slow = Answer::json(200, {{"message", "Link sent."}});
    slow.delayMs = 300;
    backend.answer("POST", "/auth/forgot-password", slow);
    QDialog* dialog = openReset();
    ASSERT_NE(dialog, nullptr);
    send(dialog, QStringLiteral("amina@duka.co.tz"));
    // Makes sure that the request has reached the server; otherwise the screen might go before
    // anything was sent, and the test would pass for the wrong reason.
    ASSERT_TRUE(backend.waitForRequestsTo("POST", "/auth/forgot-password", 1));
    navigator->replace(new QWidget());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }));
    // Longer than the delay of 300 ms, so the answer has come and been dealt with before the bar
    // is checked.
    QTest::qWait(500);
    EXPECT_EQ(shownBar(), nullptr);
}

// ---- the view ----

TEST_F(LoginScreenTest, RebuildingKeepsTypedTextAndTheErrorAndFollowsTheLanguage) {
    // An object with neither a token nor a message, which brings up the screen's own fallback
    // error.
    backend.answer("POST", "/auth/login", Answer::json(200, Json::object()));
    signIn(QStringLiteral("amina"), QStringLiteral("secret"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownError() == QStringLiteral("Login failed"); }));

    awaitTask(Lang::set(QStringLiteral("sw"), false));
    screen->buildView();
    // Runs the event loop briefly so that widgets of the old view waiting for deletion are gone
    // before the lookups.
    QTest::qWait(10);
    // The texts must be carried from the old fields to the new ones, as the rebuild makes the view
    // again.
    EXPECT_EQ(key<QLineEdit>(LoginScreen::kLoginFieldKey)->text(), QStringLiteral("amina"));
    EXPECT_EQ(key<QLineEdit>(LoginScreen::kPasswordFieldKey)->text(), QStringLiteral("secret"));
    // "Login failed" stays English; the screen's own texts follow the language.
    EXPECT_EQ(shownError(), QStringLiteral("Login failed"));
    EXPECT_EQ(key<QLabel>(QStringLiteral("login-tagline"))->text(),
              norix::tr(QStringLiteral("Run Smarter. Grow Bigger.")));
    EXPECT_EQ(key<QPushButton>(LoginScreen::kForgotKey)->text(),
              norix::tr(QStringLiteral("Forgot password?")));
    // Exactly one field with this key: a leftover from the old view would make lookups by key
    // ambiguous.
    EXPECT_EQ(findAllByKey<QLineEdit>(LoginScreen::kLoginFieldKey, screen).size(), 1);
}

TEST_F(LoginScreenTest, ThePasswordIsHiddenAndTheFormCarriesTheBarControls) {
    auto* password = key<QLineEdit>(LoginScreen::kPasswordFieldKey);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Asks the style with the field passed along, so the answer includes what a style sheet sets
    // for this very widget.
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        0x2022);
    EXPECT_NE(findByKey(QStringLiteral("theme-menu"), screen), nullptr);
    EXPECT_NE(findByKey(QStringLiteral("language-toggle"), screen), nullptr);
    EXPECT_NE(findByKey(QStringLiteral("brand-logo"), screen), nullptr);
    // Before any attempt the error label is hidden, so it takes no part in the first view.
    EXPECT_EQ(shownError(), QString());
}

}  // namespace
}  // namespace norix
