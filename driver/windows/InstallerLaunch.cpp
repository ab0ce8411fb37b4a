#include "driver/InstallerLaunch.h"

#include <string>
#include <string_view>

#include <windows.h>

#include "driver/WideText.h"
#include "driver/windows/ElevatedStart.h"
#include "resources/Resources.h"

namespace {

constexpr char kElevationVerb[] = "runas";
// The setup's entry in Apps & features, which only administrators may change, names the directory it installed
// the programs into; it put the driver installer there too, under this name (packaging/windows/orvane-update.nsi).
constexpr wchar_t kSetupEntry[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PelkoOrvaneOSUpdate";
constexpr wchar_t kInstalledInstaller[] = L"orvane-driver-installer.exe";

// The installer beside this program when the setup installed this very program (the directory its entry names is
// this program's), in UTF-8; empty for a program it did not install, a copy elsewhere or a build tree.
std::string InstalledInstaller()
{
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    wchar_t location[MAX_PATH];
    DWORD size = sizeof location;
    if (length == 0 || length >= MAX_PATH ||
        RegGetValueW(HKEY_LOCAL_MACHINE, kSetupEntry, L"InstallLocation", RRF_RT_REG_SZ, nullptr, location, &size) !=
            ERROR_SUCCESS)
        return std::string();
    const std::wstring directory(program, std::wstring_view(program, length).rfind(L'\\'));
    if (CompareStringOrdinal(directory.c_str(), -1, location, -1, TRUE) != CSTR_EQUAL)
        return std::string();
    const std::wstring installer = directory + L"\\" + kInstalledInstaller;
    if (GetFileAttributesW(installer.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::string();
    return Driver::ToUtf8(installer);
}

} // namespace

InstallerLaunch InstallerLaunch::ForThisProgram() { return {kElevationVerb, InstalledInstaller()}; }

InstallerRun RunDriverInstaller(const char* version, const InstallerLaunch& launch)
{
    const std::wstring verb = Driver::Widen(launch.elevation);
    if (!launch.installed.empty())
        return Driver::StartElevated(verb, Driver::Widen(launch.installed));
    const auto carried = Resources::Find(Resources::kDriverInstaller);
    if (!carried || carried->size == 0)
        return {InstallerOutcome::NotCarried};
    return Driver::StartHeldCopy(verb, Driver::Widen(std::string("Velmor USB Driver v") + version + " Setup.exe"),
                                 *carried);
}

const char* DescribeOutcome(InstallerOutcome outcome)
{
    switch (outcome) {
    case InstallerOutcome::NotCarried: return "this build carries no driver installer";
    case InstallerOutcome::NotWritten: return "it could not be written to the temporary directory";
    case InstallerOutcome::NoElevation: return "Windows could not start it as administrator";
    case InstallerOutcome::Declined: return "the administrator's prompt was dismissed";
    case InstallerOutcome::NotAuthorized: return "its end could not be learnt";
    case InstallerOutcome::Untrusted:
    case InstallerOutcome::NoExecution:
    case InstallerOutcome::Ran: break;
    }
    return "";
}
