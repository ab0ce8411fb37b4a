// The driver maintenance functions over the fake platform: each one's main path and failures, with the statuses
// and the trace, line by line.
#include <gtest/gtest.h>

#include "driver/DriverExports.h"
#include "driver/DriverFunctions.h"
#include "tests/driver/FakeDriverPlatform.h"

using namespace Driver;
using Driver::Testing::CFakeDriverPlatform;
using Driver::Testing::MakeInf;
using Driver::Testing::kNotElevated;

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

// Each test seeds a CFakeDriverPlatform with installed INFs under oem names, INFs at package
// paths, and devices with hardware and compatible IDs. Some tests plant failures through Fail by
// step name, an optional subject, an error code and counts. A test builds its own platform, or
// takes a fresh one from RemovalPlatform or InstallPlatform through a fixture, so no case sees
// another's state. Beyond the returned status and the trace, the recorded fields opened, requests,
// uninstalled, added, restorations and reenumerations show which platform calls the function
// reached.
const std::wstring kGuid = L"{A46829E2-DFE4-4520-BF60-9A995DD7719C}";
const std::wstring kOrvaneId = L"USB\\VID_2B4E&PID_0025";
const std::wstring kOrvane = L"USB\\VID_2B4E&PID_0025\\ORV1";

// A WinUSB package naming the Orvane.
Testing::FakeInf WinUsbInf(std::vector<std::wstring> lines = {L"Orvane_Install,USB\\VID_2B4E&PID_0025"},
                           std::wstring driverVer = L"09/03/2024,4.8.0.0")
{
    // The interface GUID line always goes last, so every package built here carries kGuid whatever
    // lines the caller passes.
    lines.push_back(L"HKR,,DeviceInterfaceGUIDs,0x10000," + kGuid);
    // The default driver date equals the packaged date most tests pass, so a package built with
    // defaults counts as not older.
    return MakeInf(L"velmorwinusb.inf", std::move(lines), {std::move(driverVer)});
}

// Each family finds the packages the maker ships for it, by the name their INF came under and a line of it, and
// its trace names that INF as the user reads it.
TEST(DriverFamiliesTest, EachFindsTheMakersPackagesOfItsOwn)
{
    // The trace prints dates day first: the installed "01/02/2030" of velmor.inf becomes
    // "02-01-2030", and the packaged "09/03/2024" becomes "03-09-2024".
    const struct {
        const DriverFamily& family;
        const char* trace;
    } cases[] = {
        {kWinUSBFamily, "Installed version of velmorwinusb.inf: 01-01-2030, Packaged version: 03-09-2024\n"},
        {kUSB64Family, "Installed version of velmor.inf: 02-01-2030, Packaged version: 03-09-2024\n"},
        {kCDFamily, "Installed version of velmorcd.inf: 03-01-2030, Packaged version: 03-09-2024\n"},
    };
    CFakeDriverPlatform platform;
    // This package qualifies for WinUSB by its name together with the DeviceInterfaceGUIDs line
    // carrying kGuid.
    platform.Install(L"oem1.inf", MakeInf(L"velmorwinusb.inf", {L"HKR,,DeviceInterfaceGUIDs,0x10000," + kGuid},
                                          {L"01/01/2030,4.8.0.0"}));
    // This one qualifies for USB64 by its name and the "Velmor 64-bit USB Driver" line.
    platform.Install(L"oem2.inf", MakeInf(L"velmor.inf", {L"Velmor 64-bit USB Driver"}, {L"01/02/2030"}));
    // For CD the description text may follow a key, as in "Desc,...".
    platform.Install(L"oem3.inf", MakeInf(L"velmorcd.inf", {L"Desc,Velmor USB Composite Device"}, {L"01/03/2030"}));
    // The same texts under another family's name, in capitals, or without the family's line count for none.
    platform.Install(L"oem4.inf", MakeInf(L"VELMORCD.INF", {L"Velmor USB Composite Device"}, {L"01/04/2031"}));
    // If either 2031 package were counted, the newer 2031 date would replace the 2030 one in the
    // expected trace line.
    platform.Install(L"oem5.inf", MakeInf(L"velmor.inf", {L"Velmor USB Composite Device"}, {L"01/05/2031"}));
    for (const auto& c : cases) {
        platform.trace.clear();
        // The expected trace is streamed so that a failing case names itself.
        EXPECT_EQ(VersionCheck(platform, c.family, L"09/03/2024"), InstalledNotOlder) << c.trace;
        EXPECT_EQ(platform.trace.back(), c.trace);
    }
}

