// Sign-in, device registration, token refresh and the password-reset link,
// against the real test back-end and the demo shop.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "app/services/tenant_cache.h"
#include "platform/registry.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// Ages for last_token_refresh are built in milliseconds: 19 hours is 19 * 3,600,000 = 68,400,000.
constexpr qint64 kHourMs = 3'600'000;
const std::string kDemoPassword = "pw-for-auth-tests";

// Gives the keys in the order the object holds them. Callers compare the result with a whole
// vector, so an extra key, a missing key or a changed order in a request body fails the test.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Points ApiService at a back-end owned by the fixture. GoogleTest builds a new fixture object for
// each test, so canned answers and recorded requests do not carry over.
class AuthTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a base
        // address that was not accepted.
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    }
    void TearDown() override {
        // The override is static and would outlive the fixture. ResetLinkFailures sets it to 200
        // ms, which would otherwise cut short the requests of later tests. TearDown also runs
        // after a failed assertion.
        ApiService::limitOverride.reset();
        AppFixture::TearDown();
    }

    Json login(const std::string& identity, const std::string& password,
               std::optional<Json> tenant = std::nullopt) {
        return awaitTask(ApiService::login(QString::fromStdString(identity),
                                           QString::fromStdString(password), std::move(tenant)));
    }

    // Lets the background registration finish before the test ends.
    void awaitRegistration() {
        // The read of /settings shows that the background work has come this far; the 50 ms after
        // it let the answer be handled. A failed ASSERT leaves this helper only, not the test that
        // called it.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        QTest::qWait(50);
    }

    TestBackend backend;
};

// A crafted sign-in answer whose user brings Swahili and the dark theme.
Json signedInAnswer() {
    // Tests use this both as the canned answer and as the expected value. Tenant 4 matters to the
    // first test, which starts with a catalogue cached for tenant 3.
    return Json{{"token", "tok-new-1"},
                {"user",
                 {{"id", 7},
                  {"name", "Neema"},
                  {"tenant_id", 4},
                  {"permissions", {"sales.checkout"}},
                  {"locale", "sw"},
                  {"theme", "dark"},
                  {"business", {{"brand_color", "#112233"}}}}}};
}

