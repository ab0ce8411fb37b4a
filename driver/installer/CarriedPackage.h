// The driver package the carried installer installs: the WinUSB family's INF, made by the build from the maker's
// USB ids. Its udev rule is made from the INF when it is installed.
#pragma once

#include <string_view>

namespace Driver {

// The name the INF has where the installer puts it: the family's source name.
inline constexpr char kCarriedInfName[] = "velmorwinusb.inf";

extern const std::string_view kCarriedInf;

} // namespace Driver
