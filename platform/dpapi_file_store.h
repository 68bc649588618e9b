// The Windows secure store without Qt: each value sealed with DPAPI for the
// current user and kept in a file of its own in one folder, replaced
// atomically. The Qt-facing SecureStorage (secure_storage_win.cpp) runs it on
// a worker; the cross-built host tests use it directly.
#pragma once

#include <string>
#include <string_view>

namespace norix::platform {

// Seals and opens bytes; false when the system refuses.
struct DataProtector {
    bool (*protect)(std::string_view plain, std::string& sealed) = nullptr;
    bool (*unprotect)(std::string_view sealed, std::string& plain) = nullptr;
};

// CryptProtectData / CryptUnprotectData for the current user, no UI.
DataProtector dpapiProtector();

class DpapiFileStore {
  public:
    enum class Status { ok, absent, failed };
    struct Result {
        Status status = Status::ok;
        // The value read (UTF-8); empty otherwise.
        std::string value;
        // Why it failed, for the log; never the value.
        std::string error;
    };

    explicit DpapiFileStore(std::wstring folder, DataProtector protector = dpapiProtector());

    // ok with the value, absent when the key has none, failed when its file
    // exists but cannot be read or opened (never taken for absent).
    Result read(std::string_view key) const;
    // Seals first: when the seal is refused nothing is written at all, and
    // an earlier value stays as it was.
    Result write(std::string_view key, std::string_view value);
    // Removing a missing key is not a failure.
    Result remove(std::string_view key);

    // The file that holds the key's value: the key's UTF-8 bytes in
    // hexadecimal (keys hold ':', which file names cannot), ".bin".
    std::wstring fileFor(std::string_view key) const;

  private:
    std::wstring folder_;
    DataProtector protector_;
};

}  // namespace norix::platform
