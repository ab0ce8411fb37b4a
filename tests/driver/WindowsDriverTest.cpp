// The driver tools on Windows, against the system's own SetupAPI and configuration manager: the exports as an
// installer calls them, the command beside this program, and the Windows platform's answers. Wine, where these
// tests usually run, lacks some calls and answers others unlike Windows; a test that meets such a gap names it and
// is skipped, and the logic behind it is tested over the fake platform.
#include <gtest/gtest.h>

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <optional>
#include <sstream>

#include "driver/DeviceTree.h"
#include "driver/DriverExports.h"
#include "driver/DriverTrace.h"
#include "driver/InfOperations.h"
#include "driver/SystemDriverPlatform.h"
#include "driver/WideText.h"
#include "driver/windows/WindowsDeviceList.h"
#include "driver/windows/WindowsDriverPlatform.h"
#include "tests/support/WindowsFiles.h"

using namespace Driver;

namespace {

using Lines = std::vector<std::string>;

// The instrument's hardware ID as the carried INF names it; tests match devices and trace lines
// against it, and every trace line built from it goes through Narrow, so it must stay ASCII.
const std::wstring kOrvaneId = L"USB\\VID_2B4E&PID_0025";
const std::wstring kCarriedInfName = L"velmorwinusb.inf";
// The interface GUID that the carried INF's registry line holds; ScanInfLines is given it as the
// text to look for.
const std::wstring kInterfaceGuid = L"{A46829E2-DFE4-4520-BF60-9A995DD7719C}";

// The build puts the carried INF and the command beside this program.
std::wstring CarriedInf() { return ProgramDirectory() + kCarriedInfName; }
// The command is run by path, with no search, so the build must place it beside the test program
// as CarriedInf's INF is.
std::wstring DriverCommand() { return ProgramDirectory() + L"orvane-driver.exe"; }

// The system INF directory, ending in a backslash so that bare names such as oem12.inf can be
// appended directly.
std::wstring InfDirectory()
{
    // Zeroed first so that, if GetWindowsDirectoryW fails, the result is just the relative "\inf\"
    // rather than garbage.
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\inf\\";
}

// Any attributes count, so a directory of that name also counts as existing.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The trace a call writes, line by line.
Lines Traced(const std::function<void()>& call)
{
    // Uses gtest's internal capture, so only what the call writes to stdout is seen; getline drops
    // each '\n' and a final newline adds no empty line.
    testing::internal::CaptureStdout();
    call();
    std::istringstream text(testing::internal::GetCapturedStdout());
    Lines lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Cuts each wide character to its low byte, so only ASCII text comes through unchanged; it is used
// for names, IDs and messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// What the system says of an installed INF, asked without the platform under test.
std::wstring OriginalName(const std::wstring& installed)
{
    // A bare name such as oem12.inf is looked up by SetupAPI in the system INF directory, which is
    // how names from the directory listing and from Install are passed in.
    const HINF inf = SetupOpenInfFileW(installed.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_HANDLE_VALUE)
        return L"";
    // The buffer is held as DWORDs to keep SP_INF_INFORMATION aligned; if 4096 bytes are too few,
    // the read fails and the name comes back empty.
    std::vector<DWORD> block(1024);
    SP_ORIGINAL_FILE_INFO_W original{};
    original.cbSize = sizeof original;
    // INFINFO_INF_SPEC_IS_HINF passes the open handle, not a path, so the query reads the same INF
    // that was just opened.
    const bool read = SetupGetInfInformationW(inf, INFINFO_INF_SPEC_IS_HINF,
                                              reinterpret_cast<SP_INF_INFORMATION*>(block.data()),
                                              DWORD(block.size() * sizeof(DWORD)), nullptr) &&
                      SetupQueryInfOriginalFileInformationW(reinterpret_cast<SP_INF_INFORMATION*>(block.data()), 0,
                                                            nullptr, &original);
    SetupCloseInfFile(inf);
    // Any failure gives an empty name, which never equals kCarriedInfName, so an unreadable INF is
    // treated as belonging to no family.
    return read ? original.OriginalInfName : L"";
}

// Callers treat the results as bare file names, since PrecompiledFile and OriginalName both take
// them that way.
std::vector<std::wstring> InfFilesInTheSystemDirectory() { return FilesMatching(InfDirectory() + L"*.inf"); }

// The precompiled file beside an installed INF, which Wine leaves behind when the INF goes.
std::wstring PrecompiledFile(const std::wstring& installed)
{
    // Replaces the extension and keeps the name: oem12.inf gives InfDirectory() + oem12.pnf; a
    // name with no dot keeps all of it and gets .pnf added.
    return InfDirectory() + installed.substr(0, installed.rfind(L'.')) + L".pnf";
}

// Every INF of the WinUSB family that the system holds goes, with its precompiled file.
void RemoveInstalledFamilyInfs()
{
    // A family INF is found by the name it was copied from, not by its published name, because the
    // store may have renamed it to oemNN.inf.
    for (const std::wstring& name : InfFilesInTheSystemDirectory()) {
        if (OriginalName(name) != kCarriedInfName)
            continue;
        // SUOI_FORCEDELETE removes the package even if a device still uses it; its result is
        // ignored, and the .pnf is deleted separately in any case.
        SetupUninstallOEMInfW(name.c_str(), SUOI_FORCEDELETE, nullptr);
        DeleteFileW(PrecompiledFile(name).c_str());
    }
}

// Where the system's driver store is not enough like Windows' for a family search to find a published INF:
// the reasons, or nothing.
std::string StoreGaps(const std::wstring& published)
{
    // Each reason ends in "; ", so any non-empty result skips the test through SKIP_ON_GAPS and
    // lists every gap found.
    std::string gaps;
    if (!published.starts_with(L"oem"))
        gaps += "SetupCopyOEMInfW published the INF under its source name (" + Narrow(published) +
                "), not as oemNN.inf, so the oem filter passes over it; ";
    // With no buffer and a size of 0 the call only reports the characters needed; one or fewer
    // means a list holding no name, just its terminator.
    DWORD chars = 0;
    if (SetupGetInfFileListW(nullptr, INF_STYLE_WIN4, nullptr, 0, &chars) && chars <= 1)
        gaps += "SetupGetInfFileListW without a directory lists no INF_STYLE_WIN4 file; ";
    std::unique_ptr<IInfFile> inf;
    std::unique_ptr<IInfInformation> information;
    std::wstring value;
    CWindowsDriverPlatform platform;
    size_t bytes = 0;
    // Each step must succeed before the next runs, and only ERROR_CALL_NOT_IMPLEMENTED from
    // DriverVer counts as a gap; other failures add nothing here.
    if (platform.OpenInf(published, inf) == 0 && inf->InformationSize(bytes) == 0 &&
        inf->Information(information) == 0 && information->DriverVer(0, value) == ERROR_CALL_NOT_IMPLEMENTED)
        gaps += "SetupQueryInfVersionInformationW is not implemented; ";
    return gaps;
}

// The init-statement evaluates the gaps once; GTEST_SKIP returns from the test body, so nothing
// after the macro runs when there are reasons.
#define SKIP_ON_GAPS(gaps)                                                                                             \
    if (const std::string reasons = (gaps); !reasons.empty())                                                         \
    GTEST_SKIP() << reasons

// Tests that install and remove packages change the system they run on: they run only where that is wanted, as
// in the build's own Wine prefix.
bool MayChangeTheSystem()
{
    // Only the exact value "1" allows changes; an unset variable, "0" or "yes" all forbid them.
    const char* allowed = std::getenv("ORVANE_CHANGE_SYSTEM_DRIVERS");
    return allowed && std::string(allowed) == "1";
}

// Each test starts and ends with no family INF in the store, and Install records every published
// name so TearDown can clear what it leaves behind.
class WindowsDriverStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test in this fixture installs
        // anything unless changes are allowed.
        if (!MayChangeTheSystem())
            GTEST_SKIP() << "changes the system's driver store: set ORVANE_CHANGE_SYSTEM_DRIVERS=1 where it may";
        // Clears packages left by earlier runs, so that Install publishes afresh and the version
        // checks see only this test's package.
        RemoveInstalledFamilyInfs();
    }
    void TearDown() override
    {
        // TearDown runs even after SetUp skipped, so it checks the permission again before
        // touching the store.
        if (!MayChangeTheSystem())
            return;
        RemoveInstalledFamilyInfs();
        // A published INF may already be gone while its .pnf stays; the .pnf is deleted only when
        // the INF itself is no longer there.
        for (const std::wstring& name : m_published)
            if (!FileExists(InfDirectory() + name))
                DeleteFileW(PrecompiledFile(name).c_str());
    }

