/*
 * Presents a parsed INF document through the driver tools' IInfFile interface, with every answer
 * taken from the document already in memory. A line is addressed as a pair of section index and
 * line index. FindFirstLine and FindNextLine move that pair, and Entry is the one place that
 * checks it against the document. Information hands out an object with DriverVer read at once,
 * while the source name is fetched through the reader callback each time it is asked for.
 */
#include "driver/linux/LinuxInfFile.h"

#include <cerrno>

namespace Driver {
namespace {

constexpr wchar_t kVersionSection[] = L"Version";
constexpr wchar_t kDriverVerKey[] = L"DriverVer";

// One file describes itself. Its DriverVer entry is read now; its source name only when asked for.
class CInformation : public IInfInformation {
public:
    CInformation(std::optional<std::wstring> driverVer, SourceNameReader sourceName)
        : m_driverVer(std::move(driverVer)), m_sourceName(std::move(sourceName))
    {
    }

    // Each file holds exactly one INF, so index 0 is the only valid one in SourceName and
    // DriverVer.
    uint32_t InfCount() const override { return 1; }

    // The reader runs on every call, and its error number is passed through unchanged.
    int SourceName(uint32_t index, std::wstring& name) override { return index == 0 ? m_sourceName(name) : EINVAL; }

    int DriverVer(uint32_t index, std::wstring& value) override
    {
        if (index != 0)
            return EINVAL;
        // ENODATA means the Version section, or its DriverVer key, is missing from the document.
        if (!m_driverVer)
            return ENODATA;
        value = *m_driverVer;
        return 0;
    }

private:
    std::optional<std::wstring> m_driverVer;
    SourceNameReader m_sourceName;
};

} // namespace

// Nothing is allocated for it: the information is made of the document already read.
int CLinuxInfFile::InformationSize(size_t& bytes)
{
    bytes = 0;
    return 0;
}

int CLinuxInfFile::Information(std::unique_ptr<IInfInformation>& information)
{
    // The information object gets its own copies of the DriverVer value and the reader, so it does
    // not depend on this file staying alive.
    information = std::make_unique<CInformation>(m_document.Value(kVersionSection, kDriverVerKey), m_sourceName);
    return 0;
}

int CLinuxInfFile::SectionNameSize(uint32_t index, size_t& chars)
{
    if (index >= m_document.sections.size())
        return kErrorNoMoreItems;
    // The size is one more than the name's length, room for a terminator. For a name such as
    // "Version", that gives 8.
    chars = m_document.sections[index].name.size() + 1;
    return 0;
}

int CLinuxInfFile::SectionName(uint32_t index, std::wstring& name)
{
    if (index >= m_document.sections.size())
        return kErrorNoMoreItems;
    name = m_document.sections[index].name;
    return 0;
}

bool CLinuxInfFile::FindFirstLine(const std::wstring& section, InfLine& line)
{
    const InfSection* found = m_document.FindSection(section);
    if (!found || found->lines.empty())
        return false;
    // The section index is recovered from the found pointer's offset in the sections vector. An
    // empty section returns false, so a line that is handed out always exists.
    line = InfLine{uint32_t(found - m_document.sections.data()), 0};
    return true;
}

bool CLinuxInfFile::FindNextLine(InfLine& line)
{
    // The next line is checked before the index moves, so at the end the caller's line still
    // points at the last valid entry.
    if (!Entry(InfLine{line.section, line.line + 1}))
        return false;
    ++line.line;
    return true;
}

int CLinuxInfFile::LineTextSize(const InfLine& line, size_t& chars)
{
    const InfEntry* entry = Entry(line);
    if (!entry)
        return EINVAL;
    chars = entry->valueText.size() + 1;
    return 0;
}

int CLinuxInfFile::LineText(const InfLine& line, std::wstring& text)
{
    const InfEntry* entry = Entry(line);
    if (!entry)
        return EINVAL;
    text = entry->valueText;
    return 0;
}

const InfEntry* CLinuxInfFile::Entry(const InfLine& line) const
{
    if (line.section >= m_document.sections.size())
        return nullptr;
    const std::vector<InfEntry>& lines = m_document.sections[line.section].lines;
    return line.line < lines.size() ? &lines[line.line] : nullptr;
}

} // namespace Driver
