#include "driver/linux/UdevRules.h"

#include <cerrno>
#include <unistd.h>

#include "driver/linux/FileIo.h"

namespace Driver {
namespace {

// Before 73-seat-late.rules, which turns the "uaccess" tag into the seated user's access.
constexpr char kRulePrefix[] = "60-orvane-";

// udevadm where distributions put it; the caller's PATH has no say in what root runs.
const char* FindUdevadm()
{
    for (const char* path : {"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm", "/sbin/udevadm"})
        if (access(path, X_OK) == 0)
            return path;
    return nullptr;
}

} // namespace

std::string CUdevRules::PathOf(const std::string& package) const
{
    return m_directory + "/" + kRulePrefix + package + ".rules";
}

int CUdevRules::Install(const std::string& package, std::string_view rules)
{
    if (const int error = MakeDirectories(m_directory, 0755))
        return error;
    if (const int error = ReplaceFile(PathOf(package), rules, 0644))
        return error;
    Reload();
    return 0;
}

int CUdevRules::Remove(const std::string& package)
{
    if (unlink(PathOf(package).c_str()) != 0)
        return errno == ENOENT ? 0 : errno;
    Reload();
    return 0;
}

// A system without udev running refuses the reload; it has nothing to reload then.
void CUdevRules::Reload()
{
    if (const char* udevadm = FindUdevadm())
        RunProgram({udevadm, "control", "--reload"}, true);
}

} // namespace Driver
