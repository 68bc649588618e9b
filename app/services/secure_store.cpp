/*
 * Reads and writes values in the platform's secure storage, with the preference store as the place
 * older values are moved from. Both reads ask the platform first and look at the preferences only
 * when it has nothing; they differ in what a failing platform read means. Wherever a value moves,
 * the secure write comes before the removal of the old copy, so a failure between them loses
 * nothing.
 */
#include "app/services/secure_store.h"

#include <QtDebug>
#include <exception>
#include <memory>

#include "app/services/preferences.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"

namespace norix {

using platform::Registry;
using platform::SecureStorage;
using platform::SecureStorageError;

namespace {

// Throws when none is registered, so callers handle a missing store like a failing one.
std::shared_ptr<SecureStorage> platformStore() {
    auto store = Registry::find<SecureStorage>();
    if (!store) throw SecureStorageError("secure storage is not available");
    return store;
}

}  // namespace

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
    try {
        auto store = platformStore();
        if (auto value = co_await store->read(key)) co_return value;

        const auto legacy = Prefs::getString(key);
        if (!legacy) co_return std::nullopt;
        // If this write throws, the preference copy is still there and the last line returns it.
        co_await store->write(key, *legacy);
        Prefs::remove(key);
        co_return legacy;
    } catch (const std::exception& e) {
        // Only the key is logged, never the value.
        qWarning().noquote() << "secure store: read of" << key << "failed:" << e.what();
    }
    co_return Prefs::getString(key);
}

QCoro::Task<std::optional<QString>> SecureStore::readStrict(QString key) {
    std::optional<QString> value;
    try {
        auto store = platformStore();
        value = co_await store->read(key);
    } catch (const std::exception& e) {
        // Only the key is logged, never the value.
        qWarning().noquote() << "secure store: read of" << key << "failed:" << e.what();
        throw SecureStoreUnreadable("The secure store could not be read.");
    }
    if (value) co_return value;
    const auto legacy = Prefs::getString(key);
    if (!legacy) co_return std::nullopt;
    // The platform has already answered that it holds nothing, so a failed move is only logged:
    // the value is known and is returned, and the next read tries the move again.
    try {
        auto store = platformStore();
        co_await store->write(key, *legacy);
        Prefs::remove(key);
    } catch (const std::exception& e) {
        qWarning().noquote() << "secure store: moving" << key << "failed:" << e.what();
    }
    co_return legacy;
}

QCoro::Task<> SecureStore::write(QString key, QString value) {
    auto store = platformStore();
    co_await store->write(key, value);
    // Reached only after the secure write succeeded. A leftover preference copy could otherwise
    // come back as the value once the secure one is gone.
    Prefs::remove(key);
}

QCoro::Task<> SecureStore::remove(QString key) {
    try {
        auto store = platformStore();
        co_await store->remove(key);
    } catch (const std::exception& e) {
        qWarning().noquote() << "secure store: removing" << key << "failed:" << e.what();
    }
    // Outside the try, so the old copy goes even when the platform fails; a later read would
    // otherwise move it back in.
    Prefs::remove(key);
}

}  // namespace norix