    // Installs the carried INF and gives the name it was published under.
    std::wstring Install()
    {
        // InstallDriver must trace exactly four lines; the published name is the text after "Added
        // " (six characters) in the third line, or empty if the trace has another shape.
        int32_t result = -1;
        const Lines trace = Traced([&] { result = InstallDriver(CarriedInf()); });
        EXPECT_EQ(result, 0);
        const std::string published = trace.size() == 4 && trace[2].starts_with("Added ") ? trace[2].substr(6) : "";
        EXPECT_EQ(trace, (Lines{"Removing devices ('" + Narrow(kOrvaneId) + "')", "AddInfPath " + Narrow(CarriedInf()),
                                "Added " + published, "Checking for device with ID " + Narrow(kOrvaneId)}));
        // The name is recorded even when it is empty, and callers assert that it is not empty
        // before relying on it.
        m_published.emplace_back(published.begin(), published.end());
        return m_published.back();
    }

    // The trace line of the WinUSB family's check, with dates in day-month-year order and dashes.
    static std::string CheckLine(const std::string& installed, const std::string& packaged)
    {
        return "Installed version of velmorwinusb.inf: " + installed + ", Packaged version: " + packaged;
    }

private:
    std::vector<std::wstring> m_published;
};

// With no package installed each family's check traces a fixed floor date as its installed version
// and returns 1; a packaged month/day/year date is traced as day-month-year.
TEST_F(WindowsDriverStoreTest, EveryFamilyWithoutAnInstalledPackageIsOlder)
{
    // Each check takes the packaged date by value; the source name is what its trace line reports.
    const struct {
        int32_t (*check)(std::wstring);
        std::string sourceName;
    } families[] = {{VelmorWinUSBVersionCheck, "velmorwinusb.inf"},
                    {VelmorUSB64VersionCheck, "velmor.inf"},
                    {VelmorCDVersionCheck, "velmorcd.inf"}};
    for (const auto& family : families) {
        int32_t result = -1;
        const Lines trace = Traced([&] { result = family.check(L"09/03/2024"); });
        EXPECT_EQ(result, 1) << family.sourceName;
        EXPECT_EQ(trace, Lines{"Installed version of " + family.sourceName +
                               ": 01-01-1900, Packaged version: 03-09-2024"});
    }
}

