// The system INF directory and driver store on Linux: a directory of ours holding each added INF as oemNN.inf,
// with the file name it came under recorded beside it in oemNN.inf.source. A package's rules file (the INF's name
// with ".rules" for ".inf", beside the INF) goes into the udev rules directory with it and leaves with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/DriverPlatform.h"
#include "driver/linux/UdevRules.h"

namespace Driver {

class CInfStore {
public:
    static constexpr char kDefaultDirectory[] = "/var/lib/orvane-update/inf";

    CInfStore(std::string directory, CUdevRules& rules) : m_directory(std::move(directory)), m_rules(rules) {}

    // A store that was never made holds nothing.
    int ListSize(size_t& chars);
    int List(std::vector<std::wstring>& names);
    int Open(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf);
    // A package already in the store, same source name and same bytes, keeps its name and gets its rules again.
    int Add(const std::wstring& fullPath, std::wstring& published);
    int Uninstall(const std::wstring& fileName);

private:
    int ListNames(std::vector<std::string>& names);
    int ReadSourceName(const std::string& storedPath, std::wstring& name);
    std::string FindIdentical(const std::string& sourceName, const std::string& bytes);
    int Publish(const std::string& sourceName, const std::string& bytes, std::string& published);
    // Removes a stored INF and its record, whatever is left of them.
    void Discard(const std::string& name);
    std::string PathOf(const std::string& name) const { return m_directory + "/" + name; }

    std::string m_directory;
    CUdevRules& m_rules;
};

} // namespace Driver
