/*
 * Keeps secrets in a map in memory and can be told to fail: one flag refuses reads, the other
 * refuses writes and removals, each before the map is touched.
 */
#include "platform/secure_storage.h"

namespace norix::platform {

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
    if (refuseReads_) throw SecureStorageError("secure store cannot be read");
    auto it = values_.constFind(key);
    // A missing key is an ordinary empty answer, not an error.
    if (it == values_.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureStorage::write(QString key, QString value) {
    if (refuseWrites_) throw SecureStorageError("secure store refused the write");
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStorage::remove(QString key) {
    if (refuseWrites_) throw SecureStorageError("secure store refused the removal");
    values_.remove(key);
    co_return;
}

}  // namespace norix::platform