// With nothing installed, the installed date is reported as 01-01-1900. An equal date counts as
// not older. With several packages, the newest date is compared whatever the file order. The
// packaged date must be month/day/year with slashes, and the other two spellings fail.
TEST(VersionCheckTest, InstalledAgainstPackaged)
{
    const struct {
        Names installedDates;
        const wchar_t* packaged;
        DriverStatus status;
        Lines trace;
    } cases[] = {
        {{},
         L"09/03/2024",
         InstalledOlder,
         {"Installed version of velmorwinusb.inf: 01-01-1900, Packaged version: 03-09-2024\n"}},
        {{L"09/03/2024,4.8.0.0"},
         L"09/03/2024",
         InstalledNotOlder,
         {"Installed version of velmorwinusb.inf: 03-09-2024, Packaged version: 03-09-2024\n"}},
        {{L"01/15/2023,1.0", L"06/01/2024,2.0"},
         L"09/03/2024",
         InstalledOlder,
         {"Installed version of velmorwinusb.inf: 01-06-2024, Packaged version: 03-09-2024\n"}},
        {{L"09/04/2024,2.0", L"01/15/2023,1.0"},
         L"09/03/2024",
         InstalledNotOlder,
         {"Installed version of velmorwinusb.inf: 04-09-2024, Packaged version: 03-09-2024\n"}},
        {{}, L"2024-09-03", Failed, {"Unable to format wstring 2024-09-03 to date time\n"}},
        {{L"09/03/2024"}, L"2024/09/03", Failed, {"Unable to format wstring 2024/09/03 to date time\n"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        for (size_t i = 0; i < c.installedDates.size(); ++i)
            platform.Install(L"oem" + std::to_wstring(i) + L".inf", WinUsbInf({}, c.installedDates[i]));
        EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, c.packaged), c.status) << c.trace[0];
        EXPECT_EQ(platform.trace, c.trace);
    }
}

TEST(VersionCheckTest, FailuresOfTheInstalledPackages)
{
    const struct {
        const char* name;
        std::vector<std::wstring> driverVers;
        const char* step;
        Lines trace;
    } cases[] = {
        {"no driver date", {}, "", {"Unable to call SetupQueryInfVersionInformation. Error 61"}},
        {"no list",
         {L"09/03/2024"},
         "InfFileListSize",
         {"Failed getting INF file list size\n", "Unable to get device IDs from INF file\n"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        // With an empty driverVers list, the fake's DriverVer answers kErrorNoDriverVer for the
        // first index.
        platform.Install(L"oem7.inf", MakeInf(L"velmorwinusb.inf", {kGuid}, c.driverVers));
        platform.Fail(c.step, 1);
        EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, L"09/03/2024"), Failed) << c.name;
        EXPECT_EQ(platform.trace, c.trace) << c.name;
    }
}

TEST(VersionCheckTest, EachFamilyLooksForItsOwnPackages)
{
    CFakeDriverPlatform platform;
    // Both files carry the USB64 line. Only velmor.inf counts for USB64, and velmorwinusb.inf
    // counts for WinUSB only with its GUID line, so WinUSB and CD see nothing installed.
    platform.Install(L"oem1.inf", MakeInf(L"velmor.inf", {L"Velmor 64-bit USB Driver"}, {L"01/01/2030"}));
    platform.Install(L"oem2.inf", MakeInf(L"velmorwinusb.inf", {L"Velmor 64-bit USB Driver"}, {L"01/01/2030"}));
    EXPECT_EQ(VersionCheck(platform, kUSB64Family, L"09/03/2024"), InstalledNotOlder);
    EXPECT_EQ(VersionCheck(platform, kWinUSBFamily, L"09/03/2024"), InstalledOlder);
    EXPECT_EQ(VersionCheck(platform, kCDFamily, L"09/03/2024"), InstalledOlder);
}

