// Sealed files: what is sealed opens to the same bytes on this device and to
// a failure anywhere else; the one key is made once, and never in place of a
// key that could not be read.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/services/secure_store.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

class ScanVaultTest : public testing::ScanningFixture {
  protected:
    QString storedKey() const {
        return store->values().value(QString::fromLatin1(ScanVault::kKeyName));
    }
};

TEST_F(ScanVaultTest, SealedBytesOpenToThemselvesAndAre28BytesLonger) {
    for (const QByteArray& plain :
         {QByteArray(), QByteArray("x"), QByteArray(1 << 20, '\x5a'), QByteArray("\0\1\2", 3)}) {
        const SealedFile sealed = awaitTask(ScanVault::seal(plain));
        EXPECT_EQ(sealed.size(), plain.size() + 28);
        EXPECT_EQ(awaitTask(ScanVault::open(sealed)), plain);
    }
}

TEST_F(ScanVaultTest, TheSameBytesSealTwiceDifferentlyAndBothOpen) {
    const QByteArray plain("page one of the invoice");
    const SealedFile a = awaitTask(ScanVault::seal(plain));
    const SealedFile b = awaitTask(ScanVault::seal(plain));
    EXPECT_NE(a, b);
    EXPECT_NE(a.left(12), b.left(12));
    EXPECT_EQ(awaitTask(ScanVault::open(a)), plain);
    EXPECT_EQ(awaitTask(ScanVault::open(b)), plain);
}

TEST_F(ScanVaultTest, ShortOrChangedFilesFailToOpen) {
    const SealedFile sealed = awaitTask(ScanVault::seal(QByteArray("pages")));
    EXPECT_THROW(awaitTask(ScanVault::open(sealed.left(27))), ScanVaultError);
    EXPECT_THROW(awaitTask(ScanVault::open(QByteArray(28, '\0'))), ScanVaultError);
    // Any one byte: nonce, ciphertext or tag.
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        SealedFile changed = sealed;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_THROW(awaitTask(ScanVault::open(changed)), ScanVaultError) << "byte " << i;
    }
}

TEST_F(ScanVaultTest, TheFirstSealStoresTheKeyAsBase64OfLength44) {
    EXPECT_TRUE(storedKey().isEmpty());
    const SealedFile sealed = awaitTask(ScanVault::seal(QByteArray("a")));
    const QString key = storedKey();
    ASSERT_EQ(key.size(), 44);
    EXPECT_TRUE(key.endsWith(u'=') && !key.endsWith(QLatin1String("==")));
    EXPECT_EQ(QByteArray::fromBase64(key.toLatin1()).size(), 32);
    EXPECT_EQ(awaitTask(ScanVault::open(sealed)), QByteArray("a"));
    awaitTask(ScanVault::seal(QByteArray("b")));
    EXPECT_EQ(storedKey(), key);
}

TEST_F(ScanVaultTest, ALostKeyIsMadeAgainAndOldFilesNoLongerOpen) {
    const SealedFile before = awaitTask(ScanVault::seal(QByteArray("old")));
    const QString first = storedKey();
    awaitTask(store->remove(QString::fromLatin1(ScanVault::kKeyName)));
    const SealedFile after = awaitTask(ScanVault::seal(QByteArray("new")));
    EXPECT_NE(storedKey(), first);
    EXPECT_THROW(awaitTask(ScanVault::open(before)), ScanVaultError);
    EXPECT_EQ(awaitTask(ScanVault::open(after)), QByteArray("new"));
}

// A keyring that cannot be read at this moment is not a keyring without a
// key: a new key here would make every page sealed so far unreadable.
TEST_F(ScanVaultTest, AnUnreadableKeyFailsSealAndOpenAndIsKept) {
    const SealedFile sealed = awaitTask(ScanVault::seal(QByteArray("kept")));
    const QString key = storedKey();
    const int writes = store->writes[QString::fromLatin1(ScanVault::kKeyName)];
    store->setRefuseReads(true);
    EXPECT_THROW(awaitTask(ScanVault::seal(QByteArray("x"))), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(ScanVault::open(sealed)), SecureStoreUnreadable);
    store->setRefuseReads(false);
    EXPECT_EQ(storedKey(), key);
    EXPECT_EQ(store->writes[QString::fromLatin1(ScanVault::kKeyName)], writes);
    EXPECT_EQ(awaitTask(ScanVault::open(sealed)), QByteArray("kept"));
}

// Strict Base64: a stored text that is not the Base64 of 32 bytes fails and
// stays as it is (lenient decoding would make some other key of it).
TEST_F(ScanVaultTest, AMalformedStoredKeyFailsAndIsNeverReplaced) {
    const QString name = QString::fromLatin1(ScanVault::kKeyName);
    const QString valid = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
    for (const QString& bad : {QStringLiteral("not a key"), valid.left(43) + u'!', valid.left(40),
                               QString::fromLatin1(QByteArray(31, '\x11').toBase64()),
                               u' ' + valid.left(43), valid.left(42) + QStringLiteral("\n=")}) {
        put(name, bad);
        EXPECT_THROW(awaitTask(ScanVault::seal(QByteArray("x"))), ScanVaultError)
            << bad.toStdString();
        EXPECT_EQ(store->values().value(name), bad);
    }
    put(name, valid);
    EXPECT_EQ(awaitTask(ScanVault::open(awaitTask(ScanVault::seal(QByteArray("ok"))))),
              QByteArray("ok"));
}

TEST_F(ScanVaultTest, OpenWithoutAKeyFailsAndMakesNone) {
    EXPECT_THROW(awaitTask(ScanVault::open(QByteArray(40, '\x01'))), ScanVaultError);
    EXPECT_TRUE(storedKey().isEmpty());
}

// Both find no key; without one shared creation each would store its own and
// the first one's page could never be opened again.
TEST_F(ScanVaultTest, TwoConcurrentFirstSealsMakeOneKey) {
    store->readPause = std::chrono::milliseconds(20);
    std::optional<SealedFile> a;
    std::optional<SealedFile> b;
    auto sealInto = [](QByteArray bytes, std::optional<SealedFile>& out) -> QCoro::Task<> {
        out = co_await ScanVault::seal(bytes);
    };
    auto both = [&]() -> QCoro::Task<> {
        QCoro::Task<> first = sealInto(QByteArray("first"), a);
        QCoro::Task<> second = sealInto(QByteArray("second"), b);
        co_await std::move(first);
        co_await std::move(second);
    };
    awaitTask(both());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(store->writes[QString::fromLatin1(ScanVault::kKeyName)], 1);
    EXPECT_EQ(awaitTask(ScanVault::open(*a)), QByteArray("first"));
    EXPECT_EQ(awaitTask(ScanVault::open(*b)), QByteArray("second"));
}

}  // namespace
}  // namespace norix
