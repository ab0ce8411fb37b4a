#include "driver/DriverFunctions.h"

#include <cstdio>
#include <set>
#include <vector>

#include "driver/DeviceTree.h"
#include "driver/DriverDate.h"
#include "driver/DriverTrace.h"
#include "driver/HardwareId.h"
#include "driver/InfOperations.h"
#include "driver/WideText.h"
#include "mirn/Product.h"

namespace Driver {

const DriverFamily kWinUSBFamily{L"velmorwinusb.inf", Widen(Mirn::kWinUSBInterfaceClass)};
const DriverFamily kUSB64Family{L"velmor.inf", L"Velmor 64-bit USB Driver"};
const DriverFamily kCDFamily{L"velmorcd.inf", L"Velmor USB Composite Device"};

namespace {

const std::wstring kInstallNeedle = L"USB\\VID";

bool IsElevated(DriverPlatform& platform)
{
    bool elevated = false;
    return CheckElevation(platform, elevated) == Ok && elevated;
}

// The IDs that name the maker's devices, in their order. An INF may say anything in its model lines: a class ID or
// a pattern there would reach the root hub, a disk, every device. What is left holds no pattern's characters, so
// each matches its devices literally.
std::vector<std::wstring> MakerIds(DriverPlatform& platform, const std::vector<std::wstring>& ids)
{
    std::vector<std::wstring> kept;
    for (const std::wstring& id : ids)
        if (MakerProductId(id))
            kept.push_back(id);
        else
            DriverTrace(platform, "Ignoring %S: no hardware ID of the maker's devices\n", {id});
    return kept;
}

// A removal only switches devices off where the system keeps them (Linux): they come back before the end.
void RestoreRemovedDevices(DriverPlatform& platform, DriverStatus& status)
{
    if (platform.RestoreRemovedDevices() != 0) {
        DriverTrace(platform, "Unable to bring back the devices that were switched off\n");
        Raise(status, Failed);
    }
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
    const std::set<std::wstring> distinct(ids.begin(), ids.end());
    DriverStatus removed = Ok; // only the last ID's result counts
    for (const std::wstring& id : MakerIds(platform, {distinct.begin(), distinct.end()}))
        removed = RemoveMatchingDevices(platform, id);
    if (removed != Ok)
        DriverTrace(platform, "Unable to remove devices\n");
    return removed;
}

} // namespace

std::wstring VendorIdNeedle()
{
    char needle[16];
    std::snprintf(needle, sizeof needle, "VID_%04X", unsigned(Mirn::kMakerVendorId));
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

// The devices come back after their packages are gone, so that they come back without the packages' access.
DriverStatus RemoveFamily(DriverPlatform& platform, const DriverFamily& family)
{
    if (!IsElevated(platform))
        return Failed;
    DriverStatus status = RemoveFamilyDevices(platform, family);
    if (status == Ok)
        status = UninstallDriverPackages(platform, family.identifier);
    RestoreRemovedDevices(platform, status);
    return status;
}

DriverStatus InstallDriver(DriverPlatform& platform, const std::wstring& infPath)
{
    if (!IsElevated(platform))
        return Failed;
    std::vector<std::wstring> collected;
    if (const DriverStatus status = CollectHardwareIds(platform, infPath, kInstallNeedle, false, collected);
        status != Ok) {
        DriverTrace(platform, "Unable to get device IDs from INF file");
        return status;
    }
    const std::vector<std::wstring> ids = MakerIds(platform, collected);
    for (const std::wstring& id : ids)
        RemoveMatchingDevices(platform, id);
    const DriverStatus added = AddInfToDriverStore(platform, infPath);
    // Before the property change, which reaches only the devices that are on.
    DriverStatus status = Ok;
    RestoreRemovedDevices(platform, status);
    if (added != Ok) {
        DriverTrace(platform, "Unable to add INF");
        return Failed;
    }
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
