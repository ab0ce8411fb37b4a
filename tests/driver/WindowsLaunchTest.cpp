// The launch of the driver installer on Windows, under Wine, with a stand-in for the installer: where it is written,
// that nobody can change, rename or delete it while it runs, its exit status, and that nothing is left behind.
// Wine asks for no administrator: the "runas" verb starts the program as "open" does.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "driver/InstallerLaunch.h"
#include "driver/WideText.h"

namespace {

// The stand-in is built beside the test program.
std::string StandIn()
{
    wchar_t program[MAX_PATH];
    const std::wstring path(program, GetModuleFileNameW(nullptr, program, MAX_PATH));
    return Driver::ToUtf8(path.substr(0, path.rfind(L'\\') + 1) + L"stand_in_installer.exe");
}

std::wstring TempDirectory()
{
    wchar_t path[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, path);
    return path;
}

// The names in the temporary directory that the launch makes.
std::vector<std::wstring> LaunchDirectories()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((TempDirectory() + L"orvane-driver-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::wstring ReadWide(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

} // namespace

TEST(WindowsInstallerLaunch, RunsAHeldCopyInAPrivateDirectoryAndLeavesNothing)
{
    // Outside the private directory, which the stand-in runs in and which must be empty at the end.
    const std::string report = Driver::ToUtf8(TempDirectory()) + "orvane-stand-in-report.bin";
    std::remove(report.c_str());
    // The stand-in inherits the environment.
    SetEnvironmentVariableA("ORVANE_STAND_IN_REPORT", report.c_str());
    const std::vector<std::wstring> before = LaunchDirectories();

    const InstallerLaunch launch{InstallerLaunch::ForThisProgram().elevation, StandIn()};
    EXPECT_EQ(launch.elevation, "runas");
    const InstallerRun run = RunDriverInstaller("4.08", launch);

    ASSERT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 40) << "the stand-in could change, rename or delete " << run.status - 40
                              << " times its own file";
    const std::wstring ranFrom = ReadWide(report);
    const std::wstring directory = TempDirectory() + L"orvane-driver-";
    ASSERT_EQ(ranFrom.rfind(directory, 0), 0u) << "ran from elsewhere";
    const std::wstring rest = ranFrom.substr(directory.size());
    EXPECT_EQ(rest.size(), 24 + std::wstring(L"\\Velmor USB Driver v4.08 Setup.exe").size());
    EXPECT_EQ(rest.substr(24), L"\\Velmor USB Driver v4.08 Setup.exe");
    EXPECT_EQ(LaunchDirectories(), before);
    SetEnvironmentVariableA("ORVANE_STAND_IN_REPORT", nullptr);
    std::remove(report.c_str());
}
