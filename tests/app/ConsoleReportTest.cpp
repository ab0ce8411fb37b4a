// What the console shows scripts: JSON strings that any parser reads back, errors of their own kind, and nothing
// after the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/string.h>

#include "app/ConsoleReport.h"

namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters)
{
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\tools\\", R"("C:\\tools\\")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"\x7f and \xc3\xa9", "\"\x7f and \xc3\xa9\""}, // neither needs escaping
        {"", R"("")"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE shows which case a failure came from.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

// Splits the captured output at each newline; a final newline adds no empty entry, so "a\nb\n"
// gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

TEST(ConsoleReport, ErrorsHaveTheirOwnKindAndNothingFollowsTheResult)
{
    testing::internal::CaptureStdout();
    CConsoleReport report(true, nullptr);
    report.ShowMessage("Sending update...");
    report.ShowMessage("ERROR: Lost contact with instrument");
    report.ShowMessage("CITProtocol::OnError 19 (Bulk read failed)");
    report.ShowStatus("Connected, but unable to get TP version and build.");
    report.Result(1, "The update failed.");
    report.ShowMessage("Update completed successfully.");
    report.SetProgress(50);
    report.Note("late");
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    // Exactly five lines are expected: the three messages and the status before the result, then
    // the result itself. The message, progress and note sent after Result print nothing.
    ASSERT_EQ(lines.size(), 5u);
    // rfind at position 0 returns 0 only when the line starts with the prefix, so the fields after
    // the text are left unchecked.
    EXPECT_EQ(lines[0].rfind(R"({"kind":"message","text":"Sending update...",)", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(R"({"kind":"error","text":"ERROR: Lost contact with instrument",)", 0), 0u) << lines[1];
    // This line has no ERROR: prefix, yet it is still expected to be reported as an error.
    EXPECT_EQ(lines[2].rfind(R"({"kind":"error","text":"CITProtocol::OnError 19)", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(R"({"kind":"status","text":"Connected, but)", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind(R"({"kind":"result","status":1,"text":"The update failed.",)", 0), 0u) << lines[4];
    // LastError is expected to hold the full text of the most recent error, not the first one.
    EXPECT_EQ(report.LastError(), "CITProtocol::OnError 19 (Bulk read failed)");
}

} // namespace
