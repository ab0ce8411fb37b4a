/*
 * Converts between wide strings and UTF-8 one code point at a time. ToUtf8 walks the wide text
 * with NextCodePoint, which joins surrogate pairs only where wchar_t is 16 bits, and AppendUtf8
 * encodes each code point. FromUtf8 reads each lead byte with ReadLead, checks the continuation
 * bytes and the code point's range, and stores the result through AppendCodePoint, which splits it
 * into a pair where needed. Widen turns any failure into an empty text.
 */
#include "driver/WideText.h"

#include <cstdint>

namespace Driver {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool kUtf16 = sizeof(wchar_t) == 2;
static_assert(kUtf16 || sizeof(wchar_t) == 4, "wide strings hold UTF-16 or whole code points");

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at i, and where the next one starts. A surrogate that is not half of a pair stays alone.
char32_t NextCodePoint(std::wstring_view text, size_t& i)
{
    // With 32-bit wchar_t, kUtf16 is false and each unit is returned as it stands, even past
    // U+10FFFF; AppendUtf8 replaces such values.
    const char32_t c = char32_t(text[i++]);
    if (kUtf16 && IsHighSurrogate(c) && i < text.size() && IsLowSurrogate(char32_t(text[i])))
        return 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i++]) - 0xDC00);
    return c;
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD (EF BF
    // BD).
    if (IsSurrogate(c) || c > 0x10FFFF)
        c = kReplacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        // Example: 0x1F600 gives F0 9F 98 80, six payload bits per continuation byte.
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The length of the sequence a lead byte opens and the smallest code point it may carry; 0 for a byte that
// cannot lead.
struct Lead {
    int length;
    char32_t minimum;
    // The payload bits the lead byte itself contributes, before the continuation bytes are shifted
    // in.
    char32_t bits;
};

Lead ReadLead(uint8_t b)
{
    if (b < 0x80)
        return {1, 0, b};
    if ((b & 0xE0) == 0xC0)
        return {2, 0x80, char32_t(b & 0x1F)};
    if ((b & 0xF0) == 0xE0)
        return {3, 0x800, char32_t(b & 0x0F)};
    if ((b & 0xF8) == 0xF0)
        return {4, 0x10000, char32_t(b & 0x07)};
    return {0, 0, 0};
}

} // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        AppendUtf8(out, NextCodePoint(text, i));
    return out;
}

bool FromUtf8(std::string_view text, std::wstring& wide)
{
    wide.clear();
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Lead lead = ReadLead(uint8_t(text[i]));
        // A lead that cannot start a sequence, or a sequence cut off by the end of the text, makes
        // the whole text invalid.
        if (lead.length == 0 || text.size() - i < size_t(lead.length))
            return false;
        char32_t c = lead.bits;
        for (int k = 1; k < lead.length; ++k) {
            const uint8_t b = uint8_t(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        // Rejects overlong forms by the minimum: C0 80 decodes to 0, below 0x80, so it fails.
        // Leads F5 to F7 fail the range check.
        if (c < lead.minimum || IsSurrogate(c) || c > 0x10FFFF)
            return false;
        AppendCodePoint(wide, c);
        i += lead.length;
    }
    return true;
}

void AppendCodePoint(std::wstring& text, char32_t c)
{
    if (kUtf16 && c >= 0x10000) {
        text += wchar_t(0xD800 + ((c - 0x10000) >> 10));
        text += wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        text += wchar_t(c);
    }
}

std::wstring Widen(std::string_view text)
{
    std::wstring wide;
    // On failure wide holds a partial result, so the empty text is returned instead.
    return FromUtf8(text, wide) ? wide : std::wstring();
}

} // namespace Driver
