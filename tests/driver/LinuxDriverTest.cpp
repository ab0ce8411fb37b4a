// The driver tools on the Linux platform, against a store, a rules directory and a sysfs tree made for each test:
// the carried installer and the version check, removal, installs, the device IDs from sysfs, the re-scan, the
// store's care with files and owners, and the elevated launch of the installer through stand-ins for pkexec.
// The platform is given its places; the process's environment never is, as root ignores it. The test's own user
// stands for root, so that the installs and the checks of who may have written what run as root and as a user.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/DeviceTree.h"
#include "driver/DriverFunctions.h"
#include "driver/InfOperations.h"
#include "driver/InstallerLaunch.h"
#include "driver/installer/CarriedInstall.h"
#include "driver/linux/FileIo.h"
#include "driver/linux/LinuxDriverPlatform.h"
#include "tests/driver/FakeDriverPlatform.h"
#include "tests/support/ScopedEnv.h"

namespace fs = std::filesystem;
using namespace Driver;

namespace {

using Names = std::vector<std::wstring>;
using Lines = std::vector<std::string>;

const std::string kOrvaneDevice = "1-1.2";
const std::wstring kOrvaneInstance = L"USB\\VID_2B4E&PID_0025\\ORV-0042";
const std::string kOrvaneRule =
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2b4e\", ATTRS{idProduct}==\"0025\", TAG+=\"uaccess\"\n";
const std::string kRuleHeader = "# Made by the Orvane driver tools from the maker's hardware IDs in a driver package: "
                                "the user at the seat may open these devices.\n";

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

Lines SplitLines(const std::string& text)
{
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

unsigned Mode(const fs::path& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What the call traced, line by line.
template <typename Call>
Lines Traced(Call call)
{
    testing::internal::CaptureStdout();
    call();
    return SplitLines(testing::internal::GetCapturedStdout());
}

// Runs check in a child process: its exit status.
template <typename Check>
int AsChild(Check check)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(check());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// The same, with every user id set to nobody's.
template <typename Check>
int AsNobody(Check check)
{
    return AsChild(
        [&] { return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0 ? check() : 99; });
}

#define REQUIRE_ROOT()                                                                                                 \
    if (geteuid() != 0)                                                                                                \
    GTEST_SKIP() << "needs root, as the installs do"

fs::path MakeTestRoot()
{
    char pattern[] = "/tmp/orvane-driver-test-XXXXXX";
    return mkdtemp(pattern);
}

class LinuxDriverTest : public testing::Test {
protected:
    LinuxDriverTest()
    {
        fs::create_directories(Devices());
        AddDevice(kOrvaneDevice, "2b4e", "0025", "ORV-0042");
        AddDevice("usb1", "1d6b", "0002", "0000:00:14.0", "09");
        fs::create_directories(Devices() / (kOrvaneDevice + ":1.0")); // its interface
    }
    ~LinuxDriverTest() override { fs::remove_all(root); }

    fs::path Store() const { return root / "store"; }
    fs::path Rules() const { return root / "rules"; }
    fs::path Devices() const { return root / "sys/bus/usb/devices"; }
    LinuxDriverPaths Paths() const { return {Store(), Rules(), root / "sys"}; }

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

    std::vector<std::string> StoreFiles() const
    {
        std::vector<std::string> names;
        if (fs::exists(Store()))
            for (const auto& entry : fs::directory_iterator(Store()))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // An INF of the maker's WinUSB family with the given model lines, in a folder of its own.
    fs::path FamilyInf(const std::vector<std::string>& models, const std::string& date = "09/03/2024")
    {
        const fs::path folder = root / "package";
        fs::create_directories(folder);
        std::string text = "[Version]\nDriverVer=" + date + ",4.8.0.0\n[Velmor.NTamd64]\n";
        for (const std::string& model : models)
            text += "Model = " + model + "\n";
        text += "[Orvane_Interface]\nHKR,,DeviceInterfaceGUIDs,0x10000,\"{A46829E2-DFE4-4520-BF60-9A995DD7719C}\"\n";
        WriteText(folder / "velmorwinusb.inf", text);
        // As root reads a given INF: from a folder and file nobody else may write, whatever the umask.
        fs::permissions(folder, fs::perms(0755));
        fs::permissions(folder / "velmorwinusb.inf", fs::perms(0644));
        return folder / "velmorwinusb.inf";
    }

    const fs::path root = MakeTestRoot();
    // The test's own user stands for root: the installs and their checks run as root and as a user alike.
    CLinuxDriverPlatform platform{Paths(), geteuid()};
};

TEST_F(LinuxDriverTest, TheCarriedInstallerMakesTheCheckContent)
{
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, kPackagedDriverDate), InstalledOlder);

    DriverStatus status = Failed;
    Lines output = Traced([&] { status = InstallCarriedPackage(platform); });
    ASSERT_EQ(status, Ok);
    ASSERT_EQ(output.size(), 7u);
    EXPECT_EQ(output[0], "Removing devices ('USB\\VID_2B4E&PID_0025')");
    EXPECT_EQ(output[1], "USB\\VID_2B4E&PID_0025\\ORV-0042: Success");
    EXPECT_TRUE(output[2].starts_with("AddInfPath /tmp/orvane-driver-package.")) << output[2];
    EXPECT_TRUE(output[2].ends_with("/velmorwinusb.inf")) << output[2];
    EXPECT_EQ(output[3], "Added oem0.inf");
    EXPECT_EQ(output[4], "Checking for device with ID USB\\VID_2B4E&PID_0025");
    EXPECT_EQ(output[5], "Device property change triggered"); // it is on again by then
    EXPECT_EQ(output[6], "Rescanning PnP devices...");

    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, kPackagedDriverDate), InstalledNotOlder);
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, L"09/04/2024"), InstalledOlder);
    EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"oem0.inf", "oem0.inf.source"}));
    EXPECT_EQ(ReadText(Store() / "oem0.inf.source"), "velmorwinusb.inf\n");
    EXPECT_EQ(ReadText(Rules() / "60-orvane-oem0.rules"), kRuleHeader + kOrvaneRule);
    // Switched off on the way, on again at the end, and announced anew.
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "add");
    EXPECT_EQ(Attribute("usb1", "uevent"), "\n");

    // Installing the same package again keeps its one copy.
    output = Traced([&] { status = InstallCarriedPackage(platform); });
    EXPECT_EQ(status, Ok);
    EXPECT_EQ(output.at(3), "Added oem0.inf");
    EXPECT_EQ(StoreFiles().size(), 2u);
}

