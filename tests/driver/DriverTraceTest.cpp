// The trace line: its conversions, its cut at the buffer's end, and where it goes.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/DriverTrace.h"
#include "driver/WideText.h"
#include "tests/driver/FakeDriverPlatform.h"

using namespace Driver;

namespace {

// FormatDriverTrace writes into a buffer of kDriverTraceSize bytes, and Format checks that the
// returned length equals strlen, so every result is terminated within the buffer. The tests cover
// %S conversion from wide text to UTF-8, %d and %s, literal percent signs and unknown or unfilled
// specifiers, and cutting long lines at a character boundary. They also check that DriverTrace
// writes to standard output and to the platform's trace, and that UTF-8 conversion works both
// ways.
std::string Format(const char* format, std::initializer_list<TraceArg> args)
{
    char line[kDriverTraceSize];
    const size_t length = FormatDriverTrace(line, format, args);
    EXPECT_EQ(length, std::strlen(line));
    return line;
}

TEST(DriverTraceTest, Conversions)
{
    EXPECT_EQ(
        Format("Found driver content %S in path %S\n", {std::wstring(L"velmorcd.inf"), std::wstring(L"oem3.inf")}),
        "Found driver content velmorcd.inf in path oem3.inf\n");
    EXPECT_EQ(Format("Failcode %d, %d", {1234, -1}), "Failcode 1234, -1");
    EXPECT_EQ(Format("Installed %s", {std::string("03-09-2024")}), "Installed 03-09-2024");
    EXPECT_EQ(Format("%S", {std::wstring(L"Orvane \u00e9\u20ac\U0001F3B9")}),
              "Orvane \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9");
    // "%%" prints one percent sign, while an unknown "%x" and a trailing "%" are copied as they
    // stand.
    EXPECT_EQ(Format("100%% %x %", {}), "100% %x %");
    // A specifier with no argument left prints nothing.
    EXPECT_EQ(Format("%S and %d", {}), " and ");
}

TEST(DriverTraceTest, ALongLineIsCutNeverOverflowed)
{
    const std::wstring longText(3000, L'a');
    const std::string line = Format("AddInfPath %S\n", {longText});
    EXPECT_EQ(line.size(), kDriverTraceSize - 1);
    // The 11 is the length of "AddInfPath ". The line fills the buffer but one byte, and the
    // trailing newline is cut off.
    EXPECT_EQ(line, "AddInfPath " + std::string(kDriverTraceSize - 1 - 11, 'a'));

    // A character whose bytes do not all fit goes whole.
    for (const wchar_t* c : {L"\u00e9", L"\u20ac", L"\U0001F3B9"}) {
        // Prefixes of 0 to 3 bytes move the cut across every byte of a multibyte character. The
        // result must still decode, and it may lose at most 3 bytes.
        for (size_t prefix = 0; prefix < 4; ++prefix) {
            const std::string cut = Format("%s%S", {std::string(prefix, 'x'), std::wstring(2000, c[0])});
            std::wstring decoded;
            EXPECT_TRUE(FromUtf8(cut, decoded)) << prefix;
            EXPECT_LE(cut.size(), kDriverTraceSize - 1);
            EXPECT_GT(cut.size(), kDriverTraceSize - 5);
        }
    }
}

TEST(DriverTraceTest, ToStandardOutputAndTheDebuggerOutput)
{
    Testing::CFakeDriverPlatform platform;
    testing::internal::CaptureStdout();
    DriverTrace(platform, "Removing devices ('%S')\n", {std::wstring(L"USB\\VID_2B4E")});
    DriverTrace(platform, "Unable to add INF");
    // Both calls reach standard output verbatim and land in the platform's trace as separate
    // entries.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing devices ('USB\\VID_2B4E')\nUnable to add INF");
    EXPECT_EQ(platform.trace, (std::vector<std::string>{"Removing devices ('USB\\VID_2B4E')\n", "Unable to add INF"}));
}

TEST(WideTextTest, Utf8BothWays)
{
    const struct {
        std::string utf8;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", true},
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\x80", false},
    };
    for (const auto& c : cases) {
        std::wstring wide;
        EXPECT_EQ(FromUtf8(c.utf8, wide), c.valid) << c.utf8;
        if (c.valid) {
            EXPECT_EQ(ToUtf8(wide), c.utf8);
        }
    }
    // A lone surrogate is written as the UTF-8 bytes of U+FFFD.
    EXPECT_EQ(ToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    // Widen turns input that does not decode into an empty string.
    EXPECT_EQ(Widen("\xC3"), L"");
}

} // namespace
