/*
 * Walks a platform device list and runs an action on each device that matches a set of patterns.
 * ForEachMatchingDevice takes off an optional setup class and a lone "*", prepares the rest, and
 * picks either a search list or a list built from named instance IDs. Only a search list filters
 * each position through Matches. RemoveDevice and NotifyPropertyChange are actions for the walk:
 * they return 0 so it goes on, and they record outcomes by raising the shared DriverStatus.
 */
#include "driver/DeviceTree.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "driver/DevicePattern.h"
#include "driver/DriverTrace.h"

namespace Driver {
namespace {

bool MatchesAnyId(const std::vector<std::wstring>& ids, const DevicePattern& pattern)
{
    return std::any_of(ids.begin(), ids.end(), [&](const std::wstring& id) { return MatchDevicePattern(id, pattern); });
}

// The IDs are read anew for every pattern.
bool Matches(IDeviceList& list, size_t position, const std::vector<DevicePattern>& patterns)
{
    for (const DevicePattern& pattern : patterns) {
        if (pattern.instanceId) {
            std::wstring id;
            // An instance ID that cannot be read is matched as empty text, which only patterns
            // such as "*" or an empty one accept.
            if (list.InstanceId(position, id) != 0)
                id.clear();
            if (MatchDevicePattern(id, pattern))
                return true;
        } else if (MatchesAnyId(list.HardwareIds(position), pattern) ||
                   MatchesAnyId(list.CompatibleIds(position), pattern)) {
            return true;
        }
    }
    return false;
}

// Instance IDs without a wildcard name their devices: the list holds just those. Everything else needs a search.
bool NeedsSearch(const std::vector<DevicePattern>& patterns)
{
    // True unless every pattern is a "@" pattern without a wildcard. With no patterns at all it is
    // false.
    return std::any_of(patterns.begin(), patterns.end(),
                       [](const DevicePattern& p) { return p.HasWildcard() || !p.instanceId; });
}

std::vector<std::wstring> InstanceIds(const std::vector<DevicePattern>& patterns)
{
    // Used only for a named list, where every pattern is an instance ID taken whole.
    std::vector<std::wstring> ids;
    for (const DevicePattern& pattern : patterns)
        ids.push_back(pattern.text);
    return ids;
}

// After a request that went through: a device that now needs a reboot raises status and gets rebootLine, any
// other gets successLine. A device whose install flags cannot be read counts as one that needs none.
void ReportReboot(DriverPlatform& platform, IDeviceList& list, size_t position, DriverStatus& status,
                  const char* rebootLine, const char* successLine, std::initializer_list<TraceArg> args)
{
    bool reboot = false;
    if (list.NeedsReboot(position, reboot) == 0 && reboot) {
        DriverTrace(platform, rebootLine, args);
        Raise(status, RebootRequired);
    } else {
        DriverTrace(platform, successLine, args);
    }
}

int RemoveDevice(DriverPlatform& platform, IDeviceList& list, size_t position, DriverStatus& status)
{
    std::wstring instanceId;
    // Either failure ends this device's turn with a trace line and leaves status as it is.
    if (list.Details() != 0 || list.InstanceId(position, instanceId) != 0) {
        DriverTrace(platform, "Unable to create device info list details");
        return 0;
    }
    if (list.RunRequest(position, DeviceRequest::Remove) != 0) {
        DriverTrace(platform, "%S: Failed\n", {instanceId});
        Raise(status, Failed);
        return 0;
    }
    ReportReboot(platform, list, position, status, "%S: Reboot required\n", "%S: Success\n", {instanceId});
    // Returns 0 whatever happened, so one failed device does not stop the removal of the rest.
    return 0;
}

} // namespace

int ForEachMatchingDevice(DriverPlatform& platform, bool presentOnly, const std::vector<std::wstring>& patterns,
                          const DeviceAction& action, DriverStatus& status)
{
    auto next = patterns.begin();
    std::optional<std::wstring> deviceClass;
    // A leading "=Name" is looked up as a setup class. A failed lookup ends the walk with
    // kDeviceListFailed, and a lookup that succeeds without a class leaves nothing to walk, so the
    // result is 0.
    if (next != patterns.end() && next->starts_with(L'=')) {
        if (platform.LookupDeviceClass(next->substr(1), deviceClass) != 0)
            return kDeviceListFailed;
        if (!deviceClass)
            return 0;
        ++next;
    }
    // Only one "*" is taken here. Patterns after it are still prepared, but everyDevice makes the
    // walk ignore them.
    const bool allDevices = next == patterns.end() || *next == L"*";
    if (next != patterns.end() && *next == L"*")
        ++next;
    std::vector<DevicePattern> prepared;
    for (; next != patterns.end(); ++next)
        prepared.push_back(DevicePattern::Prepare(*next));

    // Example: {"@ROOT\X\0000"} builds a named list, while adding "USB\VID*" or passing just
    // {"=Net"} makes it a search.
    const bool search = allDevices || NeedsSearch(prepared);
    std::unique_ptr<IDeviceList> list;
    const int error = search ? platform.BuildSearchList(deviceClass, presentOnly, list)
                             : platform.BuildNamedList(deviceClass, InstanceIds(prepared), list);
    if (error != 0 || list->Details() != 0)
        return kDeviceListFailed;
    // A named list holds just the devices asked for, so its positions need no matching.
    const bool everyDevice = allDevices || !search;
    // Positions are asked for in order until HasDevice reports none. An error from HasDevice ends
    // the walk with kDeviceListFailed, even after actions have run.
    for (size_t position = 0;; ++position) {
        bool has = false;
        if (list->HasDevice(position, has) != 0)
            return kDeviceListFailed;
        if (!has)
            return 0;
        if (!everyDevice && !Matches(*list, position, prepared))
            continue;
        if (const int result = action(*list, position, status))
            return result;
    }
}

DriverStatus RemoveMatchingDevices(DriverPlatform& platform, const std::wstring& id)
{
    DriverTrace(platform, "Removing devices ('%S')\n", {id});
    DriverStatus status = Ok;
    const auto remove = [&](IDeviceList& list, size_t position, DriverStatus& s) {
        return RemoveDevice(platform, list, position, s);
    };
    // presentOnly is true and id is the only pattern, so detached devices are left in place.
    ForEachMatchingDevice(platform, true, {id}, remove, status);
    return status;
}

int NotifyPropertyChange(DriverPlatform& platform, IDeviceList& list, size_t position, DriverStatus& status)
{
    // A failed request raises Failed and still returns 0, so the walk moves on.
    if (list.RunRequest(position, DeviceRequest::PropertyChange) != 0) {
        DriverTrace(platform, "Error: Failed to invoke property change\n");
        Raise(status, Failed);
        return 0;
    }
    ReportReboot(platform, list, position, status, "Device needs to be rebooted\n",
                 "Device property change triggered\n", {});
    return 0;
}

} // namespace Driver
