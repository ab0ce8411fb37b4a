// What the driver tools ask of the system, in the system's own terms and nothing more: the driver store and its
// INF files, the process's rights, the debugger output and the device tree. The rules (filters, matching, dates,
// statuses, trace texts) stay above this seam, so they run unchanged over a fake of it. One implementation works
// on Linux; the Windows one sits on SetupAPI and the configuration manager.
//
// An operation that can fail returns 0 or the system's error number. Where a size query comes before a fetch, the
// two are separate calls because callers tell their failures apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Driver {

// The failures that callers tell apart from all others. They lie outside every system's error numbers.
constexpr int kErrorNoMoreItems = -1;  // a section walk went past the last section
constexpr int kErrorAccessDenied = -2; // the system refused an uninstall for lack of rights
constexpr int kErrorNoUninstall = -3;  // the system has no uninstall function

// The description of an opened INF file. It stays valid after the file is closed.
class IInfInformation {
public:
    virtual ~IInfInformation() = default;
    // How many INF files it describes: 1 for a single file.
    virtual uint32_t InfCount() const = 0;
    // The file name the INF had before the store copied it under an oem name.
    virtual int SourceName(uint32_t index, std::wstring& name) = 0;
    // The value of the DriverVer entry of the version section, as it stands after the "=".
    virtual int DriverVer(uint32_t index, std::wstring& value) = 0;
};

// Where a walk over the lines of a section stands.
struct InfLine {
    uint32_t section = 0;
    uint32_t line = 0;
};

// An opened INF file; destroying it closes it.
class IInfFile {
public:
    virtual ~IInfFile() = default;
    virtual int InformationSize(size_t& bytes) = 0;
    virtual int Information(std::unique_ptr<IInfInformation>& information) = 0;
    // Section names by index from 0; kErrorNoMoreItems past the last. Sizes count characters and the terminator.
    virtual int SectionNameSize(uint32_t index, size_t& chars) = 0;
    virtual int SectionName(uint32_t index, std::wstring& name) = 0;
    // The lines of a section in file order; false when there is none, or no more.
    virtual bool FindFirstLine(const std::wstring& section, InfLine& line) = 0;
    virtual bool FindNextLine(InfLine& line) = 0;
    // A line's value text: the fields after its key, joined by commas, without the white space around them.
    virtual int LineTextSize(const InfLine& line, size_t& chars) = 0;
    virtual int LineText(const InfLine& line, std::wstring& text) = 0;
};

enum class DeviceRequest { Remove, PropertyChange };

// Devices as the system listed them when the list was built; destroying it frees it. Devices are named by their
// position in the list.
class IDeviceList {
public:
    virtual ~IDeviceList() = default;
    // The list's details: on which machine its devices are.
    virtual int Details() = 0;
    // Whether a device stands at position: a walk goes from 0 until there is none. Only the end of the list is
    // "none"; any other error fails the walk, which must not pass for a walk over every device.
    virtual int HasDevice(size_t position, bool& has) = 0;
    virtual int InstanceId(size_t position, std::wstring& id) = 0;
    // Both empty when they cannot be read.
    virtual std::vector<std::wstring> HardwareIds(size_t position) = 0;
    virtual std::vector<std::wstring> CompatibleIds(size_t position) = 0;
    virtual int RunRequest(size_t position, DeviceRequest request) = 0;
    // After a request: whether the system asks for a reboot or a restart before the device works as asked.
    virtual int NeedsReboot(size_t position, bool& reboot) = 0;
};

class DriverPlatform {
public:
    virtual ~DriverPlatform() = default;

    // The INF files of the system INF directory: the size of the list in characters (every name with its
    // terminator, then one more for the empty name that ends it), then the names in the system's order.
    virtual int InfFileListSize(size_t& chars) = 0;
    virtual int InfFileList(std::vector<std::wstring>& names) = 0;
    // By path, or by bare file name in the system INF directory.
    virtual int OpenInf(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf) = 0;
    // The full form of a path, and where its file-name part starts (the full path's length when it has none).
    virtual int FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart) = 0;
    // Copies an INF, given by its full path, into the store; published is the name it got there (oemNN.inf).
    virtual int AddToDriverStore(const std::wstring& fullPath, std::wstring& published) = 0;
    // Removes a published INF, by its bare name, with its package, even when devices still use it.
    virtual int UninstallOemInf(const std::wstring& fileName) = 0;
    // Whether the process holds the administrator's rights: its token is opened, then read.
    virtual int OpenProcessToken() = 0;
    virtual int ReadTokenElevation(bool& elevated) = 0;
    // One narrow trace line for whoever watches the program from outside.
    virtual void DebuggerOutput(const char* line) = 0;

    // The class of devices a setup-class name stands for; none when no class has that name.
    virtual int LookupDeviceClass(const std::wstring& name, std::optional<std::wstring>& deviceClass) = 0;
    // The devices to search: of one class or of all, present ones only or also those the system remembers.
    virtual int BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                                std::unique_ptr<IDeviceList>& list) = 0;
    // Exactly the named device instances that the system knows.
    virtual int BuildNamedList(const std::optional<std::wstring>& deviceClass,
                               const std::vector<std::wstring>& instanceIds, std::unique_ptr<IDeviceList>& list) = 0;
    // Has the system detect the whole device tree anew.
    virtual int Reenumerate() = 0;
    // Brings back the devices that a removal only switched off (on Linux), so that an install or a removal leaves
    // them usable. Where a removal takes a device away until it is detected anew (Windows), there is none.
    virtual int RestoreRemovedDevices() = 0;
};

} // namespace Driver
