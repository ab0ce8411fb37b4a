// The driver tools on the Linux platform, against a store, a rules directory and a sysfs tree made for each test:
// the carried installer and the version check, removal, installs, the device IDs from sysfs, the re-scan, the
// store's care with files, and the elevated launch of the installer through stand-ins for pkexec.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/DeviceTree.h"
#include "driver/DriverExports.h"
#include "driver/DriverFunctions.h"
#include "driver/InfOperations.h"
#include "driver/InstallerLaunch.h"
#include "driver/linux/FileIo.h"
#include "driver/linux/LinuxDriverPlatform.h"
#include "tests/driver/FakeDriverPlatform.h"

namespace fs = std::filesystem;
using namespace Driver;

namespace {

using Names = std::vector<std::wstring>;

const std::string kOrvaneDevice = "1-1.2";
const std::wstring kOrvaneInstance = L"USB\\VID_2B4E&PID_0025\\ORV-0042";

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

bool IsRoot() { return geteuid() == 0; }

#define REQUIRE_ROOT()                                                                                                 \
    if (!IsRoot())                                                                                                     \
    GTEST_SKIP() << "needs root, as the installs do"

class LinuxDriverTest : public testing::Test {
protected:
    LinuxDriverTest()
    {
        char pattern[] = "/tmp/orvane-driver-test-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(Devices());
        setenv("ORVANE_DRIVER_STORE", Store().c_str(), 1);
        setenv("ORVANE_UDEV_RULES_DIR", Rules().c_str(), 1);
        setenv("ORVANE_SYSFS", (root / "sys").c_str(), 1);
        setenv("TMPDIR", root.c_str(), 1);
        AddDevice(kOrvaneDevice, "2b4e", "0025", "ORV-0042");
        AddDevice("usb1", "1d6b", "0002", "0000:00:14.0", "09");
        fs::create_directories(Devices() / (kOrvaneDevice + ":1.0")); // its interface
    }

    ~LinuxDriverTest() override
    {
        for (const char* variable :
             {"ORVANE_DRIVER_STORE", "ORVANE_UDEV_RULES_DIR", "ORVANE_SYSFS", "TMPDIR", "ORVANE_ELEVATE"})
            unsetenv(variable);
        fs::remove_all(root);
    }

    fs::path Store() const { return root / "store"; }
    fs::path Rules() const { return root / "rules"; }
    fs::path Devices() const { return root / "sys/bus/usb/devices"; }

    void AddDevice(const std::string& name, const std::string& vendor, const std::string& product,
                   const std::string& serial, const std::string& deviceClass = "ff")
    {
        const fs::path dir = Devices() / name;
        fs::create_directories(dir);
        for (const auto& [attribute, value] : {std::pair<const char*, std::string>{"idVendor", vendor},
                                               {"idProduct", product},
                                               {"bcdDevice", "0100"},
                                               {"bDeviceClass", deviceClass},
                                               {"bDeviceSubClass", "00"},
                                               {"bDeviceProtocol", "00"},
                                               {"authorized", "1"},
                                               {"uevent", ""}})
            WriteText(dir / attribute, value + "\n");
        if (!serial.empty())
            WriteText(dir / "serial", serial + "\n");
    }

    std::string Attribute(const std::string& device, const char* name) const
    {
        return ReadText(Devices() / device / name);
    }

    // The carried installer, run as the package scripts would: its exit status, and its output in lines.
    int RunCarriedInstaller(std::vector<std::string>& output) const
    {
        const std::string command = std::string("'") + ORVANE_DRIVER_INSTALLER + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string text;
        char buffer[4096];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        const int status = pclose(pipe);
        output = SplitLines(text);
        return WEXITSTATUS(status);
    }

