/*
 * Carries out the driver tools' platform calls on Windows through SetupAPI, cfgmgr32 and COM. It
 * lists and opens the system's INF files, resolves paths, adds a package to the driver store and
 * uninstalls it, checks the process token's elevation, finds a device class by name, and builds
 * the device lists that CWindowsDeviceList then answers for. Results are ints with 0 for success,
 * holding the last Win32 error, a CONFIGRET, an HRESULT or one of the tools' own codes. The token
 * opened by OpenProcessToken is kept for ReadTokenElevation and closed by the destructor or by the
 * next open.
 */
#include "driver/windows/WindowsDriverPlatform.h"

#include <cfgmgr32.h>
#include <objbase.h>
#include <setupapi.h>

#include <iterator>

#include "driver/SystemDriverPlatform.h"
#include "driver/windows/WindowsDeviceList.h"
#include "driver/windows/WindowsErrors.h"
#include "driver/windows/WindowsInfFile.h"

namespace Driver {
namespace {

// Paths fit 259 characters and the terminator.
constexpr DWORD kMaxPath = MAX_PATH;

// Older systems have no uninstall call: it is looked up when needed.
using UninstallFunction = BOOL(WINAPI*)(PCWSTR, DWORD, PVOID);

// Device classes travel above the seam as their GUIDs' text.
std::wstring ClassText(const GUID& guid)
{
    // Forty characters hold the braced 38-character GUID text and its terminator.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, int(std::size(text)));
    return text;
}

// With no class, guid is left as it is and 0 is returned; a text that is not a GUID returns
// CLSIDFromString's failing HRESULT as the error.
int ClassGuid(const std::optional<std::wstring>& text, GUID& guid)
{
    return text ? int(CLSIDFromString(text->c_str(), &guid)) : 0;
}

} // namespace

CWindowsDriverPlatform::~CWindowsDriverPlatform() { CloseToken(); }

int CWindowsDriverPlatform::InfFileListSize(size_t& chars)
{
    DWORD required = 0;
    // Asked with no buffer, the call only reports in required how many characters the whole list
    // needs.
    if (!SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, nullptr, 0, &required))
        return LastError();
    chars = required;
    return 0;
}

int CWindowsDriverPlatform::InfFileList(std::vector<std::wstring>& names)
{
    size_t chars = 0;
    if (const int error = InfFileListSize(chars))
        return error;
    // One character more than reported, zeroed, so the list ends in an empty name even when it is
    // filled to its reported size.
    std::vector<wchar_t> list(chars + 1);
    if (!SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, list.data(), DWORD(list.size()), nullptr))
        return LastError();
    names.clear();
    // Each name starts just past the previous one's terminator and the walk stops at the empty
    // one, so "a.inf\0b.inf\0\0" gives two names. names is cleared only after the read succeeds,
    // so a failure leaves it as it was.
    for (const wchar_t* name = list.data(); *name; name += names.back().size() + 1)
        names.emplace_back(name);
    return 0;
}

int CWindowsDriverPlatform::OpenInf(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf)
{
    const HINF handle = SetupOpenInfFileW(nameOrPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastError();
    // The open handle goes to the CWindowsInfFile.
    inf = std::make_unique<CWindowsInfFile>(handle);
    return 0;
}

int CWindowsDriverPlatform::FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart)
{
    wchar_t text[kMaxPath] = {};
    wchar_t* namePart = nullptr;
    const DWORD length = GetFullPathNameW(path.c_str(), kMaxPath, text, &namePart);
    if (length == 0)
        return LastError();
    if (length >= kMaxPath) // the size it would need: nothing was written
        return ERROR_FILENAME_EXCED_RANGE;
    full.assign(text, length);
    // nameStart is the file name's index in full, so C:\drv\a.inf gives 7; a path with no name
    // part, such as one ending in a separator, gives full's length.
    nameStart = namePart ? size_t(namePart - text) : full.size();
    return 0;
}

int CWindowsDriverPlatform::AddToDriverStore(const std::wstring& fullPath, std::wstring& published)
{
    wchar_t destination[kMaxPath] = {};
    wchar_t* namePart = nullptr;
    if (!SetupCopyOEMInfW(fullPath.c_str(), nullptr, SPOST_PATH, 0, destination, kMaxPath, nullptr, &namePart))
        return LastError();
    // published is the file name part of the destination when the system names one, otherwise the
    // whole destination path.
    published = namePart ? namePart : destination;
    return 0;
}

