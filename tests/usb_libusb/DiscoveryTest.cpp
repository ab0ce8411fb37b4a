// Finding and probing the instrument through the manager on real libusb: descriptors, strings and vendor
// requests, and the two ways an open is refused.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/usb_libusb/LibusbRig.h"
#include "tests/usb_libusb/WithoutFileOverride.h"

using LibusbRig::RunUntil;
using UsbEmu::ControlRequest;
using Bytes = std::vector<uint8_t>;

namespace {

// The language id that every string read passes as its index; 0x0409 is US English in the USB
// language table.
constexpr uint16_t kEnglish = 0x0409;

// A standard GET_DESCRIPTOR read: type 0x80 is device-to-host, standard, to the device, and the
// value's high byte is the descriptor type and its low byte the index, so 0x0100 is the device
// descriptor and 0x0303 is string 3.
ControlRequest Descriptor(uint16_t value, uint16_t index, uint16_t length) { return {0x80, 6, value, index, length}; }
// A vendor control-in read with value and index zero (0xC0 is device-to-host, vendor, to the
// device); only the request number and the length vary.
ControlRequest Vendor(uint8_t request, uint16_t length) { return {0xC0, request, 0, 0, length}; }

// The device descriptor at its 18 bytes, then strings 1 to 3 into 255-byte buffers; the tests
// compare whole request logs, so the order and lengths must match the host's exactly.
const std::vector<ControlRequest> kDescriptorReads = {Descriptor(0x0100, 0, 18), Descriptor(0x0301, kEnglish, 255),
                                                      Descriptor(0x0302, kEnglish, 255),
                                                      Descriptor(0x0303, kEnglish, 255)};
// The probe's vendor reads in the order it makes them; the stop test walks this list and expects
// the log to end at the first stalled one.
const std::vector<ControlRequest> kVendorRequests = {Vendor(4, 2), Vendor(8, 4), Vendor(5, 2), Vendor(2, 2),
                                                     Vendor(3, 2), Vendor(1, 2), Vendor(0, 2)};

// a is taken by value, so the shared lists are never changed; the result is the full expected log.
std::vector<ControlRequest> Concat(std::vector<ControlRequest> a, const std::vector<ControlRequest>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Waits until the host has made its last control request to the device; the rescan that made it has then ended,
// so everything it reported is queued.
bool ProbeEndsWith(const UsbEmu::CEmulatedInstrument& instrument, const ControlRequest& last)
{
    // Log() is copied under the instrument's lock at each check, and only a log whose newest entry
    // is last counts, so an earlier match does not end the wait.
    const bool ended = RunUntil([&] {
        const auto requests = instrument.Log().controlRequests;
        return !requests.empty() && requests.back() == last;
    });
    // The queued results of the rescan are handled before returning, while a timeout is still
    // passed back for the caller's ASSERT.
    LibusbRig::RunPending();
    return ended;
}

} // namespace

TEST_F(LibusbOnEmulatedBus, TheProbeReadsDescriptorsStringsAndVendorRequestsInOrder)
{
    Sim::InstrumentConfig config;
    // Distinct values so the record's osVersion 123 and osBuild 456 can be traced back to this
    // image.
    config.images[0] = {true, 123, 456};
    UsbEmu::CEmulatedInstrument instrument(Bus(), config);
    instrument.PowerOn();
    CHostRig host;
    ASSERT_TRUE(RunUntil([&] { return host.window.Has("DeviceArrived 0"); }));

    // Exactly the four descriptor reads followed by all seven vendor reads, with one claim and one
    // release around them.
    EXPECT_EQ(instrument.Log().controlRequests, Concat(kDescriptorReads, kVendorRequests));
    EXPECT_EQ(instrument.Log().claims, 1u);
    EXPECT_EQ(instrument.Log().releases, 1u) << "the probe gives the device back";
    const Mirn::Port::DeviceInfo& record = *host.Manager().GetDeviceRecord(0);
    EXPECT_EQ(record.vendorId, Tolk::USB::kMakerVendorId);
    EXPECT_EQ(record.productId, 37);
    EXPECT_EQ(record.mode, 0);
    EXPECT_EQ(record.manufacturer, L"Velmor Vox AB");
    EXPECT_EQ(record.product, L"Pelko Orvane");
    EXPECT_EQ(record.kindText, L"Pelko Orvane");
    EXPECT_EQ(record.serialNumber, L"ORV2-004711");
    EXPECT_EQ(record.osVersion, 123);
    EXPECT_EQ(record.osBuild, 456);
    EXPECT_EQ(record.maxMessageSize, 49152u);
    EXPECT_EQ(record.imageKind, 0);
    EXPECT_EQ(record.request1, 2) << "the hardware number";
    EXPECT_EQ(record.request0, 0);
    EXPECT_EQ(host.Manager().GetKnownDevices().Entries().at(0).path, instrument.DevNode());
}

// One frame travels in one transfer: an instrument that claims to take more is sent frames of the limit.
TEST_F(LibusbOnEmulatedBus, ALargestMessageBeyondTheFrameLimitIsProbedAsTheLimit)
{
    // Claims at or under 49152 pass unchanged; 49153 and 0xFFFFFFFF both come out as 49152.
    const std::pair<uint32_t, uint32_t> cases[] = {{49151, 49151}, {49152, 49152}, {49153, 49152}, {0xFFFFFFFF, 49152}};
    for (const auto& [claimed, probed] : cases) {
        SCOPED_TRACE(claimed);
        Sim::InstrumentConfig config;
        config.maxMessageSize = claimed;
        UsbEmu::CEmulatedInstrument instrument(Bus(), config);
        instrument.PowerOn();
        // A fresh instrument and host in each pass, so the record is always in slot 0.
        CHostRig host;
        ASSERT_TRUE(RunUntil([&] { return host.window.Has("DeviceArrived 0"); }));
        EXPECT_EQ(host.Manager().GetDeviceRecord(0)->maxMessageSize, probed);
    }
}

TEST_F(LibusbOnEmulatedBus, TheProbeStopsAtTheFirstFailedVendorRequest)
{
    // One host across all passes: each pass unplugs its instrument and waits for the record to go,
    // so the next device takes slot 0 again.
    CHostRig host;
    for (size_t failing = 0; failing < kVendorRequests.size(); ++failing) {
        const ControlRequest& stalled = kVendorRequests[failing];
        SCOPED_TRACE("request " + std::to_string(stalled.request));
        UsbEmu::Emulation emulation;
        // An answer of nullopt makes the emulated device stall this request.
        emulation.answers[{stalled.requestType, stalled.request, stalled.value}] = std::nullopt;
        UsbEmu::CEmulatedInstrument instrument(Bus(), {}, {}, emulation);
        instrument.PowerOn();
        ASSERT_TRUE(ProbeEndsWith(instrument, stalled));

        // The descriptor reads, then the vendor reads up to and including the stalled one; with
        // failing 2 that is Vendor(4, 2), Vendor(8, 4) and Vendor(5, 2).
        const std::vector<ControlRequest> asked(kVendorRequests.begin(), kVendorRequests.begin() + failing + 1);
        EXPECT_EQ(instrument.Log().controlRequests, Concat(kDescriptorReads, asked));
        EXPECT_EQ(host.window.Count("DeviceArrived"), 0u);
        const Mirn::Port::DeviceInfo* record = host.Manager().GetDeviceRecord(0);
        ASSERT_NE(record, nullptr);
        // With the first request stalled nothing from it is kept; once it has answered, the
        // default model's 120 stays in the record.
        EXPECT_EQ(record->osVersion, failing > 0 ? 120 : Mirn::Port::kNoAnswer) << "answers before it are kept";
        EXPECT_EQ(record->request0, Mirn::Port::kNoAnswer);
        instrument.Unplug();
        ASSERT_TRUE(RunUntil([&] { return host.Manager().GetDeviceRecord(0) == nullptr; }));
    }
}

TEST_F(LibusbOnEmulatedBus, AMalformedStringDescriptorGivesAnEmptyText)
{
    // complete says whether the probe still runs to its last vendor read: a broken serial does not
    // stop it, a broken product ends it after the descriptor reads.
    const struct {
        const char* name;
        uint16_t descriptor;
        Bytes answer;
        bool complete;
    } cases[] = {
        {"serial of odd length", 0x0303, {7, 3, 'O', 0, 'R', 0, 'V'}, true},
        {"serial shorter than its length byte", 0x0303, {20, 3, 'O', 0, 'R', 0}, true},
        {"serial longer than its length byte", 0x0303, {4, 3, 'O', 0, 'R', 0}, true},
        {"serial of its head alone", 0x0303, {2, 3}, true},
        {"product of odd length", 0x0302, {5, 3, 'P', 0, 'e'}, false},
        {"product shorter than its length byte", 0x0302, {0xFE, 3, 'P', 0}, false},
    };
    CHostRig host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbEmu::Emulation emulation;
        // The key holds no index, so the answer replaces the read whatever language id the host
        // passes.
        emulation.answers[{0x80, 6, c.descriptor}] = c.answer;
        UsbEmu::CEmulatedInstrument instrument(Bus(), {}, {}, emulation);
        instrument.PowerOn();
        // An incomplete probe makes no vendor reads, so its last request is the final string read.
        ASSERT_TRUE(ProbeEndsWith(instrument, c.complete ? kVendorRequests.back() : kDescriptorReads.back()));

        const Mirn::Port::DeviceInfo& record = *host.Manager().GetDeviceRecord(0);
        EXPECT_EQ(c.descriptor == 0x0303 ? record.serialNumber : record.product, L"");
        EXPECT_EQ(host.window.Count("DeviceArrived"), c.complete ? 1u : 0u) << "only a product text is required";
        instrument.Unplug();
        ASSERT_TRUE(RunUntil([&] { return host.Manager().GetDeviceRecord(0) == nullptr; }));
        // Cleared so that each case counts only its own arrivals.
        host.window.events.clear();
    }
}