// Two WinUSB packages naming two of the maker's devices and a mouse, and those three devices.
CFakeDriverPlatform RemovalPlatform()
{
    // Both packages name the Orvane, and oem3 also names a second maker device and a mouse of
    // another vendor. The Orvane has two hardware IDs, the first with a revision suffix.
    CFakeDriverPlatform platform;
    platform.Install(L"oem3.inf", WinUsbInf({L"Orvane_Install,USB\\VID_2B4E&PID_0026", L"Mouse,USB\\VID_046D&PID_C52B",
                                             L"Orvane_Install," + kOrvaneId}));
    platform.Install(L"oem5.inf", WinUsbInf());
    platform.devices = {{kOrvane, {kOrvaneId + L"&REV_0100", kOrvaneId}},
                        {L"USB\\VID_2B4E&PID_0026\\7", {L"USB\\VID_2B4E&PID_0026"}},
                        {L"USB\\VID_046D&PID_C52B\\1", {L"USB\\VID_046D&PID_C52B"}}};
    return platform;
}

class RemoveFamilyTest : public testing::Test {
protected:
    CFakeDriverPlatform platform = RemovalPlatform();
};

TEST_F(RemoveFamilyTest, DevicesFirstThenPackages)
{
    // The Orvane ID appears in both files but is removed once. The removals come out as PID_0025
    // before PID_0026 although oem3 names PID_0026 first. Every device is removed before any
    // package is uninstalled, and the uninstall paths come from the fake's /cwd/ prefix.
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Ok);
    EXPECT_EQ(platform.trace,
              (Lines{"Found driver content velmorwinusb.inf in path oem3.inf\n",
                     "Found driver content velmorwinusb.inf in path oem5.inf\n",
                     "Removing devices ('USB\\VID_2B4E&PID_0025')\n", "USB\\VID_2B4E&PID_0025\\ORV1: Success\n",
                     "Removing devices ('USB\\VID_2B4E&PID_0026')\n", "USB\\VID_2B4E&PID_0026\\7: Success\n",
                     "Removing 'oem3.inf' from PnP repository...\n", "Successfully removed driver /cwd/oem3.inf\n",
                     "Removing 'oem5.inf' from PnP repository...\n", "Successfully removed driver /cwd/oem5.inf\n"}));
    EXPECT_EQ(platform.uninstalled, (Names{L"oem3.inf", L"oem5.inf"}));
    EXPECT_EQ(platform.requests.size(), 2u); // the mouse stays
    EXPECT_EQ(platform.restorations, 1);
}

