// A SetupAPI device information set, as the driver tools see a device list.
#pragma once

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "driver/DriverPlatform.h"

namespace Driver {

// Owns the set it is given and destroys it with SetupDiDestroyDeviceInfoList; copying is deleted
// so that two lists never destroy the same set. Positions are indices into the set's devices in
// enumeration order.
class CWindowsDeviceList : public IDeviceList {
public:
    explicit CWindowsDeviceList(HDEVINFO set) : m_set(set) {}
    ~CWindowsDeviceList() override { SetupDiDestroyDeviceInfoList(m_set); }
    CWindowsDeviceList(const CWindowsDeviceList&) = delete;
    CWindowsDeviceList& operator=(const CWindowsDeviceList&) = delete;

    int Details() override;
    int HasDevice(size_t position, bool& has) override;
    int InstanceId(size_t position, std::wstring& id) override;
    // Both ID lists are empty for a position without a device and on any read failure, so an empty
    // list does not tell these apart.
    std::vector<std::wstring> HardwareIds(size_t position) override { return IdList(position, SPDRP_HARDWAREID); }
    std::vector<std::wstring> CompatibleIds(size_t position) override
    {
        return IdList(position, SPDRP_COMPATIBLEIDS);
    }
    int RunRequest(size_t position, DeviceRequest request) override;
    int NeedsReboot(size_t position, bool& reboot) override;

private:
    bool Device(size_t position, SP_DEVINFO_DATA& device) const;
    std::vector<std::wstring> IdList(size_t position, DWORD property) const;

    HDEVINFO m_set;
    HMACHINE m_machine = nullptr; // from the details; none is the local machine
};

} // namespace Driver
