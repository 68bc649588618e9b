// The program's resources as Windows reads them: the version block, icon
// group 101 and the manifest.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "check.h"

namespace {

// Reads the resources of the running test program through the Windows calls and compares them with
// fixed values. versionBlock copies the version data into a vector, and the pointers from
// VerQueryValueW point into that vector, so it has to stay alive and unchanged while they are
// used. An empty vector means the data is missing or could not be read. The icons and the manifest
// are read in place from the loaded module, which a null module handle selects.
std::vector<char> versionBlock() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(self, 0, size, block.data())) block.clear();
    return block;
}

std::wstring text(std::vector<char>& block, const wchar_t* key) {
    // The string table is named by language and code page in hex: 0409 is US English and 04e4 is
    // 1252. The same pair is checked in the Translation value.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
        // The marker makes a missing key readable in the failure message and different from a key
        // with an empty value.
        return L"(missing)";
    }
    return std::wstring(value);
}

// Converts unit by unit without a code page, which is enough for the ASCII values compared here.
std::string narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

#pragma pack(push, 2)
// Packed to two bytes, an entry takes 14 bytes, as it does in the resource. Default alignment
// would pad it to 16, and the second entry would be read two bytes too far on.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

}  // namespace

TEST(TheVersionBlockCarriesEveryKey) {
    auto block = versionBlock();
    REQUIRE(!block.empty());
    const struct {
        const wchar_t* key;
        const char* value;
    } expected[] = {
        {L"CompanyName", "NORIX"},          {L"FileDescription", "NORIX POS"},
        {L"FileVersion", "1.17.0+20"},      {L"InternalName", "NORIX"},
        {L"OriginalFilename", "NORIX.exe"}, {L"ProductName", "NORIX POS"},
        {L"ProductVersion", "1.17.0+20"},
    };
    for (const auto& e : expected) CHECK_EQ(narrow(text(block, e.key)), std::string(e.value));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    CHECK_EQ(fixed->dwFileVersionMS, DWORD((1u << 16) | 17u));
    CHECK_EQ(fixed->dwFileVersionLS, DWORD((0u << 16) | 20u));
    CHECK_EQ(fixed->dwProductVersionMS, DWORD((1u << 16) | 17u));
    CHECK_EQ(fixed->dwProductVersionLS, DWORD(20u));
    CHECK_EQ(fixed->dwFileFlags, DWORD(0));
    CHECK_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    CHECK_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    REQUIRE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                           reinterpret_cast<void**>(&translation), &length));
    // Two WORDs are read below, which takes four bytes.
    REQUIRE(length >= 4);
    CHECK_EQ(translation[0], WORD(0x0409));
    CHECK_EQ(translation[1], WORD(0x04E4));
}

TEST(IconGroup101HoldsSevenSquareImagesOf32Bits) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));
    REQUIRE(found);  // RT_GROUP_ICON
    const auto* group = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    REQUIRE(group);
    GroupHeader header;
    // Copying the bytes out avoids any demand on the alignment of the resource data.
    std::memcpy(&header, group, sizeof(header));
    CHECK_EQ(header.type, WORD(1));
    REQUIRE(header.count == 7);
    // The entries have to come in this order, since entry i is compared with sizes[i]. The count
    // is required to be 7 first, so the loop stays inside the group.
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        GroupEntry entry;
        std::memcpy(&entry, group + sizeof(header) + i * sizeof(GroupEntry), sizeof(entry));
        // The width is one byte and cannot hold 256, so the format writes 0 for it.
        const int edge = entry.width == 0 ? 256 : entry.width;
        CHECK_EQ(edge, sizes[i]);
        CHECK_EQ(entry.width, entry.height);
        CHECK_EQ(entry.bitCount, WORD(32));
        // Each image is there under its own id.
        CHECK(FindResourceW(nullptr, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3)) != nullptr);
    }
    // Loading the icon shows that Windows can build one from the group, beyond finding its parts.
    // It is loaded without LR_SHARED, so it has to be destroyed here.
    HICON small = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, 16, 16, 0));
    CHECK(small != nullptr);
    if (small) DestroyIcon(small);
}

TEST(TheManifestAsksForPerMonitorDpiAsInvokerOnWindows10) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    REQUIRE(found);  // RT_MANIFEST
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    // Resource data has no terminating zero, so the length comes from SizeofResource.
    const std::string manifest(bytes, SizeofResource(nullptr, found));
    CHECK(manifest.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
    CHECK(manifest.find(">PerMonitorV2<") != std::string::npos);
    CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
}