// Follows one accepted sign-in from start to end: the old catalogue goes first, then the token and
// user are taken, then the registration runs on its own. The probes set up below record the state
// at the moment of clearing, because the end state alone cannot show the order.
TEST_F(AuthTest, SuccessTakesTheSessionInOrderAndRegistersTheDevice) {
    backend.answerJson("POST", "/auth/login", 200, signedInAnswer());
    backend.answerJson("POST", "/devices/register", 200, Json{{"message", "ok"}});
    backend.answerJson("GET", "/settings", 200, Json{{"offline_max_hours", 24}});
    DevicePolicy::deviceId = "dev-00000000000000ab";
    // Tenant 3 here against tenant 4 in the answer makes this sign-in a change of business, which
    // is what calls the clearer.
    ASSERT_TRUE(Prefs::setInt("cache_tenant_id", 3));

    // What the store held when the catalogue of the other business went.
    std::optional<bool> tokenWhenCleared;
    // Stays empty unless the clearer runs, so a clearing that found nobody signed in (false)
    // differs from one that never happened. It records signedIn(), not the user record.
    std::optional<bool> userWhenCleared;
    TenantCache::clearer = [&]() -> QCoro::Task<> {
        tokenWhenCleared = secure->values().contains("token");
        userWhenCleared = ApiServiceToken::signedIn();
        co_return;
    };
    // Both counters must stay at zero: a language or theme that came from the server must not be
    // reported back to it as if the user had just picked it.
    int localeSent = 0;
    int themeSent = 0;
    Lang::onLocaleChanged = [&](QString) -> QCoro::Task<> {
        ++localeSent;
        co_return;
    };
    AppTheme::onThemeChanged = [&](QString) -> QCoro::Task<> {
        ++themeSent;
        co_return;
    };

    const Json answer = login("neema@shop.tz", "secret pw");

    EXPECT_EQ(answer, signedInAnswer());
    // An ASSERT, because the next two lines dereference the optionals, which is undefined when
    // they are empty.
    ASSERT_TRUE(tokenWhenCleared.has_value()) << "the catalogue of the other business was kept";
    EXPECT_FALSE(*tokenWhenCleared);
    EXPECT_FALSE(*userWhenCleared);
    // The cache mark moves from 3 to 4 along with the clearing, so the catalogue is now held in
    // the name of the new business.
    EXPECT_EQ(Prefs::getInt("cache_tenant_id"), 4);
    EXPECT_EQ(secure->values().value("token"), "tok-new-1");
    EXPECT_EQ(Session::user().value(), signedInAnswer()["user"]);
    EXPECT_TRUE(Session::can("sales.checkout"));
    EXPECT_EQ(Lang::current().value(), "sw");
    EXPECT_EQ(AppTheme::pref().value(), "dark");
    EXPECT_EQ(localeSent, 0);
    EXPECT_EQ(themeSent, 0);
    EXPECT_GT(DevicePolicy::lastOnlineMs, 0);
    // A missing stamp reads as 0 through value_or and fails the check.
    EXPECT_GT(Prefs::getInt("last_token_refresh").value_or(0), 0);

    const auto sent = backend.requestsTo("POST", "/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    // The request still goes out in English; Swahili arrives only with the answer to it.
    EXPECT_EQ(sent[0].header("X-Locale"), "en");
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    // The device id was set before the sign-in, so the missing header shows that it is left out
    // here and not merely unknown.
    EXPECT_FALSE(sent[0].hasHeader("X-Device-Id"));
    const Json body = sent[0].json();
    // The identity travels twice, as login and as email, with the same text. The list also fixes
    // the order of the four keys.
    EXPECT_EQ(keysOf(body),
              (std::vector<std::string>{"login", "email", "password", "device_name"}));
    EXPECT_EQ(body["login"], "neema@shop.tz");
    EXPECT_EQ(body["email"], "neema@shop.tz");
    EXPECT_EQ(body["password"], "secret pw");

    // Registration runs in the background with the new token.
    ASSERT_TRUE(backend.waitForRequestsTo("POST", "/devices/register", 1));
    // Taking element 0 is sound because the ASSERT above has already seen one such request.
    const auto reg = backend.requestsTo("POST", "/devices/register")[0];
    EXPECT_EQ(reg.header("Authorization"), "Bearer tok-new-1");
    EXPECT_EQ(keysOf(reg.json()), (std::vector<std::string>{"device_uid", "name", "platform"}));
    EXPECT_EQ(reg.json()["device_uid"], "dev-00000000000000ab");
    EXPECT_EQ(reg.json()["name"], ApiService::deviceName().toStdString());
    EXPECT_EQ(reg.json()["platform"], ApiService::platformName().toStdString());
    // login returns without waiting for the registration, so the limit is polled. qWaitFor keeps
    // the event loop turning meanwhile, which lets the background task go on.
    EXPECT_TRUE(QTest::qWaitFor([] { return DevicePolicy::maxHours == 24; }));
    EXPECT_EQ(Prefs::getInt("offline_max_hours"), 24);
    // A second check on the counters above: no PUT to any path means that no profile change was
    // sent.
    EXPECT_TRUE(backend.requestsTo("PUT", "/*").empty());
}

// The preprocessor keeps one branch, so a build checks the pair of texts for its own platform.
TEST_F(AuthTest, DeviceLabelNamesThePlatform) {
#if defined(Q_OS_WIN)
    EXPECT_EQ(ApiService::platformName(), "windows");
    EXPECT_EQ(ApiService::deviceName(), "NORIX POS app (Windows)");
#elif defined(Q_OS_LINUX)
    EXPECT_EQ(ApiService::platformName(), "linux");
    EXPECT_EQ(ApiService::deviceName(), "NORIX POS app (Linux)");
#endif
}

struct RefusalCase {
    // Becomes the last part of the test name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    Answer answer;
    // The answer given: the server's own, or the one made by the client.
    std::optional<Json> expected;
    // Only the start is compared, because the text for a lost connection goes on with details
    // after "Network error: ".
    const char* messagePrefix;
};

class SignInRefusalTest : public AuthTest, public ::testing::WithParamInterface<RefusalCase> {};

// Starts from a session that already exists and lets a new sign-in fail. The old token, user and
// refresh time must all survive, which an empty starting state could not show.
TEST_P(SignInRefusalTest, GivesAMessageAndStoresNothing) {
    const RefusalCase& c = GetParam();
    backend.answer("POST", "/auth/login", c.answer);
    awaitTask(ApiService::setToken("old-token"));
    awaitTask(Session::save(Json{{"id", 99}}));
    // Read without a check, so it relies on the set-up above having stored a refresh time. The
    // same value is expected after the failure.
    const qint64 refreshed = *Prefs::getInt("last_token_refresh");
    int ended = 0;
    ApiService::onSessionEnded = [&] { ++ended; };

    const Json answer = login("owner", "wrong");

    // Empty for NoConnection only, whose full text is not fixed; the prefix check below still
    // covers it.
    if (c.expected) {
        EXPECT_EQ(answer, *c.expected);
    }
    EXPECT_FALSE(answer.contains("token"));
    ASSERT_TRUE(answer["message"].is_string());
    // rfind with position 0 can match at the very start only, so a result of 0 means that the
    // message begins with the prefix; otherwise it is npos.
    EXPECT_EQ(answer["message"].get<std::string>().rfind(c.messagePrefix, 0), 0u) << answer.dump();
    EXPECT_EQ(secure->values().value("token"), "old-token");
    EXPECT_EQ(Session::user().value(), (Json{{"id", 99}}));
    EXPECT_EQ(Prefs::getInt("last_token_refresh"), refreshed);
    // Even the 401 case does not end the session: the refusal concerns the password just typed,
    // not the token held.
    EXPECT_EQ(ended, 0);
    // An answered refusal such as the 422 reached the server, yet it does not mark the device
    // online.
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
    EXPECT_TRUE(backend.requestsTo("POST", "/devices/register").empty());
}

// Serves as both the answer sent and the one expected, which shows that a readable refusal reaches
// the caller unchanged, its errors object included.
const Json kBadCredentials = {
    {"message", "These credentials do not match our records."},
    {"errors", {{"email", {"These credentials do not match our records."}}}}};
const Json kMadeEmpty = {{"success", false}, {"message", "Empty response from server"}};
const Json kMadeInvalid = {{"success", false}, {"message", "Invalid server response"}};

// The 422 and 401 come back as sent. The four cases with status 200 are unusable answers which the
// client replaces with a message of its own. TokenNotText has a user and a token, but the token is
// the number 5, and that alone spoils it.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignInRefusalTest,
    ::testing::Values(
        RefusalCase{"Refused422", Answer::json(422, kBadCredentials), kBadCredentials,
                    "These credentials"},
        RefusalCase{"Refused401", Answer::json(401, Json{{"message", "Unauthenticated."}}),
                    Json{{"message", "Unauthenticated."}}, "Unauthenticated."},
        RefusalCase{"EmptyBody", Answer::text(200, ""), kMadeEmpty, "Empty response"},
        RefusalCase{"HtmlPage", Answer::text(200, "<html>oops</html>", "text/html"), kMadeInvalid,
                    "Invalid server response"},
        RefusalCase{"JsonList", Answer::json(200, Json::array({1, 2})), kMadeInvalid,
                    "Invalid server response"},
        RefusalCase{"TokenNotText", Answer::json(200, Json{{"token", 5}, {"user", {{"id", 1}}}}),
                    kMadeInvalid, "Invalid server response"},
        RefusalCase{"NoConnection", Answer::dropped(), std::nullopt, "Network error: "}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A secure store that refuses to save the session record only, as a store
// that fills up half way through a sign-in would.
class SessionRefusingStorage : public platform::InMemorySecureStorage {
  public:
    // Throws for one key and passes the others to the base class, so a token write succeeds where
    // the user write fails. Because the function is a coroutine, the exception is raised where the
    // task is awaited, not where write is called.
    QCoro::Task<> write(QString key, QString value) override {
        if (key == QLatin1String("session_user"))
            throw platform::SecureStorageError("the keyring refused the write");
        co_await InMemorySecureStorage::write(key, value);
    }
};

// Taking a sign-in needs two writes, the token and the user record. When the second is refused,
// the first must be undone, or the app would hold a token without a user.
TEST_F(AuthTest, RefusedSessionWriteLeavesNoTokenBehind) {
    auto store = std::make_shared<SessionRefusingStorage>();
    // Replaces the store for this test, so the checks below read store->values() and not the
    // fixture's own store.
    platform::Registry::set<platform::SecureStorage>(store);
    // A value that no clock would give now, so a new stamp would show.
    ASSERT_TRUE(Prefs::setInt("last_token_refresh", 1234));
    backend.answerJson("POST", "/auth/login", 200, signedInAnswer());

    const Json answer = login("neema@shop.tz", "secret pw");

    // The caller sees the same answer as for an unusable reply, not the exception of the store.
    EXPECT_EQ(answer, kMadeInvalid);
    EXPECT_FALSE(store->values().contains("token"));
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
    EXPECT_FALSE(ApiServiceToken::signedIn());
    EXPECT_EQ(Prefs::getInt("last_token_refresh"), 1234);
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
    // Nothing can be sent in the name of the half-taken sign-in.
    EXPECT_THROW(awaitTask(ApiService::request("GET", "/auth/user")), ApiException);
    // The one request is the sign-in itself; neither the refused call nor a device registration
    // reached the back-end.
    EXPECT_EQ(backend.requestCount(), 1u);
}

// Adds the demo shop to the back-end, so answers come from its accounts and businesses instead of
// being canned one by one.
class DemoAuthTest : public AuthTest {
  protected:
    void SetUp() override {
        AuthTest::SetUp();
        shop.mount(backend);
    }
    DemoShop shop{kDemoPassword};
};

// Signs in twice with the same identity. The first answer only offers a choice and must change
// nothing on the device; the second names a business and is taken in full.
TEST_F(DemoAuthTest, UserOfSeveralBusinessesChoosesThenSwitchesTheCatalogue) {
    ASSERT_TRUE(Prefs::setInt("cache_tenant_id", 1));
    int cleared = 0;
    TenantCache::clearer = [&]() -> QCoro::Task<> {
        ++cleared;
        co_return;
    };

    const Json first = login(DemoShop::kMultiEmail, kDemoPassword);
    EXPECT_TRUE(isTrue(first, "needs_business"));
    ASSERT_EQ(listOf(first, "businesses").size(), 2u);
    EXPECT_FALSE(secure->values().contains("token"));
    EXPECT_FALSE(ApiServiceToken::signedIn());
    // The catalogue stays until a business is known, so turning back at the choice costs the user
    // nothing.
    EXPECT_EQ(cleared, 0);

    // Takes the second business: its id must differ from the cached tenant 1, or there would be no
    // switch and the clearing expected below would not come.
    const Json chosen = first["businesses"][1]["tenant_id"];
    const Json second = login(DemoShop::kMultiEmail, kDemoPassword, chosen);
    ASSERT_TRUE(second["token"].is_string());
    // Index 1 is the second sign-in, the one that carries the choice.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/login")[1].json()["tenant_id"], chosen);
    EXPECT_EQ(Session::user().value()["tenant_id"], chosen);
    EXPECT_EQ(Prefs::getInt("cache_tenant_id"), chosen.get<int>());
    EXPECT_EQ(cleared, 1);
    // The second demo business allows 48 hours; registration runs on its own.
    EXPECT_TRUE(QTest::qWaitFor([] { return DevicePolicy::maxHours == 48; }));
}

// The cashier signs in over the owner's session, so the checks also show that permissions are
// replaced and not added up.
TEST_F(DemoAuthTest, OwnerAndCashierSignInWithTheirOwnPermissions) {
    login(DemoShop::kOwnerEmail, kDemoPassword);
    EXPECT_TRUE(Session::can("users.manage"));
    EXPECT_FALSE(Session::isCashierMode());
    awaitRegistration();

    // awaitRegistration looks for a read of /settings. Without this the owner's read would satisfy
    // it at once and the cashier's registration could still be running at the end.
    backend.clearRequests();
    login(DemoShop::kCashierEmail, kDemoPassword);
    EXPECT_TRUE(Session::can("sales.checkout"));
    EXPECT_FALSE(Session::can("users.manage"));
    EXPECT_TRUE(Session::isCashierMode());
    awaitRegistration();
}

// The cases lie an hour to either side of the limit: 68,400,000 ms is too young and 75,600,000 ms
// is due. A stamp that was never stored counts as due.
TEST_F(DemoAuthTest, RefreshWaitsTwentyHours) {
    struct Case {
        const char* name;
        std::optional<qint64> ageMs;  // none: never stored
        bool refreshes;
    };
    for (const Case& c :
         {Case{"19 hours", 19 * kHourMs, false}, Case{"21 hours", 21 * kHourMs, true},
          Case{"never stored", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        // Signs in anew for each case. Sign-in writes a fresh stamp, so the wanted age has to be
        // set after it.
        login(DemoShop::kOwnerEmail, kDemoPassword);
        awaitRegistration();
        const QString before = *awaitTask(ApiService::getToken());
        if (c.ageMs)
            Prefs::setInt("last_token_refresh", QDateTime::currentMSecsSinceEpoch() - *c.ageMs);
        else
            Prefs::remove("last_token_refresh");
        // Comes after the registration has finished, because the 19-hour case demands that no
        // request of any kind is recorded.
        backend.clearRequests();
        // Taken before the call as a lower bound; the new stamp must not be older than this.
        const qint64 started = QDateTime::currentMSecsSinceEpoch();

        awaitTask(ApiService::refreshSession());

        EXPECT_EQ(backend.requestsTo("POST", "/auth/refresh").size(), c.refreshes ? 1u : 0u);
        const QString after = *awaitTask(ApiService::getToken());
        if (c.refreshes) {
            EXPECT_NE(after, before);
            // The store must hold the swapped token too, or a restart would bring back the old
            // one.
            EXPECT_EQ(secure->values().value("token"), after);
            EXPECT_GE(Prefs::getInt("last_token_refresh").value_or(0), started);
            // The swapped token is the one the back-end now knows.
            EXPECT_NO_THROW(awaitTask(ApiService::request("GET", "/auth/user")));
        } else {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(backend.requests().empty());
        }
    }
}

// The same refresh is tried twice. An answer with status 200 but no token leaves everything as it
// was; the next one has a token and replaces token, user and language together.
TEST_F(AuthTest, RefreshTakesTheNewUserButNotAnAnswerWithoutToken) {
    awaitTask(ApiService::setToken("tok-old"));
    awaitTask(Session::save(Json{{"id", 7}, {"locale", "en"}}));
    // Five milliseconds after the epoch is long overdue. It is set after the token and user so
    // that nothing they store can overwrite it.
    Prefs::setInt("last_token_refresh", 5);
    int localeSent = 0;
    Lang::onLocaleChanged = [&](QString) -> QCoro::Task<> {
        ++localeSent;
        co_return;
    };

    backend.answerJson("POST", "/auth/refresh", 200, Json{{"message", "nothing new"}});
    awaitTask(ApiService::refreshSession());
    EXPECT_EQ(*awaitTask(ApiService::getToken()), "tok-old");
    // The stamp must not move here, or the next try would be put off by the full waiting time.
    EXPECT_EQ(Prefs::getInt("last_token_refresh"), 5);

    // Tried again next time, and then taken with its user record.
    backend.answerJson("POST", "/auth/refresh", 200, signedInAnswer());
    awaitTask(ApiService::refreshSession());
    // Two requests prove that the first, useless answer left the refresh due.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/refresh").size(), 2u);
    EXPECT_EQ(*awaitTask(ApiService::getToken()), "tok-new-1");
    EXPECT_EQ(Session::user().value()["id"], 7);
    EXPECT_EQ(Session::user().value()["tenant_id"], 4);
    EXPECT_EQ(Lang::current().value(), "sw");
    // The language changed from en to sw, yet it was not sent back, as with a sign-in.
    EXPECT_EQ(localeSent, 0);
    EXPECT_GT(Prefs::getInt("last_token_refresh").value_or(0), 5);
}

TEST_F(AuthTest, RefreshSwallowsFailures) {
    // No token: nothing is sent; a server error changes nothing.
    awaitTask(ApiService::refreshSession());
    EXPECT_EQ(backend.requestCount(), 0u);

    awaitTask(ApiService::setToken("tok-old"));
    Prefs::setInt("last_token_refresh", 5);
    // A body that is not JSON, so both the status and the content are unusable.
    backend.answer("POST", "/auth/refresh", Answer::text(500, "<html/>", "text/html"));
    EXPECT_NO_THROW(awaitTask(ApiService::refreshSession()));
    EXPECT_EQ(*awaitTask(ApiService::getToken()), "tok-old");
    // With the old stamp kept, the next call tries again.
    EXPECT_EQ(Prefs::getInt("last_token_refresh"), 5);
}

// The cases build on each other and their order counts. 36.9 is cut to 36; then 0, -5 and a
// missing key are ignored and leave that 36 in place; last, the text "12" is read as the number
// 12.
TEST_F(AuthTest, RegistrationKeepsOnlyALimitAboveZero) {
    awaitTask(ApiService::setToken("tok"));
    backend.answerJson("POST", "/devices/register", 200, Json::object());
    struct Case {
        Json settings;
        int expected;
    };
    for (const Case& c :
         {Case{{{"offline_max_hours", 36.9}}, 36}, Case{{{"offline_max_hours", 0}}, 36},
          Case{{{"offline_max_hours", -5}}, 36}, Case{{{"other", 1}}, 36},
          Case{{{"offline_max_hours", "12"}}, 12}}) {
        SCOPED_TRACE(c.settings.dump());
        backend.answerJson("GET", "/settings", 200, c.settings);
        // Called directly, so the await covers the whole registration and no polling is needed,
        // unlike after a sign-in.
        awaitTask(ApiService::registerDevice());
        EXPECT_EQ(DevicePolicy::maxHours, c.expected);
        EXPECT_EQ(Prefs::getInt("offline_max_hours"), c.expected);
    }
}

// The registration and the read of the limit are separate steps: a failure of the first must not
// keep a new limit from the device.
TEST_F(AuthTest, ARefusedRegistrationStillReadsTheOfflineLimit) {
    awaitTask(ApiService::setToken("tok"));
    backend.answerJson("POST", "/devices/register", 500, Json{{"message", "down"}});
    backend.answerJson("GET", "/settings", 200, Json{{"offline_max_hours", 24}});
    EXPECT_NO_THROW(awaitTask(ApiService::registerDevice()));
    // One request only, so a refusal is not tried again within the same call.
    EXPECT_EQ(backend.requestsTo("POST", "/devices/register").size(), 1u);
    EXPECT_EQ(DevicePolicy::maxHours, 24);
    EXPECT_EQ(Prefs::getInt("offline_max_hours"), 24);

    // A refused settings read raises nothing and keeps the limit.
    backend.answerJson("POST", "/devices/register", 200, Json::object());
    backend.answer("GET", "/settings", Answer::dropped());
    EXPECT_NO_THROW(awaitTask(ApiService::registerDevice()));
    EXPECT_EQ(DevicePolicy::maxHours, 24);
}

// Only a 200 answer with a token signs anyone in; the sign-in screen goes on
// by `stored`, never by a token it merely sees in the answer.
TEST_F(AuthTest, OnlyAStoredSignInCountsAsSignedIn) {
    struct Case {
        const char* what;
        Answer answer;
        bool stored;
    };
    // The 201 and 202 rows carry the same complete answer as the first row, so the status alone
    // decides there. The business choice has status 200 but no token.
    const Case cases[] = {
        {"200 with token", Answer::json(200, signedInAnswer()), true},
        {"201 with token", Answer::json(201, signedInAnswer()), false},
        {"202 with token", Answer::json(202, signedInAnswer()), false},
        {"200 without token", Answer::json(200, Json{{"success", false}}), false},
        {"business choice",
         Answer::json(200, Json{{"needs_business", true},
                                {"businesses", {{{"tenant_id", 1}, {"name", "A"}}}}}),
         false},
        {"no connection", Answer::dropped(), false},
    };
    // Needed by the background registration that the stored case starts.
    backend.answerJson("POST", "/devices/register", 200, Json::object());
    backend.answerJson("GET", "/settings", 200, Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the token of the first case would still be in the store and make every
        // later row look signed in.
        awaitTask(ApiService::clearToken());
        backend.answer("POST", "/auth/login", c.answer);
        const SignInOutcome outcome =
            awaitTask(ApiService::signIn(QStringLiteral("neema"), QStringLiteral("pw")));
        EXPECT_EQ(outcome.stored, c.stored);
        EXPECT_EQ(secure->values().contains("token"), c.stored);
        EXPECT_EQ(ApiServiceToken::signedIn(), c.stored);
        // Waits in the stored case alone, since the others start no registration. Going on at once
        // would let it run into the next clearToken.
        if (c.stored) awaitRegistration();
    }
    // The answer of a token that was not taken in comes back as sent.
    awaitTask(ApiService::clearToken());
    backend.answer("POST", "/auth/login", Answer::json(201, signedInAnswer()));
    EXPECT_EQ(login("neema", "pw"), signedInAnswer());
}

TEST_F(DemoAuthTest, ResetLinkIsAskedForTheTrimmedAddressWithoutToken) {
    // Holding a token gives the check for a missing Authorization header its meaning.
    awaitTask(ApiService::setToken("tok-held"));
    const QString text = awaitTask(ApiService::forgotPassword("  owner@demo.norix.co.tz \t"));
    EXPECT_EQ(text, "We have emailed your password reset link.");
    const auto sent = backend.requestsTo("POST", "/auth/forgot-password");
    ASSERT_EQ(sent.size(), 1u);
    // Two spaces in front and a space and a tab behind are gone. Comparing the whole body also
    // rules out further fields.
    EXPECT_EQ(sent[0].json(), (Json{{"email", "owner@demo.norix.co.tz"}}));
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_EQ(sent[0].header("X-Locale"), "en");
}

// Runs from the most to the least readable answer: field error, status only, success without text,
// and then answers that do not count as answers.
TEST_F(AuthTest, ResetLinkFailures) {
    // A readable refusal is the server's word.
    backend.answerJson("POST", "/auth/forgot-password", 422,
                       Json{{"message", "Check the form."},
                            {"errors", {{"email", {"The email must be valid.", "Other."}}}}});
    try {
        awaitTask(ApiService::forgotPassword("x"));
        // Without this a call that raised nothing would pass, as the checks stand in the catch
        // block.
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        // The first entry under the field wins over both the general message and the second entry.
        EXPECT_EQ(e.message(), "The email must be valid.");
        EXPECT_EQ(e.status(), 422);
    }
    backend.answerJson("POST", "/auth/forgot-password", 429, Json::object());
    try {
        awaitTask(ApiService::forgotPassword("x"));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        // With no message to show, the text is made from the status.
        EXPECT_EQ(e.message(), "Could not send the link (429)");
    }

    // A 2xx without a message still gives a text to show.
    backend.answerJson("POST", "/auth/forgot-password", 200, Json::object());
    EXPECT_FALSE(awaitTask(ApiService::forgotPassword("x")).isEmpty());

    // Everything else counts as no connection, the time limit included.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    for (const Answer& a :
         {Answer::text(500, "<html>down</html>", "text/html"), Answer::dropped(), [] {
              // The delay is a field set after the answer is built, hence a lambda called on the
              // spot. 3000 ms against the limit of 200 ms makes the client give up first.
              Answer slow = Answer::json(200, Json{{"message", "late"}});
              slow.delayMs = 3000;
              return slow;
          }()}) {
        backend.answer("POST", "/auth/forgot-password", a);
        // The 500 is in this group because of its HTML body; the 422 and 429 above had JSON bodies
        // and raised ApiException instead.
        EXPECT_THROW(awaitTask(ApiService::forgotPassword("x")), NetworkUnavailable);
    }
}

}  // namespace
}  // namespace norix
