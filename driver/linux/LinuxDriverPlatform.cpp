/*
 * Decides which places the Linux platform works in and builds it from them. Environment overrides
 * reach the paths only in a process that is not privileged. The rules directory, the INF store and
 * the sysfs tree are made here, and the store is handed the rules object and the user that stands
 * for root. The platform's own answers come from here too: full paths from the current directory,
 * elevation from the effective user id, and debugger output to syslog.
 */
#include "driver/linux/LinuxDriverPlatform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/auxv.h>
#include <syslog.h>
#include <unistd.h>

#include "driver/SystemDriverPlatform.h"
#include "driver/WideText.h"

namespace Driver {
namespace {

void Override(std::string& path, const char* variable)
{
    if (const char* value = LocationOverride(variable))
        path = value;
}

} // namespace

// AT_SECURE is the kernel's mark that the program started with changed credentials (set-user-ID,
// set-group-ID or file capabilities), so a set-user-ID program started by an ordinary user counts
// as privileged even though neither id test alone need catch it.
bool RunsPrivileged() { return getuid() == 0 || geteuid() == 0 || getauxval(AT_SECURE) != 0; }

const char* LocationOverride(const char* variable)
{
    // A privileged process never calls getenv at all. An empty value counts as unset, so
    // ORVANE_SYSFS= leaves the default in place.
    const char* value = RunsPrivileged() ? nullptr : std::getenv(variable);
    return value && *value ? value : nullptr;
}

LinuxDriverPaths LinuxDriverPaths::ForThisProcess()
{
    LinuxDriverPaths paths;
    Override(paths.store, "ORVANE_DRIVER_STORE");
    Override(paths.rules, "ORVANE_UDEV_RULES_DIR");
    Override(paths.sysfs, "ORVANE_SYSFS");
    return paths;
}

// m_store keeps a reference to m_rules, so m_rules must be declared, and so built, before m_store;
// the header's member order keeps that.
CLinuxDriverPlatform::CLinuxDriverPlatform(const LinuxDriverPaths& paths, uid_t root)
    : m_rules(paths.rules), m_store(paths.store, m_rules, root), m_devices(paths.sysfs, paths.SwitchedOff()),
      m_root(root)
{
}

// A relative path is taken from the current directory, as it stands: nothing is resolved or required to exist.
int CLinuxDriverPlatform::FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart)
{
    full = path;
    if (!path.starts_with(L'/')) {
        char directory[PATH_MAX];
        if (!getcwd(directory, sizeof directory))
            return errno;
        std::wstring wideDirectory;
        if (!FromUtf8(directory, wideDirectory))
            return EILSEQ;
        // The slash test keeps a working directory of "/" from doubling it: "x.inf" there becomes
        // "/x.inf", and in "/home/u" it becomes "/home/u/x.inf".
        full = wideDirectory + (wideDirectory.ends_with(L'/') ? L"" : L"/") + path;
    }
    // full always begins with '/', so rfind finds a slash and nameStart is at least 1:
    // "/home/u/x.inf" gives 8.
    nameStart = full.rfind(L'/') + 1;
    return 0;
}

int CLinuxDriverPlatform::ReadTokenElevation(bool& elevated)
{
    // The test is against the given root, not 0, so a test that names its own user as root is seen
    // as elevated.
    elevated = geteuid() == m_root;
    return 0;
}

// The line goes through "%s" so that a '%' in it is never read as a format directive.
void CLinuxDriverPlatform::DebuggerOutput(const char* line) { syslog(LOG_USER | LOG_DEBUG, "%s", line); }

const char kSystemPlatformHelp[] =
    "The administrator is root. A package is an INF file; its udev rule is made from the maker's hardware IDs it\n"
    "names. Run by anyone but root, the environment may name other places: ORVANE_DRIVER_STORE (the package\n"
    "store), ORVANE_UDEV_RULES_DIR (the udev rules directory) and ORVANE_SYSFS (the root of sysfs).\n";

std::unique_ptr<DriverPlatform> MakeSystemDriverPlatform()
{
    return std::make_unique<CLinuxDriverPlatform>(LinuxDriverPaths::ForThisProcess());
}

} // namespace Driver
