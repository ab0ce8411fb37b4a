// The one-line trace that every driver operation writes: to standard output and to the platform's debugger output.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "driver/WideText.h"

namespace Driver {

class DriverPlatform;

// A line and its terminator.
constexpr size_t kDriverTraceSize = 1024;

// One argument of a trace line, already in the line's narrow text: wide texts become UTF-8.
class TraceArg {
public:
    TraceArg(const std::wstring& text) : m_text(ToUtf8(text)) {}
    TraceArg(std::string text) : m_text(std::move(text)) {}
    TraceArg(const char* text) : m_text(text) {}
    TraceArg(int value) : m_text(std::to_string(value)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// The format's %S (a wide text), %s (a narrow one) and %d take the arguments in order, and %% gives a percent
// sign: the only conversions the trace texts use, so an argument of the wrong kind cannot do harm. A line that
// does not fit is cut after the last whole character that does. Gives the line's length.
size_t FormatDriverTrace(char (&line)[kDriverTraceSize], const char* format, std::initializer_list<TraceArg> args);

void DriverTrace(DriverPlatform& platform, const char* format, std::initializer_list<TraceArg> args = {});

} // namespace Driver
