// The INF and driver-store operations over the fake platform: filters, matching, dates, statuses and the trace,
// line by line.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/InfOperations.h"
#include "driver/WideText.h"
#include "tests/driver/FakeDriverPlatform.h"

using namespace Driver;
using Driver::Testing::CFakeDriverPlatform;
using Driver::Testing::MakeInf;
using Driver::Testing::kNotElevated;

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

// The source name an installed package must have been copied from; a package whose source name
// differs only in case or by a suffix does not count.
const std::wstring kSource = L"velmorcd.inf";
const std::wstring kIdentifier = L"Velmor USB Composite Device";
// A models line whose hardware ID, the text after its last comma, is USB\VID_2B4E&PID_0025, and
// which holds the USB\VID filter text.
const std::wstring kHardwareLine = L"Install,USB\\VID_2B4E&PID_0025";

// A failure to plant through CFakeDriverPlatform::Fail; the cases that plant nothing use an empty
// step, an empty subject and error 0.
struct Step {
    const char* step;
    const wchar_t* subject;
    int error;
};

// Being unelevated is not a failure: it returns Ok with the flag false and the kNotElevated line.
// A failing token step returns Failed with the flag false and that step's error in the line.
TEST(CheckElevationTest, StatusFlagAndTrace)
{
    const struct {
        Step failure;
        bool elevated;
        DriverStatus status;
        bool flag;
        Lines trace;
    } cases[] = {
        {{"", L"", 0}, true, Ok, true, {}},
        {{"", L"", 0}, false, Ok, false, {kNotElevated}},
        {{"OpenProcessToken", L"", 5}, true, Failed, false, {"Failed to get Process Token. Error 5\n"}},
        {{"ReadTokenElevation", L"", 87}, true, Failed, false, {"Failed to get Token Information. Error 87\n"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.elevated = c.elevated;
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        // The flag starts opposite to the expected value, so each case proves CheckElevation
        // writes it rather than leaving it alone.
        bool elevated = !c.flag;
        EXPECT_EQ(CheckElevation(platform, elevated), c.status) << c.failure.step;
        EXPECT_EQ(elevated, c.flag) << c.failure.step;
        EXPECT_EQ(platform.trace, c.trace) << c.failure.step;
    }
}

// Either list step failing ends the walk as Failed before the action runs. A size of zero is a
// failure too, with its own line.
TEST(ForEachSystemInfTest, ListFailures)
{
    const struct {
        const char* step;
        Lines trace;
    } cases[] = {
        {"InfFileListSize", {"Failed getting INF file list size\n"}},
        {"InfFileList", {"Failed getting INF file list\n"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.Fail(c.step, 1);
        EXPECT_EQ(ForEachSystemInf(platform, [](const std::wstring&) { return Ok; }), Failed) << c.step;
        EXPECT_EQ(platform.trace, c.trace) << c.step;
    }
    CFakeDriverPlatform platform;
    platform.ZeroSize("InfFileListSize");
    EXPECT_EQ(ForEachSystemInf(platform, [](const std::wstring&) { return Ok; }), Failed);
    EXPECT_EQ(platform.trace, Lines{"Got zero required size from SetupGetInfFileList"});
}

// The walk returns the first status other than Ok at once. Here oem2 answers RebootRequired, so
// oem3 is never passed to the action.
TEST(ForEachSystemInfTest, StopsAtTheFirstStatusOtherThanOk)
{
    CFakeDriverPlatform platform;
    platform.systemInfs = {L"oem1.inf", L"oem2.inf", L"oem3.inf"};
    Names seen;
    const auto action = [&](const std::wstring& name) {
        seen.push_back(name);
        return name == L"oem2.inf" ? RebootRequired : Ok;
    };
    EXPECT_EQ(ForEachSystemInf(platform, action), RebootRequired);
    EXPECT_EQ(seen, (Names{L"oem1.inf", L"oem2.inf"}));

    // When every file answers Ok, every name is visited in list order and the walk's status is Ok.
    platform.systemInfs = {L"oem1.inf", L"oem3.inf"};
    seen.clear();
    EXPECT_EQ(ForEachSystemInf(platform, action), Ok);
    EXPECT_EQ(seen, platform.systemInfs);
}

// The filter is matched against the whole line text, case-sensitively, so the lower-case line adds
// nothing. "x,USB\VID_1," adds the empty text after its trailing comma, and a line without a comma
// gives its whole text. Duplicates stay in file order, sections besides the models section are
// scanned, and the IDs are appended after "before".
TEST(CollectHardwareIdsTest, WhatFollowsTheLastCommaInFileOrderWithDuplicates)
{
    CFakeDriverPlatform platform;
    auto& inf = platform.infs[L"pkg.inf"] =
        MakeInf(kSource, {kHardwareLine, L"A,B,USB\\VID_C", L"install,usb\\vid_2b4e&pid_0025",
                          L"Install,USB\\VID_2B4E&PID_0025", L"x,USB\\VID_1,"});
    inf.sections.push_back({L"Other", {L"USB\\VID_FFFF"}});
    Names ids{L"before"};
    EXPECT_EQ(CollectHardwareIds(platform, L"pkg.inf", L"USB\\VID", false, ids), Ok);
    EXPECT_EQ(ids, (Names{L"before", L"USB\\VID_2B4E&PID_0025", L"USB\\VID_C", L"USB\\VID_2B4E&PID_0025", L"",
                          L"USB\\VID_FFFF"}));
    EXPECT_TRUE(platform.trace.empty());
}

// With the oem filter on, a file whose name lacks it is not even opened, and the vector is left as
// it was.
TEST(CollectHardwareIdsTest, TheOemFilterKeepsOtherFilesClosed)
{
    CFakeDriverPlatform platform;
    platform.infs[L"pkg.inf"] = MakeInf(kSource, {kHardwareLine});
    Names ids;
    EXPECT_EQ(CollectHardwareIds(platform, L"pkg.inf", L"USB\\VID", true, ids), Ok);
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(platform.opened.empty());
}

// An open failure or a section-name failure fails the scan with no IDs collected.
// kErrorNoMoreItems at the Version section ends the section walk as Ok, so the models section is
// never read and no line is traced.
TEST(ScanInfLinesTest, FailuresOfFilesAndSections)
{
    const struct {
        Step failure;
        DriverStatus status;
        Lines trace;
    } cases[] = {
        {{"OpenInf", L"pkg.inf", 2}, Failed, {"Invalid handle value. Error 2\n"}},
        {{"SectionNameSize", L"Velmor.NTamd64", 5},
         Failed,
         {"Failed to get required size from SetupEnumInfSections. Error 5\n"}},
        {{"SectionName", L"Version", 6}, Failed, {"Failed to get section from SetupEnumInfSections. Error 6\n"}},
        {{"SectionName", L"Version", kErrorNoMoreItems}, Ok, {}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.infs[L"pkg.inf"] = MakeInf(kSource, {kHardwareLine});
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        Names ids;
        EXPECT_EQ(CollectHardwareIds(platform, L"pkg.inf", L"USB\\VID", false, ids), c.status) << c.failure.step;
        EXPECT_TRUE(ids.empty()) << c.failure.step;
        EXPECT_EQ(platform.trace, c.trace) << c.failure.step;
    }
}

// A line whose size or text cannot be read is skipped and the scan goes on, so every case still
// returns Ok with the second line's ID. A size failure and a zero size each trace a line, but a
// text failure traces nothing.
TEST(ScanInfLinesTest, ALineThatCannotBeReadIsSkipped)
{
    const struct {
        Step failure;
        Lines trace;
    } cases[] = {
        {{"LineTextSize", L"a,USB\\VID_1", 9}, {"Unable to get required size from SetupGetLineText. Error 9\n"}},
        {{"LineTextSize", L"a,USB\\VID_1", CFakeDriverPlatform::kZeroSize},
         {"Got zero required size from SetupGetLineText\n"}},
        {{"LineText", L"a,USB\\VID_1", 122}, {}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.infs[L"pkg.inf"] = MakeInf(kSource, {L"a,USB\\VID_1", L"b,USB\\VID_2"});
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        Names ids;
        EXPECT_EQ(CollectHardwareIds(platform, L"pkg.inf", L"USB\\VID", false, ids), Ok) << c.failure.step;
        EXPECT_EQ(ids, Names{L"USB\\VID_2"}) << c.failure.step;
        EXPECT_EQ(platform.trace, c.trace) << c.failure.step;
    }
}

// Find clears infs before each search, so one test can search several times and see only the
// latest results.
class FindInstalledDriverInfsTest : public testing::Test {
protected:
    DriverStatus Find()
    {
        infs.clear();
        return FindInstalledDriverInfs(platform, kSource, kIdentifier, infs);
    }

    CFakeDriverPlatform platform;
    Names infs;
};

// Only names containing lower-case "oem" are opened, so usb.inf and OEM4.inf are neither opened
// nor reported while myoemx.inf is. Its identifier is found even though it sits between other
// comma-separated fields.
TEST_F(FindInstalledDriverInfsTest, OnlyOemNamesAreOpened)
{
    platform.Install(L"oem3.inf", MakeInf(kSource, {kIdentifier}));
    platform.Install(L"usb.inf", MakeInf(kSource, {kIdentifier}));
    platform.Install(L"OEM4.inf", MakeInf(kSource, {kIdentifier}));
    platform.Install(L"myoemx.inf", MakeInf(kSource, {L"x," + kIdentifier + L",y"}));
    EXPECT_EQ(Find(), Ok);
    EXPECT_EQ(infs, (Names{L"oem3.inf", L"myoemx.inf"}));
    for (const std::wstring& name : platform.opened)
        EXPECT_TRUE(name == L"oem3.inf" || name == L"myoemx.inf");
}

// Files whose source name does not match exactly are passed over silently; the "not found" line
// comes only after the source name has matched.
TEST_F(FindInstalledDriverInfsTest, TheSourceNameMatchesExactly)
{
    platform.Install(L"oem1.inf", MakeInf(L"VELMORCD.INF", {kIdentifier}));
    platform.Install(L"oem2.inf", MakeInf(L"velmorcd.inf.bak", {kIdentifier}));
    platform.Install(L"oem3.inf", MakeInf(L"velmorcd.in", {kIdentifier}));
    EXPECT_EQ(Find(), Ok);
    EXPECT_TRUE(infs.empty());
    EXPECT_TRUE(platform.trace.empty());
}

// The identifier is compared case-sensitively, so oem1 is not reported, and its absence is traced
// with the file's name.
TEST_F(FindInstalledDriverInfsTest, AFileWithoutTheIdentifierIsNotReported)
{
    platform.Install(L"oem1.inf", MakeInf(kSource, {L"Velmor usb composite device"}));
    platform.Install(L"oem2.inf", MakeInf(kSource, {kIdentifier}));
    EXPECT_EQ(Find(), Ok);
    EXPECT_EQ(infs, Names{L"oem2.inf"});
    EXPECT_EQ(platform.trace, Lines{"Identifier Velmor USB Composite Device not found in INF file oem1.inf\n"});
}

// Any open or information step failing on oem2 makes the whole search Failed, and oem3 is never
// opened, so oem1's match does not rescue the result.
TEST_F(FindInstalledDriverInfsTest, OneBrokenOemFileFailsTheWholeSearch)
{
    const struct {
        Step failure;
        Lines trace;
    } cases[] = {
        {{"OpenInf", L"oem2.inf", 2}, {"Invalid handle value. Error 2\n"}},
        {{"InformationSize", L"oem2.inf", 13}, {"Requested size is zero from SetupGetInfInformation. Error 13\n"}},
        {{"Information", L"oem2.inf", 14}, {"Unable to populate INF information. Error 14\n"}},
        {{"SourceName", L"oem2.inf", 1168},
         {"Unable to retreive original file information from oem2.inf. Error 1168\n"}},
    };
    for (const auto& c : cases) {
        // The fixture's platform is reused across cases, so it is replaced each time to drop the
        // planted failure, the records and the trace of the case before.
        platform = CFakeDriverPlatform();
        platform.Install(L"oem1.inf", MakeInf(kSource, {kIdentifier}));
        platform.Install(L"oem2.inf", MakeInf(kSource, {kIdentifier}));
        platform.Install(L"oem3.inf", MakeInf(kSource, {kIdentifier}));
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        EXPECT_EQ(Find(), Failed) << c.failure.step;
        EXPECT_EQ(platform.trace, c.trace) << c.failure.step;
        EXPECT_EQ(std::count(platform.opened.begin(), platform.opened.end(), L"oem3.inf"), 0) << c.failure.step;
    }
}

// newest holds over both calls and is replaced only by a later date. INF text is month/day/year
// while Format gives day-month-year, so 09/03/2024 prints as 03-09-2024 in either order.
TEST(ReadNewestDriverDateTest, TheLaterDateInEitherOrder)
{
    for (const Names& order :
         {Names{L"01/15/2023,2.0", L"09/03/2024,1.0.0.0"}, Names{L"09/03/2024,1.0.0.0", L"01/15/2023,2.0"}}) {
        CFakeDriverPlatform platform;
        platform.infs[L"oem1.inf"] = MakeInf(kSource, {}, {order[0]});
        platform.infs[L"oem2.inf"] = MakeInf(kSource, {}, {order[1]});
        DriverDate newest = DriverDate::NoDriver();
        EXPECT_EQ(ReadNewestDriverDate(platform, L"oem1.inf", newest), Ok);
        EXPECT_EQ(ReadNewestDriverDate(platform, L"oem2.inf", newest), Ok);
        EXPECT_EQ(newest.Format(), "03-09-2024");
    }
}

// With infCount 3 every described INF's date is read, and 12/31/2021 wins though listed second.
// Text after the comma is ignored, and a date without a version is accepted.
TEST(ReadNewestDriverDateTest, EveryInfTheBlockDescribes)
{
    CFakeDriverPlatform platform;
    auto& inf = platform.infs[L"oem1.inf"] = MakeInf(kSource, {}, {L"02/01/2020", L"12/31/2021,9.9", L"06/30/2021"});
    inf.infCount = 3;
    DriverDate newest = DriverDate::NoDriver();
    EXPECT_EQ(ReadNewestDriverDate(platform, L"oem1.inf", newest), Ok);
    EXPECT_EQ(newest.Format(), "31-12-2021");
}

// Each failure leaves newest at NoDriver, which formats as 01-01-1900. Dates not in month/day/year
// order fail to parse. An empty driverVers makes the fake answer kErrorNoDriverVer, 61; the others
// are planted errors.
TEST(ReadNewestDriverDateTest, FailuresLeaveTheDate)
{
    const struct {
        Names driverVers;
        Step failure;
        Lines trace;
    } cases[] = {
        {{L"2024-09-03,1.0.0.0"}, {"", L"", 0}, {"Unable to format wstring 2024-09-03,1.0.0.0 to date time\n"}},
        {{L"1.0.0.0,09/03/2024"}, {"", L"", 0}, {"Unable to format wstring 1.0.0.0,09/03/2024 to date time\n"}},
        {{}, {"", L"", 0}, {"Unable to call SetupQueryInfVersionInformation. Error 61"}},
        {{L"09/03/2024"},
         {"DriverVer", L"oem1.inf", 1627},
         {"Unable to call SetupQueryInfVersionInformation. Error 1627"}},
        {{L"09/03/2024"}, {"OpenInf", L"oem1.inf", 3}, {"Invalid handle value. Error 3\n"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.infs[L"oem1.inf"] = MakeInf(kSource, {}, c.driverVers);
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        DriverDate newest = DriverDate::NoDriver();
        EXPECT_EQ(ReadNewestDriverDate(platform, L"oem1.inf", newest), Failed) << c.trace[0];
        EXPECT_EQ(newest.Format(), "01-01-1900");
        EXPECT_EQ(platform.trace, c.trace);
    }
}

// Only an installed date strictly before the packaged one is InstalledOlder; the same day or later
// is InstalledNotOlder. Packaged text that does not parse gives Failed, and the comparison line is
// not traced.
TEST(CompareDriverDateTest, ResultsAndTrace)
{
    // The parse result is dereferenced without a check, so only texts that parse may be given
    // here.
    const auto date = [](const wchar_t* text) { return *DriverDate::Parse(text); };
    const struct {
        DriverDate installed;
        const wchar_t* packaged;
        DriverStatus status;
        std::string trace;
    } cases[] = {
        {DriverDate::NoDriver(), L"09/03/2024", InstalledOlder,
         "Installed version of velmorcd.inf: 01-01-1900, Packaged version: 03-09-2024\n"},
        {date(L"09/02/2024"), L"09/03/2024", InstalledOlder,
         "Installed version of velmorcd.inf: 02-09-2024, Packaged version: 03-09-2024\n"},
        {date(L"09/03/2024,1.0"), L"09/03/2024", InstalledNotOlder,
         "Installed version of velmorcd.inf: 03-09-2024, Packaged version: 03-09-2024\n"},
        {date(L"01/15/2025"), L"09/03/2024", InstalledNotOlder,
         "Installed version of velmorcd.inf: 15-01-2025, Packaged version: 03-09-2024\n"},
        // The date that stands for no driver comes before every date an INF gives, the same day included.
        {DriverDate::NoDriver(), L"01/01/1900", InstalledOlder,
         "Installed version of velmorcd.inf: 01-01-1900, Packaged version: 01-01-1900\n"},
        {date(L"01/01/1900"), L"01/01/1900", InstalledNotOlder,
         "Installed version of velmorcd.inf: 01-01-1900, Packaged version: 01-01-1900\n"},
        {DriverDate::NoDriver(), L"2024-09-03", Failed, "Unable to format wstring 2024-09-03 to date time\n"},
        {DriverDate::NoDriver(), L"", Failed, "Unable to format wstring  to date time\n"},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        EXPECT_EQ(CompareDriverDate(platform, kSource, c.packaged, c.installed), c.status) << c.trace;
        EXPECT_EQ(platform.trace, Lines{c.trace});
    }
}

// Only days the calendar has, with a four-digit year: read leniently, 1/1/99999 became 9999 and made every later
// check say "up to date". A year divisible by 100 is a leap year only when 400 divides it too.
TEST(CompareDriverDateTest, OnlyRealDaysWithFourDigitYears)
{
    // Each rejected text gives Failed and exactly one line quoting the text in UTF-8. Rejected
    // forms include a two-digit year, month 13, day 0, three-digit fields, leading or inner
    // spaces, dashes and a sign.
    for (const wchar_t* text : {L"02/31/2024", L"04/31/2024", L"02/29/2023", L"02/29/1900", L"02/29/2100", L"09/03/24",
                                L"1/1/99999", L"13/01/2024", L"00/10/2024", L"09/00/2024", L"09/03/2024x",
                                L"09/03/2024 ,1.0", L"009/03/2024", L" 09/03/2024", L"09-03-2024", L"+9/03/2024"}) {
        CFakeDriverPlatform platform;
        EXPECT_EQ(CompareDriverDate(platform, kSource, text, DriverDate::NoDriver()), Failed) << ToUtf8(text);
        EXPECT_EQ(platform.trace, Lines{"Unable to format wstring " + ToUtf8(text) + " to date time\n"});
    }
    // Accepted forms include single-digit months and days, the leap days of 2024 and 2000, year
    // 9999 and a trailing comma with nothing after it. Each is later than NoDriver, so the result
    // is InstalledOlder.
    const struct {
        const wchar_t* text;
        const char* day;
    } dates[] = {
        {L"02/29/2024", "29-02-2024"}, {L"2/29/2000", "29-02-2000"},   {L"1/1/2025,4.8.0.0", "01-01-2025"},
        {L"12/31/9999", "31-12-9999"}, {L"09/03/2024,", "03-09-2024"},
    };
    for (const auto& d : dates) {
        CFakeDriverPlatform platform;
        EXPECT_EQ(CompareDriverDate(platform, kSource, d.text, DriverDate::NoDriver()), InstalledOlder) << d.day;
        EXPECT_EQ(
            platform.trace,
            Lines{std::string("Installed version of velmorcd.inf: 01-01-1900, Packaged version: ") + d.day + "\n"});
    }
}

// The path is traced as given, resolved against the fake's working directory, /cwd, and only then
// added. The planted AddToDriverStore subject is /cwd/a.inf, which shows the full path is what
// gets added. The 300-character path fails at path creation with nothing planted.
TEST(AddInfToDriverStoreTest, StatusAndTrace)
{
    const std::wstring longPath(300, L'a');
    const struct {
        std::wstring path;
        Step failure;
        DriverStatus status;
        Lines trace;
    } cases[] = {
        {L"pkg/a.inf", {"", L"", 0}, Ok, {"AddInfPath pkg/a.inf\n", "Added oem40.inf\n"}},
        {L"/media/a.inf", {"", L"", 0}, Ok, {"AddInfPath /media/a.inf\n", "Added oem40.inf\n"}},
        {L"a.inf", {"FullPath", L"a.inf", 2}, Failed, {"AddInfPath a.inf\n", "Unable to create path from a.inf"}},
        {longPath,
         {"", L"", 0},
         Failed,
         {"AddInfPath " + std::string(300, 'a') + "\n", "Unable to create path from " + std::string(300, 'a')}},
        {L"a.inf",
         {"AddToDriverStore", L"/cwd/a.inf", 5},
         Failed,
         {"AddInfPath a.inf\n", "Failed to add INF /cwd/a.inf\n"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        // Every case traces exactly two lines, so the second labels the failure.
        EXPECT_EQ(AddInfToDriverStore(platform, c.path), c.status) << c.trace[1];
        EXPECT_EQ(platform.trace, c.trace);
    }
}

// The status is passed in and changed only on failure. A success keeps Ok or RebootRequired as it
// was. Access denied and any other error both set Failed, with different lines. kErrorNoUninstall
// leaves the status alone and traces only the "Removing" line.
TEST(UninstallOemInfTest, StatusRaisingAndTrace)
{
    const std::string removing = "Removing 'oem3.inf' from PnP repository...\n";
    const struct {
        Step failure;
        DriverStatus before, after;
        Lines trace;
    } cases[] = {
        {{"", L"", 0}, Ok, Ok, {removing, "Successfully removed driver /cwd/oem3.inf\n"}},
        {{"", L"", 0}, RebootRequired, RebootRequired, {removing, "Successfully removed driver /cwd/oem3.inf\n"}},
        {{"UninstallOemInf", L"oem3.inf", kErrorAccessDenied},
         Ok,
         Failed,
         {removing, "Error: Failed to remove /cwd/oem3.inf. Access denied\n"}},
        {{"UninstallOemInf", L"oem3.inf", 1234},
         RebootRequired,
         Failed,
         {removing, "Error: Failed to remove /cwd/oem3.inf. Failcode 1234\n"}},
        // A system without the uninstall function: nothing is removed, and that is no failure.
        {{"UninstallOemInf", L"oem3.inf", kErrorNoUninstall}, Ok, Ok, {removing}},
        {{"FullPath", L"oem3.inf", 2}, Ok, Failed, {removing, "Unable to create path from oem3.inf"}},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform platform;
        platform.systemInfs = {L"oem3.inf"};
        platform.Fail(c.failure.step, c.failure.subject, c.failure.error);
        DriverStatus status = c.before;
        UninstallOemInf(platform, L"oem3.inf", status);
        EXPECT_EQ(status, c.after) << c.trace.back();
        EXPECT_EQ(platform.trace, c.trace);
    }
}

// Removal needs only an oem name and the identifier: oem1's source is other.inf and it is still
// removed. layout.inf is skipped by its name, and oem2 lacks the identifier and traces nothing
// here. oem3 holds the identifier twice but is removed once.
TEST(UninstallDriverPackagesTest, EveryOemFileWithTheIdentifierWhateverItsSource)
{
    CFakeDriverPlatform platform;
    platform.Install(L"oem1.inf", MakeInf(L"other.inf", {L"x," + kIdentifier}));
    platform.Install(L"oem2.inf", MakeInf(kSource, {L"nothing here"}));
    platform.Install(L"layout.inf", MakeInf(kSource, {kIdentifier}));
    platform.Install(L"oem3.inf", MakeInf(kSource, {kIdentifier, kIdentifier}));
    EXPECT_EQ(UninstallDriverPackages(platform, kIdentifier), Ok);
    EXPECT_EQ(platform.uninstalled, (Names{L"oem1.inf", L"oem3.inf"}));
    EXPECT_EQ(platform.trace,
              (Lines{"Removing 'oem1.inf' from PnP repository...\n", "Successfully removed driver /cwd/oem1.inf\n",
                     "Removing 'oem3.inf' from PnP repository...\n", "Successfully removed driver /cwd/oem3.inf\n"}));
}

// Removal stops at oem2's failure: oem1 is already gone, and oem3 is never opened.
TEST(UninstallDriverPackagesTest, TheFirstFailureEndsTheWalk)
{
    CFakeDriverPlatform platform;
    platform.Install(L"oem1.inf", MakeInf(kSource, {kIdentifier}));
    platform.Install(L"oem2.inf", MakeInf(kSource, {kIdentifier}));
    platform.Install(L"oem3.inf", MakeInf(kSource, {kIdentifier}));
    platform.Fail("UninstallOemInf", L"oem2.inf", kErrorAccessDenied);
    EXPECT_EQ(UninstallDriverPackages(platform, kIdentifier), Failed);
    EXPECT_EQ(platform.uninstalled, Names{L"oem1.inf"});
    EXPECT_EQ(std::count(platform.opened.begin(), platform.opened.end(), L"oem3.inf"), 0);
}

} // namespace
