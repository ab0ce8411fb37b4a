// The nine driver maintenance functions that installers, package scripts and this program call, under plain
// unmangled names. Text parameters are standard-library wide strings passed by value, so a caller must be built
// with the same standard library. Each runs on the caller's thread, keeps nothing between calls, writes its trace
// to standard output and to the system's log or debugger output, and never throws.
#pragma once

#include <cstdint>
#include <string>

// A Windows executable exports them itself; on Linux a shared library shows them and hides the rest.
#if defined(_WIN32)
#define ORVANE_DRIVER_EXPORT __declspec(dllexport)
#else
#define ORVANE_DRIVER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// packagedDate: month/day/four-digit year. 1: no package of the family installed, or the newest one older;
// 2: not older; 6: failed.
ORVANE_DRIVER_EXPORT int32_t VelmorWinUSBVersionCheck(std::wstring packagedDate);
ORVANE_DRIVER_EXPORT int32_t VelmorUSB64VersionCheck(std::wstring packagedDate);
ORVANE_DRIVER_EXPORT int32_t VelmorCDVersionCheck(std::wstring packagedDate);

// Need the administrator: root on Linux, an elevated process on Windows. 0: removed; 4: a device asks for a reboot
// and the packages stay; 6: failed.
ORVANE_DRIVER_EXPORT int32_t RemoveVelmorWinUSB();
ORVANE_DRIVER_EXPORT int32_t RemoveVelmorUSB64();
ORVANE_DRIVER_EXPORT int32_t RemoveVelmorCD();

// Needs the administrator. infPath is best a full path. 0, 4 or 6 as for the removals.
ORVANE_DRIVER_EXPORT int32_t InstallDriver(std::wstring infPath);

// 0, or 2 when the devices cannot be detected anew.
ORVANE_DRIVER_EXPORT int32_t RescanPlugAndPlayDevices();

// Always 5.
ORVANE_DRIVER_EXPORT int32_t Dummy();
}
