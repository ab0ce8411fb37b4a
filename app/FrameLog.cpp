#include "app/FrameLog.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "app/LogFile.h"
#include "mirn/protocol/MessageNames.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string Describe(bool toInstrument, const uint8_t* frame, uint32_t size, bool checkValueGood)
{
    std::string text = toInstrument ? "> " : "< ";
    if (size >= Mirn::Port::kEmptyFrameSize) {
        const uint32_t protocol = Big32(frame + 4), message = Big32(frame + 12);
        text += Mirn::Protocol::ProtocolName(protocol) + " " + Mirn::Protocol::MessageName(protocol, message) + ", ";
    }
    text += std::to_string(size) + " bytes, check value " + (checkValueGood ? "good" : "bad");
    return text;
}

} // namespace

double SecondsSinceStart()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

CFrameLog::CFrameLog(std::string path, uint64_t limit) : m_path(std::move(path)), m_limit(limit)
{
    // What earlier runs wrote counts towards the bound.
    m_file = OpenLogFile(m_path, false, m_written, m_openError);
}

CFrameLog::~CFrameLog()
{
    if (m_file)
        std::fclose(m_file);
}

void CFrameLog::Line(const std::string& text)
{
    if (!m_file)
        return;
    char time[32];
    const int n = std::snprintf(time, sizeof time, "%10.3f  ", SecondsSinceStart());
    if (m_written + uint64_t(n) + text.size() + 1 > m_limit)
        Rotate();
    if (m_file)
        Write(time + text);
}

void CFrameLog::OnFrame(bool toInstrument, const uint8_t* frame, uint32_t size, bool checkValueGood)
{
    Line(Describe(toInstrument, frame, size, checkValueGood));
}

void CFrameLog::Write(const std::string& line)
{
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
    m_written += line.size() + 1;
}

// The full file takes the older one's name: a rename replaces whatever stands there, a link too, and writes
// through nothing. The new file must be new, so that nothing put under the name meanwhile is followed or emptied;
// where that fails, the log says why and ends.
void CFrameLog::Rotate()
{
    const std::string aside = m_path + ".1";
    std::string error;
    uint64_t size = 0;
    std::FILE* fresh = MoveLogAside(m_path, aside, error) ? OpenLogFile(m_path, true, size, error) : nullptr;
    if (!fresh)
        Write("The log ends here: it cannot move to " + aside + " and start anew: " + error + ".");
    std::fclose(m_file);
    m_file = fresh;
    m_written = 0;
}
