/*
 * Parses a hardware ID from the front with a case-free prefix matcher and a fixed-width hex
 * reader. The ID is accepted only when its vendor is the maker's and no text is left over.
 */
#include "driver/HardwareId.h"

#include <cwctype>

#include "mirn/Product.h"

namespace Driver {
namespace {

// Consumes prefix (letters in either case) from the front of text.
bool Take(std::wstring_view& text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // prefix must be given in upper case, because only text's characters are folded.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (wchar_t(std::towupper(text[i])) != prefix[i])
            return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Consumes exactly digits hexadecimal digits.
bool TakeHex(std::wstring_view& text, size_t digits, unsigned& value)
{
    // Exactly digits characters must be hex; four digits give at most 0xFFFF, so product fits in
    // uint16_t.
    if (text.size() < digits)
        return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const wchar_t c = wchar_t(std::towupper(text[i]));
        if (!std::iswxdigit(c))
            return false;
        value = value * 16 + unsigned(c <= L'9' ? c - L'0' : c - L'A' + 10);
    }
    text.remove_prefix(digits);
    return true;
}

} // namespace

std::optional<uint16_t> MakerProductId(std::wstring_view id)
{
    unsigned vendor = 0, product = 0, other = 0;
    if (!Take(id, L"USB\\VID_") || !TakeHex(id, 4, vendor) || vendor != Mirn::kMakerVendorId ||
        !Take(id, L"&PID_") || !TakeHex(id, 4, product))
        return std::nullopt;
    // The revision and interface values only have to be well formed, and other discards them;
    // &REV_ must come before &MI_. An ID with the maker's vendor ending in &pid_1a2b&rev_0001
    // gives 0x1A2B.
    if (Take(id, L"&REV_") && !TakeHex(id, 4, other))
        return std::nullopt;
#if defined(_WIN32)
    if (Take(id, L"&MI_") && !TakeHex(id, 2, other))
        return std::nullopt;
#endif
    // Any trailing text, a further suffix included, rejects the ID.
    if (!id.empty())
        return std::nullopt;
    return uint16_t(product);
}

} // namespace Driver
