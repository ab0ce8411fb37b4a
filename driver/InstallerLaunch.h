// The start-up offer of the carried driver installer, without the toolkit: the window and the console call it.
//
// What the window does around it, on its driver-check timer (500 ms, one shot, started last in its construction):
//   1. VelmorWinUSBVersionCheck(kPackagedDriverDate). Anything but 1 ends the check; nothing is shown.
//   2. A modal box with the window's title as caption, kInstallDriverQuestion, Yes and No, an information icon.
//   3. On Yes: close the port if it is open; delete the engine, the port and the factory, in that order, setting
//      each to null; RunDriverInstaller(kCarriedInstallerVersion); then CreateDevicePort and LoadImage again,
//      whatever the result. No USB thread of ours runs meanwhile.
// The call blocks until the installer has ended, password prompt included. It touches nothing of the window, so
// the window may run it on a worker thread while it holds a wxWindowDisabler and keeps handling paint events:
// then it stays painted but takes no input.
#pragma once

#include <string>

// In the INF form month/day/year: the driver date of the package the carried installer installs.
inline constexpr wchar_t kPackagedDriverDate[] = L"09/03/2024";
inline constexpr char kCarriedInstallerVersion[] = "4.08";
inline constexpr char kInstallDriverQuestion[] =
    "It is recommended that you install the latest version of the Velmor USB Driver.\n\nDo you want to start the "
    "installation now?";

// How the installer is started as root. On Linux what runs as root is a file only root may change: the installer
// the package installs, started by that fixed path, which the system's authorization policy names and describes in
// its password prompt. A program run from its build tree has no installed installer: it writes out the copy it
// carries, into a directory made for it alone, as "Velmor USB Driver v" + version + " Setup.exe". Root starts
// either itself. On Windows a program that the setup installed starts the installer the setup put beside it, in a
// directory only administrators may change; any other program writes out its copy so, holds it unchangeable and
// asks Windows to start that as administrator. Either starts in System32.
struct InstallerLaunch {
    std::string elevation; // Linux: started by this full path, never looked up; empty: the installer is started
                           // as it is (root's run). Windows: the shell's verb
    std::string installed; // Linux: used whenever something is there, and only when root alone may change it;
                           // Windows: started in place when set (the setup installed this program)
    std::string directory{}; // Linux: where the carried copy's directory is made
    unsigned administrator = 0; // Linux: the user who stands for root in the check of the installed installer:
                                // root, or a test's own user

    // Linux, run by root: no elevation, and the carried copy's directory in /tmp (where nobody else may rename
    // what root made), whatever the environment says. Run by anyone else: pkexec, and the directory in TMPDIR;
    // the elevation program is taken from ORVANE_ELEVATE when it is set, for tests. Always the package's
    // installer. Windows: the "runas" verb.
    static InstallerLaunch ForThisProgram();
};

enum class InstallerOutcome {
    Ran,           // the installer ran; its exit status says how the installation went
    NotCarried,    // no installer is installed, and the program carries none
    Untrusted,     // the installed installer, or its directory, may be changed by others than root: not started
    NotWritten,    // the carried copy could not be written
    NoExecution,   // the carried copy lies where no program may run (a temporary directory mounted noexec)
    NoElevation,   // the elevation program could not be started
    Declined,      // the password prompt was dismissed (pkexec's 126)
    NotAuthorized, // authorization was refused or failed, or the installer could not be run as root (pkexec's 127)
};

struct InstallerRun {
    InstallerOutcome outcome;
    int status = 0; // the installer's exit status, when it ran
};

// Starts the installer as root (as administrator), waits for it and removes what it wrote.
InstallerRun RunDriverInstaller(const char* version, const InstallerLaunch& launch = InstallerLaunch::ForThisProgram());

// Why the installer did not run, for "The driver installer did not run: ...".
const char* DescribeOutcome(InstallerOutcome outcome);