TEST_F(LibusbOnEmulatedBus, ADeviceHeldByAnotherProgramEndsInAccessDenied)
{
    Sim::USBDeviceConfig usb;
    // The device refuses the claim as busy, which the open reports as access denied.
    usb.faults.heldElsewhere = true;
    UsbEmu::CEmulatedInstrument instrument(Bus(), {}, usb);
    instrument.PowerOn();
    CHostRig host;
    host.OpenPort();
    ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortAccessDenied") > 0; }));

    // The notice must be the only event: no arrival or error besides it.
    EXPECT_EQ(host.window.events, std::vector<std::string>{"PortAccessDenied 0 Access denied"});
    EXPECT_FALSE(host.port->IsOpen());
    EXPECT_EQ(instrument.Log().claims, 0u);
    EXPECT_TRUE(instrument.Log().controlRequests.empty()) << "nothing is read from a device another program holds";
}


TEST_F(LibusbOnEmulatedBus, ANodeWithoutPermissionIsReportedAsSuch)
{
    Sim::USBDeviceConfig usb;
    // The node is created with mode 0.
    usb.faults.noPermission = true;
    UsbEmu::CEmulatedInstrument instrument(Bus(), {}, usb);
    instrument.PowerOn();
    // The node has to exist before it can be tested for whether this process opens it anyway.
    ASSERT_TRUE(RunUntil([&] { return !instrument.DevNode().empty(); }));
    CWithoutFileOverride asAUser;
    // A process that opens the node in spite of mode 0 never sees the refusal, so the test cannot
    // show it.
    if (OpensAnyway(Bus().NodeFile(instrument.DevNode())))
        GTEST_SKIP() << "this process may open any file";

    CHostRig host;
    host.OpenPort();
    ASSERT_TRUE(RunUntil([&] { return host.window.Count("DeviceError") > 0; }));
    // Events that follow the error are handled too, so the exact comparison below would see any
    // extra one.
    LibusbRig::RunPending();

    EXPECT_EQ(host.window.events, std::vector<std::string>{"DeviceError 0 Unable to open device: Permission denied"});
    EXPECT_TRUE(host.Manager().IsUsed(0)) << "the slot keeps the unfilled record";
    EXPECT_FALSE(host.port->IsOpen());
}
