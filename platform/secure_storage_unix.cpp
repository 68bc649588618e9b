// The secure store on the Secret Service (GNOME Keyring, KWallet), through
// libsecret. The sync calls run one at a time on a worker of their own, so
// the UI thread never waits and calls keep the order they were made in.
//
// libsecret's headers (through gio) use `signals` as a name, which Qt defines
// as a macro: they come first.
#include <libsecret/secret.h>
#include <qcoro/qcorofuture.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include "platform/plugins.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"

namespace norix::platform {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "tz.co.norix.pos.secure";
        v.flags = SECRET_SCHEMA_NONE;
        v.attributes[0].name = "key";
        v.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return v;
    }();
    return &s;
}

struct Outcome {
    bool ok = true;
    std::optional<QString> value;
    QString error;
};

QString takeError(GError* error) {
    QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown failure");
    if (error) g_error_free(error);
    return message;
}

void wipe(QByteArray& bytes) {
    bytes.fill('\0');
    bytes.clear();
}

Outcome plainLookup(const QByteArray& key) {
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(schema(), nullptr, &error, "key", key.constData(), nullptr);
    if (error) return {false, std::nullopt, takeError(error)};
    if (!found) return {};
    Outcome out;
    out.value = QString::fromUtf8(found);
    secret_password_free(found);
    return out;
}

// The items under `key`, locked ones included, without unlocking any. Fills
// `error` and gives nothing when the search fails.
GList* searchAll(SecretService* service, const QByteArray& key, GError** error) {
    GHashTable* attributes = secret_attributes_build(schema(), "key", key.constData(), nullptr);
    GList* items = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL,
                                              nullptr, error);
    g_hash_table_unref(attributes);
    return items;
}

// The lookup gives neither a value nor an error for an item that exists but
// stays locked (the unlock prompt dismissed or never shown). So "nothing"
// is only believed when a search that also lists locked items finds none; an
// item still locked after asking to unlock it cannot be read.
Outcome lookup(const QByteArray& key) {
    Outcome first = plainLookup(key);
    if (!first.ok || first.value) return first;

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error || !service) return {false, std::nullopt, takeError(error)};
    GList* items = searchAll(service, key, &error);
    if (error) {
        g_object_unref(service);
        return {false, std::nullopt, takeError(error)};
    }
    if (!items) {
        g_object_unref(service);
        return {};
    }
    GList* unlocked = nullptr;
    secret_service_unlock_sync(service, items, nullptr, &unlocked, &error);
    g_list_free_full(unlocked, g_object_unref);
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    if (error) return {false, std::nullopt, takeError(error)};

    Outcome second = plainLookup(key);
    if (!second.ok || second.value) return second;
    return {false, std::nullopt, QStringLiteral("the item is locked")};
}

Outcome store(const QByteArray& key, QByteArray value) {
    const QByteArray label = "NORIX POS: " + key;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr, &error,
        "key", key.constData(), nullptr);
    wipe(value);
    if (error || !stored) return {false, std::nullopt, takeError(error)};
    return {};
}

Outcome clear(const QByteArray& key) {
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, &error, "key", key.constData(), nullptr);
    if (error) return {false, std::nullopt, takeError(error)};
    return {};
}

class SecretServiceStorage : public SecureStorage {
  public:
    SecretServiceStorage() { worker_.setMaxThreadCount(1); }
    ~SecretServiceStorage() override { worker_.waitForDone(); }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        // Named futures: g++ 12 mishandles temporaries inside co_await.
        QFuture<Outcome> pending =
            QtConcurrent::run(&worker_, [k = key.toUtf8()] { return lookup(k); });
        const Outcome r = co_await pending;
        if (!r.ok) {
            throw SecureStorageError(QStringLiteral("secure store cannot be read (%1): %2")
                                         .arg(key, r.error)
                                         .toStdString());
        }
        co_return r.value;
    }

    QCoro::Task<> write(QString key, QString value) override {
        QFuture<Outcome> pending = QtConcurrent::run(
            &worker_,
            [k = key.toUtf8(), v = value.toUtf8()]() mutable { return store(k, std::move(v)); });
        const Outcome r = co_await pending;
        if (!r.ok) {
            throw SecureStorageError(QStringLiteral("secure store refused the write (%1): %2")
                                         .arg(key, r.error)
                                         .toStdString());
        }
    }

    QCoro::Task<> remove(QString key) override {
        QFuture<Outcome> pending =
            QtConcurrent::run(&worker_, [k = key.toUtf8()] { return clear(k); });
        const Outcome r = co_await pending;
        if (!r.ok) {
            throw SecureStorageError(QStringLiteral("secure store refused the removal (%1): %2")
                                         .arg(key, r.error)
                                         .toStdString());
        }
    }

  private:
    QThreadPool worker_;
};

}  // namespace

void registerSecureStoragePlugin() {
    Registry::set<SecureStorage>(std::make_shared<SecretServiceStorage>());
}

}  // namespace norix::platform
