// The session record and its tests, the secure store with its move out of the
// preference store, re-reading the record from the back-end, and the tenant
// cache guard.
#include "app/services/session.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "app/services/tenant_cache.h"
#include "platform/registry.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// Checks how the signed-in user's record is read, saved, moved, re-read from the back-end and
// cleared. The record has two copies, one in memory behind Session::user() and one in the secure
// store, and most tests set up one copy, run a step and look at both. Older plain-text copies in
// the preferences may be read but must disappear once the secure store has the value. Hooks and
// settable functions stand in for the brand, the notifications, the PIN and the catalogue, so the
// tests can see when they run. The tenant tests at the end use their own stored number and not the
// record.
class SessionTest : public AppFixture {
  protected:
    // Changes the copy in memory only. Nothing is saved and no hook is needed, so this suits the
    // tests of plain getters.
    void useRecord(const Json& record) { Session::user().set(record); }
};

TEST_F(SessionTest, PermissionsPassOnlyByExactKey) {
    // Both the owner role and the star are included on purpose: neither may grant anything beyond
    // the keys listed.
    useRecord(Json::parse(R"({"role":"owner","permissions":["sales.view","reports.sales","*"]})"));
    struct Case {
        QString key;
        bool passes;
    };
    // A prefix, a wildcard, a trailing space and a different case all fail, as does the empty key.
    const std::vector<Case> cases{
        {"sales.view", true},    {"reports.sales", true},
        {"sales", false},        {"sales.void", false},
        {"sales.*", false},      {"sales.view ", false},
        {"Sales.View", false},   {"", false},
        {"users.manage", false},
    };
    for (const Case& c : cases) {
        // Names the case in the message when an expectation in the loop fails.
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(Session::can(c.key), c.passes);
    }
    // One match is enough, and it need not be the first.
    EXPECT_TRUE(Session::canAny({"sales.void", "reports.sales"}));
    EXPECT_FALSE(Session::canAny({"sales.void", "sales"}));
    // Asking for nothing is a refusal, so an empty list cannot open a screen.
    EXPECT_FALSE(Session::canAny({}));

    // A record without a permissions list counts as one with none.
    useRecord(Json::object());
    EXPECT_TRUE(Session::permissions().isEmpty());
    EXPECT_FALSE(Session::can("sales.view"));
}