// The package's installation counts as installed and up to date; a newer one of the family takes the older's
// place, so that the instrument never has two rules.
TEST_F(LinuxDriverTest, OnePackageAndOneRulePerFamily)
{
    ASSERT_EQ(InstallDriver(platform, FamilyInf({"Orvane_Install, USB\\VID_2B4E&PID_0025"}, "01/15/2023").wstring()),
              Ok);
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, kPackagedDriverDate), InstalledOlder);
    ASSERT_EQ(InstallCarriedPackage(platform), Ok);
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, kPackagedDriverDate), InstalledNotOlder);
    EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"oem1.inf", "oem1.inf.source"}));
    EXPECT_EQ(fs::directory_iterator(Rules())->path().filename(), "60-orvane-oem1.rules");
    EXPECT_EQ(std::distance(fs::directory_iterator(Rules()), fs::directory_iterator()), 1);
}

TEST_F(LinuxDriverTest, RemovingTheFamilyLeavesTheInstrumentOnWithoutItsRule)
{
    ASSERT_EQ(InstallCarriedPackage(platform), Ok);

    DriverStatus status = Failed;
    const Lines trace = Traced([&] { status = RemoveFamily(platform, kWinUSBFamily); });
    EXPECT_EQ(status, Ok);
    EXPECT_EQ(trace, (Lines{"Found driver content velmorwinusb.inf in path oem0.inf",
                            "Removing devices ('USB\\VID_2B4E&PID_0025')", "USB\\VID_2B4E&PID_0025\\ORV-0042: Success",
                            "Removing 'oem0.inf' from PnP repository...",
                            "Successfully removed driver " + fs::current_path().string() + "/oem0.inf"}));
    EXPECT_TRUE(StoreFiles().empty());
    EXPECT_TRUE(fs::is_empty(Rules()));
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(Attribute("usb1", "authorized"), "1\n"); // never asked
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, kPackagedDriverDate), InstalledOlder);
}

struct ChangeAttempt {
    int removed = 0;
    int installed = 0;
    Lines trace;
};

ChangeAttempt TryToChange(DriverPlatform& platform)
{
    ChangeAttempt attempt;
    attempt.trace = Traced([&] {
        attempt.removed = RemoveFamily(platform, kWinUSBFamily);
        attempt.installed = InstallDriver(platform, L"/nonexistent.inf");
    });
    return attempt;
}

// Anyone but root: a platform whose root is another user, and (run as root) root's platform used by nobody.
TEST_F(LinuxDriverTest, WithoutRootNothingChanges)
{
    ASSERT_EQ(InstallCarriedPackage(platform), Ok);
    CLinuxDriverPlatform someoneElses(Paths(), geteuid() + 1);
    std::vector<ChangeAttempt> attempts{TryToChange(someoneElses)};
    if (geteuid() == 0) {
        ASSERT_EQ(seteuid(65534), 0);
        attempts.push_back(TryToChange(platform));
        ASSERT_EQ(seteuid(0), 0);
    }
    for (const ChangeAttempt& attempt : attempts) {
        EXPECT_EQ(attempt.removed, Failed);
        EXPECT_EQ(attempt.installed, Failed);
        EXPECT_EQ(attempt.trace, Lines(2, Testing::kNotElevated.substr(0, Testing::kNotElevated.size() - 1)));
    }
    EXPECT_EQ(StoreFiles().size(), 2u);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
}