// Lines of an installed INF that name the maker but no device of the maker's, literally: a class ID or a pattern
// there switched off the root hub and a mounted disk.
TEST_F(RemoveFamilyTest, OnlyTheMakersHardwareIdsAreRemovedAndLiterally)
{
    // Installing oem3.inf again replaces its contents but appends its name to systemInfs a second
    // time.
    platform.Install(L"oem3.inf", WinUsbInf({L"x,VID_2B4E,USB\\Class_09", L"y,VID_2B4E,*", L"z,USB\\VID_2B4E*",
                                             L"w,USB\\VID_2B4E&PID_0025&REV_0100&X", L"v,=USB,VID_2B4E",
                                             L"Orvane_Install," + kOrvaneId}));
    // Resetting the list drops that duplicate and oem5.inf, so only oem3.inf is searched.
    platform.systemInfs = {L"oem3.inf"};
    // The root hub matches the class ID line only through its compatible ID, so matching by
    // compatible IDs would remove it.
    platform.devices.push_back({L"USB\\ROOT_HUB30\\1", {L"USB\\ROOT_HUB30"}, {L"USB\\Class_09"}});
    // This device's ID would match USB\VID_2B4E* if the pattern were read as a wildcard.
    platform.devices.push_back({L"USB\\VID_2B4E&PID_00FF\\*", {L"USB\\VID_2B4E&PID_00FF"}});
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Ok);
    // Each distinct rejected field is traced once, in sorted order rather than file order.
    // VID_2B4E alone stands for three lines.
    EXPECT_EQ(platform.trace,
              (Lines{"Found driver content velmorwinusb.inf in path oem3.inf\n",
                     "Ignoring *: no hardware ID of the maker's devices\n",
                     "Ignoring USB\\Class_09: no hardware ID of the maker's devices\n",
                     "Ignoring USB\\VID_2B4E&PID_0025&REV_0100&X: no hardware ID of the maker's devices\n",
                     "Ignoring USB\\VID_2B4E*: no hardware ID of the maker's devices\n",
                     "Ignoring VID_2B4E: no hardware ID of the maker's devices\n",
                     "Removing devices ('USB\\VID_2B4E&PID_0025')\n", "USB\\VID_2B4E&PID_0025\\ORV1: Success\n",
                     "Removing 'oem3.inf' from PnP repository...\n", "Successfully removed driver /cwd/oem3.inf\n"}));
    EXPECT_EQ(platform.requests,
              (std::vector<std::pair<std::wstring, DeviceRequest>>{{kOrvane, DeviceRequest::Remove}}));
}

// A removal leaves the devices it switched off usable, whatever became of the packages.
TEST_F(RemoveFamilyTest, TheSwitchedOffDevicesComeBack)
{
    // devices[1] is the PID_0026 device.
    platform.devices[1].needsReboot = true;
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), RebootRequired);
    EXPECT_EQ(platform.restorations, 1);

    CFakeDriverPlatform failing = RemovalPlatform();
    failing.Fail("RestoreRemovedDevices", 13);
    EXPECT_EQ(RemoveFamily(failing, kWinUSBFamily), Failed);
    EXPECT_EQ(failing.trace.back(), "Unable to bring back the devices that were switched off\n");
    // The packages are already uninstalled when the restore fails, so the restore comes after the
    // uninstall.
    EXPECT_EQ(failing.uninstalled, (Names{L"oem3.inf", L"oem5.inf"}));
}

TEST_F(RemoveFamilyTest, WithoutElevationNothingChanges)
{
    // Without elevation, only kNotElevated is traced, and no file is opened or changed.
    platform.elevated = false;
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Failed);
    EXPECT_EQ(platform.trace, Lines{kNotElevated});
    EXPECT_TRUE(platform.opened.empty());
    EXPECT_TRUE(platform.requests.empty());
    EXPECT_TRUE(platform.uninstalled.empty());

    platform.trace.clear();
    platform.elevationAnswers = {true, false}; // the second check, before the devices
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Failed);
    EXPECT_EQ(platform.trace, Lines{kNotElevated});
    EXPECT_TRUE(platform.requests.empty());
    EXPECT_TRUE(platform.uninstalled.empty());
}

TEST_F(RemoveFamilyTest, ADeviceThatAsksForARebootKeepsThePackages)
{
    platform.devices[1].needsReboot = true; // the last ID's device
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), RebootRequired);
    // end()[-2] is the second-to-last trace line.
    EXPECT_EQ(platform.trace.end()[-2], "USB\\VID_2B4E&PID_0026\\7: Reboot required\n");
    EXPECT_EQ(platform.trace.back(), "Unable to remove devices\n");
    EXPECT_TRUE(platform.uninstalled.empty());
}