TEST_F(SessionTest, SetupAndSupplierCountOnlyTheValueTrue) {
    // The value is JSON source text, so the quoted forms are strings and the bare ones are not.
    struct Case {
        const char* value;
        bool counts;
    };
    const std::vector<Case> cases{{"true", true},   {"\"true\"", false}, {"1", false},
                                  {"\"1\"", false}, {"null", false},     {"false", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Json v = Json::parse(c.value);
        // Both fields get the same value, so one pass checks both getters against the same rule.
        useRecord({{"setup_needed", v}, {"is_supplier", v}});
        EXPECT_EQ(Session::setupNeeded(), c.counts);
        EXPECT_EQ(Session::isSupplier(), c.counts);
    }
    useRecord(Json::object());
    EXPECT_FALSE(Session::setupNeeded());
    EXPECT_FALSE(Session::isSupplier());
}

TEST_F(SessionTest, ModesAndBrandColourAreReadFromTheRecord) {
    useRecord(Json::object());
    // Without a mode in the record, management is assumed.
    EXPECT_EQ(Session::mode(), "management");
    EXPECT_FALSE(Session::isCashierMode());
    EXPECT_TRUE(Session::modes().isEmpty());
    EXPECT_FALSE(Session::canSwitchMode());
    EXPECT_EQ(Session::brandColor(), std::nullopt);

    useRecord(Json::parse(R"({"mode":"cashier","modes":["cashier","management"],
                               "business":{"brand_color":"#0757D8"}})"));
    EXPECT_TRUE(Session::isCashierMode());
    EXPECT_EQ(Session::modes(), (QStringList{"cashier", "management"}));
    EXPECT_TRUE(Session::canSwitchMode());
    EXPECT_EQ(Session::brandColor(), QString("#0757D8"));

    useRecord(Json::parse(R"({"modes":["cashier"],"business":{"brand_color":null}})"));
    // Switching needs a choice: the one mode listed here is not enough, while the two above are.
    EXPECT_FALSE(Session::canSwitchMode());
    EXPECT_EQ(Session::brandColor(), std::nullopt);
    // The business may be something other than an object. Looking for a colour in it must give
    // nothing instead of failing.
    useRecord(Json::parse(R"({"business":"#0757D8"})"));
    EXPECT_EQ(Session::brandColor(), std::nullopt);
}

TEST_F(SessionTest, SignedInMeansARecordIsPresent) {
    EXPECT_FALSE(ApiServiceToken::signedIn());
    // The token is never set in this test, so the record alone decides.
    useRecord({{"id", 1}});
    EXPECT_TRUE(ApiServiceToken::signedIn());  // no token needed
}

TEST_F(SessionTest, SavedRecordComesBackWholeAndFollowsTheBrand) {
    std::vector<std::optional<QString>> brands;
    Session::adoptBrandHook = [&](std::optional<QString> c) { brands.push_back(c); };
    // The keys are not in alphabetical order and the price ends in .0, so the byte comparison
    // below fails if saving sorts the keys or rewrites the number.
    const std::string raw =
        R"({"id":7,"zeta":"kept","price":1500.0,"business":{"brand_color":"#112233"},"tenant_id":"5"})";

    awaitTask(Session::save(Json::parse(raw)));
    EXPECT_EQ(secure->values().value("session_user").toStdString(), raw);
    EXPECT_FALSE(Prefs::contains("session_user"));

    // Empties the copy in memory, so that what load() gives can only come from the store.
    Session::user().set(Json::object());
    awaitTask(Session::load());
    EXPECT_EQ(toJsonBytes(Session::user().value()).toStdString(), raw);
    // One call comes from save and one from load.
    EXPECT_EQ(brands,
              (std::vector<std::optional<QString>>{QString("#112233"), QString("#112233")}));
}

TEST_F(SessionTest, LoadWithoutSavedRecordChangesNothing) {
    int adopted = 0;
    Session::adoptBrandHook = [&](std::optional<QString>) { ++adopted; };
    // A record in memory with nothing saved behind it. Loading must neither empty it nor announce
    // a brand.
    useRecord({{"id", 3}});
    awaitTask(Session::load());
    EXPECT_EQ(Session::user().value(), (Json{{"id", 3}}));
    EXPECT_EQ(adopted, 0);
}

TEST_F(SessionTest, UnreadableSavedRecordSignsOutQuietly) {
    // The first is broken JSON. The others parse, but are not objects and so cannot be a record.
    for (const char* saved : {"{not json", "[1,2]", "\"text\""}) {
        SCOPED_TRACE(saved);
        std::vector<std::optional<QString>> brands;
        // A new list and a new hook for each round, since the hook refers to this round's list.
        Session::adoptBrandHook = [&](std::optional<QString> c) { brands.push_back(c); };
        useRecord({{"id", 3}, {"business", {{"brand_color", "#112233"}}}});
        // Written straight to the platform's storage, because Session::save takes a parsed record
        // and could not store broken text.
        awaitTask(platform::Registry::get<platform::SecureStorage>().write("session_user", saved));

        EXPECT_NO_THROW(awaitTask(Session::load()));
        EXPECT_TRUE(Session::user().value().empty());
        // Signing out also drops the brand: the hook runs once, with no colour.
        EXPECT_EQ(brands, (std::vector<std::optional<QString>>{std::nullopt}));
    }
}

TEST_F(SessionTest, RecordLeftInPreferencesMovesIntoTheSecureStore) {
    const QString old = R"({"id":9,"name":"Old"})";
    Prefs::setString("session_user", old);

    awaitTask(Session::load());

    EXPECT_EQ(Session::user().value(), Json::parse(old.toStdString()));
    // The text is moved as it stands, without being parsed and written anew.
    EXPECT_EQ(secure->values().value("session_user"), old);
    EXPECT_FALSE(Prefs::contains("session_user"));
}

TEST_F(SessionTest, ReadFallsBackToPreferencesWhenTheSecureStoreFails) {
    Prefs::setString("offline_pin_fails", "2");

    // With reads refused, the preferences are the only source left.
    secure->setRefuseReads(true);
    EXPECT_EQ(awaitTask(SecureStore::read("offline_pin_fails")), QString("2"));
    // A value found nowhere gives an empty result, even while the store refuses reads.
    EXPECT_EQ(awaitTask(SecureStore::read("missing")), std::nullopt);
    secure->setRefuseReads(false);

    // The move itself refused: the value is given and stays where it was.
    secure->setRefuseWrites(true);
    // This read would normally move the value. The copy in the preferences may go only after the
    // secure store has taken it, or a refused write would lose it.
    EXPECT_EQ(awaitTask(SecureStore::read("offline_pin_fails")), QString("2"));
    EXPECT_TRUE(Prefs::contains("offline_pin_fails"));
    EXPECT_TRUE(secure->values().isEmpty());
}

TEST_F(SessionTest, RefusedWriteReachesTheCallerAndNothingIsWrittenInTheClear) {
    secure->setRefuseWrites(true);
    const Json record{{"id", 1}, {"name", "Asha"}};

    // The caller learns of the refusal. There is no fallback to the preferences here, as that
    // would put the record there in plain text.
    EXPECT_THROW(awaitTask(Session::save(record)), platform::SecureStorageError);
    EXPECT_FALSE(Prefs::contains("session_user"));
    EXPECT_EQ(Session::user().value(), record);  // kept for this run

    // The same rule holds for a single value written directly to the store.
    EXPECT_THROW(awaitTask(SecureStore::write("offline_pin", "secret")),
                 platform::SecureStorageError);
    EXPECT_FALSE(Prefs::contains("offline_pin"));
}

TEST_F(SessionTest, WriteAndRemoveDropCopiesLeftInPreferences) {
    Prefs::setString("token", "old");
    // Reading falls back to the preferences, so an old copy left there could come back later in
    // place of the new value.
    awaitTask(SecureStore::write("token", "new"));
    EXPECT_FALSE(Prefs::contains("token"));
    EXPECT_EQ(secure->values().value("token"), "new");

    Prefs::setString("token", "old");
    secure->setRefuseWrites(true);  // the platform refuses the removal too
    // Removal does not throw on a refusal, unlike a write, and the old copy is still dropped.
    EXPECT_NO_THROW(awaitTask(SecureStore::remove("token")));
    EXPECT_FALSE(Prefs::contains("token"));
}

TEST_F(SessionTest, ClearRunsItsStepsInOrder) {
    std::vector<std::string> steps;
    // Saved before the hooks are set, because saving calls the brand hook as well and would add a
    // step to the list.
    awaitTask(Session::save({{"id", 1}, {"business", {{"brand_color", "#112233"}}}}));
    Session::resetNotificationsHook = [&] {
        // Notes whether the record is still in memory at the moment of the call, so the order is
        // checked by state and not just by sequence.
        steps.push_back(Session::user().value().empty() ? "notifications(empty)"
                                                        : "notifications(user)");
    };
    Session::adoptBrandHook = [&](std::optional<QString> c) {
        steps.push_back(c ? "brand(" + c->toStdString() + ")" : "brand(none)");
    };
    Session::forgetOfflinePinHook = [&]() -> QCoro::Task<> {
        // Looks into the secure store when the hook runs: the saved record must already be gone by
        // then.
        steps.push_back(secure->values().contains("session_user") ? "pin(saved)" : "pin(removed)");
        co_return;
    };

    awaitTask(Session::clear());

    // Notifications are reset while the user is still known, then the brand is dropped, and the
    // PIN is forgotten last.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"notifications(user)", "brand(none)", "pin(removed)"}));
    EXPECT_TRUE(Session::user().value().empty());
}

// Re-reading the record from the back-end.
class RevalidateTest : public SessionTest {
  protected:
    // Points the API at the local test back-end before a request can be made.
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    }
    void signIn() {
        // Both parts are needed: revalidate sends nothing without a token, and the tests compare
        // the result with the saved record.
        awaitTask(ApiService::setToken("tok"));
        awaitTask(Session::save(kRecord));
    }
    // Contains a key that the back-end's answers leave out, so that a merge can be told from a
    // replacement.
    const Json kRecord = Json::parse(R"({"id":4,"name":"Asha","role":"cashier","extra":true})");
    TestBackend backend;
};

TEST_F(RevalidateTest, WithoutTokenNothingIsSentAndItGivesFalse) {
    EXPECT_FALSE(awaitTask(Session::revalidate()));
    // The false comes without a request, so a device that was never signed in makes no traffic.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(RevalidateTest, AnAnswerWithIdIsMergedOverTheRecord) {
    signIn();
    // Changes the name, adds the mode and says nothing about role and extra.
    backend.answerJson("GET", "/auth/user", 200,
                       {{"id", 4}, {"name", "Asha M."}, {"mode", "cashier"}});

    EXPECT_TRUE(awaitTask(Session::revalidate()));

    const Json expected =
        Json::parse(R"({"id":4,"name":"Asha M.","role":"cashier","extra":true,"mode":"cashier"})");
    // The new values win, and keys missing from the answer stay. The saved copy is held to the
    // same result below.
    EXPECT_EQ(Session::user().value(), expected);
    EXPECT_EQ(Json::parse(secure->values().value("session_user").toStdString()), expected);
}

TEST_F(RevalidateTest, AnyAnswerOfTheBackEndGivesTrue) {
    struct Case {
        const char* name;
        Answer answer;
        // Whether the record survives. The result of revalidate is true in each of these cases,
        // because it tells that the back-end answered, not that the session is still good.
        bool sessionKept;
    };
    const std::vector<Case> cases{
        {"no id", Answer::json(200, {{"name", "Other"}}), true},
        {"null id", Answer::json(200, {{"id", nullptr}, {"name", "Other"}}), true},
        {"server error", Answer::text(500, "<html></html>", "text/html"), true},
        {"validation", Answer::json(422, {{"message", "no"}}), true},
        {"unauthorised", Answer::json(401, {{"message", "Unauthenticated."}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signs in again every round, so a case starts from the full record whatever the one
        // before did to it.
        signIn();
        backend.answer("GET", "/auth/user", c.answer);
        EXPECT_TRUE(awaitTask(Session::revalidate()));
        // An answer without a usable id is not merged, so the name Other never shows up. The 401
        // answer empties the record.
        EXPECT_EQ(Session::user().value(), c.sessionKept ? kRecord : Json::object());
    }
}

TEST_F(RevalidateTest, NoAnswerGivesFalse) {
    signIn();
    // The back-end gives no reply at all, which is the case that makes revalidate false.
    backend.answer("GET", "/auth/user", Answer::dropped());
    EXPECT_FALSE(awaitTask(Session::revalidate()));
    EXPECT_EQ(Session::user().value(), kRecord);
}

TEST_F(RevalidateTest, AnAnswerPastTheLimitGivesFalseAndIsNotSaved) {
    signIn();
    // A short limit stands for the 20 seconds; the exchange's own stall
    // limit stays longer than the answer's delay.
    ApiService::limitOverride = std::chrono::milliseconds(300);
    // Ten seconds against an answer delayed by 1.5, so it is the 300 ms limit that ends the call
    // and not the stall limit.
    ApiService::setStallLimitForTests(std::chrono::milliseconds(10000));
    Answer late = Answer::json(200, {{"id", 4}, {"name", "Late"}});
    // The times are chosen to fit together: the limit of 300 ms passes first, the elapsed time is
    // checked against 1,200, and the wait of 1,700 further down outlasts this delay.
    late.delayMs = 1500;
    backend.answer("GET", "/auth/user", late);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(awaitTask(Session::revalidate()));
    EXPECT_LT(clock.elapsed(), 1200);

    // Whatever comes later changes nothing.
    QTest::qWait(1700);
    EXPECT_EQ(Session::user().value(), kRecord);
    EXPECT_EQ(Json::parse(secure->values().value("session_user").toStdString()), kRecord);
}

TEST_F(RevalidateTest, ARefusedSaveAfterAnAnswerStillGivesTrue) {
    signIn();
    backend.answerJson("GET", "/auth/user", 200, {{"id", 4}, {"name", "New"}});
    // Set only after signIn, which saves a record itself and would fail.
    secure->setRefuseWrites(true);
    EXPECT_TRUE(awaitTask(Session::revalidate()));
    // The new name is used for this run although it could not be stored.
    EXPECT_EQ(toText(Session::user().value(), "name"), "New");
}

TEST_F(RevalidateTest, ChangeModeMergesTheAnswerAndPassesFailures) {
    signIn();
    // The answer carries only the mode fields, so the name checked below shows that it was merged.
    backend.answerJson("PUT", "/auth/mode", 200,
                       {{"mode", "management"}, {"modes", {"cashier", "management"}}});
    awaitTask(Session::changeMode("management"));
    // Fatal on a mismatch, because front() needs at least one request.
    ASSERT_EQ(backend.requestsTo("PUT", "/auth/mode").size(), 1u);
    EXPECT_EQ(backend.requestsTo("PUT", "/auth/mode").front().json(),
              (Json{{"mode", "management"}}));
    EXPECT_EQ(Session::mode(), "management");
    EXPECT_EQ(toText(Session::user().value(), "name"), "Asha");

    backend.answerJson("PUT", "/auth/mode", 422, {{"message", "Mode not allowed"}});
    // Written out as try and catch so that the message can be checked as well as the type.
    try {
        awaitTask(Session::changeMode("cashier"));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Mode not allowed");
    }
    // The refused change left the mode from the first answer in place.
    EXPECT_EQ(Session::mode(), "management");
}

// The tenant cache guard.
struct TenantCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Empty means that no business was ever stored, which is not the same as a stored 0.
    std::optional<qint64> stored;
    // Kept as JSON because the tenant may come as a number, a text or null.
    Json incoming;
    bool clears;
    qint64 storedAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TenantCase& c, std::ostream* os) {
    *os << c.name;
}

class TenantCacheTest : public AppFixture, public ::testing::WithParamInterface<TenantCase> {};

TEST_P(TenantCacheTest, EmptiesTheCatalogueOnlyForAnotherBusiness) {
    const TenantCase& c = GetParam();
    // Without a stored value the key is left absent, as on a first sign-in.
    if (c.stored) Prefs::setInt("cache_tenant_id", *c.stored);
    std::vector<std::optional<qint64>> seenAtClear;
    TenantCache::clearer = [&]() -> QCoro::Task<> {
        // Records the stored number at the moment of clearing, which shows that the new one is
        // written only afterwards.
        seenAtClear.push_back(Prefs::getInt("cache_tenant_id"));
        co_return;
    };

    awaitTask(TenantCache::switchTo(c.incoming));

    // The catalogue is emptied while the old business is still on record.
    const std::vector<std::optional<qint64>> expected =
        c.clears ? std::vector<std::optional<qint64>>{c.stored}
                 : std::vector<std::optional<qint64>>{};
    // An empty list means that the clearer was not called. Where it was, the list also proves a
    // single call.
    EXPECT_EQ(seenAtClear, expected);
    EXPECT_EQ(Prefs::getInt("cache_tenant_id"), c.storedAfter);
}

// An incoming value that is no whole number counts as 0, and clearing depends on whether that
// differs from the stored one. So 7.5 over a stored 0 clears nothing, while the word seven over 3
// clears and stores 0. The text 7 equals the number 7. A first sign-in has nothing to compare with
// and does not clear.
INSTANTIATE_TEST_SUITE_P(Switches, TenantCacheTest,
                         ::testing::Values(TenantCase{"FirstSignIn", std::nullopt, 7, false, 7},
                                           TenantCase{"OtherBusiness", 5, 7, true, 7},
                                           TenantCase{"SameBusiness", 7, 7, false, 7},
                                           TenantCase{"SameBusinessAsText", 7, "7", false, 7},
                                           TenantCase{"NoTenantStoresZero", 5, nullptr, true, 0},
                                           TenantCase{"ZeroThenRealTenant", 0, 7, true, 7},
                                           TenantCase{"FractionCountsAsZero", 0, 7.5, false, 0},
                                           TenantCase{"WordCountsAsZero", 3, "seven", true, 0}),
                         [](const ::testing::TestParamInfo<TenantCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

class TenantGuardTest : public AppFixture {};

TEST_F(TenantGuardTest, ClearerFailureKeepsTheStoredBusiness) {
    Prefs::setInt("cache_tenant_id", 5);
    TenantCache::clearer = []() -> QCoro::Task<> {
        throw std::runtime_error("disk full");
        // Never reached, but it makes the lambda a coroutine, so the exception travels through the
        // task to whoever awaits it.
        co_return;
    };
    EXPECT_THROW(awaitTask(TenantCache::switchTo(7)), std::runtime_error);
    // The old number stays on record, so a later switch to 7 still counts as a change and tries
    // the clearing again. Storing 7 here would leave the old catalogue in place under the new
    // business.
    EXPECT_EQ(Prefs::getInt("cache_tenant_id"), 5);
}

}  // namespace
}  // namespace norix
