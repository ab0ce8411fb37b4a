/*
 * CFakeDriverPlatform answers each driver platform call from in-memory data: infs keyed by name or
 * path, systemInfs as the store's list, devices and classes. It records calls in opened, added,
 * uninstalled, requests and reenumerations. INF files, their information and device lists are
 * handed out as objects that hold a reference to the platform and their own copy of the data. They
 * must not outlive the platform, and later changes to it do not reach them. Every step asks
 * Failure with its step name and a subject, which returns a planted error code or 0 and counts
 * planted entries down.
 */
#include "tests/driver/FakeDriverPlatform.h"

#include <algorithm>
#include <cwctype>

namespace Driver::Testing {
namespace {

std::wstring Lower(std::wstring text)
{
    // Used where class names and instance IDs are matched without regard to case.
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

class CFakeInformation : public IInfInformation {
public:
    CFakeInformation(const CFakeDriverPlatform& platform, std::wstring name, FakeInf inf)
        : m_platform(platform), m_name(std::move(name)), m_inf(std::move(inf))
    {
    }
    uint32_t InfCount() const override { return m_inf.infCount; }
    int SourceName(uint32_t, std::wstring& name) override
    {
        // The name is set before the planted failure is checked, so a failing call still fills it.
        name = m_inf.sourceName;
        return m_platform.Failure("SourceName", m_name);
    }
    int DriverVer(uint32_t index, std::wstring& value) override
    {
        // A planted failure wins over the index check.
        if (const int error = m_platform.Failure("DriverVer", m_name))
            return error;
        // An empty driverVers list makes the very first DriverVer call fail.
        if (index >= m_inf.driverVers.size())
            return kErrorNoDriverVer;
        value = m_inf.driverVers[index];
        return 0;
    }

private:
    const CFakeDriverPlatform& m_platform;
    std::wstring m_name;
    FakeInf m_inf;
};

class CFakeInfFile : public IInfFile {
public:
    CFakeInfFile(const CFakeDriverPlatform& platform, std::wstring name, FakeInf inf)
        : m_platform(platform), m_name(std::move(name)), m_inf(std::move(inf))
    {
    }
    int InformationSize(size_t& bytes) override
    {
        bytes = 12;
        return m_platform.Failure("InformationSize", m_name);
    }
    int Information(std::unique_ptr<IInfInformation>& information) override
    {
        if (const int error = m_platform.Failure("Information", m_name))
            return error;
        // The information object gets its own copy of this file's FakeInf.
        information = std::make_unique<CFakeInformation>(m_platform, m_name, m_inf);
        return 0;
    }
    int SectionNameSize(uint32_t index, size_t& chars) override
    {
        // Past the last section, kErrorNoMoreItems ends the enumeration. The size counts a
        // terminator, so "Version" gives 8.
        if (index >= m_inf.sections.size())
            return kErrorNoMoreItems;
        chars = m_inf.sections[index].name.size() + 1;
        // Section failures are keyed by the section name, not the file name.
        return m_platform.Failure("SectionNameSize", m_inf.sections[index].name);
    }
    int SectionName(uint32_t index, std::wstring& name) override
    {
        // at() throws for an index past the sections.
        name = m_inf.sections.at(index).name;
        return m_platform.Failure("SectionName", name);
    }
    bool FindFirstLine(const std::wstring& section, InfLine& line) override
    {
        for (uint32_t i = 0; i < m_inf.sections.size(); ++i)
            if (m_inf.sections[i].name == section) {
                line = InfLine{i, 0};
                // For an empty section, line is still set but false is returned.
                return !m_inf.sections[i].lines.empty();
            }
        return false;
    }
    bool FindNextLine(InfLine& line) override
    {
        // On the last line, the position is left unchanged and false is returned.
        if (line.line + 1 >= m_inf.sections[line.section].lines.size())
            return false;
        ++line.line;
        return true;
    }
    int LineTextSize(const InfLine& line, size_t& chars) override
    {
        const std::wstring& text = Text(line);
        const int failure = m_platform.Failure("LineTextSize", text);
        // A planted kZeroSize is turned into a size of 0 with success. Any other planted code is
        // returned with the true size, which for "Velmor Vox AB" is 14.
        chars = failure == CFakeDriverPlatform::kZeroSize ? 0 : text.size() + 1;
        return failure == CFakeDriverPlatform::kZeroSize ? 0 : failure;
    }
    int LineText(const InfLine& line, std::wstring& text) override
    {
        text = Text(line);
        return m_platform.Failure("LineText", text);
    }

private:
    const std::wstring& Text(const InfLine& line) const { return m_inf.sections[line.section].lines[line.line]; }

    const CFakeDriverPlatform& m_platform;
    std::wstring m_name;
    FakeInf m_inf;
};

class CFakeDeviceList : public IDeviceList {
public:
    CFakeDeviceList(CFakeDriverPlatform& platform, std::vector<FakeDevice> devices)
        : m_platform(platform), m_devices(std::move(devices))
    {
    }
    int Details() override { return m_platform.Failure("Details"); }
    int HasDevice(size_t position, bool& has) override
    {
        // A position past the end reports false with no error, ending iteration. Failures are
        // keyed by instance ID.
        has = position < m_devices.size();
        return has ? m_platform.Failure("HasDevice", m_devices[position].instanceId) : 0;
    }
    int InstanceId(size_t position, std::wstring& id) override
    {
        id = m_devices[position].instanceId;
        return m_platform.Failure("InstanceId", id);
    }
    std::vector<std::wstring> HardwareIds(size_t position) override { return m_devices[position].hardwareIds; }
    std::vector<std::wstring> CompatibleIds(size_t position) override { return m_devices[position].compatibleIds; }
    int RunRequest(size_t position, DeviceRequest request) override
    {
        // The request is recorded before the planted failure, so failed requests also appear in
        // requests.
        m_platform.requests.emplace_back(m_devices[position].instanceId, request);
        // Remove maps to the "Remove" step, and every other request to "PropertyChange".
        return m_platform.Failure(request == DeviceRequest::Remove ? "Remove" : "PropertyChange",
                                  m_devices[position].instanceId);
    }
    int NeedsReboot(size_t position, bool& reboot) override
    {
        // The reboot flag is set even when the call fails.
        reboot = m_devices[position].needsReboot;
        return m_platform.Failure("NeedsReboot", m_devices[position].instanceId);
    }

private:
    CFakeDriverPlatform& m_platform;
    std::vector<FakeDevice> m_devices;
};

} // namespace

FakeInf MakeInf(const std::wstring& sourceName, std::vector<std::wstring> lines, std::vector<std::wstring> driverVers)
{
    FakeInf inf;
    inf.sourceName = sourceName;
    // Every INF gets the same Version section, and the caller's lines form the Velmor.NTamd64
    // section.
    inf.sections = {{L"Version", {L"$Windows NT$", L"Velmor Vox AB"}}, {L"Velmor.NTamd64", std::move(lines)}};
    inf.driverVers = std::move(driverVers);
    return inf;
}

FakeInf& CFakeDriverPlatform::Install(const std::wstring& name, FakeInf inf)
{
    // The name is appended on every call, so installing one name twice lists it twice, while the
    // infs entry is replaced.
    systemInfs.push_back(name);
    return infs[name] = std::move(inf);
}

int CFakeDriverPlatform::Failure(const std::string& step, const std::wstring& subject) const
{
    const auto found = m_failures.find({step, subject});
    if (found == m_failures.end())
        return 0;
    Planted& planted = found->second;
    // Successes are used up first. A count of 0 failures then means the plant is spent and the
    // call succeeds, and a negative count never runs down and fails every time. For example, 2
    // successes and 1 failure let calls 1 and 2 pass, fail call 3, and pass from call 4 on.
    if (planted.successes > 0) {
        --planted.successes;
        return 0;
    }
    if (planted.failures == 0)
        return 0;
    if (planted.failures > 0)
        --planted.failures;
    return planted.error;
}

int CFakeDriverPlatform::InfFileListSize(size_t& chars)
{
    // One terminator per name plus a final one, so "oem3.inf" and "oem5.inf" give 1 + 9 + 9 = 19.
    chars = 1;
    for (const std::wstring& name : systemInfs)
        chars += name.size() + 1;
    const int failure = Failure("InfFileListSize");
    if (failure == kZeroSize)
        chars = 0;
    return failure == kZeroSize ? 0 : failure;
}

int CFakeDriverPlatform::InfFileList(std::vector<std::wstring>& names)
{
    // The names are copied out even when the call fails.
    names = systemInfs;
    return Failure("InfFileList");
}

int CFakeDriverPlatform::OpenInf(const std::wstring& nameOrPath, std::unique_ptr<IInfFile>& inf)
{
    // Every attempt is recorded, including failed ones and names not in infs.
    opened.push_back(nameOrPath);
    if (const int error = Failure("OpenInf", nameOrPath))
        return error;
    // Planted failures are checked before the lookup, and an unknown name gives kErrorNoSuchInf.
    const auto found = infs.find(nameOrPath);
    if (found == infs.end())
        return kErrorNoSuchInf;
    inf = std::make_unique<CFakeInfFile>(*this, nameOrPath, found->second);
    return 0;
}

// The current directory is /cwd.
int CFakeDriverPlatform::FullPath(const std::wstring& path, std::wstring& full, size_t& nameStart)
{
    // A path starting with '/' is kept as given, and any other is placed under /cwd/. "oem3.inf"
    // becomes "/cwd/oem3.inf", with nameStart at 5.
    full = path.starts_with(L'/') ? path : L"/cwd/" + path;
    nameStart = full.rfind(L'/') + 1;
    return Failure("FullPath", path);
}

int CFakeDriverPlatform::AddToDriverStore(const std::wstring& fullPath, std::wstring& published)
{
    added.push_back(fullPath);
    // The published name comes from the size of systemInfs plus 40, and is not added to
    // systemInfs. The path is recorded in added even when the add fails.
    published = L"oem" + std::to_wstring(systemInfs.size() + 40) + L".inf";
    return Failure("AddToDriverStore", fullPath);
}

int CFakeDriverPlatform::UninstallOemInf(const std::wstring& fileName)
{
    // A planted failure leaves the file listed and unrecorded. std::erase removes every copy of
    // the name.
    if (const int error = Failure("UninstallOemInf", fileName))
        return error;
    uninstalled.push_back(fileName);
    std::erase(systemInfs, fileName);
    return 0;
}

int CFakeDriverPlatform::ReadTokenElevation(bool& value)
{
    value = elevated;
    // Queued answers override elevated, one per call. Once the queue is empty, elevated answers
    // again.
    if (!elevationAnswers.empty()) {
        value = elevationAnswers.front();
        elevationAnswers.pop_front();
    }
    return Failure("ReadTokenElevation");
}

int CFakeDriverPlatform::LookupDeviceClass(const std::wstring& name, std::optional<std::wstring>& deviceClass)
{
    // Keys in classes must be lower case, since only the looked-up name is lowered. On a miss,
    // deviceClass stays empty.
    const auto found = classes.find(Lower(name));
    deviceClass.reset();
    if (found != classes.end())
        deviceClass = found->second;
    return Failure("LookupDeviceClass", name);
}

int CFakeDriverPlatform::BuildSearchList(const std::optional<std::wstring>& deviceClass, bool presentOnly,
                                         std::unique_ptr<IDeviceList>& list)
{
    if (const int error = Failure("BuildSearchList"))
        return error;
    std::vector<FakeDevice> found;
    for (const FakeDevice& device : devices)
        if ((!presentOnly || device.present) && (!deviceClass || device.deviceClass == *deviceClass))
            found.push_back(device);
    list = std::make_unique<CFakeDeviceList>(*this, std::move(found));
    return 0;
}

int CFakeDriverPlatform::BuildNamedList(const std::optional<std::wstring>& deviceClass,
                                        const std::vector<std::wstring>& instanceIds,
                                        std::unique_ptr<IDeviceList>& list)
{
    if (const int error = Failure("BuildNamedList"))
        return error;
    std::vector<FakeDevice> found;
    // The list follows the order of the requested IDs. A requested ID that matches
    // case-insensitively twice, or is asked for twice, lists the device twice.
    for (const std::wstring& id : instanceIds)
        for (const FakeDevice& device : devices)
            if (Lower(device.instanceId) == Lower(id) && (!deviceClass || device.deviceClass == *deviceClass))
                found.push_back(device);
    list = std::make_unique<CFakeDeviceList>(*this, std::move(found));
    return 0;
}

int CFakeDriverPlatform::Reenumerate()
{
    // Counted before the planted failure, so failed calls are counted too.
    ++reenumerations;
    return Failure("Reenumerate");
}

} // namespace Driver::Testing
