// The driver package the carried installer installs: the WinUSB family's INF and its udev rule, made by the build
// from the maker's USB ids.
#pragma once

#include <string_view>

namespace Driver {

// The names the package's files have where the installer puts them: the INF's is the family's source name.
inline constexpr char kCarriedInfName[] = "velmorwinusb.inf";
inline constexpr char kCarriedRulesName[] = "velmorwinusb.rules";

extern const std::string_view kCarriedInf;
extern const std::string_view kCarriedRules;

} // namespace Driver