    std::vector<std::string> StoreFiles() const
    {
        std::vector<std::string> names;
        if (fs::exists(Store()))
            for (const auto& entry : fs::directory_iterator(Store()))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root;
};

TEST_F(LinuxDriverTest, TheCarriedInstallerMakesTheCheckContent)
{
    REQUIRE_ROOT();
    EXPECT_EQ(VelmorWinUSBVersionCheck(kPackagedDriverDate), InstalledOlder);

    std::vector<std::string> output;
    ASSERT_EQ(RunCarriedInstaller(output), Ok);
    ASSERT_EQ(output.size(), 6u);
    EXPECT_EQ(output[0], "Removing devices ('USB\\VID_2B4E&PID_0025')");
    EXPECT_EQ(output[1], "USB\\VID_2B4E&PID_0025\\ORV-0042: Success");
    EXPECT_TRUE(output[2].starts_with("AddInfPath /tmp/orvane-driver-package.")) << output[2];
    EXPECT_TRUE(output[2].ends_with("/velmorwinusb.inf")) << output[2];
    EXPECT_EQ(output[3], "Added oem0.inf");
    EXPECT_EQ(output[4], "Checking for device with ID USB\\VID_2B4E&PID_0025");
    EXPECT_EQ(output[5], "Rescanning PnP devices...");

    EXPECT_EQ(VelmorWinUSBVersionCheck(kPackagedDriverDate), InstalledNotOlder);
    EXPECT_EQ(VelmorWinUSBVersionCheck(L"09/04/2024"), InstalledOlder);
    EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"oem0.inf", "oem0.inf.source"}));
    EXPECT_EQ(ReadText(Store() / "oem0.inf.source"), "velmorwinusb.inf\n");
    const std::string rule = ReadText(Rules() / "60-orvane-oem0.rules");
    EXPECT_NE(rule.find("ATTRS{idVendor}==\"2b4e\", ATTRS{idProduct}==\"0025\", TAG+=\"uaccess\""), std::string::npos);
    // Removed on the way, and back after the re-scan, announced anew.
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "add");

    // Installing the same package again keeps its one copy.
    ASSERT_EQ(RunCarriedInstaller(output), Ok);
    EXPECT_EQ(output[3], "Added oem0.inf");
    EXPECT_EQ(StoreFiles().size(), 2u);
}

TEST_F(LinuxDriverTest, RemovingTheFamily)
{
    REQUIRE_ROOT();
    std::vector<std::string> output;
    ASSERT_EQ(RunCarriedInstaller(output), Ok);

    testing::internal::CaptureStdout();
    EXPECT_EQ(RemoveVelmorWinUSB(), Ok);
    const std::vector<std::string> trace = SplitLines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0], "Found driver content velmorwinusb.inf in path oem0.inf");
    EXPECT_EQ(trace[1], "Removing devices ('USB\\VID_2B4E&PID_0025')");
    EXPECT_EQ(trace[2], "USB\\VID_2B4E&PID_0025\\ORV-0042: Success");
    EXPECT_EQ(trace[3], "Removing 'oem0.inf' from PnP repository...");
    EXPECT_EQ(trace[4], "Successfully removed driver " + fs::current_path().string() + "/oem0.inf");

    EXPECT_TRUE(StoreFiles().empty());
    EXPECT_TRUE(fs::is_empty(Rules()));
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "0");
    EXPECT_EQ(Attribute("usb1", "authorized"), "1\n");
    EXPECT_EQ(VelmorWinUSBVersionCheck(kPackagedDriverDate), InstalledOlder);

    EXPECT_EQ(RescanPlugAndPlayDevices(), 0);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
}

TEST_F(LinuxDriverTest, WithoutRootNothingChanges)
{
    REQUIRE_ROOT();
    std::vector<std::string> output;
    ASSERT_EQ(RunCarriedInstaller(output), Ok);
    ASSERT_EQ(seteuid(65534), 0);
    testing::internal::CaptureStdout();
    const int removed = RemoveVelmorWinUSB();
    const int installed = InstallDriver(L"/nonexistent.inf");
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(removed, Failed);
    EXPECT_EQ(installed, Failed);
    EXPECT_EQ(trace, Testing::kNotElevated + Testing::kNotElevated);
    EXPECT_EQ(StoreFiles().size(), 2u);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
}

