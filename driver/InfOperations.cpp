/*
 * Turns the platform's raw INF and driver-store calls into DriverStatus results, tracing every
 * failure with the system's error number. ForEachSystemInf walks the names in the INF directory,
 * and ScanInfLines walks one file's sections and lines, handing each matching value text to a
 * callback. A status returned by the callback ends the scan. The collecting, searching and
 * uninstalling operations are built as such callbacks. Opened files and information blocks are
 * owned by unique_ptr, so each is released on every return path, and statuses from nested walks
 * pass upward unchanged.
 */
#include "driver/InfOperations.h"

#include <memory>

#include "driver/DriverTrace.h"

namespace Driver {
namespace {

// The platform's paths fit 259 characters and the terminator; a longer one counts as no path.
constexpr size_t kMaxPath = 260;

DriverStatus OpenInf(DriverPlatform& platform, const std::wstring& name, std::unique_ptr<IInfFile>& inf)
{
    // The failure is traced here with the platform's error number, so callers only pass Failed on.
    if (const int error = platform.OpenInf(name, inf)) {
        DriverTrace(platform, "Invalid handle value. Error %d\n", {error});
        return Failed;
    }
    return Ok;
}

// The block outlives the file, which is closed on the way out.
DriverStatus OpenInfInformation(DriverPlatform& platform, const std::wstring& name,
                                std::unique_ptr<IInfInformation>& information)
{
    std::unique_ptr<IInfFile> inf;
    if (OpenInf(platform, name, inf) != Ok)
        return Failed;
    // The size query runs first so that its failure is reported apart from the fetch; the byte
    // count itself is not used further.
    size_t bytes = 0;
    if (const int error = inf->InformationSize(bytes)) {
        DriverTrace(platform, "Requested size is zero from SetupGetInfInformation. Error %d\n", {error});
        return Failed;
    }
    if (const int error = inf->Information(information)) {
        DriverTrace(platform, "Unable to populate INF information. Error %d\n", {error});
        return Failed;
    }
    return Ok;
}

DriverStatus ReadSectionName(DriverPlatform& platform, IInfFile& inf, uint32_t index, std::wstring& name)
{
    size_t chars = 0;
    // Either call may report the end of the sections, which becomes EndOfList rather than a
    // failure so that ScanInfLines can stop cleanly.
    int error = inf.SectionNameSize(index, chars);
    if (error == kErrorNoMoreItems)
        return EndOfList;
    if (error) {
        DriverTrace(platform, "Failed to get required size from SetupEnumInfSections. Error %d\n", {error});
        return Failed;
    }
    error = inf.SectionName(index, name);
    if (error == kErrorNoMoreItems)
        return EndOfList;
    if (error) {
        DriverTrace(platform, "Failed to get section from SetupEnumInfSections. Error %d\n", {error});
        return Failed;
    }
    return Ok;
}

// A line that cannot be read is skipped; only the size query says why.
bool ReadLineText(DriverPlatform& platform, IInfFile& inf, const InfLine& line, std::wstring& text)
{
    size_t chars = 0;
    if (const int error = inf.LineTextSize(line, chars)) {
        DriverTrace(platform, "Unable to get required size from SetupGetLineText. Error %d\n", {error});
        return false;
    }
    // A zero size is treated as unreadable too; a fetch that fails is skipped without a trace.
    if (chars == 0) {
        DriverTrace(platform, "Got zero required size from SetupGetLineText\n");
        return false;
    }
    return inf.LineText(line, text) == 0;
}

// Empty when the platform gives no full path, or one longer than it allows.
std::wstring FullPath(DriverPlatform& platform, const std::wstring& path, size_t& nameStart)
{
    std::wstring full;
    // A 260-character result is rejected; a 259-character one is kept.
    if (platform.FullPath(path, full, nameStart) != 0 || full.size() >= kMaxPath)
        return std::wstring();
    return full;
}

// Whether a family INF that came from sourceName also holds the family's identifier: Ok with the name appended,
// Ok without it, or Failed.
DriverStatus MatchInstalledInf(DriverPlatform& platform, const std::wstring& name, const std::wstring& sourceName,
                               const std::wstring& identifier, std::vector<std::wstring>& infs)
{
    // A name without "oem" counts as no match and is not opened.
    if (!PassesOemFilter(name))
        return Ok;
    std::unique_ptr<IInfInformation> information;
    if (OpenInfInformation(platform, name, information) != Ok)
        return Failed;
    // Each INF described must come from sourceName and hold identifier. The first that does not
    // ends the check with Ok and no name appended, so only a full match is collected.
    for (uint32_t index = 0; index < information->InfCount(); ++index) {
        std::wstring source;
        if (const int error = information->SourceName(index, source)) {
            DriverTrace(platform, "Unable to retreive original file information from %S. Error %d\n", {name, error});
            return Failed;
        }
        if (source != sourceName)
            return Ok;
        int matches = 0;
        // The counter never returns a status, so the scan runs over every line and only the tally
        // matters.
        const auto count = [&](const std::wstring&) -> std::optional<DriverStatus> {
            ++matches;
            return std::nullopt;
        };
        // Each index rescans the same file name. A failed scan becomes Failed, which stops
        // ForEachSystemInf.
        if (ScanInfLines(platform, name, identifier, true, count) != Ok)
            return Failed;
        if (matches == 0) {
            DriverTrace(platform, "Identifier %S not found in INF file %S\n", {identifier, name});
            return Ok;
        }
    }
    infs.push_back(name);
    return Ok;
}

} // namespace

bool PassesOemFilter(const std::wstring& name) { return name.find(L"oem") != std::wstring::npos; }

DriverStatus CheckElevation(DriverPlatform& platform, bool& elevated)
{
    // Cleared first so that elevated reads false on every failure path.
    elevated = false;
    if (const int error = platform.OpenProcessToken()) {
        DriverTrace(platform, "Failed to get Process Token. Error %d\n", {error});
        return Failed;
    }
    bool value = false;
    if (const int error = platform.ReadTokenElevation(value)) {
        DriverTrace(platform, "Failed to get Token Information. Error %d\n", {error});
        return Failed;
    }
    elevated = value;
    // A token without elevation is still Ok; the caller decides what to do with elevated == false.
    if (!elevated)
        DriverTrace(platform,
                    "Process is not elevated to administrator, which is required for this function. Aborting\n");
    return Ok;
}

DriverStatus ForEachSystemInf(DriverPlatform& platform, const InfAction& action)
{
    size_t chars = 0;
    if (platform.InfFileListSize(chars) != 0) {
        DriverTrace(platform, "Failed getting INF file list size\n");
        return Failed;
    }
    // The list's size counts at least the empty name that ends it, so zero is taken as a failure.
    if (chars == 0) {
        DriverTrace(platform, "Got zero required size from SetupGetInfFileList");
        return Failed;
    }
    std::vector<std::wstring> names;
    if (platform.InfFileList(names) != 0) {
        DriverTrace(platform, "Failed getting INF file list\n");
        return Failed;
    }
    // Any status but Ok, RebootRequired included, stops the walk and is returned as it is.
    for (const std::wstring& name : names)
        if (const DriverStatus status = action(name); status != Ok)
            return status;
    return Ok;
}

DriverStatus ScanInfLines(DriverPlatform& platform, const std::wstring& name, const std::wstring& needle, bool oemOnly,
                          const LineAction& action)
{
    if (oemOnly && !PassesOemFilter(name))
        return Ok;
    std::unique_ptr<IInfFile> inf;
    if (OpenInf(platform, name, inf) != Ok)
        return Failed;
    // The section loop has no bound of its own: it ends only on EndOfList, on a failure, or on a
    // status from action.
    for (uint32_t index = 0;; ++index) {
        std::wstring section;
        const DriverStatus status = ReadSectionName(platform, *inf, index, section);
        if (status == EndOfList)
            return Ok;
        if (status != Ok)
            return status;
        InfLine line;
        for (bool found = inf->FindFirstLine(section, line); found; found = inf->FindNextLine(line)) {
            std::wstring text;
            // needle is a plain case-sensitive substring test on the value text; unreadable lines
            // are skipped, not fatal.
            if (!ReadLineText(platform, *inf, line, text) || text.find(needle) == std::wstring::npos)
                continue;
            if (const std::optional<DriverStatus> end = action(text))
                return *end;
        }
    }
}

DriverStatus CollectHardwareIds(DriverPlatform& platform, const std::wstring& name, const std::wstring& needle,
                                bool oemOnly, std::vector<std::wstring>& ids)
{
    const auto collect = [&](const std::wstring& text) -> std::optional<DriverStatus> {
        // The value text Inst,USB\VID_1234&PID_0001 yields USB\VID_1234&PID_0001; nothing here
        // checks the result with MakerProductId.
        const size_t comma = text.rfind(L',');
        ids.push_back(comma == std::wstring::npos ? text : text.substr(comma + 1));
        return std::nullopt;
    };
    return ScanInfLines(platform, name, needle, oemOnly, collect);
}

DriverStatus FindInstalledDriverInfs(DriverPlatform& platform, const std::wstring& sourceName,
                                     const std::wstring& identifier, std::vector<std::wstring>& infs)
{
    // Files that do not match return Ok and the walk goes on; the first file whose check fails
    // stops it.
    return ForEachSystemInf(platform, [&](const std::wstring& name) {
        return MatchInstalledInf(platform, name, sourceName, identifier, infs);
    });
}

DriverStatus ReadNewestDriverDate(DriverPlatform& platform, const std::wstring& name, DriverDate& newest)
{
    std::unique_ptr<IInfInformation> information;
    if (OpenInfInformation(platform, name, information) != Ok)
        return Failed;
    // newest only moves forward, so the caller's starting value acts as a floor. A failure part
    // way may leave newest already advanced by earlier entries.
    for (uint32_t index = 0; index < information->InfCount(); ++index) {
        std::wstring value;
        if (const int error = information->DriverVer(index, value)) {
            DriverTrace(platform, "Unable to call SetupQueryInfVersionInformation. Error %d", {error});
            return Failed;
        }
        // A DriverVer that does not parse fails the whole read rather than being skipped.
        const std::optional<DriverDate> date = DriverDate::Parse(value);
        if (!date) {
            DriverTrace(platform, "Unable to format wstring %S to date time\n", {value});
            return Failed;
        }
        if (newest.IsBefore(*date))
            newest = *date;
    }
    return Ok;
}

DriverStatus CompareDriverDate(DriverPlatform& platform, const std::wstring& sourceName,
                               const std::wstring& packagedText, const DriverDate& installed)
{
    const std::optional<DriverDate> packaged = DriverDate::Parse(packagedText);
    if (!packaged) {
        DriverTrace(platform, "Unable to format wstring %S to date time\n", {packagedText});
        return Failed;
    }
    DriverTrace(platform, "Installed version of %S: %s, Packaged version: %s\n",
                {sourceName, installed.Format(), packaged->Format()});
    // Equal dates give InstalledNotOlder.
    return installed.IsBefore(*packaged) ? InstalledOlder : InstalledNotOlder;
}

DriverStatus AddInfToDriverStore(DriverPlatform& platform, const std::wstring& path)
{
    DriverTrace(platform, "AddInfPath %S\n", {path});
    // nameStart is taken only because FullPath needs it; the store gets the whole full path.
    size_t nameStart = 0;
    const std::wstring full = FullPath(platform, path, nameStart);
    if (full.empty()) {
        DriverTrace(platform, "Unable to create path from %S", {path});
        return Failed;
    }
    std::wstring published;
    if (platform.AddToDriverStore(full, published) != 0) {
        DriverTrace(platform, "Failed to add INF %S\n", {full});
        return Failed;
    }
    DriverTrace(platform, "Added %S\n", {published});
    return Ok;
}

void UninstallOemInf(DriverPlatform& platform, const std::wstring& name, DriverStatus& status)
{
    DriverTrace(platform, "Removing '%S' from PnP repository...\n", {name});
    size_t nameStart = 0;
    const std::wstring full = FullPath(platform, name, nameStart);
    // A nameStart at or past the end means the path has no file-name part, so there is nothing to
    // pass to the uninstall.
    if (full.empty() || nameStart >= full.size()) {
        DriverTrace(platform, "Unable to create path from %S", {name});
        Raise(status, Failed);
        return;
    }
    // Only the bare file name goes to the platform, such as oem12.inf from a full path ending in
    // it.
    const int error = platform.UninstallOemInf(full.substr(nameStart));
    if (error == kErrorNoUninstall)
        return;
    if (error == 0) {
        DriverTrace(platform, "Successfully removed driver %S\n", {full});
        return;
    }
    if (error == kErrorAccessDenied)
        DriverTrace(platform, "Error: Failed to remove %S. Access denied\n", {full});
    else
        DriverTrace(platform, "Error: Failed to remove %S. Failcode %d\n", {full, error});
    Raise(status, Failed);
}

DriverStatus UninstallDriverPackages(DriverPlatform& platform, const std::wstring& identifier)
{
    return ForEachSystemInf(platform, [&](const std::wstring& name) {
        // The action always returns a status, so the scan of a file ends at its first matching
        // line. Each INF is therefore uninstalled at most once, and a Failed from it stops
        // ForEachSystemInf.
        const auto uninstall = [&](const std::wstring&) -> std::optional<DriverStatus> {
            DriverStatus status = Ok;
            UninstallOemInf(platform, name, status);
            return status;
        };
        return ScanInfLines(platform, name, identifier, true, uninstall);
    });
}

} // namespace Driver
