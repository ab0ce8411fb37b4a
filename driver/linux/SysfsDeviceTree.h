// The device tree on Linux: the USB devices in sysfs, with the IDs the driver tools match. A present device is an
// authorized one; removing a device deauthorizes it (it stays attached but is logically gone) and notes it in a
// record, so that only what the tools switched off is ever authorized again, by this run or, should it die
// midway, by the next one. Detecting the tree anew brings those back and announces the maker's devices to udev
// once more; nobody else's device is touched, least of all one an administrator's policy keeps off.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/DriverPlatform.h"

namespace Driver {

// One USB device: its sysfs directory, and the instance ID and vendor it had when the list was built.
struct SysfsDevice {
    std::string path;
    std::wstring instanceId;
    unsigned vendorId = 0;
    bool present = true;
};

class CSysfsDeviceTree {
public:
    // The root of sysfs; its bus/usb/devices holds the USB devices.
    static constexpr char kDefaultRoot[] = "/sys";

    // switchedOff: the file that records the devices the tools switched off.
    CSysfsDeviceTree(const std::string& root, std::string switchedOff)
        : m_devicesDirectory(root + "/bus/usb/devices"), m_switchedOff(std::move(switchedOff))
    {
    }

    // The only setup class here is "USB", which every USB device belongs to.
    int LookupClass(const std::wstring& name, std::optional<std::wstring>& deviceClass);
    int BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                        std::unique_ptr<IDeviceList>& list);
    int BuildNamedList(const std::optional<std::wstring>& deviceClass, const std::vector<std::wstring>& instanceIds,
                       std::unique_ptr<IDeviceList>& list);
    // What is left out is traced on the platform.
    int Reenumerate(DriverPlatform& platform);
    // Authorizes again the recorded devices that are still off: 0, or the first error (its device stays noted).
    // An entry is dropped, with a trace line, unless the device at its place is the maker's and still the one noted.
    int RestoreSwitchedOff(DriverPlatform& platform);
    // Deauthorizes a device, noted first.
    int SwitchOff(const SysfsDevice& device);

private:
    int ListDevices(const std::optional<std::wstring>& deviceClass, std::vector<SysfsDevice>& devices);
    int ReadRecord(std::vector<SysfsDevice>& devices);
    int WriteRecord(const std::vector<SysfsDevice>& devices);

    std::string m_devicesDirectory;
    std::string m_switchedOff;
};

} // namespace Driver
