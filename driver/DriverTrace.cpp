/*
 * Expands a small printf-like format into a fixed line buffer, using arguments that are already
 * narrow text. A line that does not fit is cut on a UTF-8 character boundary. The line then goes
 * to standard output and to the platform's debugger output. LineBuilder keeps the running length
 * and whether anything was cut, and Finish must run last to trim the line and terminate it.
 */
#include "driver/DriverTrace.h"

#include <cstdio>
#include <string_view>

#include "driver/DriverPlatform.h"

namespace Driver {
namespace {

// One byte is held back so that Finish can always write the terminator at m_line[m_length].
constexpr size_t kLineCapacity = kDriverTraceSize - 1;

bool IsContinuationByte(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

size_t SequenceLength(char lead)
{
    const uint8_t b = uint8_t(lead);
    // Lead bytes by their high bits: 0xF0 and up starts four bytes, 0xE0 three, 0xC0 two; anything
    // lower counts as one.
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// A cut may fall inside a character's bytes: those of the unfinished character go too.
size_t DropUnfinishedCharacter(const char* line, size_t length)
{
    // Walks back at most four bytes to the last lead byte. With 1023 bytes and a three-byte
    // character starting at 1021, 1021 + 3 > 1023, so the line shrinks to 1021.
    size_t lead = length;
    for (int back = 0; back < 4 && lead > 0; ++back) {
        --lead;
        if (!IsContinuationByte(line[lead]))
            return lead + SequenceLength(line[lead]) > length ? lead : length;
    }
    return length;
}

class LineBuilder {
public:
    explicit LineBuilder(char (&line)[kDriverTraceSize]) : m_line(line) {}

    void Append(std::string_view text)
    {
        const size_t room = kLineCapacity - m_length;
        if (text.size() > room) {
            m_cut = true;
            text = text.substr(0, room);
        }
        text.copy(m_line + m_length, text.size());
        m_length += text.size();
    }

    size_t Finish()
    {
        if (m_cut)
            m_length = DropUnfinishedCharacter(m_line, m_length);
        m_line[m_length] = '\0';
        return m_length;
    }

private:
    char* m_line;
    size_t m_length = 0;
    bool m_cut = false;
};

} // namespace

size_t FormatDriverTrace(char (&line)[kDriverTraceSize], const char* format, std::initializer_list<TraceArg> args)
{
    LineBuilder builder(line);
    const TraceArg* next = args.begin();
    for (const char* p = format; *p; ++p) {
        // A lone '%' at the very end of the format is copied as it stands.
        if (*p != '%' || p[1] == '\0') {
            builder.Append(std::string_view(p, 1));
            continue;
        }
        const char conversion = *++p;
        if (conversion == 'S' || conversion == 's' || conversion == 'd') {
            if (next != args.end())
                builder.Append((next++)->Text());
        } else if (conversion == '%') {
            builder.Append("%");
        } else {
            // An unknown conversion is copied with its percent sign; a known one with no argument
            // left adds nothing.
            builder.Append(std::string_view(p - 1, 2));
        }
    }
    return builder.Finish();
}

void DriverTrace(DriverPlatform& platform, const char* format, std::initializer_list<TraceArg> args)
{
    char line[kDriverTraceSize];
    const size_t length = FormatDriverTrace(line, format, args);
    std::fwrite(line, 1, length, stdout);
    // Installers started from here share this output: lines must reach it in the order they were made.
    std::fflush(stdout);
    platform.DebuggerOutput(line);
}

} // namespace Driver
