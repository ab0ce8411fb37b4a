// Our INF reader: sections, keys, value texts, comments, quotes and encodings, and any bytes at all without harm.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "driver/InfReader.h"
#include "driver/WideText.h"

using namespace Driver;
using namespace std::string_literals;

namespace {

using Entries = std::vector<std::pair<std::wstring, std::wstring>>; // key, value text

// Flattens a section into key and value-text pairs, so a whole section can be compared in one
// assertion.
Entries EntriesOf(const InfSection& section)
{
    Entries entries;
    for (const InfEntry& line : section.lines)
        entries.emplace_back(line.key, line.valueText);
    return entries;
}

// One text for every rule: a comment and a keyed line before any section, quotes and trailing
// comments, a header padded with spaces, keyless lines, quoted commas, semicolons, equals signs
// and doubled quotes, an empty value, a line that is only "", a second header differing in case,
// and a last line ending in a bare newline with a non-ASCII letter.
constexpr char kInf[] = "; the maker's package\r\n"
                        "Stray = before any section\r\n"
                        "[Version]\r\n"
                        "Signature = \"$Windows NT$\"\r\n"
                        "DriverVer = 09/03/2024, 4.8.0.0 ; the date\r\n"
                        "\r\n"
                        "[ Velmor.NTamd64 ] ; models\r\n"
                        "%Instrument% = Orvane_Install ,  USB\\VID_2B4E&PID_0025\r\n"
                        "  USB\\VID_1\r\n"
                        "HKR,,DeviceInterfaceGUIDs,0x10000,\"{A46829E2-DFE4-4520-BF60-9A995DD7719C}\"\r\n"
                        "x = \"a, b\" , \"c;d=e\" , \"say \"\"hi\"\"\"\r\n"
                        "a,b=c\r\n"
                        "y =\r\n"
                        "\"\"\r\n"
                        "   ; nothing but a comment\r\n"
                        "[version]\r\n"
                        "Provider = Velmor \u00c9 Vox\n";

// The line before any section is dropped. The second [version] joins the first section under its
// first spelling. Spaces around commas outside quotes go, quotes are removed and a doubled quote
// inside them becomes one. An equals sign after a comma, as in "a,b=c", gives no key.
void ExpectTheInf(const InfDocument& document)
{
    ASSERT_EQ(document.sections.size(), 2u);
    EXPECT_EQ(document.sections[0].name, L"Version");
    EXPECT_EQ(EntriesOf(document.sections[0]), (Entries{{L"Signature", L"$Windows NT$"},
                                                        {L"DriverVer", L"09/03/2024,4.8.0.0"},
                                                        {L"Provider", L"Velmor \u00c9 Vox"}}));
    EXPECT_EQ(document.sections[1].name, L"Velmor.NTamd64");
    EXPECT_EQ(EntriesOf(document.sections[1]),
              (Entries{{L"%Instrument%", L"Orvane_Install,USB\\VID_2B4E&PID_0025"},
                       {L"", L"USB\\VID_1"},
                       {L"", L"HKR,,DeviceInterfaceGUIDs,0x10000,{A46829E2-DFE4-4520-BF60-9A995DD7719C}"},
                       {L"x", L"a, b,c;d=e,say \"hi\""},
                       {L"", L"a,b=c"},
                       {L"y", L""},
                       {L"", L""}}));
    // Section and key lookups ignore case, and a missing key or section gives nullopt.
    EXPECT_EQ(document.Value(L"VERSION", L"driverver"), L"09/03/2024,4.8.0.0");
    EXPECT_EQ(document.Value(L"Version", L"Class"), std::nullopt);
    EXPECT_EQ(document.Value(L"Strings", L"Maker"), std::nullopt);
    EXPECT_EQ(document.FindSection(L"velmor.ntamd64"), &document.sections[1]);
}

// Re-encodes UTF-8 as UTF-16LE with its byte-order mark, so one text can be fed in both encodings.
std::string Utf16Le(const std::string& utf8)
{
    std::wstring wide;
    EXPECT_TRUE(FromUtf8(utf8, wide));
    std::string bytes = "\xFF\xFE";
    for (const char32_t c : wide) { // whole code points where wide strings are UTF-32, units where UTF-16
        std::vector<uint16_t> units;
        if (c < 0x10000) {
            units = {uint16_t(c)};
        } else {
            // For U+1F3B9: 0x1F3B9 - 0x10000 = 0xF3B9. Its top bits 0x3C give 0xD83C, and its low
            // ten bits 0x3B9 give 0xDFB9.
            units = {uint16_t(0xD800 + ((c - 0x10000) >> 10)), uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
        }
        for (const uint16_t unit : units) {
            // Low byte first, which makes the units little-endian.
            bytes += char(unit & 0xFF);
            bytes += char(unit >> 8);
        }
    }
    return bytes;
}

TEST(InfReaderTest, SectionsKeysAndValueTexts)
{
    InfDocument document;
    ASSERT_EQ(ReadInf(kInf, document), 0);
    ExpectTheInf(document);
}

TEST(InfReaderTest, EveryEncodingGivesTheSameDocument)
{
    // UTF-8 with its mark and UTF-16LE must both give the document the plain text gives. The last
    // check carries a character outside the 16-bit range through a surrogate pair.
    for (const std::string& bytes : {"\xEF\xBB\xBF" + std::string(kInf), Utf16Le(kInf)}) {
        InfDocument document;
        ASSERT_EQ(ReadInf(bytes, document), 0);
        ExpectTheInf(document);
    }
    InfDocument document;
    ASSERT_EQ(ReadInf(Utf16Le("[S]\nk=\U0001F3B9"), document), 0);
    EXPECT_EQ(document.Value(L"S", L"k"), L"\U0001F3B9");
}

TEST(InfReaderTest, BrokenTextGivesAnErrorAndNoDocument)
{
    const struct {
        const char* name;
        std::string bytes;
        int error;
    } cases[] = {
        {"open section", "[Version\nk=v\n", EINVAL},
        {"open quote", "[Version]\nk = \"v\n", EINVAL},
        {"bad UTF-8", "[Version]\nk = \xC3(\n", EILSEQ},
        {"bad UTF-8 after a mark", "\xEF\xBB\xBF[S]\n\xFF", EILSEQ},
        {"odd UTF-16", "\xFF\xFE[\0S"s, EILSEQ},
        {"lone UTF-16 surrogate", "\xFF\xFE\x00\xD8[\0"s, EILSEQ},
        {"UTF-16 surrogate at the end", "\xFF\xFE[\0\x00\xD8"s, EILSEQ},
        {"big-endian UTF-16", "\xFE\xFF\0[\0S\0]"s, EILSEQ},
        {"zero character", "[S]\nk=v\0w"s, EILSEQ},
        {"too large", "[S]\n" + std::string(kMaxInfBytes, ';'), EFBIG},
    };
    for (const auto& c : cases) {
        InfDocument document;
        // A stale section placed first shows the reader empties the document even when it fails.
        document.sections.push_back({L"left over", {}});
        EXPECT_EQ(ReadInf(c.bytes, document), c.error) << c.name;
        EXPECT_TRUE(document.sections.empty()) << c.name;
    }
}

// These odd inputs all read without error. An empty header still makes a section, lines before any
// header are dropped, and the three headers of "[a]]\n[A]\n[b] x = y" give only two sections.
TEST(InfReaderTest, EmptyAndOddButReadable)
{
    const struct {
        std::string bytes;
        size_t sections;
    } cases[] = {
        {"", 0}, {"\xEF\xBB\xBF", 0}, {"\xFF\xFE", 0}, {"[]", 1}, {"[a]]\n[A]\n[b] x = y", 2}, {"no section = here", 0},
    };
    for (const auto& c : cases) {
        InfDocument document;
        EXPECT_EQ(ReadInf(c.bytes, document), 0) << c.bytes;
        EXPECT_EQ(document.sections.size(), c.sections) << c.bytes;
    }
}

// Any bytes at all: the reader answers, and under the sanitizers touches nothing it must not.
TEST(InfReaderTest, AnyBytesAreHarmless)
{
    // Odd rounds draw from these bytes, which are the format's own signs, encoding marks, a
    // surrogate half and UTF-8 pieces. Even rounds use raw bytes.
    const std::string alphabet = "[]=,;\"\r\n \tAz\xC3\xA9\xFF\xFE\x00\xD8\xEF\xBB\xBF"s;
    uint32_t state = 12345;
    // A fixed-seed linear congruential generator keeps every run's inputs the same; its upper bits
    // are used.
    const auto next = [&] { return state = state * 1103515245 + 12345, state >> 16; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const size_t length = next() % 200;
        for (size_t i = 0; i < length; ++i)
            bytes += round % 2 ? alphabet[next() % alphabet.size()] : char(next());
        InfDocument document;
        const int error = ReadInf(bytes, document);
        // For these short inputs only success, EINVAL or EILSEQ may come back.
        EXPECT_TRUE(error == 0 || error == EINVAL || error == EILSEQ) << error;
    }
}

TEST(InfReaderTest, ManySectionsStayCheap)
{
    // Every header is distinct, so each must be checked against up to 39999 earlier names for a
    // repeat.
    std::string bytes;
    for (int i = 0; i < 40000; ++i)
        bytes += "[s" + std::to_string(i) + "]\nk=v\n";
    InfDocument document;
    ASSERT_EQ(ReadInf(bytes, document), 0);
    EXPECT_EQ(document.sections.size(), 40000u);
    // The last of the 40000 sections is found by names in other case, so both section and key
    // lookups ignore case.
    EXPECT_EQ(document.Value(L"S39999", L"K"), L"v");
}

} // namespace
