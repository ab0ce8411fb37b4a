#include "driver/linux/UdevRules.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <unistd.h>

#include "driver/HardwareId.h"
#include "driver/linux/FileIo.h"
#include "mirn/Product.h"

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

std::string AccessRules(const InfDocument& inf)
{
    std::set<uint16_t> products;
    for (const InfSection& section : inf.sections)
        for (const InfEntry& line : section.lines) {
            const size_t comma = line.valueText.rfind(L',');
            const std::wstring_view id =
                std::wstring_view(line.valueText).substr(comma == std::wstring::npos ? 0 : comma + 1);
            if (const std::optional<uint16_t> product = MakerProductId(id))
                products.insert(*product);
        }
    if (products.empty())
        return std::string();
    // Nothing of the INF's text goes in but the numbers: a name could hold a line break and a rule after it.
    std::string rules = "# Made by the Orvane driver tools from the maker's hardware IDs in a driver package: the user "
                        "at the seat may open these devices.\n";
    for (const uint16_t product : products) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
                      unsigned(Mirn::kMakerVendorId), unsigned(product));
        rules += line;
    }
    return rules;
}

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

// A system without udev running refuses the reload; it has nothing to reload then. Rules placed elsewhere than
// the system's directory (a look into a container, a test's) are none of the running udev's business.
void CUdevRules::Reload()
{
    if (m_directory != kDefaultDirectory)
        return;
    if (const char* udevadm = FindUdevadm())
        RunProgram({udevadm, "control", "--reload"}, true);
}

} // namespace Driver
