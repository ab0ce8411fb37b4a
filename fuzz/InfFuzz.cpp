// INF text of any bytes, read by our INF reader and then used as the driver tools use an INF: installed in the store
// (its version check and removal walk every section and line, and parse its driver date) and given to the install
// (its hardware ids are collected). The system beneath is a stand-in that holds this one file and no devices.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string_view>

#include "driver/DriverFunctions.h"
#include "driver/InfReader.h"
#include "driver/linux/LinuxInfFile.h"

namespace {

using namespace Driver;

class CNoDevices : public IDeviceList {
public:
    int Details() override { return 0; }
    int HasDevice(size_t, bool& has) override
    {
        has = false;
        return 0;
    }
    int InstanceId(size_t, std::wstring&) override { return ENODEV; }
    std::vector<std::wstring> HardwareIds(size_t) override { return {}; }
    std::vector<std::wstring> CompatibleIds(size_t) override { return {}; }
    int RunRequest(size_t, DeviceRequest) override { return ENODEV; }
    int NeedsReboot(size_t, bool&) override { return ENODEV; }
};

// A store that holds the fuzzed INF as oem1.inf, copied there from velmorwinusb.inf.
class COneInfPlatform : public DriverPlatform {
public:
    // Read once: the operations open the file again and again, and each would read the same document.
    explicit COneInfPlatform(std::string_view bytes) : m_readError(ReadInf(bytes, m_document)) {}

    int InfFileListSize(size_t& chars) override
    {
        chars = std::size(kStored) + 1;
        return 0;
    }
    int InfFileList(std::vector<std::wstring>& names) override
    {
        names = {kStored};
        return 0;
    }
    int OpenInf(const std::wstring&, std::unique_ptr<IInfFile>& inf) override
    {
        if (m_readError)
            return m_readError;
        inf = std::make_unique<CLinuxInfFile>(m_document, [](std::wstring& name) {
            name = L"velmorwinusb.inf";
            return 0;
        });
        return 0;
    }
    int FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart) override
    {
        full = path;
        nameStart = full.rfind(L'/') + 1;
        return 0;
    }
    int AddToDriverStore(const std::wstring&, std::wstring& published) override
    {
        published = kStored;
        return 0;
    }
    int UninstallOemInf(const std::wstring&) override { return 0; }
    int OpenProcessToken() override { return 0; }
    int ReadTokenElevation(bool& elevated) override
    {
        elevated = true;
        return 0;
    }
    void DebuggerOutput(const char*) override {}
    int LookupDeviceClass(const std::wstring&, std::optional<std::wstring>& deviceClass) override
    {
        deviceClass.reset();
        return 0;
    }
    int BuildSearchList(const std::optional<std::wstring>&, bool, std::unique_ptr<IDeviceList>& list) override
    {
        list = std::make_unique<CNoDevices>();
        return 0;
    }
    int BuildNamedList(const std::optional<std::wstring>&, const std::vector<std::wstring>&,
                       std::unique_ptr<IDeviceList>& list) override
    {
        list = std::make_unique<CNoDevices>();
        return 0;
    }
    int Reenumerate() override { return 0; }
    int RestoreRemovedDevices() override { return 0; }

private:
    static constexpr wchar_t kStored[] = L"oem1.inf";
    InfDocument m_document;
    int m_readError;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The driver functions trace to standard output; the fuzzer reports on standard error.
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COneInfPlatform platform(std::string_view(reinterpret_cast<const char*>(data), size));
    VersionCheck(platform, kWinUSBFamily, L"09/03/2024");
    RemoveFamily(platform, kWinUSBFamily);
    InstallDriver(platform, L"/media/velmorwinusb.inf");
    return 0;
}
