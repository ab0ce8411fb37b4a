// An INF file read by our reader, as the driver tools see an opened INF.
#pragma once

#include <functional>
#include <string>

#include "driver/DriverPlatform.h"
#include "driver/InfReader.h"

namespace Driver {

// Gives the source name of the INF, or an error number.
using SourceNameReader = std::function<int(std::wstring& name)>;

class CLinuxInfFile : public IInfFile {
public:
    CLinuxInfFile(InfDocument document, SourceNameReader sourceName)
        : m_document(std::move(document)), m_sourceName(std::move(sourceName))
    {
    }

    int InformationSize(size_t& bytes) override;
    int Information(std::unique_ptr<IInfInformation>& information) override;
    int SectionNameSize(uint32_t index, size_t& chars) override;
    int SectionName(uint32_t index, std::wstring& name) override;
    bool FindFirstLine(const std::wstring& section, InfLine& line) override;
    bool FindNextLine(InfLine& line) override;
    int LineTextSize(const InfLine& line, size_t& chars) override;
    int LineText(const InfLine& line, std::wstring& text) override;

private:
    const InfEntry* Entry(const InfLine& line) const;

    InfDocument m_document;
    SourceNameReader m_sourceName;
};

} // namespace Driver