// The rule is made from the maker's hardware IDs the INF names; a rules file planted beside it is never read.
TEST_F(LinuxDriverTest, TheRuleIsMadeFromTheMakersIdsOnly)
{
    const struct {
        std::vector<std::string> models;
        std::string rule; // empty: none
    } cases[] = {
        {{"Orvane_Install, USB\\VID_2B4E&PID_0025"}, kRuleHeader + kOrvaneRule},
        {{"a, USB\\Vid_2b4e&Pid_0026&Rev_0100", "b, USB\\VID_2B4E&PID_0025", "c, USB\\VID_2B4E&PID_0026"},
         kRuleHeader + kOrvaneRule +
             "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2b4e\", ATTRS{idProduct}==\"0026\", TAG+=\"uaccess\"\n"},
        {{"Mouse, USB\\VID_046D&PID_C52B", "Hub, USB\\Class_09", "All, *", "Pattern, USB\\VID_2B4E*",
          "Interface, USB\\VID_2B4E&PID_0025&MI_00", "Short, USB\\VID_2B4E&PID_025", "Class, =USB"},
         ""},
    };
    for (const auto& c : cases) {
        const fs::path inf = FamilyInf(c.models);
        WriteText(inf.parent_path() / "velmorwinusb.rules",
                  "SUBSYSTEM==\"usb\", MODE=\"0666\", RUN+=\"/bin/sh -c id\"\n");
        ASSERT_EQ(InstallDriver(platform, inf.wstring()), Ok) << c.models[0];
        const fs::path rule = Rules() / ("60-orvane-" + StoreFiles().at(0).substr(0, 4) + ".rules");
        EXPECT_EQ(fs::exists(rule) ? ReadText(rule) : "", c.rule) << c.models[0];
        EXPECT_EQ(std::distance(fs::directory_iterator(Rules()), fs::directory_iterator()), c.rule.empty() ? 0 : 1);
    }
}

// Run as root, an INF from outside the store is read only from a file and folder of root's that nobody else may
// write, and never through a link: a link to a root-only file put its content into the store for everyone.
TEST_F(LinuxDriverTest, RootReadsAnInfOnlyFromRootsOwnFiles)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& inf)> plant;
        int error;
        bool givesAway = false; // to another owner, which only root can
    } cases[] = {
        {"root's own", [](const fs::path&) {}, 0},
        {"a link",
         [](const fs::path& inf) {
             fs::rename(inf, inf.string() + ".real");
             fs::create_symlink(inf.string() + ".real", inf);
         },
         ELOOP},
        {"the file is not root's", [](const fs::path& inf) { ASSERT_EQ(chown(inf.c_str(), 65534, 65534), 0); }, EPERM,
         true},
        {"others may write the file",
         [](const fs::path& inf) { fs::permissions(inf, fs::perms::others_write, fs::perm_options::add); }, EPERM},
        {"the group may write the file",
         [](const fs::path& inf) { fs::permissions(inf, fs::perms::group_write, fs::perm_options::add); }, EPERM},
        {"others may write the folder",
         [](const fs::path& inf) {
             fs::permissions(inf.parent_path(), fs::perms::others_write, fs::perm_options::add);
         },
         EPERM},
        {"the folder is not root's",
         [](const fs::path& inf) { ASSERT_EQ(chown(inf.parent_path().c_str(), 65534, 65534), 0); }, EPERM, true},
    };
    for (const auto& c : cases) {
        if (c.givesAway && geteuid() != 0)
            continue;
        fs::remove_all(root / "package");
        fs::remove_all(Store());
        const fs::path inf = FamilyInf({"Orvane_Install, USB\\VID_2B4E&PID_0025"});
        fs::permissions(inf.parent_path(), fs::perms(0755));
        c.plant(inf);
        std::unique_ptr<IInfFile> opened;
        std::wstring published;
        EXPECT_EQ(platform.OpenInf(inf.wstring(), opened), c.error) << c.name;
        EXPECT_EQ(platform.AddToDriverStore(inf.wstring(), published), c.error) << c.name;
        EXPECT_EQ(StoreFiles().empty(), c.error != 0) << c.name;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "the files given to another owner need root; the other cases ran";
}

