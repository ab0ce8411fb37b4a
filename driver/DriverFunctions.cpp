#include "driver/DriverFunctions.h"

#include <cstdio>
#include <set>
#include <vector>

#include "driver/DeviceTree.h"
#include "driver/DriverDate.h"
#include "driver/DriverTrace.h"
#include "driver/InfOperations.h"
#include "driver/WideText.h"
#include "tolk/usb/MakerIds.h"
#include "tolk/usb/Platform.h"

namespace Driver {

const DriverFamily kWinUSBFamily{L"velmorwinusb.inf", Widen(Tolk::USB::kWinUSBInterfaceClass)};
const DriverFamily kUSB64Family{L"velmor.inf", L"Velmor 64-bit USB Driver"};
const DriverFamily kCDFamily{L"velmorcd.inf", L"Velmor USB Composite Device"};

namespace {

const std::wstring kInstallNeedle = L"USB\\VID";

bool IsElevated(DriverPlatform& platform)
{
    bool elevated = false;
    return CheckElevation(platform, elevated) == Ok && elevated;
}

// Removes the present devices that the family's installed INF files name. Ok when there was nothing to remove.
DriverStatus RemoveFamilyDevices(DriverPlatform& platform, const DriverFamily& family)
{
    if (!IsElevated(platform))
        return Failed;
    std::vector<std::wstring> infs;
    if (const DriverStatus status = FindInstalledDriverInfs(platform, family.sourceName, family.identifier, infs);
        status != Ok) {
        DriverTrace(platform, "Unable to get device IDs from INF file\n");
        return status;
    }
    std::vector<std::wstring> ids;
    DriverStatus collected = Ok; // only the last file's result counts
    for (const std::wstring& inf : infs) {
        DriverTrace(platform, "Found driver content %S in path %S\n", {family.sourceName, inf});
        collected = CollectHardwareIds(platform, inf, VendorIdNeedle(), true, ids);
    }
    if (collected != Ok) {
        DriverTrace(platform, "Unable to retreive device IDs from INF files\n");
        return collected;
    }
    DriverStatus removed = Ok; // only the last ID's result counts
    for (const std::wstring& id : std::set<std::wstring>(ids.begin(), ids.end()))
        removed = RemoveMatchingDevices(platform, id);
    if (removed != Ok)
        DriverTrace(platform, "Unable to remove devices\n");
    return removed;
}

} // namespace

std::wstring VendorIdNeedle()
{
    char needle[16];
    std::snprintf(needle, sizeof needle, "VID_%04X", unsigned(Tolk::USB::kMakerVendorId));
    return Widen(needle);
}

DriverStatus VersionCheck(DriverPlatform& platform, const DriverFamily& family, const std::wstring& packagedDate)
{
    std::vector<std::wstring> infs;
    if (const DriverStatus status = FindInstalledDriverInfs(platform, family.sourceName, family.identifier, infs);
        status != Ok) {
        DriverTrace(platform, "Unable to get device IDs from INF file\n");
        return status;
    }
    DriverDate installed = DriverDate::NoDriver();
    for (const std::wstring& inf : infs)
        if (const DriverStatus status = ReadNewestDriverDate(platform, inf, installed); status != Ok)
            return status;
    return CompareDriverDate(platform, family.sourceName, packagedDate, installed);
}

DriverStatus RemoveFamily(DriverPlatform& platform, const DriverFamily& family)
{
    if (!IsElevated(platform))
        return Failed;
    if (const DriverStatus status = RemoveFamilyDevices(platform, family); status != Ok)
        return status;
    return UninstallDriverPackages(platform, family.identifier);
}

DriverStatus InstallDriver(DriverPlatform& platform, const std::wstring& infPath)
{
    if (!IsElevated(platform))
        return Failed;
    std::vector<std::wstring> ids;
    if (const DriverStatus status = CollectHardwareIds(platform, infPath, kInstallNeedle, false, ids); status != Ok) {
        DriverTrace(platform, "Unable to get device IDs from INF file");
        return status;
    }
    for (const std::wstring& id : ids)
        RemoveMatchingDevices(platform, id);
    if (AddInfToDriverStore(platform, infPath) != Ok) {
        DriverTrace(platform, "Unable to add INF");
        return Failed;
    }
    DriverStatus status = Ok;
    const auto notify = [&](IDeviceList& list, size_t position, DriverStatus& s) {
        return NotifyPropertyChange(platform, list, position, s);
    };
    for (const std::wstring& id : ids) {
        DriverTrace(platform, "Checking for device with ID %S\n", {id});
        if (ForEachMatchingDevice(platform, true, {id}, notify, status) != 0)
            Raise(status, Failed);
    }
    return status;
}

int RescanPlugAndPlayDevices(DriverPlatform& platform)
{
    DriverTrace(platform, "Rescanning PnP devices...\n");
    return platform.Reenumerate() == 0 ? 0 : kRescanFailed;
}

} // namespace Driver
