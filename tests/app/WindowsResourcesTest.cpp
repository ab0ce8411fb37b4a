// What Explorer, the Apps list and the loader read of the two programs: the version resource, the icon and the
// manifest. The programs are read as data, from beside this test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "tests/support/WindowsFiles.h"

namespace {

// Reads a string from the U.S. English, Unicode (040904B0) block of the version info. A missing
// value or one of zero length gives an empty string, so the comparison fails instead of the test
// crashing.
std::wstring VersionString(const std::vector<char>& info, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0)
        return L"";
    return static_cast<const wchar_t*>(value);
}

std::string Manifest(HMODULE module)
{
    // The manifest under resource ID 1. Without it the result is empty, and every search for a
    // part below fails.
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    if (!found)
        return "";
    const HGLOBAL loaded = LoadResource(module, found);
    // The resource data has no terminator, so the length comes from SizeofResource.
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

} // namespace

TEST(WindowsResources, BothProgramsCarryTheirVersionIconAndManifest)
{
    // Both programs must carry the same version, icon and manifest, with only OriginalFilename
    // differing.
    for (const wchar_t* name : {L"orvane-update.exe", L"orvane-update.com"}) {
        const std::wstring program = ProgramDirectory() + name;
        SCOPED_TRACE(std::string(program.begin(), program.end()));

        // A program with no version info gives a size of 0, and so an empty buffer.
        std::vector<char> info(GetFileVersionInfoSizeW(program.c_str(), nullptr));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, DWORD(info.size()), info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // The high word 1 and low word 11 give 1.11; 245 << 16 gives 245.0, matching "1.11.245".
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(1 << 16 | 11));
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(245 << 16));
        EXPECT_EQ(VersionString(info, L"ProductName"), L"Pelko Orvane OS Update");
        EXPECT_EQ(VersionString(info, L"CompanyName"), L"Pelko Keyboards");
        EXPECT_EQ(VersionString(info, L"FileVersion"), L"1.11.245");
        EXPECT_EQ(VersionString(info, L"OriginalFilename"), name);

        // Loaded as data, so its resources can be read without running any of its code.
        const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        EXPECT_NE(FindResourceW(module, L"APPICON", MAKEINTRESOURCEW(14)), nullptr); // RT_GROUP_ICON
        const std::string manifest = Manifest(module);
        // Runs without elevation, is per-monitor DPI aware, uses the common controls and uses
        // UTF-8 as its code page.
        for (const char* part : {"level=\"asInvoker\"", "PerMonitorV2", "Microsoft.Windows.Common-Controls",
                                 ">UTF-8</activeCodePage>"})
            EXPECT_NE(manifest.find(part), std::string::npos) << part;
        FreeLibrary(module);
    }
}
