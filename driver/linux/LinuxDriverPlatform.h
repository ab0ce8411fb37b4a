// The driver tools' platform on Linux. The "driver" a user needs here is permission to open the instrument: a
// driver package is an INF description with the udev rule that grants it. Packages live in a store directory of
// ours, the device tree is sysfs, the administrator is root, and the debugger output is the system log.
#pragma once

#include <string>
#include <sys/types.h>

#include "driver/DriverPlatform.h"
#include "driver/linux/InfStore.h"
#include "driver/linux/SysfsDeviceTree.h"
#include "driver/linux/UdevRules.h"

namespace Driver {

// Whether the process runs with root's rights, or with more rights than whoever started it (set-user-ID).
bool RunsPrivileged();

// The value of a variable that names another place or program (the ORVANE_* ones, TMPDIR), or null. Only an
// unprivileged process honours them: the root side never lets its caller's environment choose where it writes or
// what it runs.
const char* LocationOverride(const char* variable);

// Where the platform works. An unprivileged process (tests, a look into a container) may be pointed elsewhere:
// ORVANE_DRIVER_STORE (the store), ORVANE_UDEV_RULES_DIR (the rules directory) and ORVANE_SYSFS (the root of sysfs).
struct LinuxDriverPaths {
    std::string store = CInfStore::kDefaultDirectory;
    std::string rules = CUdevRules::kDefaultDirectory;
    std::string sysfs = CSysfsDeviceTree::kDefaultRoot;

    static LinuxDriverPaths ForThisProcess();
    // The record of the devices the tools switched off lives with the store.
    std::string SwitchedOff() const { return store + "/switched-off"; }
};

// The administrator is root; a test may name its own user instead, who then stands for root wherever the platform
// asks for root: elevation, and who alone may have written an INF it is given.
class CLinuxDriverPlatform : public DriverPlatform {
public:
    explicit CLinuxDriverPlatform(const LinuxDriverPaths& paths, uid_t root = 0);

    int InfFileListSize(size_t& chars) override { return m_store.ListSize(chars); }
    int InfFileList(std::vector<std::wstring>& names) override { return m_store.List(names); }
    int OpenInf(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf) override
    {
        return m_store.Open(nameOrPath, inf);
    }
    int FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart) override;
    int AddToDriverStore(const std::wstring& fullPath, std::wstring& published) override
    {
        return m_store.Add(fullPath, published);
    }
    int UninstallOemInf(const std::wstring& fileName) override { return m_store.Uninstall(fileName); }
    int OpenProcessToken() override { return 0; }
    int ReadTokenElevation(bool& elevated) override;
    void DebuggerOutput(const char* line) override;

    int LookupDeviceClass(const std::wstring& name, std::optional<std::wstring>& deviceClass) override
    {
        return m_devices.LookupClass(name, deviceClass);
    }
    int BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                        std::unique_ptr<IDeviceList>& list) override
    {
        return m_devices.BuildSearchList(deviceClass, presentOnly, list);
    }
    int BuildNamedList(const std::optional<std::wstring>& deviceClass, const std::vector<std::wstring>& instanceIds,
                       std::unique_ptr<IDeviceList>& list) override
    {
        return m_devices.BuildNamedList(deviceClass, instanceIds, list);
    }
    int Reenumerate() override { return m_devices.Reenumerate(*this); }
    int RestoreRemovedDevices() override { return m_devices.RestoreSwitchedOff(*this); }

private:
    CUdevRules m_rules;
    CInfStore m_store;
    CSysfsDeviceTree m_devices;
    uid_t m_root;
};

} // namespace Driver
