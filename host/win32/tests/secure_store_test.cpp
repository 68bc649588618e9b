// The DPAPI store: sealed values in files of their own, written atomically,
// nothing written when the seal is refused, an unreadable value never taken
// for a missing one.
#include <windows.h>

#include <string>
#include <vector>

#include "check.h"
#include "platform/dpapi_file_store.h"

using norix::platform::DataProtector;
using norix::platform::DpapiFileStore;
using Status = DpapiFileStore::Status;

namespace {

// A folder of the test's own, removed with what is in it.
class TempFolder {
  public:
    // The process id and a serial number keep the folders of one run, and of test programs running
    // side by side, apart. Just the name is made here: the folder does not exist yet, so a first
    // write succeeds only if the store creates it.
    TempFolder() {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        static int serial = 0;
        path_ = std::wstring(base) + L"norix-store-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(++serial);
    }
    // The files go first because RemoveDirectoryW refuses a folder that is not empty. Subfolders
    // are not entered.
    ~TempFolder() {
        for (const auto& name : files()) DeleteFileW((path_ + L"\\" + name).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }

    // A folder that does not exist gives an empty list, the same as an empty one, so this can be
    // called before anything was written.
    std::vector<std::wstring> files() const {
        std::vector<std::wstring> out;
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return out;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") out.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return out;
    }

  private:
    std::wstring path_;
};

// A file that cannot be opened gives an empty string, so a caller that needs the file to exist has
// to check for that.
std::string fileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    return bytes;
}

// CREATE_ALWAYS cuts an existing file to nothing first, so no old bytes remain behind shorter new
// ones. With share mode 0 the open fails while another handle to the file has read or write
// access.
void putFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
}

bool refuse(std::string_view, std::string&) {
    return false;
}

// Only the sealing function is replaced; the rest stays as in the DPAPI protector. A write is thus
// refused at the seal, not for some other reason.
DataProtector refusingProtector() {
    DataProtector p = norix::platform::dpapiProtector();
    p.protect = &refuse;
    return p;
}

const char* statusName(Status s) {
    switch (s) {
        case Status::ok:
            return "ok";
        case Status::absent:
            return "absent";
        default:
            return "failed";
    }
}

}  // namespace

TEST(DpapiRoundTripKeepsTheValueSealedOnDisk) {
    TempFolder folder;
    // The value holds quotes and a three-byte UTF-8 character, so the comparison also shows that
    // its bytes come back unchanged.
    const std::string secret = "{\"name\":\"Asha Mushi\",\"token\":\"tk-9f1e\"} \xE2\x9C\x93";
    {
        // The inner scope ends the first store, so the later read cannot be served from that
        // object's memory.
        DpapiFileStore store(folder.path());
        CHECK_EQ(std::string(statusName(store.write("session_user", secret).status)),
                 std::string("ok"));
    }
    // Another store over the same folder (the next run) reads it back.
    DpapiFileStore again(folder.path());
    const auto read = again.read("session_user");
    CHECK_EQ(std::string(statusName(read.status)), std::string("ok"));
    CHECK(read.value == secret);

    const std::string onDisk = fileBytes(again.fileFor("session_user"));
    CHECK(!onDisk.empty());
    // Two separate parts of the value are searched for, so a file that holds even one of them in
    // plain text fails.
    CHECK(onDisk.find("Asha") == std::string::npos);
    CHECK(onDisk.find("tk-9f1e") == std::string::npos);
    // One file, no temporary left behind.
    CHECK_EQ(folder.files().size(), std::size_t(1));
}

TEST(AWriteReplacesTheValueAndRemoveForgetsIt) {
    TempFolder folder;
    DpapiFileStore store(folder.path());
    REQUIRE(store.write("offline_sales:7", "[1]").status == Status::ok);
    REQUIRE(store.write("offline_sales:7", "[1,2]").status == Status::ok);
    CHECK(store.read("offline_sales:7").value == "[1,2]");
    // Two writes under one key still leave one file, so the second took the place of the first.
    CHECK_EQ(folder.files().size(), std::size_t(1));
    // Keys with ':' become file names Windows accepts.
    CHECK(store.fileFor("offline_sales:7").find(L':', 3) == std::wstring::npos);

    CHECK(store.remove("offline_sales:7").status == Status::ok);
    // After the removal the key has to read as absent, not as failed, and its file has to be gone
    // from the folder.
    CHECK(store.read("offline_sales:7").status == Status::absent);
    CHECK(folder.files().empty());
    // Removing what is not there is no failure; an empty value is a value.
    CHECK(store.remove("offline_sales:7").status == Status::ok);
    REQUIRE(store.write("token", "").status == Status::ok);
    const auto empty = store.read("token");
    CHECK(empty.status == Status::ok && empty.value.empty());
}

TEST(AMissingKeyIsAbsentAlsoWithoutTheFolder) {
    TempFolder folder;
    DpapiFileStore store(folder.path());
    // TempFolder made no folder, so the read meets a missing path and has to report that as
    // absent.
    CHECK(store.read("token").status == Status::absent);
}

TEST(ARefusedProtectWritesNothing) {
    TempFolder folder;
    {
        DpapiFileStore refusing(folder.path(), refusingProtector());
        const auto result = refusing.write("offline_pin", "1234");
        CHECK(result.status == Status::failed);
        // An error text may end up in a log or on screen, so it must not carry the value that was
        // refused.
        CHECK(result.error.find("1234") == std::string::npos);
        // This holds whether the store created the folder before the refusal or not, since files()
        // is empty in both cases.
        CHECK(folder.files().empty());
    }
    // Over an earlier value: it stays as it was.
    DpapiFileStore store(folder.path());
    REQUIRE(store.write("offline_pin", "old").status == Status::ok);
    // The sealed bytes are kept for comparison because DPAPI output differs from one seal to the
    // next: equal bytes mean the file was left alone, not sealed again with the old value.
    const std::string before = fileBytes(store.fileFor("offline_pin"));
    // Both stores use the same folder, so the refused write aims at the very file that holds
    // "old".
    DpapiFileStore refusing(folder.path(), refusingProtector());
    CHECK(refusing.write("offline_pin", "new").status == Status::failed);
    CHECK(fileBytes(store.fileFor("offline_pin")) == before);
    CHECK(store.read("offline_pin").value == "old");
    // The count also covers temporary files: a refused write must not leave one beside the earlier
    // value.
    CHECK_EQ(folder.files().size(), std::size_t(1));
}

TEST(AValueThatCannotBeUnsealedIsAFailureNotAbsent) {
    TempFolder folder;
    DpapiFileStore store(folder.path());
    REQUIRE(store.write("token", "abc").status == Status::ok);
    // The file stays in place but its content is no longer a sealed value, which sets this case
    // apart from a missing key.
    putFile(store.fileFor("token"), "not a sealed value");
    const auto read = store.read("token");
    // If this read as absent, a caller could take a damaged value for one that was never stored
    // and write over it.
    CHECK_EQ(std::string(statusName(read.status)), std::string("failed"));
    CHECK(read.value.empty());
}
