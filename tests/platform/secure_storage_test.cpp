// The secure store: the in-memory one that unit tests use, and the real
// Secret Service backend (run inside a session keyring: scripts/with-keyring).
#include "platform/secure_storage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

#include "platform/plugins.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

TEST(InMemorySecureStorage, RefusedWritesLeaveTheOldValue) {
    InMemorySecureStorage store;
    awaitTask(store.write("token", "abc"));
    store.setRefuseWrites(true);

    EXPECT_THROW(awaitTask(store.write("token", "new")), SecureStorageError);
    EXPECT_THROW(awaitTask(store.remove("token")), SecureStorageError);
    store.setRefuseWrites(false);
    EXPECT_EQ(awaitTask(store.read("token")), QString("abc"));

    store.setRefuseReads(true);
    EXPECT_THROW(awaitTask(store.read("token")), SecureStorageError);
}

class SecretServiceStorage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "no D-Bus session; run under scripts/with-keyring";
        }
        Registry::reset();
        registerSecureStoragePlugin();
        store_ = Registry::find<SecureStorage>();
        // Keys of our own, so that a run on a developer's desktop never touches
        // the application's entries.
        prefix_ = "platform-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ":";
    }
    void TearDown() override {
        if (store_) {
            for (const auto& k : used_) {
                try {
                    awaitTask(store_->remove(k));
                } catch (...) {
                }
            }
        }
        Registry::reset();
    }
    QString key(const QString& name) {
        used_ << prefix_ + name;
        return prefix_ + name;
    }

    std::shared_ptr<SecureStorage> store_;
    QString prefix_;
    QStringList used_;
};

TEST_F(SecretServiceStorage, WritesReadsOverwritesAndRemoves) {
    const QString k = key("token");
    // Text beyond ASCII and JSON-shaped values, as the offline queues are.
    const QString first = QString::fromUtf8("[{\"ref\":\"a1\",\"name\":\"Chai \u00e9 \u20ac\"}]");
    awaitTask(store_->write(k, first));
    EXPECT_EQ(awaitTask(store_->read(k)), first);

    awaitTask(store_->write(k, "second"));
    EXPECT_EQ(awaitTask(store_->read(k)), QString("second"));

    awaitTask(store_->remove(k));
    EXPECT_EQ(awaitTask(store_->read(k)), std::nullopt);
}

TEST_F(SecretServiceStorage, MissingKeyIsNothingAndRemovingItIsNoFailure) {
    const QString k = key("never-written");
    EXPECT_EQ(awaitTask(store_->read(k)), std::nullopt);
    EXPECT_NO_THROW(awaitTask(store_->remove(k)));
}

TEST_F(SecretServiceStorage, KeysAreKeptApart) {
    const QString a = key("offline_sales:1"), b = key("offline_sales:12");
    awaitTask(store_->write(a, "one"));
    awaitTask(store_->write(b, "twelve"));
    EXPECT_EQ(awaitTask(store_->read(a)), QString("one"));
    EXPECT_EQ(awaitTask(store_->read(b)), QString("twelve"));
}

// Calls that are started without waiting run in the order they were made.
TEST_F(SecretServiceStorage, CallsKeepTheirOrder) {
    const QString k = key("order");
    auto w1 = store_->write(k, "1");
    auto w2 = store_->write(k, "2");
    auto r = store_->read(k);
    awaitTask(std::move(w1));
    awaitTask(std::move(w2));
    EXPECT_EQ(awaitTask(std::move(r)), QString("2"));
}

// Runs in the child process of the test below.
void tryUnreachableStore() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norix-test-bus");
    qunsetenv("DISPLAY");
    Registry::reset();
    registerSecureStoragePlugin();
    auto& store = Registry::get<SecureStorage>();
    bool readThrew = false;
    bool writeThrew = false;
    try {
        awaitTask(store.read("platform-test-unreachable"));
    } catch (const SecureStorageError&) {
        readThrew = true;
    }
    try {
        awaitTask(store.write("platform-test-unreachable", "secret"));
    } catch (const SecureStorageError&) {
        writeThrew = true;
    }
    std::fprintf(stderr, "read:%s write:%s\n", readThrew ? "threw" : "passed",
                 writeThrew ? "threw" : "passed");
    std::fflush(stderr);
    std::_Exit(0);
}

// In a child process whose session bus cannot be reached: a read throws, a
// write throws, and no fallback makes either look fine.
TEST(SecretServiceUnreachable, ReadAndWriteThrow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(tryUnreachableStore(), ::testing::ExitedWithCode(0), "read:threw write:threw");
}

}  // namespace
}  // namespace norix::platform