// On Windows the store publishes a copy as oemNN.inf; OriginalName must still give back the
// carried name, which is how RemoveInstalledFamilyInfs finds it.
TEST_F(WindowsDriverStoreTest, InstallPublishesTheInfUnderAnOemNameThatKnowsItsSource)
{
    const std::wstring published = Install();
    ASSERT_FALSE(published.empty());
    EXPECT_TRUE(FileExists(InfDirectory() + published));
    EXPECT_EQ(OriginalName(published), kCarriedInfName);
    if (!published.starts_with(L"oem"))
        GTEST_SKIP() << "SetupCopyOEMInfW published the INF under its source name " << Narrow(published)
                     << " (Wine does so), not as oemNN.inf";
    // The digits lie between "oem" and ".inf": oem12.inf has 9 characters, so substr(3, 2) gives
    // "12"; for a bare "oem" the length wraps, substr gives "" and the test fails on the empty
    // number.
    const std::wstring number = published.substr(3, published.size() - 3 - 4);
    EXPECT_TRUE(published.ends_with(L".inf") && !number.empty() &&
                std::all_of(number.begin(), number.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        << Narrow(published);
}

// Result 2 when the packaged date is the same as or earlier than the installed one, 1 only when it
// is later.
TEST_F(WindowsDriverStoreTest, TheCheckComparesTheInstalledDateWithThePackagedOne)
{
    const std::wstring published = Install();
    ASSERT_FALSE(published.empty());
    SKIP_ON_GAPS(StoreGaps(published));
    const struct {
        const wchar_t* packaged;
        int32_t result;
        std::string line;
    } cases[] = {{L"09/03/2024", 2, CheckLine("03-09-2024", "03-09-2024")},
                 {L"09/02/2024", 2, CheckLine("03-09-2024", "02-09-2024")},
                 {L"09/04/2024", 1, CheckLine("03-09-2024", "04-09-2024")}};
    for (const auto& c : cases) {
        int32_t result = -1;
        // The packaged date is given month/day/year, so each case varies the day and the line
        // shows it swapped to day-month-year.
        const Lines trace = Traced([&] { result = VelmorWinUSBVersionCheck(c.packaged); });
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(trace, Lines{c.line});
    }
}

// After the removal the INF is gone from the directory and the check falls back to the floor date
// with result 1, as with no package at all.
TEST_F(WindowsDriverStoreTest, RemovalForcesThePackageOut)
{
    const std::wstring published = Install();
    ASSERT_FALSE(published.empty());
    SKIP_ON_GAPS(StoreGaps(published));
    EXPECT_EQ(RemoveVelmorWinUSB(), 0);
    EXPECT_FALSE(FileExists(InfDirectory() + published));
    int32_t result = -1;
    const Lines trace = Traced([&] { result = VelmorWinUSBVersionCheck(L"09/03/2024"); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(trace, Lines{CheckLine("01-01-1900", "03-09-2024")});
}

// A root device of the test's own with the given hardware ID, registered and removed without the platform under
// test.
class CTestDevice {
public:
    // Builds an empty list for one class, creates a device in it, writes its hardware ID and
    // registers it; the && chain stops at the first failure and leaves its error for the caller.
    explicit CTestDevice(const std::wstring& hardwareId)
        : m_set(SetupDiCreateDeviceInfoList(&kUsbClass, nullptr))
    {
        m_device.cbSize = sizeof m_device;
        // SPDRP_HARDWAREID takes a multi-string, so the ID is followed by two null characters and
        // the byte count covers both.
        std::wstring ids = hardwareId + L'\0' + L'\0';
        // DICD_GENERATE_ID lets the system choose a unique instance ID from ORVANETEST, so
        // repeated runs do not collide.
        m_registered = m_set != INVALID_HANDLE_VALUE &&
                       SetupDiCreateDeviceInfoW(m_set, L"ORVANETEST", &kUsbClass, nullptr, nullptr, DICD_GENERATE_ID,
                                                &m_device) &&
                       SetupDiSetDeviceRegistryPropertyW(m_set, &m_device, SPDRP_HARDWAREID,
                                                         reinterpret_cast<const BYTE*>(ids.data()),
                                                         DWORD(ids.size() * sizeof(wchar_t))) &&
                       SetupDiRegisterDeviceInfo(m_set, &m_device, 0, nullptr, nullptr, nullptr);
    }
    // Removes the device only if it is still listed, since a test may already have removed it
    // through the platform under test.
    ~CTestDevice()
    {
        if (m_registered && Known())
            SetupDiRemoveDevice(m_set, &m_device);
        if (m_set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(m_set);
    }
    // The destructor removes the device and frees the list, so a copy would do both twice.
    CTestDevice(const CTestDevice&) = delete;
    CTestDevice& operator=(const CTestDevice&) = delete;

    bool Registered() const { return m_registered; }
    // Empty if the ID cannot be read, since the buffer starts zeroed.
    std::wstring InstanceId() const
    {
        wchar_t id[MAX_DEVICE_ID_LEN] = {};
        SetupDiGetDeviceInstanceIdW(m_set, const_cast<SP_DEVINFO_DATA*>(&m_device), id, MAX_DEVICE_ID_LEN, nullptr);
        return id;
    }
    // Known lists every registered device, present or not; Present asks the same only of present
    // devices.
    bool Known() const { return Listed(0); }
    bool Present() const { return Listed(DIGCF_PRESENT); }

    // Whether the system takes a request for the device at all, or why not.
    std::string RequestGap()
    {
        SP_REMOVEDEVICE_PARAMS remove{};
        remove.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        remove.ClassInstallHeader.InstallFunction = DIF_REMOVE;
        // Cleared first so that a failure that sets no error shows as error 0 rather than an older
        // value.
        SetLastError(ERROR_SUCCESS);
        if (SetupDiSetClassInstallParamsW(m_set, &m_device, &remove.ClassInstallHeader, sizeof remove))
            return "";
        return "SetupDiSetClassInstallParamsW refuses the request (error " + std::to_string(GetLastError()) +
               "; Wine refuses every request, without an error)";
    }

private:
    static constexpr GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

    // Builds a fresh system-wide list on each call and compares instance IDs exactly; it stops at
    // the first match, and an invalid list makes enumeration fail and gives false.
    bool Listed(DWORD flags) const
    {
        const std::wstring id = InstanceId();
        const HDEVINFO set = SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | flags, nullptr,
                                                    nullptr, nullptr);
        bool listed = false;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD index = 0; !listed && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
            wchar_t other[MAX_DEVICE_ID_LEN] = {};
            listed = SetupDiGetDeviceInstanceIdW(set, &device, other, MAX_DEVICE_ID_LEN, nullptr) && id == other;
        }
        SetupDiDestroyDeviceInfoList(set);
        return listed;
    }

    // The list this object owns; the device entry and m_registered refer to it.
    HDEVINFO m_set;
    SP_DEVINFO_DATA m_device{};
    bool m_registered = false;
};

// RemoveMatchingDevices must trace the request and then the instance ID with ": Success", and
// afterwards the device must not be listed at all, present or not.
TEST_F(WindowsDriverStoreTest, APresentDeviceOfTheInstrumentIsRemoved)
{
    CTestDevice device(kOrvaneId);
    ASSERT_TRUE(device.Registered()) << "error " << GetLastError();
    if (!device.Present())
        GTEST_SKIP() << "a registered root device without a driver is not present here";
    SKIP_ON_GAPS(device.RequestGap());
    int32_t status = -1;
    const Lines trace = Traced([&] { status = RemoveMatchingDevices(*MakeSystemDriverPlatform(), kOrvaneId); });
    EXPECT_EQ(status, Ok);
    EXPECT_EQ(trace,
              (Lines{"Removing devices ('" + Narrow(kOrvaneId) + "')", Narrow(device.InstanceId()) + ": Success"}));
    EXPECT_FALSE(device.Known());
}

// The uninstall call is found at run time; a name the store does not hold is an error of its own, not a refusal.
TEST_F(WindowsDriverStoreTest, TheUninstallRemovesAPublishedInfByItsName)
{
    // Removing the same name a second time must fail with ERROR_FILE_NOT_FOUND rather than succeed
    // or report a refusal.
    const std::wstring published = Install();
    ASSERT_FALSE(published.empty());
    CWindowsDriverPlatform platform;
    EXPECT_EQ(platform.UninstallOemInf(published), 0);
    EXPECT_FALSE(FileExists(InfDirectory() + published));
    EXPECT_EQ(platform.UninstallOemInf(published), ERROR_FILE_NOT_FOUND);
}

// Sections are read by index until a nonzero answer; the index just past the last must answer
// kErrorNoMoreItems, and the names are sorted because their order is not checked.
TEST(WindowsDriverTest, TheLinesOfTheCarriedInfThroughSetupApi)
{
    CWindowsDriverPlatform platform;
    std::unique_ptr<IInfFile> inf;
    ASSERT_EQ(platform.OpenInf(CarriedInf(), inf), 0);
    std::vector<std::wstring> sections;
    std::wstring name;
    for (uint32_t index = 0; inf->SectionName(index, name) == 0; ++index)
        sections.push_back(name);
    EXPECT_EQ(inf->SectionName(uint32_t(sections.size()), name), kErrorNoMoreItems);
    std::sort(sections.begin(), sections.end());
    EXPECT_EQ(sections, (std::vector<std::wstring>{L"Manufacturer", L"Orvane_Install.NT.HW", L"Orvane_Interface",
                                                   L"Strings", L"Velmor.NTamd64", L"Version"}));

    // The hardware ID after the install section's name; the interface GUID inside the registry line.
    std::vector<std::wstring> ids;
    // Only the ID that begins with "USB\VID" is expected, and it is the one in kOrvaneId.
    EXPECT_EQ(CollectHardwareIds(platform, CarriedInf(), L"USB\\VID", false, ids), Ok);
    EXPECT_EQ(ids, std::vector<std::wstring>{kOrvaneId});
    std::vector<std::wstring> lines;
    // Keeps each line the scan hands over and gives back no status.
    const auto keep = [&](const std::wstring& text) -> std::optional<DriverStatus> {
        lines.push_back(text);
        return std::nullopt;
    };
    EXPECT_EQ(ScanInfLines(platform, CarriedInf(), kInterfaceGuid, false, keep), Ok);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"HKR,,DeviceInterfaceGUIDs,0x10000," + kInterfaceGuid});
}

// The information is read in two steps, its size and then the information itself, and must stay
// usable after the file handle is released.
TEST(WindowsDriverTest, TheInformationOfTheCarriedInf)
{
    CWindowsDriverPlatform platform;
    std::unique_ptr<IInfFile> inf;
    ASSERT_EQ(platform.OpenInf(CarriedInf(), inf), 0);
    size_t bytes = 0;
    std::unique_ptr<IInfInformation> information;
    ASSERT_EQ(inf->InformationSize(bytes), 0);
    EXPECT_GT(bytes, 0u);
    ASSERT_EQ(inf->Information(information), 0);
    inf.reset(); // the information outlives the file
    EXPECT_EQ(information->InfCount(), 1u);
    std::wstring source;
    EXPECT_EQ(information->SourceName(0, source), 0);
    EXPECT_EQ(source, kCarriedInfName);
    std::wstring driverVer;
    const int error = information->DriverVer(0, driverVer);
    if (error == ERROR_CALL_NOT_IMPLEMENTED)
        GTEST_SKIP() << "SetupQueryInfVersionInformationW is not implemented (Wine answers ERROR_CALL_NOT_IMPLEMENTED)";
    EXPECT_EQ(error, 0);
    // DriverVer gives the INF's date and version joined by a comma.
    EXPECT_EQ(driverVer, L"09/03/2024,4.8.0.0");
}

// A failed open returns nonzero and leaves the pointer empty rather than holding a half-opened
// file.
TEST(WindowsDriverTest, AnInfThatIsNotThereCannotBeOpened)
{
    CWindowsDriverPlatform platform;
    std::unique_ptr<IInfFile> inf;
    EXPECT_NE(platform.OpenInf(ProgramDirectory() + L"no-such.inf", inf), 0);
    EXPECT_EQ(inf, nullptr);
}

// GetCurrentDirectoryW ends in a backslash only at a drive root, so the expected path gets one
// added only when it lacks it, and nameStart must point at the bare name.
TEST(WindowsDriverTest, ABareNameIsTakenFromTheCurrentDirectory)
{
    CWindowsDriverPlatform platform;
    wchar_t directory[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
    std::wstring expected(directory, length);
    if (!expected.ends_with(L'\\'))
        expected += L'\\';
    std::wstring full;
    size_t nameStart = 0;
    ASSERT_EQ(platform.FullPath(L"oem12.inf", full, nameStart), 0);
    EXPECT_EQ(full, expected + L"oem12.inf");
    EXPECT_EQ(full.substr(nameStart), L"oem12.inf");
}

// Reads the instance ID at a position in a fresh list of present devices; the test relies on this
// order matching the platform's search list, and gives an empty ID on failure.
std::wstring PresentInstanceId(size_t position)
{
    const HDEVINFO set =
        SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr, nullptr, nullptr);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    if (SetupDiEnumDeviceInfo(set, DWORD(position), &device))
        SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr);
    SetupDiDestroyDeviceInfoList(set);
    return id;
}