TEST_F(RemoveFamilyTest, OnlyTheLastIdDecides)
{
    // A failed removal for the last ID's device makes the whole call fail, and the packages stay.
    platform.Fail("Remove", L"USB\\VID_2B4E&PID_0026\\7", 5);
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Failed);
    EXPECT_EQ(platform.trace.back(), "Unable to remove devices\n");
    EXPECT_TRUE(platform.uninstalled.empty());

    CFakeDriverPlatform fresh = RemovalPlatform();
    fresh.Fail("Remove", kOrvane, 5); // an earlier ID's failure is not combined
    EXPECT_EQ(RemoveFamily(fresh, kWinUSBFamily), Ok);
    EXPECT_EQ(fresh.uninstalled, (Names{L"oem3.inf", L"oem5.inf"}));
}

TEST_F(RemoveFamilyTest, OnlyTheLastFileDecides)
{
    // The search opens each file twice; the third opening is the collection's.
    platform.Fail("OpenInf", L"oem5.inf", 2, 2, 1);
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Failed);
    EXPECT_EQ(platform.trace,
              (Lines{"Found driver content velmorwinusb.inf in path oem3.inf\n",
                     "Found driver content velmorwinusb.inf in path oem5.inf\n", "Invalid handle value. Error 2\n",
                     "Unable to retreive device IDs from INF files\n"}));
    EXPECT_TRUE(platform.requests.empty());
    EXPECT_TRUE(platform.uninstalled.empty());

    CFakeDriverPlatform fresh = RemovalPlatform();
    fresh.Fail("OpenInf", L"oem3.inf", 2, 2, 1);
    // The same failure on the first file is overridden by the last file's success.
    EXPECT_EQ(RemoveFamily(fresh, kWinUSBFamily), Ok);
    EXPECT_EQ(fresh.uninstalled, (Names{L"oem3.inf", L"oem5.inf"}));
}

TEST_F(RemoveFamilyTest, WhenTheSearchFailsNothingIsRemoved)
{
    platform.Fail("InfFileList", 1);
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Failed);
    // The list size succeeds but the list itself fails, and no device is touched.
    EXPECT_EQ(platform.trace, (Lines{"Failed getting INF file list\n", "Unable to get device IDs from INF file\n"}));
    EXPECT_TRUE(platform.requests.empty());
}

TEST(RemoveFamilyWithoutPackagesTest, TheUninstallStillLooksAtEveryOemFile)
{
    CFakeDriverPlatform platform;
    // Under another source name, the family finds no package and removes no device. Even so,
    // oem8.inf with the GUID line is uninstalled.
    platform.Install(L"oem8.inf", MakeInf(L"renamed.inf", {L"x," + kGuid}));
    platform.devices = {{kOrvane, {kOrvaneId}}};
    EXPECT_EQ(RemoveFamily(platform, kWinUSBFamily), Ok);
    EXPECT_TRUE(platform.requests.empty());
    EXPECT_EQ(platform.uninstalled, Names{L"oem8.inf"});
}

// A package naming the Orvane twice, and the Orvane.
CFakeDriverPlatform InstallPlatform()
{
    CFakeDriverPlatform platform;
    // The package sits at a path and is not listed in systemInfs. Its two identical lines make the
    // Orvane ID appear twice.
    platform.infs[L"/pkg/velmorwinusb.inf"] =
        WinUsbInf({L"Orvane_Install," + kOrvaneId, L"Orvane_Install," + kOrvaneId});
    platform.devices = {{kOrvane, {kOrvaneId + L"&REV_0100", kOrvaneId}}};
    return platform;
}

class InstallDriverTest : public testing::Test {
protected:
    CFakeDriverPlatform platform = InstallPlatform();
    const Lines removing{"Removing devices ('USB\\VID_2B4E&PID_0025')\n", "USB\\VID_2B4E&PID_0025\\ORV1: Success\n"};
    // With systemInfs empty, the fake publishes the package as oem40.inf, that is 0 + 40.
    const Lines adding{"AddInfPath /pkg/velmorwinusb.inf\n", "Added oem40.inf\n"};
};