// What root makes is readable by everyone whatever umask it runs under: under 077 the store was root's alone and
// a user's version check failed, which the window reads as "nothing to do".
TEST_F(LinuxDriverTest, TheStoreAndTheRuleAreReadableWhateverTheUmask)
{
    REQUIRE_ROOT();
    fs::permissions(root, fs::perms(0755)); // for the user's check
    const mode_t before = umask(077);
    const DriverStatus status =
        InstallDriver(platform, FamilyInf({"Orvane_Install, USB\\VID_2B4E&PID_0025"}).wstring());
    umask(before);
    ASSERT_EQ(status, Ok);
    for (const auto& [path, mode] : {std::pair{Store(), 0755u},
                                     {Store() / "oem0.inf", 0644u},
                                     {Store() / "oem0.inf.source", 0644u},
                                     {Rules(), 0755u},
                                     {Rules() / "60-orvane-oem0.rules", 0644u}})
        EXPECT_EQ(Mode(path), mode) << path;
    EXPECT_EQ(AsNobody([&] { return VersionCheck(platform, kWinUSBFamily, kPackagedDriverDate); }), InstalledNotOlder);
}

// A root hub, a disk, a keyboard an administrator's policy keeps off, and the instrument.
class DevicesOfOthersTest : public LinuxDriverTest {
protected:
    DevicesOfOthersTest()
    {
        AddDevice("2-1", "0781", "5581", "4C530001", "00"); // a disk
        AddDevice("2-2", "046d", "c31c", "", "00");         // a keyboard
        WriteText(Devices() / "2-2" / "authorized", "0\n"); // blocked by policy
    }
    // Every device's state but the instrument's: they must stay as they are.
    Lines OthersState() const
    {
        Lines state;
        for (const char* device : {"usb1", "2-1", "2-2"})
            state.push_back(std::string(device) + " " + Attribute(device, "authorized") + Attribute(device, "uevent"));
        return state;
    }
    const Lines others{"usb1 1\n\n", "2-1 1\n\n", "2-2 0\n\n"};
};

// Whatever an installed INF says in its model lines, only the maker's devices, named literally, are switched
// off: a class ID or a pattern there switched off the root hub and a mounted disk.
TEST_F(DevicesOfOthersTest, OnlyTheMakersDevicesAreRemoved)
{
    REQUIRE_ROOT();
    for (const char* model : {"USB\\Class_00", "USB\\Class_09", "*", "USB\\VID_2B4E*", "USB\\VID_0781&PID_5581",
                              "'USB\\VID_2B4E&PID_0025", "@USB\\VID_2B4E&PID_0025\\ORV-0042", "=USB"}) {
        fs::remove_all(Store());
        fs::remove_all(Rules());
        WriteText(Devices() / kOrvaneDevice / "uevent", "\n");
        ASSERT_EQ(InstallDriver(platform, FamilyInf({std::string("Planted, VID_2B4E, ") + model,
                                                     "Orvane_Install, USB\\VID_2B4E&PID_0025"})
                                              .wstring()),
                  Ok)
            << model;
        EXPECT_EQ(OthersState(), others) << model;
        DriverStatus status = Failed;
        const Lines trace = Traced([&] { status = RemoveFamily(platform, kWinUSBFamily); });
        EXPECT_EQ(status, Ok) << model;
        EXPECT_EQ(trace.at(1), std::string("Ignoring ") + model + ": no hardware ID of the maker's devices") << model;
        EXPECT_EQ(trace.at(2), "Removing devices ('USB\\VID_2B4E&PID_0025')") << model;
        EXPECT_EQ(trace.at(3), "USB\\VID_2B4E&PID_0025\\ORV-0042: Success") << model;
        EXPECT_EQ(OthersState(), others) << model;
        EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1") << model;
    }
}

// The re-scan brings back only what the tools switched off and announces only the maker's devices.
TEST_F(DevicesOfOthersTest, TheRescanBringsBackOnlyWhatTheToolsSwitchedOff)
{
    REQUIRE_ROOT();
    // A run that died after switching the instrument off.
    std::unique_ptr<IDeviceList> list;
    ASSERT_EQ(platform.BuildNamedList(std::nullopt, {kOrvaneInstance}, list), 0);
    ASSERT_EQ(list->RunRequest(0, DeviceRequest::Remove), 0);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "0");

    EXPECT_EQ(Traced([&] { EXPECT_EQ(RescanPlugAndPlayDevices(platform), 0); }), Lines{"Rescanning PnP devices..."});
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "add");
    EXPECT_EQ(OthersState(), others);
    EXPECT_FALSE(fs::exists(Store() / "switched-off"));

    // Switched off again, then re-plugged: another device at its place is none of the record's business.
    ASSERT_EQ(platform.BuildNamedList(std::nullopt, {kOrvaneInstance}, list), 0);
    ASSERT_EQ(list->RunRequest(0, DeviceRequest::Remove), 0);
    WriteText(Devices() / kOrvaneDevice / "serial", "ORV-0043\n");
    EXPECT_EQ(RescanPlugAndPlayDevices(platform), 0);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "0");

    // One that cannot be announced: the others still are, and the re-scan says it failed.
    WriteText(Devices() / kOrvaneDevice / "serial", "ORV-0042\n");
    AddDevice("2-3", "2b4e", "0026", "ORV-0044");
    fs::remove(Devices() / "2-3" / "uevent");
    WriteText(Devices() / kOrvaneDevice / "uevent", "\n");
    EXPECT_EQ(RescanPlugAndPlayDevices(platform), kRescanFailed);
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "add");
}