// How many present devices the patterns find.
bool Has(IDeviceList& list, size_t position)
{
    // An error counts as no device, so a walk that fails stops just as one at the end does.
    bool has = false;
    return list.HasDevice(position, has) == 0 && has;
}

// The callback counts each match and gives back 0; the walk itself must also answer 0.
size_t CountMatches(DriverPlatform& platform, const std::vector<std::wstring>& patterns)
{
    size_t matches = 0;
    DriverStatus status = Ok;
    const auto count = [&](IDeviceList&, size_t, DriverStatus&) { return ++matches, 0; };
    EXPECT_EQ(ForEachMatchingDevice(platform, true, patterns, count, status), 0);
    return matches;
}

// Looks for the first present device with hardware IDs; devices before it have none but are still
// counted by the "*" check below.
TEST(WindowsDriverTest, PresentDevicesAreFoundByTheirIds)
{
    CWindowsDriverPlatform platform;
    std::unique_ptr<IDeviceList> list;
    ASSERT_EQ(platform.BuildSearchList(std::nullopt, true, list), 0);
    ASSERT_EQ(list->Details(), 0);
    size_t position = 0;
    std::vector<std::wstring> hardwareIds;
    for (; Has(*list, position); ++position)
        if (hardwareIds = list->HardwareIds(position); !hardwareIds.empty())
            break;
    if (hardwareIds.empty())
        GTEST_SKIP() << "no present device has hardware IDs to look for";

    // A lowercased copy of the ID must still find the device, so matching ignores case.
    std::wstring lower = hardwareIds.front();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    EXPECT_GE(CountMatches(platform, {hardwareIds.front()}), 1u);
    EXPECT_GE(CountMatches(platform, {lower}), 1u);
    // Counts on from the found position to the end of the list, so "*" must match exactly every
    // present device.
    size_t devices = position;
    while (Has(*list, devices))
        ++devices;
    EXPECT_EQ(CountMatches(platform, {L"*"}), devices);

    // A device named by its instance ID, as the system gives it without the platform under test.
    const std::wstring named = PresentInstanceId(position);
    ASSERT_FALSE(named.empty());
    // An "@" pattern names one device by its instance ID and must find exactly that one.
    EXPECT_EQ(CountMatches(platform, {L"@" + named}), 1u);
    std::wstring instanceId;
    ASSERT_EQ(list->InstanceId(position, instanceId), 0);
    if (instanceId.empty())
        GTEST_SKIP() << "CM_Get_Device_ID_ExW answers CR_SUCCESS with an empty instance ID (Wine does so)";
    EXPECT_EQ(instanceId, named);
}

