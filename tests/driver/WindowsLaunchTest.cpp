// The launch of the driver installer on Windows, under Wine, with a stand-in for the installer: where it is written,
// that nobody can change, rename or delete it while it runs, its exit status, and that nothing is left behind.
// Wine asks for no administrator: the "runas" verb starts the program as "open" does. What the shell answers when
// the administrator prompt is dismissed, or when it starts nothing, is tried with a fake of the shell's call.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "driver/InstallerLaunch.h"
#include "driver/WideText.h"
#include "driver/windows/ElevatedStart.h"
#include "tests/support/WindowsFiles.h"

namespace {

std::string StandIn() { return Driver::ToUtf8(ProgramDirectory() + L"stand_in_installer.exe"); }

std::wstring TempDirectory()
{
    wchar_t path[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, path);
    return path;
}

// The names in the temporary directory that the launch makes.
std::vector<std::wstring> LaunchDirectories() { return FilesMatching(TempDirectory() + L"orvane-driver-*"); }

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

namespace {

// The fake shell: what it was asked, and how it answers.
struct FakeShell {
    static inline std::wstring verb, file;
    static inline ULONG mask = 0;
    static inline DWORD error = 0;      // fails with this error when not 0
    static inline bool process = false; // starts the program and hands its process over

    static BOOL WINAPI Execute(SHELLEXECUTEINFOW* execute)
    {
        verb = execute->lpVerb;
        file = execute->lpFile;
        mask = execute->fMask;
        if (error) {
            SetLastError(error);
            return FALSE;
        }
        execute->hProcess = process ? Start(execute->lpFile) : nullptr;
        return TRUE;
    }

    static HANDLE Start(const wchar_t* program)
    {
        std::wstring line = L"\"" + std::wstring(program) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            return nullptr;
        CloseHandle(started.hThread);
        return started.hProcess;
    }
};

} // namespace

TEST(WindowsInstallerLaunch, TheShellsAnswersAsTheUserAndWindowsGiveThem)
{
    // The driver command, started without a command, ends with its usage status.
    const std::wstring command = ProgramDirectory() + L"orvane-driver.exe";
    const struct {
        const char* name;
        DWORD error;
        bool process;
        InstallerOutcome outcome;
        int status;
    } cases[] = {
        {"the administrator prompt was dismissed", ERROR_CANCELLED, false, InstallerOutcome::Declined, 0},
        {"the shell could not start it", ERROR_FILE_NOT_FOUND, false, InstallerOutcome::NoElevation, 0},
        {"the shell started nothing it could hand over", 0, false, InstallerOutcome::NoElevation, 0},
        {"it ran", 0, true, InstallerOutcome::Ran, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell::error = c.error;
        FakeShell::process = c.process;
        const InstallerRun run = Driver::StartElevated(L"runas", command, FakeShell::Execute);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.status, c.status);
        // Asked as administrator, by the full path, with the process to wait for.
        EXPECT_EQ(FakeShell::verb, L"runas");
        EXPECT_EQ(FakeShell::file, command);
        EXPECT_TRUE(FakeShell::mask & SEE_MASK_NOCLOSEPROCESS);
    }
}
