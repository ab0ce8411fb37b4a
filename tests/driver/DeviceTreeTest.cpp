// The device-tree operations over the fake platform: each pattern form, the wildcard rules, letter case, present
// devices only, and the statuses and trace of removals and property changes.
#include <gtest/gtest.h>

#include "driver/DevicePattern.h"
#include "driver/DeviceTree.h"
#include "driver/WideText.h"
#include "tests/driver/FakeDriverPlatform.h"

using namespace Driver;
using Driver::Testing::CFakeDriverPlatform;
using Driver::Testing::FakeDevice;

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

// A pattern must match the whole text, not a prefix, and letter case is ignored. "*" matches any
// run, the empty one included, and the last segment must end the text. A leading "'" makes the
// rest literal, so its "*" matches only a "*".
TEST(DevicePatternTest, Matches)
{
    const struct {
        const wchar_t* text;
        const wchar_t* pattern;
        bool matches;
    } cases[] = {
        {L"USB\\VID_2B4E&PID_0025", L"USB\\VID_2B4E&PID_0025", true},
        {L"USB\\VID_2B4E&PID_0025", L"usb\\vid_2b4e&pid_0025", true},
        {L"USB\\VID_2B4E&PID_0025&REV_0100", L"USB\\VID_2B4E&PID_0025", false},
        {L"USB\\VID_2B4E&PID_0025", L"USB\\VID_2B4E&PID_0025&REV_0100", false},
        {L"USB\\VID_2B4E&PID_0025", L"USB\\VID_2B4E*", true},
        {L"USB\\VID_2B4E", L"USB\\VID_2B4E*", true},
        {L"USB\\VID_2B4F&PID_0025", L"USB\\VID_2B4E*", false},
        {L"USB\\VID_2B4E&PID_0025&REV_0100", L"usb\\vid_2b4e*rev_0100", true},
        {L"USB\\VID_2B4E&PID_0025&REV_0101", L"*REV_0100", false},
        {L"", L"*", true},
        {L"anything", L"*", true},
        {L"AXBYC", L"a*b*c", true},
        {L"AC", L"A*B*C", false},
        {L"ABXB", L"A*B", true},
        {L"AB", L"A*AB", false},
        {L"AXYXZ", L"A*XZ*", true},  // a segment's first character found where the segment is not
        {L"AXYXZQ", L"A*XZ", false}, // the last segment must end the text
        {L"A", L"A**", true},
        {L"ABCABD", L"A*B*D", true},
        {L"A*B", L"'A*B", true}, // literal
        {L"AXB", L"'A*B", false},
        {L"a*b", L"'A*B", true},
    };
    // Prepare strips the prefixes once, and the prepared pattern is then matched against each
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(MatchDevicePattern(c.text, DevicePattern::Prepare(c.pattern)), c.matches)
            << ToUtf8(c.text) << " against " << ToUtf8(c.pattern);
}

// Prepare strips "@" (instance ID) and then "'" (literal) from the front. A literal reports no
// wildcard even with a "*" in it, and "'@USB" keeps "@USB" as literal text.
TEST(DevicePatternTest, Prefixes)
{
    const struct {
        const wchar_t* pattern;
        const wchar_t* text;
        bool instanceId, wildcard;
    } cases[] = {
        {L"USB\\*", L"USB\\*", false, true},   {L"@USB\\*", L"USB\\*", true, true},
        {L"'USB\\*", L"USB\\*", false, false}, {L"@'USB\\*", L"USB\\*", true, false},
        {L"'@USB", L"@USB", false, false}, // the order is "@" first
    };
    for (const auto& c : cases) {
        const DevicePattern p = DevicePattern::Prepare(c.pattern);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.instanceId, c.instanceId);
        EXPECT_EQ(p.HasWildcard(), c.wildcard);
    }
}

