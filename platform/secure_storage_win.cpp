// The secure store on Windows: each value sealed with DPAPI for the current
// user (CryptProtectData) and kept, Base64-encoded, in one JSON file in the
// per-user application-support folder. Calls run one at a time on a worker of
// their own; a file that cannot be read is never overwritten.
#include <dpapi.h>
#include <qcoro/qcorofuture.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include "platform/atomic_file.h"
#include "platform/plugins.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"

namespace norix::platform {
namespace {

const QByteArray kEntropy = QByteArrayLiteral("tz.co.norix.pos.secure");

struct Outcome {
    bool ok = true;
    std::optional<QString> value;
    QString error;
};

Outcome failed(const QString& why) {
    return {false, std::nullopt, why};
}

QString storePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("secure_store.dat"));
}

// Nothing when the file exists but cannot be read or parsed.
std::optional<QJsonObject> load(QString* why) {
    QFile f(storePath());
    if (!f.exists()) return QJsonObject{};
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return std::nullopt;
    }
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        *why = QStringLiteral("store file is damaged");
        return std::nullopt;
    }
    return doc.object();
}

bool save(const QJsonObject& all, QString* why) {
    const FileWrite written =
        writeFileAtomically(storePath(), QJsonDocument(all).toJson(QJsonDocument::Compact));
    if (!written) *why = written.error;
    return written.ok;
}

DATA_BLOB blobOf(const QByteArray& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

std::optional<QByteArray> seal(QByteArray plain) {
    DATA_BLOB in = blobOf(plain), entropy = blobOf(kEntropy), out{};
    const BOOL ok = CryptProtectData(&in, L"NORIX POS", &entropy, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out);
    SecureZeroMemory(plain.data(), plain.size());
    if (!ok) return std::nullopt;
    QByteArray sealed(reinterpret_cast<const char*>(out.pbData),
                      static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

std::optional<QString> unseal(const QByteArray& sealed) {
    DATA_BLOB in = blobOf(sealed), entropy = blobOf(kEntropy), out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return std::nullopt;
    }
    QString value = QString::fromUtf8(reinterpret_cast<const char*>(out.pbData),
                                      static_cast<qsizetype>(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return value;
}

Outcome readKey(const QString& key) {
    QString why;
    const auto all = load(&why);
    if (!all) return failed(why);
    const auto it = all->constFind(key);
    if (it == all->constEnd()) return {};
    const auto value = unseal(QByteArray::fromBase64(it->toString().toLatin1()));
    if (!value) return failed(QStringLiteral("value cannot be unsealed"));
    return {true, value, {}};
}

Outcome writeKey(const QString& key, const QString& value) {
    QString why;
    auto all = load(&why);
    if (!all) return failed(why);
    const auto sealed = seal(value.toUtf8());
    if (!sealed) return failed(QStringLiteral("value cannot be sealed"));
    all->insert(key, QString::fromLatin1(sealed->toBase64()));
    if (!save(*all, &why)) return failed(why);
    return {};
}

Outcome removeKey(const QString& key) {
    QString why;
    auto all = load(&why);
    if (!all) return failed(why);
    if (!all->contains(key)) return {};
    all->remove(key);
    if (!save(*all, &why)) return failed(why);
    return {};
}

class DpapiSecureStorage : public SecureStorage {
  public:
    DpapiSecureStorage() { worker_.setMaxThreadCount(1); }
    ~DpapiSecureStorage() override { worker_.waitForDone(); }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        QFuture<Outcome> pending = QtConcurrent::run(&worker_, [key] { return readKey(key); });
        const Outcome r = co_await pending;
        if (!r.ok)
            throw SecureStorageError(("secure store cannot be read: " + r.error).toStdString());
        co_return r.value;
    }

    QCoro::Task<> write(QString key, QString value) override {
        QFuture<Outcome> pending =
            QtConcurrent::run(&worker_, [key, value] { return writeKey(key, value); });
        const Outcome r = co_await pending;
        if (!r.ok)
            throw SecureStorageError(("secure store refused the write: " + r.error).toStdString());
    }

    QCoro::Task<> remove(QString key) override {
        QFuture<Outcome> pending = QtConcurrent::run(&worker_, [key] { return removeKey(key); });
        const Outcome r = co_await pending;
        if (!r.ok)
            throw SecureStorageError(
                ("secure store refused the removal: " + r.error).toStdString());
    }

  private:
    QThreadPool worker_;
};

}  // namespace

void registerSecureStoragePlugin() {
    Registry::set<SecureStorage>(std::make_shared<DpapiSecureStorage>());
}

}  // namespace norix::platform
