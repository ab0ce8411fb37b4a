/*
 * Parses INF text held in memory into an InfDocument. The bytes are decoded to wide text and split
 * into lines. Each line becomes either a section header, or a key and a comma-joined value text
 * under the current section. Parsing goes into a local document that replaces the caller's only on
 * success, and every failure is returned as an errno value.
 */
#include "driver/InfReader.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "driver/WideText.h"

namespace Driver {
namespace {

// '\n' is left out because ReadInf splits lines on it; '\r' is included so that CRLF line ends
// trim away.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f'; }

// Only ASCII letters fold, so section and key lookups ignore case for A to Z alone.
std::wstring Folded(std::wstring_view text)
{
    std::wstring folded(text);
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
    return folded;
}

std::wstring_view Trimmed(std::wstring_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char32_t Utf16Unit(std::string_view bytes, size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; }

bool DecodeUtf16Le(std::string_view bytes, std::wstring& text)
{
    // Odd byte counts and unpaired surrogates are rejected. D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (bytes.size() % 2 != 0)
        return false;
    text.clear();
    for (size_t at = 0; at < bytes.size(); at += 2) {
        char32_t unit = Utf16Unit(bytes, at);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            at += 2;
            const char32_t low = at < bytes.size() ? Utf16Unit(bytes, at) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendCodePoint(text, unit);
    }
    return true;
}

bool Decode(std::string_view bytes, std::wstring& text)
{
    // Without a byte-order mark the bytes are read as UTF-8; UTF-16 needs its FF FE mark.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return FromUtf8(bytes.substr(3), text);
    if (bytes.starts_with("\xFF\xFE"))
        return DecodeUtf16Le(bytes.substr(2), text);
    return FromUtf8(bytes, text);
}

// A key or a field as its characters come: white space outside quotes counts only between other characters.
class FieldBuilder {
public:
    void Add(wchar_t c, bool quoted)
    {
        // Unquoted blanks are dropped before the first character and cut back by Take after the
        // last kept one: "  a b  " gives "a b", while quoted blanks stay.
        if (!quoted && IsBlank(c) && m_text.empty())
            return;
        m_text += c;
        if (quoted || !IsBlank(c))
            m_kept = m_text.size();
    }

    std::wstring Take()
    {
        m_text.resize(m_kept);
        m_kept = 0;
        return std::exchange(m_text, std::wstring());
    }

private:
    std::wstring m_text;
    size_t m_kept = 0;
};

struct ParsedLine {
    bool blank = true;
    bool hasKey = false;
    std::wstring key;
    std::wstring valueText;
};

int ParseLine(std::wstring_view line, ParsedLine& parsed)
{
    FieldBuilder field;
    bool quoted = false;
    bool afterComma = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        // Inside quotes a doubled quote gives one literal quote, and ';', ',' and '=' are plain
        // text.
        if (quoted) {
            if (c != L'"')
                field.Add(c, true);
            else if (i + 1 < line.size() && line[i + 1] == L'"')
                field.Add(line[++i], true);
            else
                quoted = false;
            continue;
        }
        if (c == L';')
            break;
        // A quote or a comma alone makes the line non-blank; only blanks and a comment leave it
        // blank.
        if (!IsBlank(c))
            parsed.blank = false;
        if (c == L'"') {
            quoted = true;
        } else if (c == L',') {
            parsed.valueText += field.Take() + L',';
            afterComma = true;
        } else if (c == L'=' && !afterComma && !parsed.hasKey) {
            parsed.key = field.Take();
            parsed.hasKey = true;
        } else {
            field.Add(c, false);
        }
    }
    // A quote left open at the end of a line fails the whole read.
    if (quoted)
        return EINVAL;
    parsed.valueText += field.Take();
    return 0;
}

// The section a header line opens, made when it is new.
int OpenSection(std::wstring_view line, InfDocument& document, size_t& section)
{
    const size_t close = line.find(L']');
    if (close == std::wstring_view::npos)
        return EINVAL;
    // Text after the first ']' is ignored. Sections whose names differ only in case share one
    // entry, and later headers add their lines to it.
    const std::wstring_view name = Trimmed(line.substr(1, close - 1));
    const auto [at, added] = document.sectionIndex.emplace(Folded(name), document.sections.size());
    if (added)
        document.sections.push_back(InfSection{std::wstring(name), {}});
    section = at->second;
    return 0;
}

constexpr size_t kNoSection = size_t(-1);

} // namespace

const InfSection* InfDocument::FindSection(std::wstring_view name) const
{
    const auto at = sectionIndex.find(Folded(name));
    return at == sectionIndex.end() ? nullptr : &sections[at->second];
}

std::optional<std::wstring> InfDocument::Value(std::wstring_view section, std::wstring_view key) const
{
    const InfSection* found = FindSection(section);
    if (!found)
        return std::nullopt;
    const std::wstring folded = Folded(key);
    for (const InfEntry& line : found->lines)
        if (Folded(line.key) == folded)
            return line.valueText;
    return std::nullopt;
}

int ReadInf(std::string_view bytes, InfDocument& document)
{
    // Cleared first, with the parsed document moved in only at the end, so a failure leaves the
    // caller's document empty rather than half filled.
    document = InfDocument();
    if (bytes.size() > kMaxInfBytes)
        return EFBIG;
    std::wstring text;
    if (!Decode(bytes, text) || text.find(L'\0') != std::wstring::npos)
        return EILSEQ;
    InfDocument read;
    size_t section = kNoSection;
    // start <= size makes the last line count even without a trailing newline.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring_view line = Trimmed(std::wstring_view(text).substr(start, end - start));
        start = end + 1;
        if (line.starts_with(L'[')) {
            if (const int error = OpenSection(line, read, section))
                return error;
            continue;
        }
        ParsedLine parsed;
        if (const int error = ParseLine(line, parsed))
            return error;
        // Lines before the first header are dropped, as are blank and comment-only lines; a
        // malformed line there still fails the read.
        if (!parsed.blank && section != kNoSection)
            read.sections[section].lines.push_back(InfEntry{parsed.key, parsed.valueText});
    }
    document = std::move(read);
    return 0;
}

} // namespace Driver
