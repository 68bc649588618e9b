// The Secret Service backend with the keyring's collection locked: an item
// that exists but stays locked cannot be read (never "absent"), and a key
// with no item at all is still absent. Locking needs a keyring of its own
// (unlocking again would need its password), so the checks run in a child
// of this program inside a fresh private keyring (scripts/with-keyring).
#include <libsecret/secret.h>
// libsecret first: Qt defines `signals` as a macro.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "platform/plugins.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

constexpr const char* kChildVariable = "NORIX_LOCKED_KEYRING_CHILD";

bool lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (error || !service) {
        if (error) g_error_free(error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error || !collection) {
        if (error) g_error_free(error);
        g_object_unref(service);
        return false;
    }
    GList* objects = g_list_append(nullptr, collection);
    const gint count = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    const bool locked = !error && count > 0 && secret_collection_get_locked(collection);
    if (error) g_error_free(error);
    g_object_unref(collection);
    g_object_unref(service);
    return locked;
}

// Runs only as the child, inside its own keyring.
TEST(LockedKeyringChild, LockedItemIsUnreadableMissingItemIsAbsent) {
    if (qEnvironmentVariable(kChildVariable) != QLatin1String("1"))
        GTEST_SKIP() << "runs as the child of LockedKeyring";
    Registry::reset();
    registerSecureStoragePlugin();
    auto store = Registry::find<SecureStorage>();
    ASSERT_TRUE(store);
    const QString prefix = "locked-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    awaitTask(store->write(prefix + ":queue", "[1,2,3]"));
    ASSERT_EQ(awaitTask(store->read(prefix + ":queue")), QString("[1,2,3]"));

    ASSERT_TRUE(lockDefaultCollection()) << "the keyring's default collection could not be locked";

    EXPECT_THROW(awaitTask(store->read(prefix + ":queue")), SecureStorageError);
    EXPECT_EQ(awaitTask(store->read(prefix + ":never-written")), std::nullopt);
    Registry::reset();
}

TEST(LockedKeyring, ALockedItemIsUnreadableAndAMissingOneIsAbsent) {
    if (qEnvironmentVariable(kChildVariable) == QLatin1String("1")) GTEST_SKIP();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORIX_IN_KEYRING"));
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(NORIX_SOURCE_DIR "/scripts/with-keyring"),
                {QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=LockedKeyringChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace
}  // namespace norix::platform
