#include "driver/linux/SysfsDeviceTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <dirent.h>

#include "driver/WideText.h"
#include "driver/linux/FileIo.h"

namespace Driver {
namespace {

constexpr wchar_t kUsbClass[] = L"USB";
constexpr size_t kMaxAttributeBytes = 4096;

bool ReadAttribute(const std::string& device, const char* name, std::string& value)
{
    if (ReadRegularFile(device + "/" + name, kMaxAttributeBytes, value) != 0)
        return false;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return true;
}

bool ReadHex(const std::string& device, const char* name, unsigned& value)
{
    std::string text;
    if (!ReadAttribute(device, name, text) || text.empty() || text.size() > 4)
        return false;
    char* end = nullptr;
    value = unsigned(std::strtoul(text.c_str(), &end, 16));
    return *end == '\0';
}

template <typename... Values>
std::wstring Format(const char* format, Values... values)
{
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return Widen(text);
}

// A serial number names the device when it is printable and holds nothing an instance ID uses as a separator;
// otherwise the device's place on the bus does, as sysfs names it ("1-1.2").
std::string InstanceName(const std::string& device)
{
    std::string serial;
    if (ReadAttribute(device, "serial", serial) && !serial.empty() && serial.size() <= 126 &&
        std::all_of(serial.begin(), serial.end(), [](char c) { return c > ' ' && c < 0x7F && c != ',' && c != '\\'; }))
        return serial;
    return std::string(FileNamePart(device));
}

bool ReadDevice(const std::string& path, SysfsDevice& device)
{
    unsigned vendor = 0, product = 0;
    if (!ReadHex(path, "idVendor", vendor) || !ReadHex(path, "idProduct", product))
        return false;
    std::string authorized;
    device.path = path;
    device.instanceId = Format("USB\\VID_%04X&PID_%04X\\", vendor, product) + Widen(InstanceName(path));
    device.present = !(ReadAttribute(path, "authorized", authorized) && authorized == "0");
    return true;
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

class CSysfsDeviceList : public IDeviceList {
public:
    explicit CSysfsDeviceList(std::vector<SysfsDevice> devices) : m_devices(std::move(devices)) {}

    int Details() override { return 0; }
    bool HasDevice(size_t position) override { return position < m_devices.size(); }

    int InstanceId(size_t position, std::wstring& id) override
    {
        id = m_devices[position].instanceId;
        return 0;
    }

    std::vector<std::wstring> HardwareIds(size_t position) override
    {
        const std::string& path = m_devices[position].path;
        unsigned vendor = 0, product = 0, revision = 0;
        if (!ReadHex(path, "idVendor", vendor) || !ReadHex(path, "idProduct", product))
            return {};
        std::vector<std::wstring> ids;
        if (ReadHex(path, "bcdDevice", revision))
            ids.push_back(Format("USB\\VID_%04X&PID_%04X&REV_%04X", vendor, product, revision));
        ids.push_back(Format("USB\\VID_%04X&PID_%04X", vendor, product));
        return ids;
    }

    std::vector<std::wstring> CompatibleIds(size_t position) override
    {
        const std::string& path = m_devices[position].path;
        unsigned deviceClass = 0, subClass = 0, protocol = 0;
        if (!ReadHex(path, "bDeviceClass", deviceClass) || !ReadHex(path, "bDeviceSubClass", subClass) ||
            !ReadHex(path, "bDeviceProtocol", protocol))
            return {};
        return {Format("USB\\Class_%02x&SubClass_%02x&Prot_%02x", deviceClass, subClass, protocol),
                Format("USB\\Class_%02x&SubClass_%02x", deviceClass, subClass), Format("USB\\Class_%02x", deviceClass)};
    }

    // A removed device is deauthorized: logically disconnected, though still attached. A property change is an
    // event that has udev apply its rules, new ones included, to the device as it is.
    int RunRequest(size_t position, DeviceRequest request) override
    {
        const std::string& path = m_devices[position].path;
        return request == DeviceRequest::Remove ? WriteExisting(path + "/authorized", "0")
                                                : WriteExisting(path + "/uevent", "change");
    }

    int NeedsReboot(size_t, bool& reboot) override
    {
        reboot = false;
        return 0;
    }

private:
    std::vector<SysfsDevice> m_devices;
};

struct DirectoryCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

int CSysfsDeviceTree::LookupClass(const std::wstring& name, std::optional<std::wstring>& deviceClass)
{
    deviceClass.reset();
    if (EqualIgnoringCase(name, kUsbClass))
        deviceClass = kUsbClass;
    return 0;
}

// Interfaces ("1-1:1.0") share the directory with the devices; only devices count. Sorted, a hub comes before the
// devices behind it.
int CSysfsDeviceTree::ListDevices(const std::optional<std::wstring>& deviceClass, std::vector<SysfsDevice>& devices)
{
    devices.clear();
    const std::unique_ptr<DIR, DirectoryCloser> dir(opendir(m_devicesDirectory.c_str()));
    if (!dir)
        return errno;
    if (deviceClass && *deviceClass != kUsbClass)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get()))
        if (entry->d_name[0] != '.' && std::string_view(entry->d_name).find(':') == std::string_view::npos)
            names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (SysfsDevice device; ReadDevice(m_devicesDirectory + "/" + name, device))
            devices.push_back(device);
    return 0;
}

int CSysfsDeviceTree::BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                                      std::unique_ptr<IDeviceList>& list)
{
    std::vector<SysfsDevice> devices;
    if (const int error = ListDevices(deviceClass, devices))
        return error;
    if (presentOnly)
        std::erase_if(devices, [](const SysfsDevice& device) { return !device.present; });
    list = std::make_unique<CSysfsDeviceList>(std::move(devices));
    return 0;
}

// Instances the system does not know are left out, and a device named twice is listed once.
int CSysfsDeviceTree::BuildNamedList(const std::optional<std::wstring>& deviceClass,
                                     const std::vector<std::wstring>& instanceIds, std::unique_ptr<IDeviceList>& list)
{
    std::vector<SysfsDevice> known;
    if (const int error = ListDevices(deviceClass, known))
        return error;
    std::vector<SysfsDevice> named;
    for (const std::wstring& id : instanceIds) {
        const auto found = std::find_if(known.begin(), known.end(), [&](const SysfsDevice& device) {
            return EqualIgnoringCase(device.instanceId, id);
        });
        if (found != known.end() &&
            std::none_of(named.begin(), named.end(), [&](const SysfsDevice& d) { return d.path == found->path; }))
            named.push_back(*found);
    }
    list = std::make_unique<CSysfsDeviceList>(std::move(named));
    return 0;
}

// Every device is tried, whatever failed before; the first failure is the result.
int CSysfsDeviceTree::Reenumerate()
{
    std::vector<SysfsDevice> devices;
    if (const int error = ListDevices(std::nullopt, devices))
        return error;
    int result = 0;
    const auto keep = [&](int error) {
        if (result == 0)
            result = error;
    };
    for (const SysfsDevice& device : devices)
        if (!device.present)
            keep(WriteExisting(device.path + "/authorized", "1"));
    for (const SysfsDevice& device : devices)
        keep(WriteExisting(device.path + "/uevent", "add"));
    return result;
}

} // namespace Driver
