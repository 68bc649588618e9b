// Files held on the device for the user (the pages of saved documents, the
// attachments of filled-in forms) are sealed: AES-256-GCM under one key of
// this device and operating-system user, kept in the secure store under
// "scan_vault_key" as the Base64 text of its 32 bytes. A sealed file is the
// 12-byte nonce, the ciphertext and the 16-byte tag, nothing else, so it is
// always 28 bytes longer than what it holds.
//
// The key is read at every seal and open. A secure store that cannot be read
// fails the call (SecureStoreUnreadable) and never leads to a new key: a new
// key would leave every page sealed before unreadable. Only a seal that finds
// no key at all makes one, once however many seals ask at the same moment,
// and only after reading again that there is still none. Open never makes a
// key: without one nothing it is given can be opened anyway.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <stdexcept>

namespace norix {

// A sealed file that cannot be opened (too short, another key, a byte
// changed), a key that is missing or unreadable as stored, or a failure of
// the cipher. Never partial bytes.
class ScanVaultError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The plaintext length plus nonce and tag.
using SealedFile = QByteArray;

class ScanVault {
  public:
    static constexpr const char* kKeyName = "scan_vault_key";
    static constexpr int kKeyBytes = 32;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;

    // Throws SecureStoreUnreadable, platform::SecureStorageError (the new key
    // could not be stored) or ScanVaultError.
    static QCoro::Task<SealedFile> seal(QByteArray bytes);
    // Throws SecureStoreUnreadable or ScanVaultError.
    static QCoro::Task<QByteArray> open(SealedFile sealed);

    static void resetForTests();

  private:
    enum class IfAbsent { Make, Fail };
    static QCoro::Task<QByteArray> key(IfAbsent absent);
};

}  // namespace norix