// Only the maker's device that was switched off comes back on: a record entry that names another device, or the
// place of one that is gone or replaced, is dropped with a line saying why. The keyboard that an administrator's
// policy keeps off was switched on by the entry naming it.
TEST_F(DevicesOfOthersTest, TheRescanSwitchesOnOnlyTheMakersDevicesTheRecordNames)
{
    std::unique_ptr<IDeviceList> list;
    ASSERT_EQ(platform.BuildNamedList(std::nullopt, {kOrvaneInstance}, list), 0);
    ASSERT_EQ(list->RunRequest(0, DeviceRequest::Remove), 0);
    AddDevice("2-3", "2b4e", "0026", "ORV-0045"); // another of the maker's, now where one was switched off
    WriteText(Devices() / "2-3" / "authorized", "0\n");
    std::ofstream(Store() / "switched-off", std::ios::app) << "2-2\tUSB\\VID_046D&PID_C31C\\2-2\n"
                                                           << "2-1\tUSB\\VID_2B4E&PID_0025\\4C530001\n"
                                                           << "2-3\tUSB\\VID_2B4E&PID_0026\\ORV-0044\n"
                                                           << "3-9\tUSB\\VID_2B4E&PID_0025\\ORV-0046\n";

    EXPECT_EQ(Traced([&] { EXPECT_EQ(RescanPlugAndPlayDevices(platform), 0); }),
              (Lines{"Rescanning PnP devices...",
                     "Not switching on USB\\VID_046D&PID_C31C\\2-2 at 2-2 again: not a device of the maker's",
                     "Not switching on USB\\VID_2B4E&PID_0025\\4C530001 at 2-1 again: not a device of the maker's",
                     "Not switching on USB\\VID_2B4E&PID_0026\\ORV-0044 at 2-3 again: another device is there",
                     "Not switching on USB\\VID_2B4E&PID_0025\\ORV-0046 at 3-9 again: no device is there"}));
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(OthersState(), others);
    EXPECT_EQ(Attribute("2-3", "authorized"), "0\n");
    EXPECT_FALSE(fs::exists(Store() / "switched-off")) << "the dropped entries are gone for good";
}

// An install that died midway is mended by the next one: the instrument it left off comes back.
TEST_F(DevicesOfOthersTest, AnInstallLeavesTheInstrumentOnAfterAnEarlierOneDied)
{
    REQUIRE_ROOT();
    std::unique_ptr<IDeviceList> list;
    ASSERT_EQ(platform.BuildNamedList(std::nullopt, {kOrvaneInstance}, list), 0);
    ASSERT_EQ(list->RunRequest(0, DeviceRequest::Remove), 0);
    const fs::path inf = FamilyInf({"Orvane_Install, USB\\VID_2B4E&PID_0026"}); // names another of the maker's
    EXPECT_EQ(InstallDriver(platform, inf.wstring()), Ok);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
    EXPECT_EQ(OthersState(), others);

    // A record that cannot be written: nothing is switched off.
    fs::remove_all(Store());
    WriteText(Store(), "in the way");
    ASSERT_EQ(platform.BuildNamedList(std::nullopt, {kOrvaneInstance}, list), 0);
    EXPECT_NE(list->RunRequest(0, DeviceRequest::Remove), 0);
    EXPECT_EQ(Attribute(kOrvaneDevice, "authorized"), "1");
}

TEST_F(LinuxDriverTest, APropertyChangeIsAChangeEvent)
{
    DriverStatus status = Ok;
    const auto notify = [&](IDeviceList& list, size_t position, DriverStatus& s) {
        return NotifyPropertyChange(platform, list, position, s);
    };
    EXPECT_EQ(ForEachMatchingDevice(platform, true, {L"USB\\VID_2B4E&PID_0025&REV_0100"}, notify, status), 0);
    EXPECT_EQ(status, Ok);
    EXPECT_EQ(Attribute(kOrvaneDevice, "uevent"), "change");
    EXPECT_EQ(Attribute("usb1", "uevent"), "\n");
}