// The setup class of a present device, by name and GUID, asked without the platform under test.
struct DeviceClass {
    std::wstring name;
    std::wstring guid;
};

// Takes the first present device that has both a class name and a class GUID; no such device, or
// an invalid list, gives nothing.
std::optional<DeviceClass> ClassOfAPresentDevice()
{
    const HDEVINFO set =
        SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, nullptr, nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<DeviceClass> found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t name[MAX_PATH] = {};
        // 40 characters hold a braced GUID of 38 characters and its null; StringFromGUID2 returns
        // 0 when the buffer is too small, and that device is passed over.
        wchar_t guid[40] = {};
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CLASS, nullptr, reinterpret_cast<BYTE*>(name),
                                              sizeof name, nullptr) &&
            StringFromGUID2(device.ClassGuid, guid, 40) > 0)
            found = DeviceClass{name, guid};
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Only the end of the list ends a walk; a walk that fails is no empty list.
TEST(WindowsDriverTest, AWalkEndsOnlyAtTheEndOfTheList)
{
    // has starts true so the test shows that both the empty list and the broken one set it to
    // false.
    bool has = true;
    CWindowsDeviceList empty(SetupDiCreateDeviceInfoList(nullptr, nullptr));
    EXPECT_EQ(empty.HasDevice(0, has), 0);
    EXPECT_FALSE(has);
    CWindowsDeviceList broken(INVALID_HANDLE_VALUE);
    EXPECT_NE(broken.HasDevice(0, has), 0);
    EXPECT_FALSE(has);
}

