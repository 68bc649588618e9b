// The key-value store for sign-in data, offline secrets and the offline
// queues, kept in the platform's secure storage (encrypted with the operating
// system's per-user protection).
//
// Earlier versions of the application kept some of these values in the
// preference store; such a value is moved into the secure store the first time
// it is read. Nothing is ever written in the clear: when the secure store
// refuses a write the caller gets the failure and no copy is kept elsewhere.
// Without a registered secure storage (a test that registers none) every
// platform call counts as failed.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <stdexcept>

namespace norix {

// The secure store could not be read: the value may exist but is not known.
// Never taken for "absent".
class SecureStoreUnreadable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
  public:
    // The value, or nothing. Never fails: when the platform store cannot be
    // read, a value left in the preference store is given as it is.
    static QCoro::Task<std::optional<QString>> read(QString key);
    // The value, or nothing when none is stored. Throws SecureStoreUnreadable
    // when the platform store cannot be read (locked, refused, unreachable),
    // so a caller never takes an unreadable value for an absent one. A value
    // left in the preference store by an earlier version is given (and moved)
    // as by read.
    static QCoro::Task<std::optional<QString>> readStrict(QString key);
    // Throws platform::SecureStorageError when the platform store refuses.
    static QCoro::Task<> write(QString key, QString value);
    // Never fails; a failure of the platform store is ignored.
    static QCoro::Task<> remove(QString key);
};

}  // namespace norix