std::vector<std::wstring> InstanceIds(IDeviceList& list)
{
    Names ids;
    for (size_t i = 0;; ++i) {
        bool has = false;
        EXPECT_EQ(list.HasDevice(i, has), 0);
        if (!has)
            return ids;
        std::wstring id;
        EXPECT_EQ(list.InstanceId(i, id), 0);
        ids.push_back(id);
    }
}

TEST_F(LinuxDriverTest, DeviceIdsFromSysfs)
{
    AddDevice("2-1", "2b4e", "0025", "has space");      // no serial fit to name it: its place does
    AddDevice("2-2", "046d", "c52b", "", "00");         // none at all
    WriteText(Devices() / "2-2" / "authorized", "0\n"); // known, not present
    fs::create_directories(Devices() / "2-3");          // no ids: no USB device of ours to see

    std::unique_ptr<IDeviceList> list;
    ASSERT_EQ(platform.BuildSearchList(std::nullopt, false, list), 0);
    ASSERT_EQ(list->Details(), 0);
    EXPECT_EQ(InstanceIds(*list), (Names{kOrvaneInstance, L"USB\\VID_2B4E&PID_0025\\2-1",
                                         L"USB\\VID_046D&PID_C52B\\2-2", L"USB\\VID_1D6B&PID_0002\\0000:00:14.0"}));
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
    EXPECT_EQ(InstanceIds(*list).size(), 2u); // 2-1 lost its id, 2-2 is not present

    std::optional<std::wstring> deviceClass;
    EXPECT_EQ(platform.LookupDeviceClass(L"usb", deviceClass), 0);
    EXPECT_EQ(deviceClass, L"USB");
    EXPECT_EQ(platform.LookupDeviceClass(L"HIDClass", deviceClass), 0);
    EXPECT_EQ(deviceClass, std::nullopt);

    ASSERT_EQ(platform.BuildNamedList(
                  std::nullopt,
                  {L"usb\\vid_046d&pid_c52b\\2-2", L"USB\\VID_0000&PID_0000\\1", L"USB\\VID_046D&PID_C52B\\2-2"}, list),
              0);
    EXPECT_EQ(InstanceIds(*list), Names{L"USB\\VID_046D&PID_C52B\\2-2"});

    CLinuxDriverPlatform noSysfs({Store(), Rules(), root / "nowhere"});
    EXPECT_EQ(noSysfs.BuildSearchList(std::nullopt, true, list), ENOENT);
    EXPECT_EQ(RescanPlugAndPlayDevices(noSysfs), kRescanFailed);
}

TEST_F(LinuxDriverTest, TheStoreNeverFollowsALinkNorSharesANumber)
{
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
    ASSERT_EQ(platform.AddToDriverStore(inf.wstring(), published), 0); // a newer one takes its place
    EXPECT_EQ(published, L"oem2.inf");
    EXPECT_EQ(ReadText(root / "victim"), "untouched");
    EXPECT_EQ(platform.AddToDriverStore((root / "other.inf").wstring(), published), ENOENT);
    WriteText(root / "other.inf", "[Version]\nDriverVer=01/02/2025\n");
    ASSERT_EQ(platform.AddToDriverStore((root / "other.inf").wstring(), published), 0);
    EXPECT_EQ(published, L"oem1.inf");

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
        Names ids;
        EXPECT_EQ(
            Traced([&] { EXPECT_EQ(CollectHardwareIds(platform, inf.wstring(), L"USB\\VID", false, ids), Failed); }),
            Lines{"Invalid handle value. Error " + std::to_string(c.error)});
    }
    std::unique_ptr<IInfFile> opened;
    // Read as root: a directory in /tmp, which others may write; a device in /dev, which is the real root's.
    EXPECT_EQ(platform.OpenInf(root.wstring(), opened), EPERM);
    EXPECT_EQ(platform.OpenInf(L"/dev/null", opened), geteuid() == 0 ? EINVAL : EPERM);
    // Read by anyone else: neither is a regular file.
    CLinuxDriverPlatform someoneElses(Paths(), geteuid() + 1);
    EXPECT_EQ(someoneElses.OpenInf(root.wstring(), opened), EINVAL);
    EXPECT_EQ(someoneElses.OpenInf(L"/dev/null", opened), EINVAL);
}

TEST_F(LinuxDriverTest, ALongTraceLineIsCut)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, std::wstring(3000, L'x')), Failed);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace, "Unable to format wstring " + std::string(1023 - 25, 'x'));
}

// What a test or a user's run may set to point the tools elsewhere.
struct PointedElsewhere {
    explicit PointedElsewhere(const char* temporary) : tmpdir("TMPDIR", temporary) {}

    const CScopedEnv store{"ORVANE_DRIVER_STORE", "/tmp/store"}, rules{"ORVANE_UDEV_RULES_DIR", "/tmp/rules"},
        sysfs{"ORVANE_SYSFS", "/tmp/sys"}, elevate{"ORVANE_ELEVATE", "/tmp/elevate"};
    const CScopedEnv tmpdir;
};

