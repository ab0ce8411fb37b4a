// The log a user attaches to a support request: every status line and every frame, with the time since start.
// Runs append to it, so that a shop keeps one file for many instruments. It is bounded: when the file reaches its
// limit it moves to FILE.1 (replacing an older one) and starts anew. It writes only to a regular file of one name,
// never through a link, and never empties a file: a name that leads elsewhere is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mirn/port/PortUSBBase.h"

class CFrameLog : public Mirn::Port::IFrameObserver {
public:
    static constexpr uint64_t kDefaultLimit = 4 << 20;

    CFrameLog(std::string path, uint64_t limit = kDefaultLimit);
    ~CFrameLog();
    CFrameLog(const CFrameLog&) = delete;
    CFrameLog& operator=(const CFrameLog&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // Why the file could not be opened or was refused, when it was.
    const std::string& OpenError() const { return m_openError; }
    void Line(const std::string& text);
    void OnFrame(bool toInstrument, const uint8_t* frame, uint32_t size, bool checkValueGood) override;

private:
    void Write(const std::string& line);
    void Rotate();

    std::string m_path;
    uint64_t m_limit;
    uint64_t m_written = 0;
    std::FILE* m_file = nullptr;
    std::string m_openError;
};

// Seconds since the program started.
double SecondsSinceStart();
