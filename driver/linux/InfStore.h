// The system INF directory and driver store on Linux: a directory of ours holding each added INF as oemNN.inf,
// with the file name it came under recorded beside it in oemNN.inf.source. A package's udev rule, made from the
// maker's hardware IDs its INF names, goes into the udev rules directory with it and leaves with it. One package
// per source name: a newer one replaces the older, so that no device ever has two rules.
//
// Run as root, the store reads an INF from elsewhere only when the file and its folder belong to root and nobody
// else may write them, and never through a link. Root is the user id the store is given (in tests, a test's own
// user may stand for root).
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "driver/DriverPlatform.h"
#include "driver/linux/UdevRules.h"

namespace Driver {

class CInfStore {
public:
    static constexpr char kDefaultDirectory[] = "/var/lib/orvane-update/inf";

    CInfStore(std::string directory, CUdevRules& rules, uid_t root)
        : m_directory(std::move(directory)), m_rules(rules), m_root(root)
    {
    }

    // A store that was never made holds nothing.
    int ListSize(size_t& chars);
    int List(std::vector<std::wstring>& names);
    int Open(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf);
    // A package already in the store, same source name and same bytes, keeps its name and gets its rule again.
    int Add(const std::wstring& fullPath, std::wstring& published);
    int Uninstall(const std::wstring& fileName);

private:
    int ListNames(std::vector<std::string>& names);
    int ReadGivenInf(const std::string& path, std::string& bytes) const;
    int ReadSourceName(const std::string& storedPath, std::wstring& name);
    std::string FindIdentical(const std::string& sourceName, const std::string& bytes);
    // The stored packages that came from sourceName, but for keep.
    std::vector<std::string> FindOthers(const std::string& sourceName, const std::string& keep);
    int Publish(const std::string& sourceName, const std::string& bytes, std::string& published);
    // Removes a stored INF and its record, whatever is left of them.
    void Discard(const std::string& name);
    std::string PathOf(const std::string& name) const { return m_directory + "/" + name; }

    std::string m_directory;
    CUdevRules& m_rules;
    uid_t m_root;
};

} // namespace Driver