// Run as root the places are the system's, and the installer is started as it is, from a directory in /tmp,
// whatever the environment says: a TMPDIR of a user's let that user swap what root ran.
TEST(LinuxDriverPathsTest, RootIgnoresTheEnvironment)
{
    REQUIRE_ROOT();
    const PointedElsewhere environment("/tmp/temporary");
    const LinuxDriverPaths paths = LinuxDriverPaths::ForThisProcess();
    EXPECT_EQ(paths.store, "/var/lib/orvane-update/inf");
    EXPECT_EQ(paths.rules, "/etc/udev/rules.d");
    EXPECT_EQ(paths.sysfs, "/sys");
    const InstallerLaunch launch = InstallerLaunch::ForThisProgram();
    EXPECT_EQ(launch.elevation, "");
    EXPECT_EQ(launch.directory, "/tmp");
    EXPECT_EQ(launch.administrator, 0u);
    // This test program lies in a build tree: it has no installed installer beside it.
    EXPECT_EQ(
        launch.installed,
        (fs::canonical("/proc/self/exe").parent_path().parent_path() / "libexec/orvane-update/orvane-driver-installer")
            .string());
}

// Anyone else asks pkexec to run the installer, and may be pointed elsewhere (run as root, the test asks as nobody).
TEST(LinuxDriverPathsTest, AUserMayBePointedElsewhere)
{
    const struct {
        const char* temporary;
        std::string elevation, directory;
    } cases[] = {
        {"/tmp/temporary", "/tmp/elevate", "/tmp/temporary"},
        {"temporary", "/tmp/elevate", "/tmp"}, // not a path from the root
        {"", "/tmp/elevate", "/tmp"},
    };
    for (const auto& c : cases) {
        const PointedElsewhere environment(c.temporary);
        const auto pointed = [&] {
            const LinuxDriverPaths paths = LinuxDriverPaths::ForThisProcess();
            const InstallerLaunch launch = InstallerLaunch::ForThisProgram();
            return paths.store == "/tmp/store" && paths.rules == "/tmp/rules" && paths.sysfs == "/tmp/sys" &&
                           launch.elevation == c.elevation && launch.directory == c.directory &&
                           launch.administrator == 0
                       ? 0
                       : 1;
        };
        EXPECT_EQ(geteuid() == 0 ? AsNobody(pointed) : pointed(), 0) << c.temporary;
    }
    const CScopedEnv noElevation("ORVANE_ELEVATE", "");
    const auto pkexec = [] { return InstallerLaunch::ForThisProgram().elevation == "/usr/bin/pkexec" ? 0 : 1; };
    EXPECT_EQ(geteuid() == 0 ? AsNobody(pkexec) : pkexec(), 0);
}

// pkexec's stand-ins: each notes what it was asked to run, then exits with the given status. The carried copy's
// directory is made in the test's; the test's user stands for root.
class RunDriverInstallerTest : public LinuxDriverTest {
protected:
    // Through the elevation program, or without one, as root starts the installer.
    InstallerLaunch Launch(const std::string& elevation, const fs::path& installed) const
    {
        return {elevation, installed.string(), root.string(), geteuid()};
    }
    std::string Elevation(int status) const
    {
        const fs::path script = root / "elevate";
        WriteText(script, "#!/bin/sh\nstat -c '%a %u' \"$(dirname \"$1\")\" >> \"" + Noted().string() +
                              "\"\necho \"$@\" >> \"" + Noted().string() + "\"\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    // The installed installer, where only root may change it, and a stand-in for it that notes its runs.
    fs::path Installed() const { return root / "libexec/orvane-driver-installer"; }
    void Install(int status) const
    {
        fs::remove_all(Installed().parent_path());
        fs::create_directories(Installed().parent_path());
        fs::permissions(Installed().parent_path(), fs::perms(0755));
        WriteText(Installed(), "#!/bin/sh\necho \"installer $*\" >> \"" + Noted().string() + "\"\nexit " +
                                   std::to_string(status) + "\n");
        fs::permissions(Installed(), fs::perms(0755));
    }
    fs::path Noted() const { return root / "noted"; }
    Lines NotedLines() const { return SplitLines(ReadText(Noted())); }
    // Nothing is left in the temporary directory of what the launch wrote.
    void ExpectNothingLeft() const
    {
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_FALSE(entry.path().filename().string().starts_with("orvane-driver-")) << entry.path();
    }
};

TEST_F(RunDriverInstallerTest, InABuildTreeTheCarriedCopyIsWrittenPrivatelyRunAndRemoved)
{
    const InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch(Elevation(0), root / "none"));
    EXPECT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 0);
    const Lines noted = NotedLines();
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(noted[0], "700 " + std::to_string(geteuid()));
    const fs::path installer = noted[1];
    EXPECT_EQ(installer.filename(), "Velmor USB Driver v4.08 Setup.exe");
    EXPECT_EQ(installer.parent_path().parent_path(), root);
    ExpectNothingLeft();
}

