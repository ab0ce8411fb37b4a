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

// In the INF form month/day/year: the driver date of the package the carried installer installs.
inline constexpr wchar_t kPackagedDriverDate[] = L"09/03/2024";
inline constexpr char kCarriedInstallerVersion[] = "4.08";
inline constexpr char kInstallDriverQuestion[] =
    "It is recommended that you install the latest version of the Velmor USB Driver.\n\nDo you want to start the "
    "installation now?";

// What RunDriverInstaller gives when the installer did not run: none is carried, it could not be written, there
// is no elevation program, or the elevation was refused (a declined or failed password prompt).
constexpr int kInstallerNotRun = -1;

// Writes the carried installer, as "Velmor USB Driver v" + version + " Setup.exe", into a directory made for it
// alone (mode 0700) in the temporary directory, starts it as root through pkexec (or the program the environment
// variable ORVANE_ELEVATE names) by argument vector, waits for it and removes the directory. The installer's exit
// status, or kInstallerNotRun.
int RunDriverInstaller(const char* version);
