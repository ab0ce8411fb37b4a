/*
 * Presents sysfs's USB devices to the driver tools and switches them off and on again. ListDevices
 * reads the devices directory into SysfsDevice records. The two list builders filter those records
 * and wrap them in CSysfsDeviceList, which reads hardware and compatible IDs from attributes on
 * demand and passes Remove requests back to the tree. SwitchOff, RestoreSwitchedOff and
 * Reenumerate share the switched-off record file. An entry is written there before a device is
 * deauthorized and dropped once it is back, refused or no longer off.
 */
#include "driver/linux/SysfsDeviceTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <dirent.h>
#include <unistd.h>

#include "driver/DriverTrace.h"
#include "driver/WideText.h"
#include "driver/linux/FileIo.h"
#include "mirn/Product.h"

namespace Driver {
namespace {

constexpr wchar_t kUsbClass[] = L"USB";
// A cap on the bytes read from one sysfs attribute.
constexpr size_t kMaxAttributeBytes = 4096;
// A cap on the size of the switched-off record.
constexpr size_t kMaxRecordBytes = 64 * 1024;

bool ReadAttribute(const std::string& device, const char* name, std::string& value)
{
    if (ReadRegularFile(device + "/" + name, kMaxAttributeBytes, value) != 0)
        return false;
    // sysfs attributes end in a newline; trailing newlines and spaces are stripped so that
    // "0403\n" compares and parses as "0403".
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return true;
}

bool ReadHex(const std::string& device, const char* name, unsigned& value)
{
    std::string text;
    // Only 1 to 4 characters are accepted, since USB vendor, product and release numbers are
    // 16-bit.
    if (!ReadAttribute(device, name, text) || text.empty() || text.size() > 4)
        return false;
    char* end = nullptr;
    value = unsigned(std::strtoul(text.c_str(), &end, 16));
    // Parsing must consume the whole text, so "12g4" is rejected instead of being read as 0x12.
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
    // A device with vendor 0x1234, product 0x00AB and serial "A1B2" becomes
    // "USB\VID_1234&PID_00AB\A1B2".
    device.instanceId = Format("USB\\VID_%04X&PID_%04X\\", vendor, product) + Widen(InstanceName(path));
    device.vendorId = vendor;
    // A device counts as present unless "authorized" reads exactly "0", so a missing attribute
    // leaves it present.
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
    CSysfsDeviceList(CSysfsDeviceTree& tree, std::vector<SysfsDevice> devices)
        : m_tree(tree), m_devices(std::move(devices))
    {
    }

    int Details() override { return 0; }
    int HasDevice(size_t position, bool& has) override
    {
        // InstanceId, HardwareIds, CompatibleIds and RunRequest index without a check, so they
        // expect a position that HasDevice accepted.
        has = position < m_devices.size();
        return 0;
    }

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
        // The most specific ID comes first. bcdDevice "0100" adds "USB\VID_1234&PID_00AB&REV_0100"
        // ahead of the plain one, and a device without that attribute gets only the plain one.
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
        // These use lowercase two-digit hex, from most to least specific. Class 0xFF, subclass 0,
        // protocol 0 gives "USB\Class_ff&SubClass_00&Prot_00", then "USB\Class_ff&SubClass_00",
        // then "USB\Class_ff".
        return {Format("USB\\Class_%02x&SubClass_%02x&Prot_%02x", deviceClass, subClass, protocol),
                Format("USB\\Class_%02x&SubClass_%02x", deviceClass, subClass), Format("USB\\Class_%02x", deviceClass)};
    }

    // A removed device is deauthorized: logically disconnected, though still attached. A property change is an
    // event that has udev apply its rules, new ones included, to the device as it is.
    int RunRequest(size_t position, DeviceRequest request) override
    {
        // Any request other than Remove writes "change".
        return request == DeviceRequest::Remove ? m_tree.SwitchOff(m_devices[position])
                                                : WriteExisting(m_devices[position].path + "/uevent", "change");
    }

    int NeedsReboot(size_t, bool& reboot) override
    {
        reboot = false;
        return 0;
    }

private:
    CSysfsDeviceTree& m_tree;
    std::vector<SysfsDevice> m_devices;
};

struct DirectoryCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

int CSysfsDeviceTree::LookupClass(const std::wstring& name, std::optional<std::wstring>& deviceClass)
{
    deviceClass.reset();
    // Any spelling of "usb" is answered with the canonical "USB", which is why ListDevices can
    // compare exactly.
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
    // The directory is opened before the class test, so a missing sysfs is an error even when
    // another class is asked for.
    if (!dir)
        return errno;
    if (deviceClass && *deviceClass != kUsbClass)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get()))
        if (entry->d_name[0] != '.' && std::string_view(entry->d_name).find(':') == std::string_view::npos)
            names.emplace_back(entry->d_name);
    // The sort is plain string order: "1-1" comes before "1-1.2".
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
    list = std::make_unique<CSysfsDeviceList>(*this, std::move(devices));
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
            // Instance IDs match regardless of case, and a device already taken is recognised by
            // its path, not its ID.
            return EqualIgnoringCase(device.instanceId, id);
        });
        if (found != known.end() &&
            std::none_of(named.begin(), named.end(), [&](const SysfsDevice& d) { return d.path == found->path; }))
            named.push_back(*found);
    }
    list = std::make_unique<CSysfsDeviceList>(*this, std::move(named));
    return 0;
}