// Installed, the installer is started by its fixed path, and only when root alone may change it.
TEST_F(RunDriverInstallerTest, TheInstalledInstallerIsRunByItsPathWhenOnlyRootMayChangeIt)
{
    Install(0);
    InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch(Elevation(4), Installed()));
    EXPECT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(NotedLines(), (Lines{"755 " + std::to_string(geteuid()), Installed().string()}));
    ExpectNothingLeft();

    const struct {
        const char* name;
        std::function<void()> spoil;
        bool givesAway = false; // to another owner, which only root can
    } cases[] = {
        {"the group may write it",
         [&] { fs::permissions(Installed(), fs::perms::group_write, fs::perm_options::add); }},
        {"it is not root's", [&] { ASSERT_EQ(chown(Installed().c_str(), 65534, 0), 0); }, true},
        {"others may write its folder",
         [&] { fs::permissions(Installed().parent_path(), fs::perms::others_write, fs::perm_options::add); }},
        {"a link",
         [&] {
             fs::rename(Installed(), root / "real");
             fs::create_symlink(root / "real", Installed());
         }},
    };
    for (const auto& c : cases) {
        if (c.givesAway && geteuid() != 0)
            continue;
        fs::remove(Noted());
        fs::remove(root / "real");
        Install(0);
        c.spoil();
        run = RunDriverInstaller(kCarriedInstallerVersion, Launch(Elevation(0), Installed()));
        EXPECT_EQ(run.outcome, InstallerOutcome::Untrusted) << c.name;
        EXPECT_FALSE(fs::exists(Noted())) << c.name;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "an installer given to another owner needs root; the other cases ran";
}

// Root needs no elevation program: it starts the installer itself, and one that cannot be started could not be
// run as root.
TEST_F(RunDriverInstallerTest, RootStartsTheInstallerItself)
{
    Install(4);
    InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch("", Installed()));
    EXPECT_EQ(run.outcome, InstallerOutcome::Ran);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(NotedLines(), Lines{"installer "});

    fs::remove(Noted());
    fs::permissions(Installed(), fs::perms(0644));
    run = RunDriverInstaller(kCarriedInstallerVersion, Launch("", Installed()));
    EXPECT_EQ(run.outcome, InstallerOutcome::NotAuthorized);
    EXPECT_FALSE(fs::exists(Noted()));
    ExpectNothingLeft();
}

// pkexec's 126 and 127 are its own: the prompt dismissed, or no authorization or no run. Only a run installer
// has a status.
TEST_F(RunDriverInstallerTest, EachOutcomeIsToldApart)
{
    const struct {
        int elevation; // -1: none there
        InstallerOutcome outcome;
        int status;
    } cases[] = {
        {0, InstallerOutcome::Ran, 0},
        {4, InstallerOutcome::Ran, 4},
        {6, InstallerOutcome::Ran, 6},
        {126, InstallerOutcome::Declined, 0},
        {127, InstallerOutcome::NotAuthorized, 0},
        {-1, InstallerOutcome::NoElevation, 0},
    };
    for (const auto& c : cases) {
        const std::string elevation = c.elevation < 0 ? (root / "no-pkexec").string() : Elevation(c.elevation);
        const InstallerRun run = RunDriverInstaller(kCarriedInstallerVersion, Launch(elevation, root / "none"));
        EXPECT_EQ(run.outcome, c.outcome) << c.elevation;
        EXPECT_EQ(run.status, c.status) << c.elevation;
        EXPECT_TRUE(StoreFiles().empty()) << c.elevation;
    }
    ExpectNothingLeft();
}

// A temporary directory that allows no programs is said so, not taken for a dismissed prompt: the carried copy is
// not even offered to the elevation program. The test mounts such a directory in a mount namespace of its own.
TEST_F(RunDriverInstallerTest, ATemporaryDirectoryWithoutProgramsIsToldApart)
{
    REQUIRE_ROOT();
    const fs::path noexec = root / "noexec";
    fs::create_directories(noexec);
    InstallerLaunch launch = Launch(Elevation(0), root / "none");
    launch.directory = noexec;
    const int outcome = AsChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC, nullptr) != 0)
            return 99;
        return int(RunDriverInstaller(kCarriedInstallerVersion, launch).outcome);
    });
    if (outcome == 99)
        GTEST_SKIP() << "no tmpfs could be mounted noexec here";
    EXPECT_EQ(outcome, int(InstallerOutcome::NoExecution));
    EXPECT_FALSE(fs::exists(Noted()));
}

} // namespace
