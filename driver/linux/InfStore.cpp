/*
 * Keeps INF packages in m_directory as "oemN.inf" files, each beside a ".source" record holding
 * the file name it was added under. Add reads and parses the given INF. It reuses a stored copy
 * with the same source and bytes, or else publishes it under the first free number. It then
 * installs or removes its rules through m_rules and uninstalls older packages from the same
 * source. Open parses either a stored name or a path, and Uninstall removes rules before files, so
 * a failure leaves the package still listed.
 */
#include "driver/linux/InfStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/InfReader.h"
#include "driver/WideText.h"
#include "driver/linux/FileIo.h"
#include "driver/linux/LinuxInfFile.h"

namespace Driver {
namespace {

constexpr std::string_view kInfSuffix = ".inf";
constexpr char kSourceSuffix[] = ".source";
// Bounds the read of a ".source" record, which holds a single file name and a newline.
constexpr size_t kMaxSourceRecordBytes = 4096;
constexpr int kMaxPackages = 10000;

bool HasInfSuffix(std::string_view name)
{
    // ".inf" alone is refused; the suffix compares without case, so "OEM3.INF" passes.
    if (name.size() <= kInfSuffix.size())
        return false;
    std::string suffix(name.substr(name.size() - kInfSuffix.size()));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](char c) { return char(std::tolower(c)); });
    return suffix == kInfSuffix;
}

// "oem3.inf" is the package "oem3".
std::string PackageName(std::string_view infName)
{
    // A name without the suffix is returned whole.
    return std::string(HasInfSuffix(infName) ? infName.substr(0, infName.size() - kInfSuffix.size()) : infName);
}

// The store's files may be changed by others than root only when its permissions are broken; a refused removal
// is told apart all the same.
int UninstallError(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? kErrorAccessDenied : error;
}

struct DirectoryCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

// What root reads from outside the store only root may have written.
int CInfStore::ReadGivenInf(const std::string& path, std::string& bytes) const
{
    // Only when this process's effective user is the one standing for root must the file and its
    // folder be root's alone. Links are refused either way.
    return ReadRegularFile(path, kMaxInfBytes, bytes, Links::Refuse,
                           geteuid() == m_root ? Writers::RootOnly : Writers::Anyone, m_root);
}

