// The registry that the host fills and the application reads, the host's
// plugin order, and the fakes that tests put in through the same calls.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "platform/plugins.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

// Compared element by element with registrationOrder(), both for the real plugins and for the
// fakes, so a service that is added, renamed or moved has to change here too.
const QStringList kHostOrder = {"charset",        "connectivity", "file_selector", "push",
                                "secure_storage", "geolocation",  "local_auth",    "printer_link",
                                "url_launcher",   "share"};

// The registry is shared by the whole program, so it is emptied on both sides of each test:
// before, against leftovers from other tests, and after, so that no fake or plugin outlives its
// test.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { Registry::reset(); }
    void TearDown() override { Registry::reset(); }
};

TEST_F(RegistryTest, FindsWhatWasSetAndNothingElse) {
    auto launcher = std::make_shared<fakes::FakeUrlLauncher>();
    Registry::set<UrlLauncher>(launcher);

    // The two lookups differ on a missing service: find() gives a null pointer, while get()
    // returns a reference and so has to throw.
    EXPECT_EQ(Registry::find<UrlLauncher>().get(), launcher.get());
    EXPECT_EQ(&Registry::get<UrlLauncher>(), launcher.get());
    EXPECT_EQ(Registry::find<Share>(), nullptr);
    EXPECT_THROW(Registry::get<Share>(), std::logic_error);
}

TEST_F(RegistryTest, SettingAgainReplacesAndMovesToTheEnd) {
    Registry::set<Charset>(std::make_shared<StandardCharset>());
    Registry::set<Connectivity>(std::make_shared<fakes::FakeConnectivity>());
    auto second = std::make_shared<fakes::FakeCharset>();
    Registry::set<Charset>(second);

    // The order goes from charset, connectivity to connectivity, charset: the second registration
    // drops the old entry and appends, so a name is listed once.
    EXPECT_EQ(Registry::registrationOrder(), (QStringList{"connectivity", "charset"}));
    EXPECT_EQ(Registry::find<Charset>().get(), second.get());
}

TEST_F(RegistryTest, ResetForgetsEverything) {
    Registry::set<Charset>(std::make_shared<StandardCharset>());
    Registry::reset();
    EXPECT_EQ(Registry::find<Charset>(), nullptr);
    EXPECT_TRUE(Registry::registrationOrder().isEmpty());
}

// Each registration function must put its own service in, under its own name.
TEST_F(RegistryTest, HostRegistrationFillsAllTenInOrder) {
    // These calls follow kHostOrder one by one; swapping two of them fails the order check below.
    registerCharsetPlugin();
    registerConnectivityPlugin();
    registerFileSelectorPlugin();
    registerPushPlugin();
    registerSecureStoragePlugin();
    registerGeolocationPlugin();
    registerLocalAuthPlugin();
    registerPrinterLinkPlugin();
    registerUrlLauncherPlugin();
    registerSharePlugin();

    EXPECT_EQ(Registry::registrationOrder(), kHostOrder);
    // The order check sees only names; these lookups go by interface type and so show that an
    // object stands behind each name.
    EXPECT_NE(Registry::find<Charset>(), nullptr);
    EXPECT_NE(Registry::find<Connectivity>(), nullptr);
    EXPECT_NE(Registry::find<FileSelector>(), nullptr);
    EXPECT_NE(Registry::find<Push>(), nullptr);
    EXPECT_NE(Registry::find<SecureStorage>(), nullptr);
    EXPECT_NE(Registry::find<Geolocation>(), nullptr);
    EXPECT_NE(Registry::find<LocalAuth>(), nullptr);
    EXPECT_NE(Registry::find<PrinterLink>(), nullptr);
    EXPECT_NE(Registry::find<UrlLauncher>(), nullptr);
    EXPECT_NE(Registry::find<Share>(), nullptr);
    // Real services, not fakes.
    EXPECT_EQ(std::dynamic_pointer_cast<InMemorySecureStorage>(Registry::find<SecureStorage>()),
              nullptr);
}

TEST_F(RegistryTest, FakePlatformUsesTheHostOrderAndCanBeFoundAgain) {
    // A real charset is put in first, so the fakes meet an occupied registry. The order must still
    // be exact, and the FakeCharset lookup further down shows that the real one was replaced.
    Registry::set<Charset>(std::make_shared<StandardCharset>());
    fakes::installFakePlatform();

    EXPECT_EQ(Registry::registrationOrder(), kHostOrder);
    // fake() gives a reference to the registered object itself, so the status set here is what
    // check() answers through the interface, and the call is counted on the same object.
    auto& conn = fakes::fake<fakes::FakeConnectivity>();
    conn.status = NetworkStatus::Disconnected;
    EXPECT_EQ(awaitTask(Registry::get<Connectivity>().check()), NetworkStatus::Disconnected);
    EXPECT_EQ(conn.checks, 1);
    EXPECT_NO_THROW(fakes::fake<InMemorySecureStorage>());
    EXPECT_NO_THROW(fakes::fake<fakes::FakeCharset>());

    // With a real launcher in the fake's place, fake() must throw instead of handing out an object
    // of the wrong type.
    Registry::set<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
    EXPECT_THROW(fakes::fake<fakes::FakeUrlLauncher>(), std::logic_error);
}

}  // namespace
}  // namespace norix::platform
