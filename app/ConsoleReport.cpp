/*
 * Formats the engine's reports for a console. Each line goes through Line, which marks errors,
 * keeps the last one, copies it to the log and prints it as text or JSON. Print keeps a terminal's
 * progress bar on the bottom line by erasing it before each line and redrawing it after. Result
 * ends the report: once it has run, Line and SetProgress print nothing more.
 */
#include "app/ConsoleReport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string_view>

#include "app/FrameLog.h"

namespace {

// A terminal that takes the progress bar's control sequences; a Windows console takes them once asked to.
bool StdoutIsTerminal()
{
#ifdef _WIN32
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // Asking for virtual-terminal processing is part of the test: a console that refuses it is
    // treated like a pipe and gets its progress as lines.
    return GetConsoleMode(out, &mode) && SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    return isatty(STDOUT_FILENO);
#endif
}

std::string Time()
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", SecondsSinceStart());
    return text;
}

constexpr int kBarWidth = 40;

// The engine and its clients report errors as plain texts: these are the forms they take.
bool IsError(const std::string& text)
{
    return text.rfind("ERROR: ", 0) == 0 || text.rfind("Unexpected ", 0) == 0 ||
           text.find("::OnError ") != std::string::npos;
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

CConsoleReport::CConsoleReport(bool json, CFrameLog* log) : m_json(json), m_terminal(StdoutIsTerminal()), m_log(log)
{
}

void CConsoleReport::Print(const std::string& line)
{
    // The bar is drawn without a newline, so it is erased first and the line starts at the left
    // edge; the bar is then redrawn below it.
    if (m_barShown)
        std::fputs("\r\033[K", stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    if (m_barShown)
        DrawBar();
    std::fflush(stdout);
}

void CConsoleReport::Text(const char* kind, const wxString& wxText)
{
    const std::string text = wxText.utf8_string();
    // A report that reads as an error is filed as "error" whatever kind it came as, so it also
    // becomes LastError.
    Line(IsError(text) ? "error" : kind, text);
}

void CConsoleReport::Line(const char* kind, const std::string& text)
{
    if (m_over)
        return;
    if (std::string_view(kind) == "error")
        m_lastError = text.rfind("ERROR: ", 0) == 0 ? text.substr(7) : text;
    if (m_log)
        m_log->Line(text);
    if (m_json)
        Print("{\"kind\":\"" + std::string(kind) + "\",\"text\":" + JsonString(text) + ",\"time\":" + Time() + "}");
    else
        Print("[" + Time() + " s] " + text);
}

void CConsoleReport::SetProgress(int percent)
{
    const int previous = m_progress;
    m_progress = percent;
    // The value is stored before this test so that DrawBar and later calls see it even when
    // nothing is printed.
    if (percent == previous || m_over)
        return;
    if (m_log && percent / 10 != previous / 10)
        m_log->Line("Progress " + std::to_string(percent) + " %");
    if (m_json) {
        Print("{\"kind\":\"progress\",\"progress\":" + std::to_string(percent) + ",\"time\":" + Time() + "}");
    } else if (m_terminal) {
        m_barShown = true;
        DrawBar();
        std::fflush(stdout);
    } else if (percent / 10 != previous / 10 || previous < 0) {
        Print("[" + Time() + " s] Progress " + std::to_string(percent) + " %");
    }
}

void CConsoleReport::DrawBar()
{
    // Integer arithmetic: at 55 %, 55 * 40 / 100 gives 22 marks and 18 dots.
    const int filled = m_progress * kBarWidth / 100;
    std::printf("\r[%s%s] %3d %%", std::string(size_t(filled), '#').c_str(),
                std::string(size_t(kBarWidth - filled), '.').c_str(), m_progress);
}

void CConsoleReport::EnableStart(bool enable)
{
    if (onEnableStart)
        onEnableStart(enable);
}

void CConsoleReport::ShowDetails(const wxString& text)
{
    if (!text.empty())
        Text("details", text);
}

void CConsoleReport::Result(int status, const std::string& text)
{
    if (m_over)
        return;
    m_over = true;
    if (m_log)
        m_log->Line("Exit status " + std::to_string(status) + ": " + text);
    // Clears the bar for good, so Print does not redraw it under the result line.
    if (m_barShown) {
        m_barShown = false;
        std::fputs("\r\033[K", stdout);
    }
    if (m_json)
        Print("{\"kind\":\"result\",\"status\":" + std::to_string(status) + ",\"text\":" + JsonString(text) +
              ",\"time\":" + Time() + "}");
    else
        Print("[" + Time() + " s] " + text);
}

void CConsoleReport::Raw(const std::string& text, const std::string& json)
{
    Print(m_json ? json : text);
}