TEST_F(LinuxDriverTest, AnInfWithoutHardwareIdsTouchesNoDevice)
{
    REQUIRE_ROOT();
    const fs::path inf = root / "plain.inf";
    WriteText(inf, "[Version]\nDriverVer=01/02/2025,1.0\n[Strings]\nName = \"USB\\Vid_2b4e\"\n");
    WriteText(root / "plain.rules", "# nothing but a comment\n");
    EXPECT_EQ(InstallDriver(inf.wstring()), Ok);
    EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"oem0.inf", "oem0.inf.source"}));
    EXPECT_EQ(ReadText(Store() / "oem0.inf.source"), "plain.inf\n");
    EXPECT_EQ(ReadText(Rules() / "60-orvane-oem0.rules"), "# nothing but a comment\n");
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1\n");
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "\n");
}

TEST_F(LinuxDriverTest, APropertyChangeIsAChangeEvent)
{
    CLinuxDriverPlatform platform(LinuxDriverPaths::FromEnvironment());
    DriverStatus status = Ok;
    const auto notify = [&](IDeviceList& list, size_t position, DriverStatus& s) {
        return NotifyPropertyChange(platform, list, position, s);
    };
    EXPECT_EQ(ForEachMatchingDevice(platform, true, {L"USB\\VID_2B4E&PID_0025&REV_0100"}, notify, status), 0);
    EXPECT_EQ(status, Ok);
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "change");
    EXPECT_EQ(Attribute("usb1", "uevent"), "\n");
}

TEST_F(LinuxDriverTest, DeviceIdsFromSysfs)
{
    AddDevice("2-1", "2b4e", "0025", "has space");      // no serial fit to name it: its place does
    AddDevice("2-2", "046d", "c52b", "", "00");         // none at all
    WriteText(Devices() / "2-2" / "authorized", "0\n"); // known, not present
    fs::create_directories(Devices() / "2-3");          // no ids: no USB device of ours to see
    CLinuxDriverPlatform platform(LinuxDriverPaths::FromEnvironment());

    std::unique_ptr<IDeviceList> list;
    ASSERT_EQ(platform.BuildSearchList(std::nullopt, false, list), 0);
    ASSERT_EQ(list->Details(), 0);
    Names instances;
    for (size_t i = 0; list->HasDevice(i); ++i) {
        std::wstring id;
        EXPECT_EQ(list->InstanceId(i, id), 0);
        instances.push_back(id);
    }
    EXPECT_EQ(instances, (Names{kOrvaneInstance, L"USB\\VID_2B4E&PID_0025\\2-1", L"USB\\VID_046D&PID_C52B\\2-2",
                                L"USB\\VID_1D6B&PID_0002\\0000:00:14.0"}));
    EXPECT_EQ(list->HardwareIds(0), (Names{L"USB\\VID_2B4E&PID_0025&REV_0100", L"USB\\VID_2B4E&PID_0025"}));
    EXPECT_EQ(list->CompatibleIds(0),
              (Names{L"USB\\Class_ff&SubClass_00&Prot_00", L"USB\\Class_ff&SubClass_00", L"USB\\Class_ff"}));
    EXPECT_EQ(list->CompatibleIds(2),
              (Names{L"USB\\Class_00&SubClass_00&Prot_00", L"USB\\Class_00&SubClass_00", L"USB\\Class_00"}));
    fs::remove(Devices() / "2-1" / "idProduct"); // gone since the list was made
    EXPECT_TRUE(list->HardwareIds(1).empty());
    bool reboot = true;
    EXPECT_EQ(list->NeedsReboot(0, reboot), 0);
    EXPECT_FALSE(reboot);

    ASSERT_EQ(platform.BuildSearchList(std::nullopt, true, list), 0);
    size_t present = 0;
    while (list->HasDevice(present))
        ++present;
    EXPECT_EQ(present, 2u); // 2-1 lost its id, 2-2 is not present

    std::optional<std::wstring> deviceClass;
    EXPECT_EQ(platform.LookupDeviceClass(L"usb", deviceClass), 0);
    EXPECT_EQ(deviceClass, L"USB");
    EXPECT_EQ(platform.LookupDeviceClass(L"HIDClass", deviceClass), 0);
    EXPECT_EQ(deviceClass, std::nullopt);

    ASSERT_EQ(platform.BuildNamedList(
                  std::nullopt,
                  {L"usb\\vid_046d&pid_c52b\\2-2", L"USB\\VID_0000&PID_0000\\1", L"USB\\VID_046D&PID_C52B\\2-2"}, list),
              0);
    std::wstring id;
    ASSERT_TRUE(list->HasDevice(0));
    EXPECT_FALSE(list->HasDevice(1));
    EXPECT_EQ(list->InstanceId(0, id), 0);
    EXPECT_EQ(id, L"USB\\VID_046D&PID_C52B\\2-2");

    setenv("ORVANE_SYSFS", (root / "nowhere").c_str(), 1);
    CLinuxDriverPlatform noSysfs(LinuxDriverPaths::FromEnvironment());
    EXPECT_EQ(noSysfs.BuildSearchList(std::nullopt, true, list), ENOENT);
    EXPECT_EQ(RescanPlugAndPlayDevices(), kRescanFailed);
}