const std::wstring kOrvane1 = L"USB\\VID_2B4E&PID_0025\\ORV1";
const std::wstring kOrvane2 = L"USB\\VID_2B4E&PID_0025\\ORV2"; // known, not attached
// Made by the same maker as the Orvane but with another product ID, so vendor-only patterns match
// it too.
const std::wstring kOther = L"USB\\VID_2B4E&PID_0026\\5&1";
const std::wstring kMouse = L"USB\\VID_046D&PID_C52B\\6&2";
const std::wstring kBridge = L"PCI\\VEN_8086&DEV_1234\\3&0";

// The Orvane (and one not attached), another device of the maker's, a mouse and a device of another class.
CFakeDriverPlatform MakePlatform()
{
    // The fields are instance ID, hardware IDs, compatible IDs, presence and class. kOrvane2 is
    // the only absent device, and kBridge is the only one given the class that "system" maps to.
    CFakeDriverPlatform platform;
    platform.devices = {
        {kOrvane1,
         {L"USB\\VID_2B4E&PID_0025&REV_0100", L"USB\\VID_2B4E&PID_0025"},
         {L"USB\\Class_ff&SubClass_00&Prot_00", L"USB\\Class_ff&SubClass_00", L"USB\\Class_ff"}},
        {kOther, {L"USB\\VID_2B4E&PID_0026&REV_0100", L"USB\\VID_2B4E&PID_0026"}, {L"USB\\Class_02"}},
        {kOrvane2, {L"USB\\VID_2B4E&PID_0025&REV_0100", L"USB\\VID_2B4E&PID_0025"}, {}, false},
        {kMouse, {L"USB\\VID_046D&PID_C52B"}, {L"USB\\Class_03"}},
        {kBridge, {L"PCI\\VEN_8086&DEV_1234"}, {}, true, L"{system}"},
    };
    // The class name is looked up without regard to case, as "=System" in the cases below shows.
    platform.classes[L"system"] = L"{system}";
    return platform;
}

class DeviceTreeTest : public testing::Test {
protected:
    // The instance IDs the walk hands to its action, in order.
    Names Walk(const Names& patterns, bool presentOnly = true, int* result = nullptr)
    {
        Names seen;
        DriverStatus status = Ok;
        const int r = ForEachMatchingDevice(
            platform, presentOnly, patterns,
            [&](IDeviceList& list, size_t position, DriverStatus&) {
                std::wstring id;
                list.InstanceId(position, id);
                seen.push_back(id);
                return 0;
            },
            status);
        if (result)
            *result = r;
        return seen;
    }

    CFakeDriverPlatform platform = MakePlatform();
};

// The cases show that each device is listed once, in device order whatever the order of the
// patterns. Compatible IDs match as hardware IDs do, and no patterns at all behaves like "*".
TEST_F(DeviceTreeTest, WhichDevicesMatch)
{
    const struct {
        Names patterns;
        bool presentOnly;
        Names matched;
    } cases[] = {
        // A hardware ID without its revision matches through the device's second ID, in either case.
        {{L"USB\\VID_2B4E&PID_0025"}, true, {kOrvane1}},
        {{L"usb\\vid_2b4e&pid_0025"}, true, {kOrvane1}},
        // Devices that are not attached are searched only when asked.
        {{L"USB\\VID_2B4E&PID_0025"}, false, {kOrvane1, kOrvane2}},
        {{L"USB\\VID_2B4E*"}, true, {kOrvane1, kOther}},
        {{L"USB\\Class_ff"}, true, {kOrvane1}},
        {{L"USB\\VID_2B4E&PID_0026", L"USB\\VID_2B4E&PID_0025"}, true, {kOrvane1, kOther}},
        {{L"'USB\\VID_2B4E*"}, true, {}},
        {{L"*"}, true, {kOrvane1, kOther, kMouse, kBridge}},
        {{}, true, {kOrvane1, kOther, kMouse, kBridge}},
        {{L"*", L"USB\\VID_NONE"}, true, {kOrvane1, kOther, kMouse, kBridge}},
        // A class first limits the walk to it; without more patterns every device of it is taken.
        {{L"=USB"}, true, {kOrvane1, kOther, kMouse}},
        {{L"=usb", L"*"}, true, {kOrvane1, kOther, kMouse}},
        {{L"=USB", L"*C52B"}, true, {kMouse}},
        {{L"=System", L"USB\\*"}, true, {}},
        {{L"=Nope", L"*"}, true, {}},
        // Instance IDs: with a wildcard they are searched for among present devices...
        {{L"@USB\\VID_2B4E*"}, true, {kOrvane1, kOther}},
        {{L"@usb\\vid_2b4e&pid_0025\\orv1"}, true, {kOrvane1}},
        // ...without one they name their devices, attached or not.
        {{L"@USB\\VID_2B4E&PID_0025\\ORV2"}, true, {kOrvane2}},
        {{L"@'USB\\VID_2B4E&PID_0025\\ORV1", L"@" + kMouse}, true, {kOrvane1, kMouse}},
        {{L"@USB\\VID_2B4E&PID_0025\\NONE"}, true, {}},
        {{L"@" + kOrvane2, L"USB\\VID_046D&PID_C52B"}, true, {kMouse}},
    };
    for (const auto& c : cases) {
        int result = -1;
        EXPECT_EQ(Walk(c.patterns, c.presentOnly, &result), c.matched) << testing::PrintToString(c.patterns.size());
        // Every case, an empty one included, ends with 0.
        EXPECT_EQ(result, 0);
    }
}