// An unknown class name is no error: the lookup answers 0 and clears the old value to nullopt.
TEST(WindowsDriverTest, SetupClassesByName)
{
    CWindowsDriverPlatform platform;
    std::optional<std::wstring> deviceClass = L"left over";
    EXPECT_EQ(platform.LookupDeviceClass(L"NoSuchClassAnywhere", deviceClass), 0);
    EXPECT_EQ(deviceClass, std::nullopt);

    const std::optional<DeviceClass> present = ClassOfAPresentDevice();
    if (!present)
        GTEST_SKIP() << "no present device names its setup class";
    EXPECT_EQ(platform.LookupDeviceClass(present->name, deviceClass), 0);
    EXPECT_EQ(deviceClass, present->guid) << Narrow(present->name);
    // An "=" pattern limits the other patterns to one class, so with "*" it finds at least one
    // device of a known class and none of an unknown class.
    EXPECT_GE(CountMatches(platform, {L"=" + present->name, L"*"}), 1u);
    EXPECT_EQ(CountMatches(platform, {L"=NoSuchClassAnywhere", L"*"}), 0u);
}

// With no matching device present, the removal succeeds and traces only the request line, with no
// instance lines.
TEST(WindowsDriverTest, RemovingDevicesThatAreNotPresentTracesOnlyTheRequest)
{
    int32_t status = -1;
    const Lines trace = Traced([&] { status = RemoveMatchingDevices(*MakeSystemDriverPlatform(), kOrvaneId); });
    EXPECT_EQ(status, Ok);
    EXPECT_EQ(trace, Lines{"Removing devices ('" + Narrow(kOrvaneId) + "')"});
}

