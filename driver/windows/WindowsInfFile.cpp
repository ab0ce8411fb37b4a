/*
 * Wraps an open SetupAPI INF handle. Every text read asks first for the size with a null buffer of
 * length 0, then fetches into a zero-filled buffer one wider. Information copies the version block
 * into a DWORD vector owned by CInformation, which answers source-name and DriverVer queries from
 * that copy. Lines leave this class as bare section and line numbers in an InfLine, and Context
 * rebuilds an INFCONTEXT from them for each call. Information sizes its block from what
 * InformationSize last stored, so InformationSize has to run first.
 */
#include "driver/windows/WindowsInfFile.h"

#include <algorithm>
#include <vector>

#include "driver/windows/WindowsErrors.h"

namespace Driver {
namespace {

// The fixed part of SP_INF_INFORMATION: style, count, and the first bytes of the version data.
constexpr size_t kMinimumInformationSize = 12;

// The information block in memory of its own, so that it outlives the INF handle. DWORDs keep it aligned.
class CInformation : public IInfInformation {
public:
    // Rounds the byte count up to whole DWORDs and never goes below the fixed part. A request of
    // 13 bytes gives (13 + 3) / 4 = 4 DWORDs, which is 16 bytes, and a request of 0 gives 3
    // DWORDs. Bytes reports the rounded size to SetupAPI.
    explicit CInformation(size_t bytes) : m_block((std::max(bytes, kMinimumInformationSize) + 3) / 4) {}

    SP_INF_INFORMATION* Block() { return reinterpret_cast<SP_INF_INFORMATION*>(m_block.data()); }
    DWORD Bytes() const { return DWORD(m_block.size() * sizeof(DWORD)); }

    uint32_t InfCount() const override { return reinterpret_cast<const SP_INF_INFORMATION*>(m_block.data())->InfCount; }

    int SourceName(uint32_t index, std::wstring& name) override
    {
        SP_ORIGINAL_FILE_INFO_W original{};
        original.cbSize = sizeof original;
        if (!SetupQueryInfOriginalFileInformationW(Block(), index, nullptr, &original))
            return LastError();
        name = original.OriginalInfName;
        return 0;
    }

    int DriverVer(uint32_t index, std::wstring& value) override
    {
        DWORD chars = 0;
        // The first call passes no buffer and returns the length in chars. The second call gets a
        // zero-filled buffer one wider, so the text ends in a null either way.
        if (!SetupQueryInfVersionInformationW(Block(), index, L"DriverVer", nullptr, 0, &chars))
            return LastError();
        std::vector<wchar_t> text(chars + 1);
        if (!SetupQueryInfVersionInformationW(Block(), index, L"DriverVer", text.data(), DWORD(text.size()), nullptr))
            return LastError();
        value = text.data();
        return 0;
    }

private:
    std::vector<DWORD> m_block;
};

} // namespace

int CWindowsInfFile::InformationSize(size_t& bytes)
{
    DWORD required = 0;
    // INFINFO_INF_SPEC_IS_HINF makes SetupAPI take m_inf as an open handle, not a file name. The
    // size is kept for Information, which must follow this call.
    if (!SetupGetInfInformationW(m_inf, INFINFO_INF_SPEC_IS_HINF, nullptr, 0, &required))
        return LastError();
    bytes = m_informationSize = required;
    return 0;
}

int CWindowsInfFile::Information(std::unique_ptr<IInfInformation>& information)
{
    auto block = std::make_unique<CInformation>(m_informationSize);
    if (!SetupGetInfInformationW(m_inf, INFINFO_INF_SPEC_IS_HINF, block->Block(), block->Bytes(), nullptr))
        return LastError();
    information = std::move(block);
    return 0;
}

// A null buffer of size 0 asks for the size alone.
int CWindowsInfFile::SectionNameSize(uint32_t index, size_t& chars)
{
    UINT required = 0;
    if (!SetupEnumInfSectionsW(m_inf, index, nullptr, 0, &required))
        return LastError();
    chars = required;
    return 0;
}

int CWindowsInfFile::SectionName(uint32_t index, std::wstring& name)
{
    size_t chars = 0;
    if (const int error = SectionNameSize(index, chars))
        return error;
    std::vector<wchar_t> text(chars + 1);
    if (!SetupEnumInfSectionsW(m_inf, index, text.data(), DWORD(text.size()), nullptr))
        return LastError();
    name = text.data();
    return 0;
}

bool CWindowsInfFile::FindFirstLine(const std::wstring& section, InfLine& line)
{
    INFCONTEXT context{};
    // Returns false when the section is missing or has no lines, so the caller has no line to
    // walk.
    if (!SetupFindFirstLineW(m_inf, section.c_str(), nullptr, &context))
        return false;
    line = InfLine{context.Section, context.Line};
    return true;
}

bool CWindowsInfFile::FindNextLine(InfLine& line)
{
    INFCONTEXT current = Context(line);
    INFCONTEXT next{};
    // SetupFindNextLine stays within the section, so false marks the section's end as well as a
    // failure.
    if (!SetupFindNextLine(&current, &next))
        return false;
    line = InfLine{next.Section, next.Line};
    return true;
}

int CWindowsInfFile::LineTextSize(const InfLine& line, size_t& chars)
{
    INFCONTEXT context = Context(line);
    DWORD required = 0;
    if (!SetupGetLineTextW(&context, nullptr, nullptr, nullptr, nullptr, 0, &required))
        return LastError();
    chars = required;
    return 0;
}

int CWindowsInfFile::LineText(const InfLine& line, std::wstring& text)
{
    size_t chars = 0;
    if (const int error = LineTextSize(line, chars))
        return error;
    INFCONTEXT context = Context(line);
    std::vector<wchar_t> buffer(chars + 1);
    if (!SetupGetLineTextW(&context, nullptr, nullptr, nullptr, buffer.data(), DWORD(buffer.size()), nullptr))
        return LastError();
    text = buffer.data();
    return 0;
}

// A file opened on its own, with nothing appended to it, is the current file of each of its lines.
INFCONTEXT CWindowsInfFile::Context(const InfLine& line) const
{
    INFCONTEXT context{};
    context.Inf = m_inf;
    context.CurrentInf = m_inf;
    context.Section = line.section;
    context.Line = line.line;
    return context;
}

} // namespace Driver