TEST_F(InstallDriverTest, RemoveAddAndNotifyForEveryIdInFileOrder)
{
    // Unlike RemoveFamily, the install does not merge repeated IDs. It removes twice, adds once,
    // then checks and notifies once per ID line.
    EXPECT_EQ(InstallDriver(platform, L"/pkg/velmorwinusb.inf"), Ok);
    Lines expected = removing;
    expected.insert(expected.end(), removing.begin(), removing.end());
    expected.insert(expected.end(), adding.begin(), adding.end());
    for (int i = 0; i < 2; ++i) {
        expected.push_back("Checking for device with ID USB\\VID_2B4E&PID_0025\n");
        expected.push_back("Device property change triggered\n");
    }
    EXPECT_EQ(platform.trace, expected);
    EXPECT_EQ(platform.added, Names{L"/pkg/velmorwinusb.inf"});
    EXPECT_EQ(platform.restorations, 1);
}

// The devices switched off on the way come back before they are told of the new package, and also when it could
// not be added; an install that cannot bring them back fails.
TEST_F(InstallDriverTest, TheSwitchedOffDevicesComeBack)
{
    platform.Fail("AddToDriverStore", L"/pkg/velmorwinusb.inf", 7);
    EXPECT_EQ(InstallDriver(platform, L"/pkg/velmorwinusb.inf"), Failed);
    EXPECT_EQ(platform.restorations, 1);

    CFakeDriverPlatform failing = InstallPlatform();
    failing.Fail("RestoreRemovedDevices", 13);
    EXPECT_EQ(InstallDriver(failing, L"/pkg/velmorwinusb.inf"), Failed);
    // Index 6 follows the four removal lines and the two adding lines, so the restore comes after
    // the add and before the notifications, which still run when it fails.
    EXPECT_EQ(failing.trace.at(6), "Unable to bring back the devices that were switched off\n");
    EXPECT_EQ(failing.trace.back(), "Device property change triggered\n");
}

TEST_F(InstallDriverTest, OnlyTheMakersHardwareIdsAreTouchedAndLiterally)
{
    platform.infs[L"/pkg/velmorwinusb.inf"] =
        WinUsbInf({L"Hub,USB\\VID_2B4E*", L"Any,USB\\VID_1D6B&PID_0002", L"Orvane_Install," + kOrvaneId});
    // A device of another vendor that a matched ID line could otherwise remove or notify.
    platform.devices.push_back({L"USB\\VID_1D6B&PID_0002\\1", {L"USB\\VID_1D6B&PID_0002"}});
    EXPECT_EQ(InstallDriver(platform, L"/pkg/velmorwinusb.inf"), Ok);
    // Here the rejected lines come first and in file order.
    EXPECT_EQ(platform.trace.at(0), "Ignoring USB\\VID_2B4E*: no hardware ID of the maker's devices\n");
    EXPECT_EQ(platform.trace.at(1), "Ignoring USB\\VID_1D6B&PID_0002: no hardware ID of the maker's devices\n");
    for (const auto& [device, request] : platform.requests)
        EXPECT_EQ(device, kOrvane);
    EXPECT_EQ(platform.requests.size(), 2u); // removed, then told
}

TEST_F(InstallDriverTest, AnInfWithoutHardwareIdsIsAddedAlone)
{
    // A lower-case spelling of the Orvane ID is not taken as a hardware ID at all. It is neither
    // removed, notified nor traced as ignored.
    platform.infs[L"/pkg/velmorwinusb.inf"] = WinUsbInf({L"Orvane_Install,usb\\vid_2b4e&pid_0025"});
    EXPECT_EQ(InstallDriver(platform, L"/pkg/velmorwinusb.inf"), Ok);
    EXPECT_EQ(platform.trace, adding);
    EXPECT_TRUE(platform.requests.empty());
}