// Dummy answers 5; the re-scan always traces its line, and answers 2 where no root of the device
// tree can be found and 0 otherwise.
TEST(WindowsDriverTest, RescanAndDummy)
{
    EXPECT_EQ(Dummy(), 5);
    int32_t result = -1;
    const Lines trace = Traced([&] { result = RescanPlugAndPlayDevices(); });
    EXPECT_EQ(trace, Lines{"Rescanning PnP devices..."});
    DEVINST root = 0;
    if (const CONFIGRET located = CM_Locate_DevNode_ExW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, nullptr);
        located != CR_SUCCESS) {
        EXPECT_EQ(result, 2);
        GTEST_SKIP() << "CM_Locate_DevNode_ExW finds no root of the device tree (CONFIGRET " << located
                     << "; Wine answers CR_FAILURE): the re-scan can only fail here";
    }
    EXPECT_EQ(result, 0);
}

// What OutputDebugStringA hands to a debugger: the system raises it as an exception that a handler can watch.
std::vector<std::string> g_debuggerLines;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length and the address of the ANSI text
// as its two parameters; continuing execution lets the call return as if a debugger had taken the
// text.
LONG CALLBACK WatchDebuggerOutput(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    g_debuggerLines.emplace_back(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(WindowsDriverTest, TheTraceReachesTheDebuggerOutput)
{
    g_debuggerLines.clear();
    // The first argument of 1 puts this handler ahead of other vectored handlers, and it is
    // removed as soon as the traced call returns.
    void* const watch = AddVectoredExceptionHandler(1, WatchDebuggerOutput);
    ASSERT_NE(watch, nullptr);
    const Lines trace = Traced([] {
        CWindowsDriverPlatform platform;
        // %S formats the wide string; the same text must reach stdout, where Traced strips the
        // newline, and the debugger, where the newline stays.
        DriverTrace(platform, "Removing '%S' from PnP repository...\n", {std::wstring(L"oem7.inf")});
    });
    RemoveVectoredExceptionHandler(watch);
    EXPECT_EQ(trace, Lines{"Removing 'oem7.inf' from PnP repository..."});
    EXPECT_EQ(g_debuggerLines, std::vector<std::string>{"Removing 'oem7.inf' from PnP repository...\n"});
}

// The command's exports, read from its export table without running it.
std::vector<std::string> ExportedNames(HMODULE module)
{
    // Walks the PE headers of the mapped image: each offset in them is relative to the module's
    // base, which holds because the image is mapped with DONT_RESOLVE_DLL_REFERENCES.
    const auto base = reinterpret_cast<const BYTE*>(module);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A module with no export directory exports nothing, and the result is empty.
    if (directory.VirtualAddress == 0)
        return {};
    const auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> result;
    // Names come in the order of the export name table, which PE keeps sorted, so the expected
    // list of nine is sorted the same way.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        result.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    return result;
}

// The command, and the program itself where the build has it: installers call the nine from either.
TEST(WindowsDriverTest, TheCommandExportsTheNineByTheirPlainNamesAndNothingElse)
{
    const std::vector<std::string> nine{"Dummy", "InstallDriver", "RemoveVelmorCD", "RemoveVelmorUSB64",
                                        "RemoveVelmorWinUSB", "RescanPlugAndPlayDevices", "VelmorCDVersionCheck",
                                        "VelmorUSB64VersionCheck", "VelmorWinUSBVersionCheck"};
    std::vector<std::wstring> programs{DriverCommand()};
#ifdef ORVANE_TOOLKIT_PROGRAMS
    programs.push_back(ProgramDirectory() + L"orvane-update.exe");
    programs.push_back(ProgramDirectory() + L"orvane-update.com");
#endif
    for (const std::wstring& program : programs) {
        SCOPED_TRACE(Driver::ToUtf8(program));
        // DONT_RESOLVE_DLL_REFERENCES maps the program as an image without resolving its imports
        // or running its entry point.
        const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        for (const std::string& name : nine)
            EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, name.c_str())), nullptr) << name;
        // Comparing the whole list also shows there are no decorated or extra exports beside the
        // nine.
        EXPECT_EQ(ExportedNames(module), nine);
        FreeLibrary(module);
    }
}