// Each step of building the list is made to fail in turn. Nothing reaches the action, and the walk
// returns kDeviceListFailed.
TEST_F(DeviceTreeTest, AListThatCannotBeMadeGivesTwo)
{
    const struct {
        const char* step;
        const wchar_t* subject;
        Names patterns;
    } cases[] = {
        {"LookupDeviceClass", L"USB", {L"=USB", L"*"}},
        {"BuildSearchList", L"", {L"USB\\*"}},
        {"BuildNamedList", L"", {L"@" + kOrvane1}},
        {"Details", L"", {L"USB\\*"}},
    };
    for (const auto& c : cases) {
        platform = MakePlatform();
        // A fresh platform for each case, so only one step fails at a time.
        platform.Fail(c.step, c.subject, 13);
        int result = 0;
        EXPECT_TRUE(Walk(c.patterns, true, &result).empty()) << c.step;
        EXPECT_EQ(result, kDeviceListFailed) << c.step;
    }
}

// A walk that fails midway is no shorter list: what it saw so far is handed on, and the walk fails.
TEST_F(DeviceTreeTest, AWalkThatFailsIsNoEndOfTheList)
{
    // The fake fails while checking kOther, after kOrvane1 has been handed on.
    platform.Fail("HasDevice", kOther, 13);
    int result = 0;
    EXPECT_EQ(Walk({L"*"}, true, &result), Names{kOrvane1});
    EXPECT_EQ(result, kDeviceListFailed);
}

// A non-zero value from the action stops the walk at once and becomes its result: here 7, on the
// second device.
TEST_F(DeviceTreeTest, AnActionEndsTheWalkWithWhatItGives)
{
    Names seen;
    DriverStatus status = Ok;
    const int result = ForEachMatchingDevice(
        platform, true, {L"*"},
        [&](IDeviceList& list, size_t position, DriverStatus&) {
            std::wstring id;
            list.InstanceId(position, id);
            seen.push_back(id);
            return seen.size() == 2 ? 7 : 0;
        },
        status);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(seen, (Names{kOrvane1, kOther}));
}