int CInfStore::ListNames(std::vector<std::string>& names)
{
    names.clear();
    const std::unique_ptr<DIR, DirectoryCloser> dir(opendir(m_directory.c_str()));
    // A store directory that does not exist yet lists as empty.
    if (!dir)
        return errno == ENOENT ? 0 : errno;
    while (const dirent* entry = readdir(dir.get())) {
        struct stat info {};
        // Links and non-regular entries are skipped. "oem3.inf.source" ends in ".source", so
        // records are never listed.
        if (HasInfSuffix(entry->d_name) && fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names.emplace_back(entry->d_name);
    }
    // Byte order, so "oem10.inf" sorts before "oem2.inf".
    std::sort(names.begin(), names.end());
    return 0;
}

// Names that are no UTF-8 are none of ours: they are left out.
int CInfStore::List(std::vector<std::wstring>& names)
{
    std::vector<std::string> stored;
    if (const int error = ListNames(stored))
        return error;
    names.clear();
    for (const std::string& name : stored)
        if (std::wstring wide; FromUtf8(name, wide))
            names.push_back(wide);
    return 0;
}

int CInfStore::ListSize(size_t& chars)
{
    std::vector<std::wstring> names;
    if (const int error = List(names))
        return error;
    // One terminator after each name plus a final one: "oem0.inf" and "oem1.inf" give 1 + 9 + 9 =
    // 19.
    chars = 1;
    for (const std::wstring& name : names)
        chars += name.size() + 1;
    return 0;
}

int CInfStore::Open(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf)
{
    const std::string given = ToUtf8(nameOrPath);
    // A text without "/" names a stored package, read with links refused but no ownership check.
    // Any other text is a path and goes through ReadGivenInf.
    const bool bare = given.find('/') == std::string::npos;
    const std::string path = bare ? PathOf(given) : given;
    std::string bytes;
    if (const int error = bare ? ReadRegularFile(path, kMaxInfBytes, bytes, Links::Refuse) : ReadGivenInf(path, bytes))
        return error;
    InfDocument document;
    if (const int error = ReadInf(bytes, document))
        return error;
    // Example: with m_directory "/x/inf", the path "/x/inf/oem1.inf" has the folder "/x/inf/" and
    // counts as stored.
    const bool stored = bare || path.substr(0, path.size() - FileNamePart(path).size()) == m_directory + "/";
    SourceNameReader sourceName = [this, path](std::wstring& name) { return ReadSourceName(path, name); };
    if (!stored)
        sourceName = [name = Widen(FileNamePart(path))](std::wstring& source) {
            source = name;
            return 0;
        };
    inf = std::make_unique<CLinuxInfFile>(std::move(document), std::move(sourceName));
    return 0;
}

// A stored INF without its record has no other name than its own.
int CInfStore::ReadSourceName(const std::string& storedPath, std::wstring& name)
{
    std::string record;
    const int error = ReadRegularFile(storedPath + kSourceSuffix, kMaxSourceRecordBytes, record, Links::Refuse);
    if (error == ENOENT)
        return FromUtf8(FileNamePart(storedPath), name) ? 0 : EILSEQ;
    if (error)
        return error;
    // Drops the newline Publish writes after the name.
    if (record.ends_with('\n'))
        record.pop_back();
    return FromUtf8(record, name) ? 0 : EILSEQ;
}

int CInfStore::Add(const std::wstring& fullPath, std::wstring& published)
{
    const std::string path = ToUtf8(fullPath);
    std::string bytes;
    if (const int error = ReadGivenInf(path, bytes))
        return error;
    InfDocument document;
    if (const int error = ReadInf(bytes, document))
        return error;
    // The store directory is made only after the INF has parsed.
    if (const int error = MakeDirectories(m_directory, 0755))
        return error;

    const std::string sourceName(FileNamePart(path));
    std::string name = FindIdentical(sourceName, bytes);
    // An identical stored copy from the same source is reused without a new number; its rules are
    // still installed again.
    const bool added = name.empty();
    if (added)
        if (const int error = Publish(sourceName, bytes, name))
            return error;
    const std::string rules = AccessRules(document);
    // Empty rules remove any rules installed earlier under that package name.
    if (const int error =
            rules.empty() ? m_rules.Remove(PackageName(name)) : m_rules.Install(PackageName(name), rules)) {
        // Only a copy published by this call is discarded; a reused one stays.
        if (added)
            Discard(name);
        return error;
    }
    // Their rules would be second rules for the same devices. One that cannot go is left to the next install.
    for (const std::string& older : FindOthers(sourceName, name))
        Uninstall(Widen(older));
    published = Widen(name);
    return 0;
}

std::string CInfStore::FindIdentical(const std::string& sourceName, const std::string& bytes)
{
    std::vector<std::string> names;
    // A failed listing leaves names empty, so nothing counts as identical and a new copy is
    // published.
    ListNames(names);
    const std::wstring wideSource = Widen(sourceName);
    for (const std::string& name : names) {
        std::wstring source;
        std::string stored;
        // The source name and the bytes must both match.
        if (ReadSourceName(PathOf(name), source) == 0 && source == wideSource &&
            ReadRegularFile(PathOf(name), kMaxInfBytes, stored, Links::Refuse) == 0 && stored == bytes)
            return name;
    }
    return std::string();
}

std::vector<std::string> CInfStore::FindOthers(const std::string& sourceName, const std::string& keep)
{
    std::vector<std::string> names, others;
    ListNames(names);
    const std::wstring wideSource = Widen(sourceName);
    for (const std::string& name : names)
        if (std::wstring source; name != keep && ReadSourceName(PathOf(name), source) == 0 && source == wideSource)
            others.push_back(name);
    return others;
}

// The first free number is taken by creating its file: two installs at once never share one.
int CInfStore::Publish(const std::string& sourceName, const std::string& bytes, std::string& published)
{
    // Example: with oem0.inf and oem1.inf present, both give EEXIST and oem2.inf is created.
    for (int number = 0; number < kMaxPackages; ++number) {
        const std::string name = "oem" + std::to_string(number) + std::string(kInfSuffix);
        const int error = CreateExclusive(PathOf(name), bytes, 0644);
        if (error == EEXIST)
            continue;
        if (error)
            return error;
        // When the record cannot be written, the INF just created goes too.
        if (const int recorded = ReplaceFile(PathOf(name) + kSourceSuffix, sourceName + "\n", 0644)) {
            Discard(name);
            return recorded;
        }
        published = name;
        return 0;
    }
    // Every number from 0 to 9999 is taken.
    return ENOSPC;
}

void CInfStore::Discard(const std::string& name)
{
    // Results are ignored: either file may already be missing.
    unlink(PathOf(name).c_str());
    unlink((PathOf(name) + kSourceSuffix).c_str());
}

int CInfStore::Uninstall(const std::wstring& fileName)
{
    const std::string name = ToUtf8(fileName);
    // Refuses any name that could reach outside the store directory.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return EINVAL;
    // Rules are removed first; if that fails, the INF and its record stay in place.
    if (const int error = m_rules.Remove(PackageName(name)))
        return UninstallError(error);
    if (unlink(PathOf(name).c_str()) != 0)
        return UninstallError(errno);
    // Removes the ".source" record; the second unlink of the INF fails harmlessly.
    Discard(name);
    return 0;
}

} // namespace Driver
