// An INF file opened by SetupAPI, as the driver tools see an opened INF.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include "driver/DriverPlatform.h"

namespace Driver {

class CWindowsInfFile : public IInfFile {
public:
    explicit CWindowsInfFile(HINF inf) : m_inf(inf) {}
    ~CWindowsInfFile() override { SetupCloseInfFile(m_inf); }
    CWindowsInfFile(const CWindowsInfFile&) = delete;
    CWindowsInfFile& operator=(const CWindowsInfFile&) = delete;

    int InformationSize(size_t& bytes) override;
    int Information(std::unique_ptr<IInfInformation>& information) override;
    int SectionNameSize(uint32_t index, size_t& chars) override;
    int SectionName(uint32_t index, std::wstring& name) override;
    bool FindFirstLine(const std::wstring& section, InfLine& line) override;
    bool FindNextLine(InfLine& line) override;
    int LineTextSize(const InfLine& line, size_t& chars) override;
    int LineText(const InfLine& line, std::wstring& text) override;

private:
    INFCONTEXT Context(const InfLine& line) const;

    HINF m_inf;
    size_t m_informationSize = 0; // as the last size query gave it
};

} // namespace Driver