// Removes every present device that matches. A reboot makes the status RebootRequired, while any
// failure makes it Failed and the walk still goes on. Each device adds its own trace line after
// the header.
TEST_F(DeviceTreeTest, RemovingMatchingDevices)
{
    const std::string removing = "Removing devices ('USB\\VID_2B4E*')\n";
    const std::string orvane = "USB\\VID_2B4E&PID_0025\\ORV1";
    const std::string other = "USB\\VID_2B4E&PID_0026\\5&1";
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::wstring>> failures;
        bool orvaneReboots;
        DriverStatus status;
        Lines trace;
    } cases[] = {
        {"both removed", {}, false, Ok, {removing, orvane + ": Success\n", other + ": Success\n"}},
        {"a reboot", {}, true, RebootRequired, {removing, orvane + ": Reboot required\n", other + ": Success\n"}},
        {"a reboot, then a failure",
         {{"Remove", kOther}},
         true,
         Failed,
         {removing, orvane + ": Reboot required\n", other + ": Failed\n"}},
        {"a failure, then success",
         {{"Remove", kOrvane1}},
         false,
         Failed,
         {removing, orvane + ": Failed\n", other + ": Success\n"}},
        {"flags unreadable",
         {{"NeedsReboot", kOrvane1}},
         true,
         Ok,
         {removing, orvane + ": Success\n", other + ": Success\n"}},
        {"no instance ID",
         {{"InstanceId", kOrvane1}},
         false,
         Ok,
         {removing, "Unable to create device info list details", other + ": Success\n"}},
        {"no list", {{"BuildSearchList", L""}}, false, Ok, {removing}},
    };
    for (const auto& c : cases) {
        platform = MakePlatform();
        platform.devices[0].needsReboot = c.orvaneReboots;
        for (const auto& [step, subject] : c.failures)
            platform.Fail(step, subject, 31);
        EXPECT_EQ(RemoveMatchingDevices(platform, L"USB\\VID_2B4E*"), c.status) << c.name;
        EXPECT_EQ(platform.trace, c.trace) << c.name;
        for (const auto& [id, request] : platform.requests) {
            // Every request is a removal, and none concerns the absent kOrvane2.
            EXPECT_NE(id, kOrvane2) << c.name; // not attached: never removed
            EXPECT_EQ(request, DeviceRequest::Remove);
        }
    }
}

// When nothing matches, only the header is written, the result is Ok and no request is made.
TEST_F(DeviceTreeTest, NoDeviceToRemoveLeavesOneLine)
{
    EXPECT_EQ(RemoveMatchingDevices(platform, L"USB\\VID_FFFF&PID_0001"), Ok);
    EXPECT_EQ(platform.trace, Lines{"Removing devices ('USB\\VID_FFFF&PID_0001')\n"});
    EXPECT_TRUE(platform.requests.empty());
}

// NotifyPropertyChange only worsens the status passed in: Ok becomes RebootRequired when the
// device needs a reboot, and Failed stays Failed. A failed change turns RebootRequired into
// Failed, and a failed reboot check counts as no reboot.
TEST_F(DeviceTreeTest, PropertyChanges)
{
    const struct {
        const char* failure;
        bool reboot;
        DriverStatus before, after;
        std::string trace;
    } cases[] = {
        {"", false, Ok, Ok, "Device property change triggered\n"},
        {"", true, Ok, RebootRequired, "Device needs to be rebooted\n"},
        {"", false, Failed, Failed, "Device property change triggered\n"},
        {"NeedsReboot", true, Ok, Ok, "Device property change triggered\n"},
        {"PropertyChange", false, RebootRequired, Failed, "Error: Failed to invoke property change\n"},
    };
    for (const auto& c : cases) {
        CFakeDriverPlatform fake;
        fake.devices = {{kOrvane1, {L"USB\\VID_2B4E&PID_0025"}}};
        fake.devices[0].needsReboot = c.reboot;
        fake.Fail(c.failure, kOrvane1, 5);
        DriverStatus status = c.before;
        const auto notify = [&](IDeviceList& list, size_t position, DriverStatus& s) {
            return NotifyPropertyChange(fake, list, position, s);
        };
        EXPECT_EQ(ForEachMatchingDevice(fake, true, {L"USB\\VID_2B4E&PID_0025"}, notify, status), 0);
        EXPECT_EQ(status, c.after) << c.trace;
        EXPECT_EQ(fake.trace, Lines{c.trace});
        // In every case the change is requested once for the device, even when it fails.
        EXPECT_EQ(fake.requests,
                  (std::vector<std::pair<std::wstring, DeviceRequest>>{{kOrvane1, DeviceRequest::PropertyChange}}));
    }
}

} // namespace
