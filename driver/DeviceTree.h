// The operations on the system's device tree: finding the devices that match patterns, removing them, and asking
// a device to take up its configuration anew.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/DriverPlatform.h"
#include "driver/DriverStatus.h"

namespace Driver {

// What ForEachMatchingDevice gives when it cannot build or describe its list of devices.
constexpr int kDeviceListFailed = 2;

// Called with the list, a matching device's position in it and the walk's status; anything but 0 ends the walk
// and becomes its result.
using DeviceAction = std::function<int(IDeviceList& list, size_t position, DriverStatus& status)>;

// The patterns, in turn: "=Name" first limits the walk to that setup class; "*" alone (first, or after the class)
// takes every device; "@ID" matches the instance ID, "'text" literally, anything else the hardware and compatible
// IDs with "*" as a wildcard. With presentOnly, devices the system knows but that are not attached are left out.
int ForEachMatchingDevice(DriverPlatform& platform, bool presentOnly, const std::vector<std::wstring>& patterns,
                          const DeviceAction& action, DriverStatus& status);

// Removes every present device that matches id: Ok, RebootRequired or Failed.
DriverStatus RemoveMatchingDevices(DriverPlatform& platform, const std::wstring& id);

// A device action: has the device take up its configuration anew and raises status to RebootRequired when it
// needs one, or to Failed. Always 0: the walk goes on.
int NotifyPropertyChange(DriverPlatform& platform, IDeviceList& list, size_t position, DriverStatus& status);

} // namespace Driver
