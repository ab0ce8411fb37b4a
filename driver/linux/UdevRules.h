// The udev rules of driver packages: a package's rule is placed in the rules directory under a name of its own,
// and udev is told to read its rules again where udevadm is present and the directory is the one udev reads.
#pragma once

#include <string>
#include <string_view>

#include "driver/InfReader.h"

namespace Driver {

// The rule that lets the user at the seat open the devices an INF names: a line per product id of the maker's
// hardware IDs among its lines (what follows a line's last comma); empty when it names none. It is made from the
// ids alone, never taken from a file: a package can grant nothing but access to the maker's devices.
std::string AccessRules(const InfDocument& inf);

class CUdevRules {
public:
    static constexpr char kDefaultDirectory[] = "/etc/udev/rules.d";

    explicit CUdevRules(std::string directory) : m_directory(std::move(directory)) {}

    // package: the package's name in the store without ".inf", such as "oem3". Replaces an earlier file of it.
    int Install(const std::string& package, std::string_view rules);
    // A package without a rules file is no error.
    int Remove(const std::string& package);
    std::string PathOf(const std::string& package) const;

private:
    void Reload();

    std::string m_directory;
};

} // namespace Driver
