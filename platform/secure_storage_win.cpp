// The secure store on Windows: each value sealed with DPAPI for the current
// user (CryptProtectData) in a file of its own below the per-user
// application-support folder, replaced atomically (dpapi_file_store_win.cpp).
// Calls run one at a time on a worker of their own, in the order made.
#include <qcoro/qcorofuture.h>

#include <QDir>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>

#include "platform/dpapi_file_store.h"
#include "platform/plugins.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"

namespace norix::platform {
namespace {

// The roaming application-data folder, then the company and the product
// name of the version block ("NORIX", "NORIX POS"), then "secure".
std::wstring storeFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("secure"))).toStdWString();
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString describe(const char* what, const QString& key, const DpapiFileStore::Result& r) {
    return QStringLiteral("secure store %1 (%2): %3")
        .arg(QString::fromLatin1(what), key, QString::fromStdString(r.error));
}

class DpapiSecureStorage : public SecureStorage {
  public:
    DpapiSecureStorage() : store_(storeFolder()) { worker_.setMaxThreadCount(1); }
    ~DpapiSecureStorage() override { worker_.waitForDone(); }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        QFuture<DpapiFileStore::Result> pending =
            QtConcurrent::run(&worker_, [this, k = utf8(key)] { return store_.read(k); });
        DpapiFileStore::Result r = co_await pending;
        if (r.status == DpapiFileStore::Status::failed) {
            throw SecureStorageError(describe("cannot be read", key, r).toStdString());
        }
        if (r.status == DpapiFileStore::Status::absent) co_return std::nullopt;
        QString value = QString::fromUtf8(r.value.data(), static_cast<qsizetype>(r.value.size()));
        std::fill(r.value.begin(), r.value.end(), '\0');
        co_return value;
    }

    QCoro::Task<> write(QString key, QString value) override {
        QFuture<DpapiFileStore::Result> pending = QtConcurrent::run(
            &worker_, [this, k = utf8(key), v = utf8(value)] { return store_.write(k, v); });
        const DpapiFileStore::Result r = co_await pending;
        if (r.status == DpapiFileStore::Status::failed) {
            throw SecureStorageError(describe("refused the write", key, r).toStdString());
        }
    }

    QCoro::Task<> remove(QString key) override {
        QFuture<DpapiFileStore::Result> pending =
            QtConcurrent::run(&worker_, [this, k = utf8(key)] { return store_.remove(k); });
        const DpapiFileStore::Result r = co_await pending;
        if (r.status == DpapiFileStore::Status::failed) {
            throw SecureStorageError(describe("refused the removal", key, r).toStdString());
        }
    }

  private:
    DpapiFileStore store_;
    QThreadPool worker_;
};

}  // namespace

void registerSecureStoragePlugin() {
    Registry::set<SecureStorage>(std::make_shared<DpapiSecureStorage>());
}

}  // namespace norix::platform
