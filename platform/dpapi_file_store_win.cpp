// windows.h goes first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include "platform/dpapi_file_store.h"

namespace norix::platform {
namespace {

// Ties the sealed values to this program as well as to the user.
constexpr std::string_view kEntropy = "tz.co.norix.pos.secure";

// The blob only borrows the bytes, so they must outlive the call it is passed to. DPAPI's struct
// has no const pointer, hence the cast; the calls here use these blobs as input only.
DATA_BLOB blobOf(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The system allocates the output, so it is copied into `sealed` and released with LocalFree. On
// refusal `sealed` is left untouched.
bool dpapiProtect(std::string_view plain, std::string& sealed) {
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"NORIX POS", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        return false;
    }
    sealed.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return true;
}

// Needs the same entropy that dpapiProtect gave; a value sealed with another one is refused.
bool dpapiUnprotect(std::string_view sealed, std::string& plain) {
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return false;
    }
    plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Clears the plain text before the buffer goes back to the heap; unlike a plain memset, this
    // call is not optimised away.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

// Zeroes before clear(), which by itself only resets the length and leaves the bytes in memory.
void wipe(std::string& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

DpapiFileStore::Result failed(std::string why) {
    return {DpapiFileStore::Status::failed, {}, std::move(why)};
}

// Reads the thread's last error, so call it straight after the failing call, before another system
// call replaces the code.
std::string systemReason(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Makes the folder and its parents; true when it exists afterwards.
bool makeFolders(const std::wstring& folder) {
    if (folder.empty()) return false;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // A plain file of that name is not a folder, so the answer is false.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const auto cut = folder.find_last_of(L"\\/");
    // Parents come first, stopping at the drive: "C:\a\b" recurses into "C:\a", whose separator
    // follows ':', so "C:" itself is not tried. A parent's failure shows up in the
    // CreateDirectoryW below.
    if (cut != std::wstring::npos && cut > 0 && folder[cut - 1] != L':') {
        makeFolders(folder.substr(0, cut));
    }
    // Another process may make the folder after the check above; that counts as success.
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Writes beside the target and moves over it, so a reader finds the old
// value or the new one, never half of either.
bool replaceFile(const std::wstring& path, std::string_view bytes, std::string& why) {
    // Staying in the target's folder keeps the move a rename on one volume, and the process id
    // keeps two processes off each other's temporary. CREATE_ALWAYS overwrites one left by an
    // interrupted run.
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = systemReason("cannot create the file");
        return false;
    }
    DWORD written = 0;
    // Flushed before the move, so the target's name does not come to point at content that has yet
    // to reach the disk.
    const bool wrote =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    if (!wrote) why = systemReason("cannot write the file");
    // The handle was opened without sharing, so the move would fail while it is open.
    CloseHandle(file);
    if (wrote && MoveFileExW(temporary.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    // Only for a failed move; a write failure keeps the reason already set. It is taken before
    // DeleteFileW can change the error.
    if (wrote) why = systemReason("cannot replace the file");
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace

DataProtector dpapiProtector() {
    return {&dpapiProtect, &dpapiUnprotect};
}

DpapiFileStore::DpapiFileStore(std::wstring folder, DataProtector protector)
    : folder_(std::move(folder)), protector_(protector) {}

std::wstring DpapiFileStore::fileFor(std::string_view key) const {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring name;
    // Two digits per byte, plus four for ".bin".
    name.reserve(key.size() * 2 + 4);
    for (const char c : key) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex;
        // unsigned, it gives 'c' and '3'.
        const auto byte = static_cast<unsigned char>(c);
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0x0F]);
    }
    // Hexadecimal also keeps keys apart where file names ignore case: "A" becomes 41.bin and "a"
    // 61.bin.
    return folder_ + L"\\" + name + L".bin";
}

DpapiFileStore::Result DpapiFileStore::read(std::string_view key) const {
    const std::wstring path = fileFor(key);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The path is missing too until the first write makes the folder, so both codes mean
        // absent.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {Status::absent, {}, {}};
        }
        return failed("cannot open the value's file (error " + std::to_string(error) + ")");
    }
    LARGE_INTEGER size{};
    std::string sealed;
    // The limit of 1 GiB keeps the size within the DWORD that ReadFile takes.
    bool readAll = GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 30);
    if (readAll) {
        sealed.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        // An empty file needs no ReadFile and goes on to the unsealing; a count below the size is
        // a failed read.
        readAll = sealed.empty() || (ReadFile(file, sealed.data(),
                                              static_cast<DWORD>(sealed.size()), &got, nullptr) &&
                                     got == sealed.size());
    }
    // The reason before CloseHandle can overwrite it.
    const std::string why = readAll ? std::string() : systemReason("cannot read the value's file");
    CloseHandle(file);
    if (!readAll) return failed(why);
    std::string plain;
    // A protector without a function counts as a refusal. A value sealed for another user also
    // ends here, as failed and not as absent.
    if (!protector_.unprotect || !protector_.unprotect(sealed, plain)) {
        return failed("the value cannot be unsealed");
    }
    return {Status::ok, std::move(plain), {}};
}

DpapiFileStore::Result DpapiFileStore::write(std::string_view key, std::string_view value) {
    std::string sealed;
    if (!protector_.protect || !protector_.protect(value, sealed)) {
        wipe(sealed);
        return failed("the value cannot be sealed");
    }
    // Made only after sealing, so a refused seal does not leave a new folder behind either.
    if (!makeFolders(folder_)) return failed(systemReason("cannot make the store's folder"));
    std::string why;
    const bool replaced = replaceFile(fileFor(key), sealed, why);
    if (!replaced) return failed(why);
    return {Status::ok, {}, {}};
}

DpapiFileStore::Result DpapiFileStore::remove(std::string_view key) {
    const std::wstring path = fileFor(key);
    if (DeleteFileW(path.c_str())) return {Status::ok, {}, {}};
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return {Status::ok, {}, {}};
    }
    return failed("cannot remove the value's file (error " + std::to_string(error) + ")");
}

}  // namespace norix::platform
