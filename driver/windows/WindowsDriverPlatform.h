// The driver tools' platform on Windows: the driver store and its INF files through SetupAPI, the device tree
// through SetupAPI's device calls and the configuration manager, the elevation from the process token, and the
// debugger output.
#pragma once

#include <windows.h>

#include "driver/DriverPlatform.h"

namespace Driver {

class CWindowsDriverPlatform : public DriverPlatform {
public:
    CWindowsDriverPlatform() = default;
    ~CWindowsDriverPlatform() override;
    CWindowsDriverPlatform(const CWindowsDriverPlatform&) = delete;
    CWindowsDriverPlatform& operator=(const CWindowsDriverPlatform&) = delete;

    int InfFileListSize(size_t& chars) override;
    int InfFileList(std::vector<std::wstring>& names) override;
    int OpenInf(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf) override;
    int FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart) override;
    int AddToDriverStore(const std::wstring& fullPath, std::wstring& published) override;
    int UninstallOemInf(const std::wstring& fileName) override;
    int OpenProcessToken() override;
    int ReadTokenElevation(bool& elevated) override;
    void DebuggerOutput(const char* line) override { OutputDebugStringA(line); }

    int LookupDeviceClass(const std::wstring& name, std::optional<std::wstring>& deviceClass) override;
    int BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                        std::unique_ptr<IDeviceList>& list) override;
    int BuildNamedList(const std::optional<std::wstring>& deviceClass, const std::vector<std::wstring>& instanceIds,
                       std::unique_ptr<IDeviceList>& list) override;
    int Reenumerate() override;
    int RestoreRemovedDevices() override { return 0; }

private:
    void CloseToken();

    HANDLE m_token = nullptr; // the process token, once opened
};

} // namespace Driver
