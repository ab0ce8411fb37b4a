// The launch of the driver installer on Windows, under Wine, with a stand-in for the installer: the installed one
// started in place, the carried one written out (where, that nobody can change, rename or delete it while it runs,
// and that nothing is left behind), either in System32, with its exit status. Wine asks for no administrator: the
// "runas" verb starts the program as "open" does. What the shell answers when the administrator prompt is
// dismissed, or when it starts nothing, is tried with a fake of the shell's call.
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

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::wstring TempDirectory()
{
    wchar_t path[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, path);
    return path;
}

std::wstring SystemDirectory()
{
    wchar_t path[MAX_PATH];
    return std::wstring(path, GetSystemDirectoryW(path, MAX_PATH));
}

// The names in the temporary directory that the launch makes.
std::vector<std::wstring> LaunchDirectories() { return FilesMatching(TempDirectory() + L"orvane-driver-*"); }

// Where the stand-in ran from, and in which directory, as it reported them.
struct StandInReport {
    std::wstring program;
    std::wstring directory;
};

// The stand-in reports to a file outside the directory that the launch makes in the temporary directory, which
// must be empty at the end; it inherits the environment that names the file.
class WindowsInstallerLaunch : public ::testing::Test {
protected:
    WindowsInstallerLaunch() { SetEnvironmentVariableA("ORVANE_STAND_IN_REPORT", m_report.c_str()); }
    ~WindowsInstallerLaunch() override
    {
        SetEnvironmentVariableA("ORVANE_STAND_IN_REPORT", nullptr);
        std::remove(m_report.c_str());
    }

    StandInReport Report() const
    {
        const std::string bytes = ReadFile(m_report);
        const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        const size_t end = text.find(L'\n');
        if (end == std::wstring::npos)
            return {};
        return {text.substr(0, end), text.substr(end + 1)};
    }

    const std::vector<std::wstring> m_before = LaunchDirectories();

private:
    const std::string m_report = Driver::ToUtf8(TempDirectory()) + "orvane-stand-in-report.bin";
};

} // namespace

// A program that the setup did not install, such as this test program in its build tree, carries its installer.
TEST_F(WindowsInstallerLaunch, AProgramThatTheSetupDidNotInstallStartsItsCarriedCopyAsAdministrator)
{
    const InstallerLaunch launch = InstallerLaunch::ForThisProgram();
    EXPECT_EQ(launch.elevation, "runas");
    EXPECT_EQ(launch.installed, "");
}

TEST_F(WindowsInstallerLaunch, TheCarriedCopyRunsHeldInAPrivateDirectoryInSystem32AndLeavesNothing)
{
    const std::string standIn = ReadFile(StandIn());
    ASSERT_FALSE(standIn.empty());
    const InstallerRun run =
        Driver::StartHeldCopy(L"runas", L"Velmor USB Driver v4.08 Setup.exe",
                              {reinterpret_cast<const uint8_t*>(standIn.data()), uint32_t(standIn.size())});

    ASSERT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 40) << "the stand-in could change, rename or delete " << run.status - 40
                              << " times its own file";
    const StandInReport report = Report();
    const std::wstring directory = TempDirectory() + L"orvane-driver-";
    ASSERT_EQ(report.program.rfind(directory, 0), 0u) << "ran from elsewhere";
    const std::wstring rest = report.program.substr(directory.size());
    EXPECT_EQ(rest.size(), 24 + std::wstring(L"\\Velmor USB Driver v4.08 Setup.exe").size());
    EXPECT_EQ(rest.substr(24), L"\\Velmor USB Driver v4.08 Setup.exe");
    EXPECT_EQ(report.directory, SystemDirectory());
    EXPECT_EQ(LaunchDirectories(), m_before);
}

// Where the setup installed the program, the installer it put beside it lies where only administrators may change
// it: it is started as it is, never copied. Here a copy of the stand-in, since nothing holds it while it runs.
TEST_F(WindowsInstallerLaunch, TheInstalledInstallerStartsInPlaceInSystem32)
{
    const std::wstring folder = TempDirectory() + L"orvane-test-installed";
    const std::wstring installed = folder + L"\\orvane-driver-installer.exe";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(Driver::Widen(StandIn()).c_str(), installed.c_str(), FALSE));

    const InstallerRun run = RunDriverInstaller("4.08", {"runas", Driver::ToUtf8(installed)});
    const StandInReport report = Report();
    DeleteFileW(installed.c_str());
    RemoveDirectoryW(folder.c_str());

    ASSERT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_GE(run.status, 40);
    EXPECT_EQ(report.program, installed);
    EXPECT_EQ(report.directory, SystemDirectory());
    EXPECT_EQ(LaunchDirectories(), m_before);
}

namespace {

// The fake shell: what it was asked, and how it answers.
struct FakeShell {
    static inline std::wstring verb, file, directory;
    static inline ULONG mask = 0;
    static inline DWORD error = 0;      // fails with this error when not 0
    static inline bool process = false; // starts the program and hands its process over

    static BOOL WINAPI Execute(SHELLEXECUTEINFOW* execute)
    {
        verb = execute->lpVerb;
        file = execute->lpFile;
        directory = execute->lpDirectory ? execute->lpDirectory : L"";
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

TEST_F(WindowsInstallerLaunch, TheShellsAnswersAsTheUserAndWindowsGiveThem)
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
        // Asked as administrator, by the full path, in System32, with the process to wait for.
        EXPECT_EQ(FakeShell::verb, L"runas");
        EXPECT_EQ(FakeShell::file, command);
        EXPECT_EQ(FakeShell::directory, SystemDirectory());
        EXPECT_TRUE(FakeShell::mask & SEE_MASK_NOCLOSEPROCESS);
    }
}