TEST_F(LinuxDriverTest, TheRescanAuthorizesAndAnnouncesEveryDevice)
{
    WriteText(Devices() / kOrvaneDevice / "authorized", "0\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RescanPlugAndPlayDevices(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Rescanning PnP devices...\n");
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(Attribute("usb1", "authorized"), "1\n"); // never asked
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "add");
    EXPECT_EQ(Attribute("usb1", "uevent"), "add");

    fs::remove(Devices() / "usb1" / "uevent"); // one that cannot be announced: the others still are
    WriteText(Devices() / kOrvaneDevice / "uevent", "\n");
    EXPECT_EQ(RescanPlugAndPlayDevices(), kRescanFailed);
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "add");
}

TEST_F(LinuxDriverTest, TheStoreNeverFollowsALinkNorSharesANumber)
{
    CLinuxDriverPlatform platform(LinuxDriverPaths::FromEnvironment());
    const fs::path inf = root / "velmorcd.inf";
    WriteText(inf, "[Version]\nDriverVer=01/02/2025\n");
    fs::create_directories(Store());
    WriteText(root / "victim", "untouched");
    fs::create_symlink(root / "victim", Store() / "oem0.inf");

    std::wstring published;
    ASSERT_EQ(platform.AddToDriverStore(inf.wstring(), published), 0);
    EXPECT_EQ(published, L"oem1.inf");
    ASSERT_EQ(platform.AddToDriverStore(inf.wstring(), published), 0); // the same package again
    EXPECT_EQ(published, L"oem1.inf");
    WriteText(inf, "[Version]\nDriverVer=01/03/2025\n");
    ASSERT_EQ(platform.AddToDriverStore(inf.wstring(), published), 0);
    EXPECT_EQ(published, L"oem2.inf");
    EXPECT_EQ(ReadText(root / "victim"), "untouched");

    // The list holds the stored INF files, not the link, not the records.
    size_t chars = 0;
    Names names;
    EXPECT_EQ(platform.InfFileListSize(chars), 0);
    EXPECT_EQ(chars, 19u);
    EXPECT_EQ(platform.InfFileList(names), 0);
    EXPECT_EQ(names, (Names{L"oem1.inf", L"oem2.inf"}));

    // A stored INF whose record is lost has its own name; a link is not opened under its stored name.
    fs::remove(Store() / "oem2.inf.source");
    std::unique_ptr<IInfFile> opened;
    std::unique_ptr<IInfInformation> information;
    std::wstring source;
    ASSERT_EQ(platform.OpenInf(L"oem2.inf", opened), 0);
    ASSERT_EQ(opened->Information(information), 0);
    EXPECT_EQ(information->SourceName(0, source), 0);
    EXPECT_EQ(source, L"oem2.inf");
    EXPECT_EQ(platform.OpenInf(L"oem0.inf", opened), ELOOP);

    EXPECT_EQ(platform.UninstallOemInf(L"oem9.inf"), ENOENT);
    EXPECT_EQ(platform.UninstallOemInf(L"../victim"), EINVAL);
    EXPECT_EQ(platform.UninstallOemInf(L"oem1.inf"), 0);
    EXPECT_FALSE(fs::exists(Store() / "oem1.inf.source"));
}

