// Between the wide strings the driver tools speak and the UTF-8 that Linux names, files and the trace use. A wide
// string holds UTF-32 where wchar_t has 32 bits (Linux) and UTF-16 where it has 16 (Windows).
#pragma once

#include <string>
#include <string_view>

namespace Driver {

// Code points that UTF-8 cannot carry (lone surrogates, values past U+10FFFF) become U+FFFD.
std::string ToUtf8(std::wstring_view text);

// False when text is not well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
bool FromUtf8(std::string_view text, std::wstring& wide);

// Appends one code point: as it is, or as a surrogate pair where wide strings are UTF-16.
void AppendCodePoint(std::wstring& text, char32_t c);

// Only for texts known to be UTF-8, such as the program's own constants; malformed input gives an empty text.
std::wstring Widen(std::string_view text);

} // namespace Driver
