/*
 * Encrypts page bytes into sealed files and decrypts them again. Both directions first go through
 * key, which reads the stored text afresh; the caller's IfAbsent decides whether a missing key is
 * made or fails the call. Sealing then draws a nonce, encrypts and appends the tag, while opening
 * takes the same three parts from their fixed offsets and returns the plaintext only once the tag
 * has matched. The only state the calls share is the fetched cipher and the lock around key
 * creation.
 */
#include "app/services/scanning/scan_vault.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QString>
#include <algorithm>
#include <memory>
#include <optional>

#include "app/services/offline/queue_store.h"
#include "app/services/secure_store.h"

namespace norix {

namespace {

// AES-256-GCM, fetched once and shared by every call.
const EVP_CIPHER* cipher() {
    static EVP_CIPHER* shared = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!shared) throw ScanVaultError("AES-256-GCM is not available");
    return shared;
}

// Lets the unique_ptr free the context on each way out, including the throws between its creation
// and the return.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

Context newContext() {
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw ScanVaultError("the cipher could not be prepared");
    return ctx;
}

unsigned char* bytesOf(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}
const unsigned char* bytesOf(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// A failed draw throws, so the zero filling of the buffer is never used as a key or a nonce.
QByteArray randomBytes(int n) {
    QByteArray out(n, '\0');
    if (RAND_bytes(bytesOf(out), n) != 1) throw ScanVaultError("the secure random source failed");
    return out;
}

// The stored text as the key: exactly the standard Base64 of 32 bytes. A text
// that is anything else fails; it is never taken for a missing key, so it is
// never replaced.
QByteArray decodeKey(const QString& text) {
    // 32 bytes encode to 11 groups of 4, hence 44 characters. toLatin1 cannot represent every
    // character, so converting back and comparing catches text it had to alter.
    const QByteArray latin = text.toLatin1();
    if (text.size() != 44 || QString::fromLatin1(latin) != text)
        throw ScanVaultError("The key of the saved pages cannot be read on this device.");
    const auto decoded =
        QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again must give the same text, which also refuses spellings a decoder may
    // accept although the encoder would never write them.
    if (!decoded || decoded.decoded.size() != ScanVault::kKeyBytes ||
        decoded.decoded.toBase64() != latin)
        throw ScanVaultError("The key of the saved pages cannot be read on this device.");
    return decoded.decoded;
}

// Key creation happens under this lock, so concurrent first seals share one.
AsyncMutex& keyMutex() {
    static AsyncMutex mutex;
    return mutex;
}

// Unlocks when the scope ends, by co_return or by exception. Create it only after the lock has
// been awaited; it cannot be copied, so one lock is matched by one unlock.
class KeyLockRelease {
  public:
    KeyLockRelease() = default;
    KeyLockRelease(const KeyLockRelease&) = delete;
    KeyLockRelease& operator=(const KeyLockRelease&) = delete;
    ~KeyLockRelease() { keyMutex().unlock(); }
};

}  // namespace

QCoro::Task<QByteArray> ScanVault::key(IfAbsent absent) {
    const QString name = QString::fromLatin1(kKeyName);
    // Throws SecureStoreUnreadable: an unreadable store is not an absent key.
    std::optional<QString> stored = co_await SecureStore::readStrict(name);
    if (stored) co_return decodeKey(*stored);
    if (absent == IfAbsent::Fail)
        throw ScanVaultError("The key of the saved pages is missing on this device.");

    // If two first seals both found no key, the first one in makes and stores it, and the second
    // then finds it in the read below. Reads of an existing key never reach the lock.
    co_await keyMutex().lock();
    const KeyLockRelease release;
    // Another seal may have made it while this one waited.
    stored = co_await SecureStore::readStrict(name);
    if (stored) co_return decodeKey(*stored);
    const QByteArray made = randomBytes(kKeyBytes);
    // Stored before it is returned: if the write throws, no page is sealed under a key that was
    // not kept.
    co_await SecureStore::write(name, QString::fromLatin1(made.toBase64()));
    co_return made;
}

QCoro::Task<SealedFile> ScanVault::seal(QByteArray bytes) {
    const QByteArray k = co_await key(IfAbsent::Make);
    // A new nonce for each seal, because GCM loses its protection when one key is used twice with
    // the same nonce.
    const QByteArray nonce = randomBytes(kNonceBytes);
    Context ctx = newContext();
    if (EVP_EncryptInit_ex2(ctx.get(), cipher(), bytesOf(k), bytesOf(nonce), nullptr) != 1)
        throw ScanVaultError("the page could not be sealed");
    // GCM ciphertext is as long as the plaintext, so the size is known beforehand. A 5-byte page
    // gives 33 bytes: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to 32. An empty page
    // gives 28.
    SealedFile out(kNonceBytes + bytes.size() + kTagBytes, '\0');
    std::copy(nonce.begin(), nonce.end(), out.begin());
    unsigned char* body = bytesOf(out) + kNonceBytes;
    int written = 0;
    if (!bytes.isEmpty() && EVP_EncryptUpdate(ctx.get(), body, &written, bytesOf(bytes),
                                              static_cast<int>(bytes.size())) != 1)
        throw ScanVaultError("the page could not be sealed");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), body + written, &tail) != 1 ||
        written + tail != bytes.size())
        throw ScanVaultError("the page could not be sealed");
    // The tag exists only after the final step, and goes directly behind the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, body + bytes.size()) != 1)
        throw ScanVaultError("the page could not be sealed");
    co_return out;
}

QCoro::Task<QByteArray> ScanVault::open(SealedFile sealed) {
    // Checked before the key is read, and it keeps n below from going negative. Exactly 28 bytes
    // is valid and opens to an empty page.
    if (sealed.size() < kNonceBytes + kTagBytes)
        throw ScanVaultError("A saved page is damaged and cannot be opened.");
    const QByteArray k = co_await key(IfAbsent::Fail);
    const qsizetype n = sealed.size() - kNonceBytes - kTagBytes;
    Context ctx = newContext();
    if (EVP_DecryptInit_ex2(ctx.get(), cipher(), bytesOf(k), bytesOf(sealed), nullptr) != 1)
        throw ScanVaultError("the sealed page could not be opened");
    QByteArray out(n, '\0');
    int written = 0;
    if (n > 0 && EVP_DecryptUpdate(ctx.get(), bytesOf(out), &written, bytesOf(sealed) + kNonceBytes,
                                   static_cast<int>(n)) != 1)
        throw ScanVaultError("the sealed page could not be opened");
    // The expected tag has to be set before the final step, which does the comparison. Until that
    // succeeds the bytes in out are unverified, so they must not leave this function earlier.
    QByteArray tag = sealed.right(kTagBytes);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(tag)) != 1)
        throw ScanVaultError("the sealed page could not be opened");
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), bytesOf(out) + written, &tail) != 1)
        throw ScanVaultError(
            "A saved page cannot be opened: it was changed or sealed on another device.");
    co_return out;
}

void ScanVault::resetForTests() {
    keyMutex().resetForTests();
}

}  // namespace norix
