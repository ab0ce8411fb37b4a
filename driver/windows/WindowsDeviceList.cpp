/*
 * Answers the driver tools' questions about a device list from a SetupAPI device information set.
 * Each call turns a position into the set's device by enumerating it afresh, then reads the
 * device's instance ID, hardware or compatible ID list or install flags, or runs a class installer
 * request on it. Results are ints with 0 for success: mostly the thread's last Win32 error, though
 * the instance ID read returns a CONFIGRET. Details stores the set's machine handle for
 * InstanceId; until it is called, the local machine is asked.
 */
#include "driver/windows/WindowsDeviceList.h"

#include "driver/windows/WindowsErrors.h"

namespace Driver {
namespace {

// Instance IDs fit 199 characters and the terminator.
constexpr ULONG kInstanceIdChars = 200;
// The first read of an ID list; a longer list is read again at the size the system names.
constexpr DWORD kIdListBytes = 8192;
// Room for the two terminators of a list, should the system store one without them.
constexpr DWORD kTerminators = 2 * sizeof(wchar_t);

// Splits a list of NUL-terminated strings that ends with an empty one, reading at most chars
// characters: "ab\0c\0\0" gives "ab" and "c". Each item is taken from its start up to its NUL, so
// the buffer needs a NUL within chars for the last item to stop there; IdList's extra zeroed
// terminators supply one.
std::vector<std::wstring> SplitMultiString(const wchar_t* text, size_t chars)
{
    std::vector<std::wstring> items;
    for (size_t at = 0; at < chars && text[at] != L'\0';) {
        items.emplace_back(text + at);
        at += items.back().size() + 1;
    }
    return items;
}

// The request's parameters go in first; the class installer then runs it on the device.
template <typename Parameters>
int CallClassInstaller(HDEVINFO set, SP_DEVINFO_DATA& device, Parameters& parameters)
{
    // cbSize takes the header's size, while the set call below is given the size of the whole
    // Parameters struct.
    parameters.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    const DI_FUNCTION function = parameters.ClassInstallHeader.InstallFunction;
    if (!SetupDiSetClassInstallParamsW(set, &device, &parameters.ClassInstallHeader, sizeof parameters) ||
        !SetupDiCallClassInstaller(function, set, &device))
        return LastError();
    return 0;
}

} // namespace

int CWindowsDeviceList::Details()
{
    SP_DEVINFO_LIST_DETAIL_DATA_W details{};
    details.cbSize = sizeof details;
    if (!SetupDiGetDeviceInfoListDetailW(m_set, &details))
        return LastError();
    m_machine = details.RemoteMachineHandle;
    return 0;
}

// Only ERROR_NO_MORE_ITEMS ends the list; any other failure of the walk is one.
int CWindowsDeviceList::HasDevice(size_t position, bool& has)
{
    SP_DEVINFO_DATA device;
    has = Device(position, device);
    if (has)
        return 0;
    // The enumeration's failure is read before anything else can change the last error; past the
    // last device it is kErrorNoMoreItems, which leaves has false and returns 0.
    const int error = LastError();
    return error == kErrorNoMoreItems ? 0 : error;
}

int CWindowsDeviceList::InstanceId(size_t position, std::wstring& id)
{
    SP_DEVINFO_DATA device;
    if (!Device(position, device))
        return LastError();
    // Zeroed and sized to kInstanceIdChars; with m_machine null the local machine answers.
    wchar_t text[kInstanceIdChars] = {};
    if (const CONFIGRET result = CM_Get_Device_ID_ExW(device.DevInst, text, kInstanceIdChars, 0, m_machine);
        result != CR_SUCCESS)
        return int(result);
    id = text;
    return 0;
}

int CWindowsDeviceList::RunRequest(size_t position, DeviceRequest request)
{
    SP_DEVINFO_DATA device;
    if (!Device(position, device))
        return LastError();
    // Remove takes the device out globally, in every hardware profile; any other request becomes a
    // property change in the current profile only.
    if (request == DeviceRequest::Remove) {
        SP_REMOVEDEVICE_PARAMS remove{};
        remove.ClassInstallHeader.InstallFunction = DIF_REMOVE;
        remove.Scope = DI_REMOVEDEVICE_GLOBAL;
        return CallClassInstaller(m_set, device, remove);
    }
    SP_PROPCHANGE_PARAMS change{};
    change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    change.StateChange = DICS_PROPCHANGE;
    change.Scope = DICS_FLAG_CONFIGSPECIFIC;
    return CallClassInstaller(m_set, device, change);
}

int CWindowsDeviceList::NeedsReboot(size_t position, bool& reboot)
{
    SP_DEVINFO_DATA device;
    if (!Device(position, device))
        return LastError();
    SP_DEVINSTALL_PARAMS_W parameters{};
    parameters.cbSize = sizeof parameters;
    if (!SetupDiGetDeviceInstallParamsW(m_set, &device, &parameters))
        return LastError();
    // Either flag counts, so a request that asked for a restart and one that asked for a reboot
    // both report true.
    reboot = (parameters.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
    return 0;
}

bool CWindowsDeviceList::Device(size_t position, SP_DEVINFO_DATA& device) const
{
    // Cleared and sized on each call because SetupDiEnumDeviceInfo requires cbSize; position is
    // cast to DWORD as the set's index.
    device = SP_DEVINFO_DATA{};
    device.cbSize = sizeof device;
    return SetupDiEnumDeviceInfo(m_set, DWORD(position), &device) != FALSE;
}

std::vector<std::wstring> CWindowsDeviceList::IdList(size_t position, DWORD property) const
{
    SP_DEVINFO_DATA device;
    if (!Device(position, device))
        return {};
    // The buffer is zeroed and has kTerminators bytes beyond what the call may write, so the split
    // ends even when the stored list lacks its terminators.
    std::vector<BYTE> buffer(kIdListBytes + kTerminators);
    DWORD type = 0;
    DWORD required = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(m_set, &device, property, &type, buffer.data(), kIdListBytes, &required)) {
        // Only a multi-string that did not fit is read again; any other failure gives an empty
        // list.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || type != REG_MULTI_SZ)
            return {};
        // Example: a list needing 9000 bytes fails the 8192-byte read, then is read into 9004
        // zeroed bytes, with the call allowed only the first 9000.
        buffer.assign(required + kTerminators, 0);
        if (!SetupDiGetDeviceRegistryPropertyW(m_set, &device, property, &type, buffer.data(), required, nullptr))
            return {};
    }
    // The character count is the buffer's bytes halved, terminators included.
    return SplitMultiString(reinterpret_cast<const wchar_t*>(buffer.data()), buffer.size() / sizeof(wchar_t));
}

} // namespace Driver
