// A driver platform made of plain data, for the rules above it: INF files by name, the system INF list, devices,
// the process's elevation, and failures planted at any step. It records what was asked of it and every trace line.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/DriverPlatform.h"

namespace Driver::Testing {

// The trace line of every operation refused for want of root, as the user reads it.
inline const std::string kNotElevated =
    "Process is not elevated to administrator, which is required for this function. Aborting\n";

// The fake's own error numbers, the same on every system whatever its C library numbers: an INF it does not have,
// and a described INF without a driver date.
constexpr int kErrorNoSuchInf = 2;
constexpr int kErrorNoDriverVer = 61;

struct FakeSection {
    std::wstring name;
    std::vector<std::wstring> lines; // value texts
};

struct FakeInf {
    std::wstring sourceName;
    std::vector<FakeSection> sections;
    std::vector<std::wstring> driverVers{L"09/03/2024,1.0.0.0"}; // one per described INF; none: no entry
    uint32_t infCount = 1;
};

// An INF that came from sourceName, with a version section and the given value texts in a section of models.
FakeInf MakeInf(const std::wstring& sourceName, std::vector<std::wstring> lines,
                std::vector<std::wstring> driverVers = {L"09/03/2024,1.0.0.0"});

struct FakeDevice {
    FakeDevice(std::wstring instanceId, std::vector<std::wstring> hardwareIds,
               std::vector<std::wstring> compatibleIds = {}, bool present = true, std::wstring deviceClass = L"{usb}",
               bool needsReboot = false)
        : instanceId(std::move(instanceId)), hardwareIds(std::move(hardwareIds)),
          compatibleIds(std::move(compatibleIds)), present(present), deviceClass(std::move(deviceClass)),
          needsReboot(needsReboot)
    {
    }

    std::wstring instanceId;
    std::vector<std::wstring> hardwareIds;
    std::vector<std::wstring> compatibleIds;
    bool present;
    std::wstring deviceClass;
    bool needsReboot;
};

class CFakeDriverPlatform : public DriverPlatform {
public:
    // INF files by the name or path they are opened with; systemInfs is what the system INF list holds.
    std::map<std::wstring, FakeInf> infs;
    std::vector<std::wstring> systemInfs;
    std::vector<FakeDevice> devices;
    std::map<std::wstring, std::wstring> classes{{L"usb", L"{usb}"}}; // by lower-case name
    bool elevated = true;
    std::deque<bool> elevationAnswers; // taken first, one per elevation read

    // What was asked, in order.
    std::vector<std::wstring> opened;
    std::vector<std::wstring> added;
    std::vector<std::wstring> uninstalled;
    std::vector<std::pair<std::wstring, DeviceRequest>> requests; // by instance ID
    int reenumerations = 0;
    int restorations = 0;
    std::vector<std::string> trace;

    // The step (a method's name) fails with error for subject: a file name, a line's text, an instance ID, or
    // nothing for the steps that have none.
    // The steps of device requests are "Remove" and "PropertyChange". The first successes calls go through;
    // then failures calls fail, or all of them when it is negative.
    void Fail(const std::string& step, const std::wstring& subject, int error, int successes = 0, int failures = -1)
    {
        m_failures[{step, subject}] = {error, successes, failures};
    }
    void Fail(const std::string& step, int error) { Fail(step, L"", error); }
    // The step answers with a size of 0 for subject.
    void ZeroSize(const std::string& step, const std::wstring& subject = L"") { Fail(step, subject, kZeroSize); }
    // Adds an oem INF to the system list.
    FakeInf& Install(const std::wstring& name, FakeInf inf);

    int InfFileListSize(size_t& chars) override;
    int InfFileList(std::vector<std::wstring>& names) override;
    int OpenInf(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf) override;
    int FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart) override;
    int AddToDriverStore(const std::wstring& fullPath, std::wstring& published) override;
    int UninstallOemInf(const std::wstring& fileName) override;
    int OpenProcessToken() override { return Failure("OpenProcessToken"); }
    int ReadTokenElevation(bool& value) override;
    void DebuggerOutput(const char* line) override { trace.emplace_back(line); }
    int LookupDeviceClass(const std::wstring& name, std::optional<std::wstring>& deviceClass) override;
    int BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                        std::unique_ptr<IDeviceList>& list) override;
    int BuildNamedList(const std::optional<std::wstring>& deviceClass, const std::vector<std::wstring>& instanceIds,
                       std::unique_ptr<IDeviceList>& list) override;
    int Reenumerate() override;
    int RestoreRemovedDevices() override
    {
        ++restorations;
        return Failure("RestoreRemovedDevices");
    }

    // 0, the planted error, or kZeroSize.
    int Failure(const std::string& step, const std::wstring& subject = L"") const;

    static constexpr int kZeroSize = -100;

private:
    struct Planted {
        int error;
        int successes;
        int failures;
    };
    mutable std::map<std::pair<std::string, std::wstring>, Planted> m_failures;
};

} // namespace Driver::Testing
