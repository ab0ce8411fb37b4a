// The hardware IDs of the maker's devices, the only ones the driver tools act on: an INF may name anything in its
// model lines, but a class ID or a pattern there must never reach a device of someone else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Driver {

// The product id when id is a hardware ID of one of the maker's devices: USB\VID_vvvv&PID_pppp, optionally
// followed by &REV_rrrr (and, on Windows, by the &MI_nn of one interface), four hexadecimal digits each, letter
// case free. Anything else, classes and wildcards included, is none.
std::optional<uint16_t> MakerProductId(std::wstring_view id);

} // namespace Driver
