// The files the build embeds into the executable, found by type and name ("BIN" "101" is the OS image).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Resources {

// Read-only bytes that live as long as the program.
struct Bytes {
    const uint8_t* data;
    uint32_t size;
};

inline constexpr std::string_view kOsImage[2] = {"BIN", "101"};
inline constexpr std::string_view kDriverInstaller[2] = {"BIN", "105"};
inline constexpr std::string_view kLayout[2] = {"XRC", "LAYOUT"};
inline constexpr std::string_view kLogo[2] = {"PNG", "LOGO"};
inline constexpr std::string_view kAppIcon[2] = {"ICON", "APPICON"};

std::optional<Bytes> Find(std::string_view type, std::string_view name);

inline std::optional<Bytes> Find(const std::string_view (&id)[2]) { return Find(id[0], id[1]); }

} // namespace Resources
