// The device tree on Linux: the USB devices in sysfs, with the IDs the driver tools match. A present device is an
// authorized one; removing a device deauthorizes it (it stays attached but is logically gone), and detecting the
// tree anew authorizes such devices again and announces every USB device to udev once more.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/DriverPlatform.h"

namespace Driver {

// One USB device: its sysfs directory, and the instance ID it had when the list was built.
struct SysfsDevice {
    std::string path;
    std::wstring instanceId;
    bool present = true;
};

class CSysfsDeviceTree {
public:
    // The root of sysfs; its bus/usb/devices holds the USB devices.
    static constexpr char kDefaultRoot[] = "/sys";

    explicit CSysfsDeviceTree(const std::string& root) : m_devicesDirectory(root + "/bus/usb/devices") {}

    // The only setup class here is "USB", which every USB device belongs to.
    int LookupClass(const std::wstring& name, std::optional<std::wstring>& deviceClass);
    int BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                        std::unique_ptr<IDeviceList>& list);
    int BuildNamedList(const std::optional<std::wstring>& deviceClass, const std::vector<std::wstring>& instanceIds,
                       std::unique_ptr<IDeviceList>& list);
    int Reenumerate();

private:
    int ListDevices(const std::optional<std::wstring>& deviceClass, std::vector<SysfsDevice>& devices);

    std::string m_devicesDirectory;
};

} // namespace Driver
