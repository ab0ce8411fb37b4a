// The driver maintenance functions behind the exports, over any platform: the version checks, the removals, the
// INF install and the re-scan, each a short sequence of the INF and device-tree operations.
#pragma once

#include <string>

#include "driver/DriverPlatform.h"
#include "driver/DriverStatus.h"

namespace Driver {

// A family of the maker's driver packages: the file name its INF has before the store copies it, and a text that
// one of the INF's line values holds.
struct DriverFamily {
    std::wstring sourceName;
    std::wstring identifier;
};

extern const DriverFamily kWinUSBFamily;
extern const DriverFamily kUSB64Family;
extern const DriverFamily kCDFamily;

// "VID_" and the maker's vendor id as hardware IDs write it: how the removals recognise the maker's devices.
std::wstring VendorIdNeedle();

// InstalledOlder when no package of the family is installed or the newest is older than packagedDate
// (month/day/year), InstalledNotOlder when it is not, Failed when a date or an installed INF cannot be read.
DriverStatus VersionCheck(DriverPlatform& platform, const DriverFamily& family, const std::wstring& packagedDate);

// Removes the family's present devices, then its packages. Ok, RebootRequired (the packages stay) or Failed.
DriverStatus RemoveFamily(DriverPlatform& platform, const DriverFamily& family);

// Removes the devices the INF names, adds it to the store and has the devices still present take it up.
DriverStatus InstallDriver(DriverPlatform& platform, const std::wstring& infPath);

// What RescanPlugAndPlayDevices gives when the tree cannot be detected anew.
constexpr int kRescanFailed = 2;

// 0, or kRescanFailed.
int RescanPlugAndPlayDevices(DriverPlatform& platform);

} // namespace Driver
