// The driver tools on the Linux platform, against a store, a rules directory and a sysfs tree made for each test:
// the carried installer and the version check, removal, installs, the device IDs from sysfs, the re-scan, the
// store's care with files and owners, and where the tools and the installer's launch are pointed.
// The platform is given its places; the process's environment never is, as root ignores it. The test's own user
// stands for root, so that the installs and the checks of who may have written what run as root and as a user.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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
#include "tests/driver/LinuxDriverFixture.h"
#include "tests/support/ScopedEnv.h"

using namespace LinuxDriverTesting;

namespace {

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

} // namespace