TEST_F(LinuxDriverTest, BrokenInfFilesFailWithTheirTrace)
{
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"[Version\n", EINVAL},
        {"[Version]\nk = \"open\n", EINVAL},
        {"[Version]\n\xC3(\n", EILSEQ},
    };
    for (const auto& c : cases) {
        const fs::path inf = root / "broken.inf";
        WriteText(inf, c.text);
        CLinuxDriverPlatform platform(LinuxDriverPaths::FromEnvironment());
        Names ids;
        testing::internal::CaptureStdout();
        EXPECT_EQ(CollectHardwareIds(platform, inf.wstring(), L"USB\\VID", false, ids), Failed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Invalid handle value. Error " + std::to_string(c.error) + "\n");
    }
    CLinuxDriverPlatform platform(LinuxDriverPaths::FromEnvironment());
    std::unique_ptr<IInfFile> opened;
    EXPECT_EQ(platform.OpenInf(root.wstring(), opened), EINVAL); // a directory
    EXPECT_EQ(platform.OpenInf(L"/dev/null", opened), EINVAL);
}

TEST_F(LinuxDriverTest, ALongTraceLineIsCut)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(VelmorWinUSBVersionCheck(std::wstring(3000, L'x')), Failed);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace, "Unable to format wstring " + std::string(1023 - 25, 'x'));
}

} // namespace

// pkexec's stand-ins: one that notes where the installer is and runs it, one that is refused.
class RunDriverInstallerTest : public LinuxDriverTest {
protected:
    std::string StandIn(const std::string& name, const std::string& body) const
    {
        const fs::path script = root / name;
        WriteText(script, "#!/bin/sh\n" + body);
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    fs::path Noted() const { return root / "noted"; }
};

TEST_F(RunDriverInstallerTest, WrittenPrivatelyRunElevatedAndRemoved)
{
    const std::string elevate =
        StandIn("elevate", "stat -c '%a %U' \"$(dirname \"$1\")\" > \"" + Noted().string() + "\"\necho \"$1\" >> \"" +
                               Noted().string() + "\"\nexec \"$@\"\n");
    setenv("ORVANE_ELEVATE", elevate.c_str(), 1);
    const int status = RunDriverInstaller(kCarriedInstallerVersion);

    const std::vector<std::string> noted = SplitLines(ReadText(Noted()));
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_TRUE(noted[0].starts_with("700 ")) << noted[0];
    const fs::path installer = noted[1];
    EXPECT_EQ(installer.filename(), "Velmor USB Driver v4.08 Setup.exe");
    EXPECT_EQ(installer.parent_path().parent_path(), root);
    EXPECT_FALSE(fs::exists(installer.parent_path()));
    // Only root can install; as anyone else the installer says so with its status.
    EXPECT_EQ(status, IsRoot() ? Ok : Failed);
    EXPECT_EQ(VelmorWinUSBVersionCheck(kPackagedDriverDate), IsRoot() ? InstalledNotOlder : InstalledOlder);
}

TEST_F(RunDriverInstallerTest, ARefusalOrNoElevationIsNoRun)
{
    const std::string dismissed = StandIn("dismissed", "echo \"$1\" > \"" + Noted().string() + "\"\nexit 126\n");
    const std::string refused = StandIn("refused", "exit 127\n");
    for (const std::string& elevate : {dismissed, refused, (root / "no-pkexec").string()}) {
        setenv("ORVANE_ELEVATE", elevate.c_str(), 1);
        EXPECT_EQ(RunDriverInstaller(kCarriedInstallerVersion), kInstallerNotRun) << elevate;
        EXPECT_TRUE(StoreFiles().empty()) << elevate;
    }
    EXPECT_FALSE(fs::exists(fs::path(SplitLines(ReadText(Noted())).at(0)).parent_path()));
    // Nothing is left in the temporary directory but what the test made.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with("orvane-driver-")) << entry.path();
}