// Every device is tried, whatever failed before; the first failure is the result.
int CSysfsDeviceTree::Reenumerate(DriverPlatform& platform)
{
    std::vector<SysfsDevice> devices;
    if (const int error = ListDevices(std::nullopt, devices))
        return error;
    // Switched-off devices are restored first, and that error, if any, counts as the first
    // failure.
    int result = RestoreSwitchedOff(platform);
    for (const SysfsDevice& device : devices)
        if (device.vendorId == Mirn::kMakerVendorId)
            if (const int error = WriteExisting(device.path + "/uevent", "add"); result == 0)
                result = error;
    return result;
}

// A device is noted by its place on the bus and its instance ID: a record outlives a re-plug, and the device now
// at that place may be another one.
int CSysfsDeviceTree::SwitchOff(const SysfsDevice& device)
{
    std::vector<SysfsDevice> noted;
    // An unreadable record stops the whole switch-off, so a device is never deauthorized without
    // being noted.
    if (const int error = ReadRecord(noted))
        return error;
    noted.push_back(device);
    // The record is written before the device is deauthorized. If that last write fails, the
    // device stays authorized with an entry, which a later restore finds present and drops.
    if (const int error = WriteRecord(noted))
        return error;
    return WriteExisting(device.path + "/authorized", "0");
}

// Whatever the record says, only the maker's device that was noted is switched on again: an entry naming
// somebody else's device, one an administrator's policy keeps off for instance, must never bring it on.
int CSysfsDeviceTree::RestoreSwitchedOff(DriverPlatform& platform)
{
    std::vector<SysfsDevice> noted;
    if (const int error = ReadRecord(noted))
        return error;
    if (noted.empty())
        return 0;
    int result = 0;
    std::vector<SysfsDevice> stillOff;
    for (const SysfsDevice& device : noted) {
        SysfsDevice now;
        const char* refusal = nullptr;
        if (!ReadDevice(device.path, now))
            refusal = "no device is there";
        else if (now.vendorId != Mirn::kMakerVendorId)
            refusal = "not a device of the maker's";
        else if (now.instanceId != device.instanceId)
            refusal = "another device is there";
        if (refusal) {
            DriverTrace(platform, "Not switching on %S at %s again: %s\n",
                        {device.instanceId, std::string(FileNamePart(device.path)), refusal});
            // A refused entry is not kept in stillOff, so the rewritten record forgets it.
            continue;
        }
        // A device that is already on is also dropped from the record.
        if (now.present)
            continue; // back already
        // Only a device whose switch-on failed stays in the record, to be tried again next time.
        if (const int error = WriteExisting(device.path + "/authorized", "1")) {
            stillOff.push_back(device);
            if (result == 0)
                result = error;
        }
    }
    // The record is rewritten even when every write failed; an empty stillOff removes the file.
    if (const int error = WriteRecord(stillOff); result == 0)
        result = error;
    return result;
}

// One device a line: its sysfs name, a tab, its instance ID.
int CSysfsDeviceTree::ReadRecord(std::vector<SysfsDevice>& devices)
{
    devices.clear();
    std::string text;
    if (const int error = ReadRegularFile(m_switchedOff, kMaxRecordBytes, text, Links::Refuse))
        return error == ENOENT ? 0 : error;
    // A final line without a newline is still read: end becomes text.size() and the loop stops
    // after it.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t tab = line.find('\t');
        // A line without a tab, or with a '/' in the name, is skipped. The name must be a single
        // entry of the devices directory, because the path is rebuilt under it.
        if (tab == std::string::npos || line.find('/') < tab)
            continue;
        SysfsDevice device;
        device.path = m_devicesDirectory + "/" + line.substr(0, tab);
        // A line whose instance ID is not valid UTF-8 is dropped.
        if (FromUtf8(line.substr(tab + 1), device.instanceId))
            devices.push_back(device);
    }
    return 0;
}

int CSysfsDeviceTree::WriteRecord(const std::vector<SysfsDevice>& devices)
{
    if (devices.empty())
        return unlink(m_switchedOff.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    std::string text;
    for (const SysfsDevice& device : devices)
        text += std::string(FileNamePart(device.path)) + "\t" + ToUtf8(device.instanceId) + "\n";
    const std::string_view name = FileNamePart(m_switchedOff);
    // The parent directory is the path without "/" and its last name: "/x/store/switched-off"
    // gives "/x/store".
    if (const int error = MakeDirectories(m_switchedOff.substr(0, m_switchedOff.size() - name.size() - 1), 0755))
        return error;
    return ReplaceFile(m_switchedOff, text, 0644);
}

} // namespace Driver
