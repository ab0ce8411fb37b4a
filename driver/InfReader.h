// Our reader of INF text: sections and their lines, each line's key and value text. It takes any bytes, so a file
// that is broken or made to harm gives an error number and nothing else.
//
// The text is UTF-8, or UTF-8 or UTF-16LE after a byte-order mark. A section starts with a line "[name]"; names
// compare without letter case, and a section named twice is one section. A line holds fields separated by commas,
// and before an "=" that no comma precedes, a key. ";" starts a comment; within double quotes, commas, "=", ";"
// and white space are text and a doubled quote is a quote. White space around fields and keys is dropped.
// Lines before the first section belong to none and are left out, as are lines with nothing on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Driver {

struct InfEntry {
    std::wstring key;       // empty for a line without one
    std::wstring valueText; // the fields after the key, joined by commas
};

struct InfSection {
    std::wstring name;
    std::vector<InfEntry> lines;
};

struct InfDocument {
    // In the order of their first appearance.
    std::vector<InfSection> sections;
    // Where each section stands in sections, by its name in lower case.
    std::unordered_map<std::wstring, size_t> sectionIndex;

    const InfSection* FindSection(std::wstring_view name) const;
    // The value text of the first line with that key, key and section compared without letter case.
    std::optional<std::wstring> Value(std::wstring_view section, std::wstring_view key) const;
};

// Larger files are refused.
constexpr size_t kMaxInfBytes = 1 << 20;

// 0, or EFBIG for a file over kMaxInfBytes, EILSEQ for text in none of the encodings (or holding a zero
// character), EINVAL for a section header without "]" or a quote left open at the end of a line.
int ReadInf(std::string_view bytes, InfDocument& document);

} // namespace Driver
