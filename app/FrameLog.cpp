#include "app/FrameLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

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

CFrameLog::CFrameLog(std::string path, uint64_t limit)
    : m_path(std::move(path)), m_limit(limit), m_file(std::fopen(m_path.c_str(), "a"))
{
    if (!m_file) {
        m_openError = std::strerror(errno);
        return;
    }
    // What earlier runs wrote counts towards the bound.
    const long size = std::ftell(m_file);
    m_written = size > 0 ? uint64_t(size) : 0;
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
    if (!m_file)
        return;
    std::fputs(time, m_file);
    std::fputs(text.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
    m_written += uint64_t(n) + text.size() + 1;
}

void CFrameLog::OnFrame(bool toInstrument, const uint8_t* frame, uint32_t size, bool checkValueGood)
{
    Line(Describe(toInstrument, frame, size, checkValueGood));
}

void CFrameLog::Rotate()
{
    std::fclose(m_file);
    std::rename(m_path.c_str(), (m_path + ".1").c_str());
    m_file = std::fopen(m_path.c_str(), "w");
    m_written = 0;
}