// Runs the command with the given arguments and waits for it; if the process cannot be started,
// the launch error comes back in place of an exit status.
DWORD RunCommand(const std::wstring& arguments)
{
    // The path is quoted so that a program directory with spaces stays one argument;
    // CreateProcessW may write to the command line, hence the mutable buffer.
    std::wstring line = L"\"" + DriverCommand() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// The exit status is the function's result; a command it does not know is a usage error, and so is an argument
// that does not reach it as UTF-8.
// The command runs with its caller's rights, never asking for elevation itself.
TEST(WindowsDriverTest, TheCommandAsksForItsCallersRights)
{
    // LOAD_LIBRARY_AS_DATAFILE maps the program only to read its resources, without running any of
    // it.
    const HMODULE module = LoadLibraryExW(DriverCommand().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    // The manifest is copied out before FreeLibrary, since the resource memory goes away with the
    // module.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, found))),
                               SizeofResource(module, found));
    FreeLibrary(module);
    // The whole element must appear word for word, attribute order and self-closing tag included.
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << manifest;
}

// Each status is the exit code of the command: dummy gives 5 like the Dummy export, an unknown
// command gives 64, and the path in install-inf holds non-ASCII letters in a directory the test
// does not create.
TEST(WindowsDriverTest, TheCommandRunsTheExports)
{
    const struct {
        const wchar_t* arguments;
        DWORD status;
    } cases[] = {{L"dummy", 5},
                 {L"version-check cd 2024-09-03", 6},
                 {L"install-inf C:\\nowhere\\\u00e9t\u00e9.inf", 6},
                 {L"frobnicate", 64}};
    for (const auto& c : cases)
        EXPECT_EQ(RunCommand(c.arguments), c.status) << Narrow(c.arguments);
}

} // namespace