TEST_F(InstallDriverTest, Failures)
{
    const struct {
        const char* name;
        const wchar_t* path;
        const char* step;
        const wchar_t* subject;
        DriverStatus status;
        Lines trace;
    } cases[] = {
        {"no elevation",
         L"/pkg/velmorwinusb.inf",
         "ReadTokenElevation",
         L"",
         Failed,
         {"Failed to get Token Information. Error 7\n"}},
        {"no such INF",
         L"/pkg/none.inf",
         "",
         L"",
         Failed,
         {"Invalid handle value. Error 2\n", "Unable to get device IDs from INF file"}},
        {"not added",
         L"/pkg/velmorwinusb.inf",
         "AddToDriverStore",
         L"/pkg/velmorwinusb.inf",
         Failed,
         {removing[0], removing[1], removing[0], removing[1], adding[0], "Failed to add INF /pkg/velmorwinusb.inf\n",
          "Unable to add INF"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform fresh = InstallPlatform();
        // Each case plants error 7 on its step, so the "not added" case fails at AddToDriverStore
        // after both removals.
        fresh.Fail(c.step, c.subject, 7);
        EXPECT_EQ(InstallDriver(fresh, c.path), c.status) << c.name;
        EXPECT_EQ(fresh.trace, c.trace) << c.name;
        // After any failure, the only device requests are removals, and no device is told of a
        // package.
        for (const auto& request : fresh.requests)
            EXPECT_EQ(request.second, DeviceRequest::Remove) << c.name;
    }
}

TEST_F(InstallDriverTest, WithoutElevationNothingChanges)
{
    platform.elevated = false;
    EXPECT_EQ(InstallDriver(platform, L"/pkg/velmorwinusb.inf"), Failed);
    EXPECT_EQ(platform.trace, Lines{kNotElevated});
    EXPECT_TRUE(platform.opened.empty());
    EXPECT_TRUE(platform.added.empty());
}

TEST_F(InstallDriverTest, WhatTheDevicesAnswerRaisesTheStatus)
{
    // Two ID lines, the second naming a device added below that asks for a reboot.
    platform.infs[L"/pkg/velmorwinusb.inf"] = WinUsbInf({L"a," + kOrvaneId, L"b,USB\\VID_2B4E&PID_0026"});
    platform.devices.push_back({L"USB\\VID_2B4E&PID_0026\\9", {L"USB\\VID_2B4E&PID_0026"}, {}, true, L"{usb}", true});
    platform.Fail("Remove", kOrvane, 5); // no bar to the install
    EXPECT_EQ(InstallDriver(platform, L"/pkg/velmorwinusb.inf"), RebootRequired);
    // A reboot asked for during notification raises the status to RebootRequired, and the Orvane's
    // failed removal does not lower it.
    EXPECT_EQ(platform.trace.back(), "Device needs to be rebooted\n");

    CFakeDriverPlatform refusing = InstallPlatform();
    refusing.Fail("PropertyChange", kOrvane, 5);
    // A refused property change turns the install into a failure.
    EXPECT_EQ(InstallDriver(refusing, L"/pkg/velmorwinusb.inf"), Failed);
    EXPECT_EQ(refusing.trace.back(), "Error: Failed to invoke property change\n");

    // A device list that cannot be made, when the devices are told: the removals shrug it off, the install not.
    CFakeDriverPlatform noList = InstallPlatform();
    noList.Fail("BuildSearchList", 13);
    EXPECT_EQ(InstallDriver(noList, L"/pkg/velmorwinusb.inf"), Failed);
    // Nothing is traced after the check line whose device list could not be built.
    EXPECT_EQ(noList.trace.back(), "Checking for device with ID USB\\VID_2B4E&PID_0025\n");
}

TEST(RescanPlugAndPlayDevicesTest, ZeroOrTwo)
{
    CFakeDriverPlatform platform;
    // A successful rescan returns 0 and traces one line.
    EXPECT_EQ(RescanPlugAndPlayDevices(platform), 0);
    EXPECT_EQ(platform.trace, Lines{"Rescanning PnP devices...\n"});
    platform.Fail("Reenumerate", 13);
    EXPECT_EQ(RescanPlugAndPlayDevices(platform), kRescanFailed);
    // One reenumeration per call, so the failed rescan does not retry.
    EXPECT_EQ(platform.reenumerations, 2);
}

// Dummy is expected to return 5.
TEST(DummyTest, AlwaysFive) { EXPECT_EQ(Dummy(), 5); }

} // namespace