int CWindowsDriverPlatform::UninstallOemInf(const std::wstring& fileName)
{
    // setupapi.dll is loaded by name and released once the call is done, whether or not the
    // function was found.
    const HMODULE setupapi = LoadLibraryW(L"setupapi.dll");
    if (!setupapi)
        return kErrorNoUninstall;
    const auto uninstall =
        reinterpret_cast<UninstallFunction>(reinterpret_cast<void*>(GetProcAddress(setupapi, "SetupUninstallOEMInfW")));
    int error = kErrorNoUninstall;
    if (uninstall) {
        // SUOI_FORCEDELETE removes the package even while devices still use it.
        // ERROR_ACCESS_DENIED becomes the tools' kErrorAccessDenied, and any other failure stays
        // the Win32 error.
        error = uninstall(fileName.c_str(), SUOI_FORCEDELETE, nullptr) ? 0 : LastError();
        if (error == ERROR_ACCESS_DENIED)
            error = kErrorAccessDenied;
    }
    FreeLibrary(setupapi);
    return error;
}

int CWindowsDriverPlatform::OpenProcessToken()
{
    // Any earlier token is closed first, so repeated opens keep only one handle; on failure
    // m_token is reset to null.
    CloseToken();
    if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &m_token)) {
        m_token = nullptr;
        return LastError();
    }
    return 0;
}

int CWindowsDriverPlatform::ReadTokenElevation(bool& elevated)
{
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Reads the token that OpenProcessToken stored, so that call has to come first.
    if (!GetTokenInformation(m_token, TokenElevation, &elevation, sizeof elevation, &size))
        return LastError();
    elevated = elevation.TokenIsElevated != 0;
    return 0;
}

// Several classes may share a name: the first is taken.
int CWindowsDriverPlatform::LookupDeviceClass(const std::wstring& name, std::optional<std::wstring>& deviceClass)
{
    GUID guid{};
    DWORD count = 0;
    // ERROR_INSUFFICIENT_BUFFER only means that more classes share the name than the one slot
    // holds, and it is not treated as a failure.
    if (!SetupDiClassGuidsFromNameExW(name.c_str(), &guid, 1, &count, nullptr, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return LastError();
    // When no class has that name, the call succeeds with deviceClass empty.
    deviceClass.reset();
    if (count > 0)
        deviceClass = ClassText(guid);
    return 0;
}

int CWindowsDriverPlatform::BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                                            std::unique_ptr<IDeviceList>& list)
{
    GUID guid{};
    if (const int error = ClassGuid(deviceClass, guid))
        return error;
    // With no class, all classes are searched, and presentOnly limits the search to present
    // devices: presentOnly with no class gives DIGCF_PRESENT | DIGCF_ALLCLASSES.
    const DWORD flags = (presentOnly ? DIGCF_PRESENT : 0) | (deviceClass ? 0 : DIGCF_ALLCLASSES);
    const HDEVINFO set =
        SetupDiGetClassDevsExW(deviceClass ? &guid : nullptr, nullptr, nullptr, flags, nullptr, nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return LastError();
    list = std::make_unique<CWindowsDeviceList>(set);
    return 0;
}

// A named instance the system does not know is left out.
int CWindowsDriverPlatform::BuildNamedList(const std::optional<std::wstring>& deviceClass,
                                           const std::vector<std::wstring>& instanceIds,
                                           std::unique_ptr<IDeviceList>& list)
{
    GUID guid{};
    if (const int error = ClassGuid(deviceClass, guid))
        return error;
    // The empty set is tied to the class when one is given, and each named instance is opened into
    // it. Failed opens add nothing, so positions in the list need not match positions in
    // instanceIds.
    const HDEVINFO set = SetupDiCreateDeviceInfoListExW(deviceClass ? &guid : nullptr, nullptr, nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return LastError();
    for (const std::wstring& id : instanceIds)
        SetupDiOpenDeviceInfoW(set, id.c_str(), nullptr, 0, nullptr);
    list = std::make_unique<CWindowsDeviceList>(set);
    return 0;
}

int CWindowsDriverPlatform::Reenumerate()
{
    DEVINST root = 0;
    // A null device ID locates the root of the device tree, and reenumerating from it makes the
    // system look again at the devices below. CONFIGRET values are returned as ints, with
    // CR_SUCCESS being 0.
    if (const CONFIGRET result = CM_Locate_DevNode_ExW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, nullptr);
        result != CR_SUCCESS)
        return int(result);
    return int(CM_Reenumerate_DevNode_Ex(root, 0, nullptr));
}

void CWindowsDriverPlatform::CloseToken()
{
    if (m_token)
        CloseHandle(m_token);
    // Reset to null so that the destructor and a later open never close the same handle twice.
    m_token = nullptr;
}

// The help text shown for the Windows platform.
const char kSystemPlatformHelp[] =
    "Installing and removing need a process elevated to administrator. A package is an INF file, which the\n"
    "system publishes in its INF directory as oemNN.inf.\n";

// The platform-neutral code gets the Windows platform from this factory.
std::unique_ptr<DriverPlatform> MakeSystemDriverPlatform() { return std::make_unique<CWindowsDriverPlatform>(); }

} // namespace Driver
