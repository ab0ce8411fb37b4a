// Over real libusb: a bulk read that fails once while the device stays, and whole updates with another device of
// the maker, which cannot be opened, plugged in while the instrument restarts.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/UpdateEngine.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/stream/BitStream.h"
#include "resources/Resources.h"
#include "tests/support/RecordingProgress.h"
#include "tests/usb_libusb/LibusbRig.h"
#include "tests/usb_libusb/WithoutFileOverride.h"

using LibusbRig::RunUntil;
using Texts = std::vector<std::string>;

namespace {

// Hears frames and errors as the port hands them over.
class CListeningProtocol : public Mirn::Port::CProtocolBase {
public:
    explicit CListeningProtocol(Mirn::Port::CPortBase& port) : CProtocolBase(&port, 0) { port.RegisterProtocol(this); }
    ~CListeningProtocol() override { port->UnregisterProtocol(this); }
    void OnMessage(Mirn::CBitStreamI&, const Mirn::Port::MsgHeader& h) override
    {
        calls.push_back("message " + std::to_string(h.messageId));
    }
    void OnError(const Mirn::Port::PortError& e) override
    {
        calls.push_back("error " + std::to_string(e.code) + "/" + std::to_string(e.detail));
    }
    uint32_t GetProtocolId() const override { return 5; }

    Texts calls;
};

struct ReadFailure {
    const char* name;
    int error;    // what the kernel ends the transfer with
    Texts calls;  // what the protocol hears afterwards, the frame sent after the failure included
};

class FailedBulkRead : public LibusbOnEmulatedBus, public testing::WithParamInterface<ReadFailure> {};

// A stall is cleared and reading goes on; other failures are reported (a protocol error reaches libusb as an I/O
// error) and reading goes on; a device that is gone ends reading in silence.
TEST_P(FailedBulkRead, IsClearedOrReportedButNeverEndsReadingInSilence)
{
    UsbEmu::Emulation loopback;
    loopback.loopback = true;
    UsbEmu::CEmulatedInstrument instrument(Bus(), {}, {}, loopback);
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    CListeningProtocol protocol(port);
    ASSERT_TRUE(RunUntil([&] { return port.IsOpen() && instrument.Log().pendingReads == 1; }));

    ASSERT_TRUE(instrument.FailRead(GetParam().error));
    auto frame = Mirn::Port::MakeEmptyFrame(5, 0, 3);
    Mirn::CBitStreamO out(frame.data(), uint32_t(frame.size() * 8));
    out.SetPos(uint32_t(frame.size() * 8));
    ASSERT_GE(port.Send(&protocol, out), 0);
    if (GetParam().error == ENODEV) {
        // The marker: the device leaving, which the instrument does after it sent the frame back; had reading gone
        // on, the frame was read before.
        instrument.Unplug();
        ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortDisconnected") == 1; }));
    } else {
        ASSERT_TRUE(RunUntil([&] { return protocol.calls.size() == GetParam().calls.size(); }))
            << testing::PrintToString(protocol.calls);
    }
    EXPECT_EQ(protocol.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    OnceWhileTheDeviceStays, FailedBulkRead,
    testing::Values(ReadFailure{"overflow", EOVERFLOW, {"error 19/" + std::to_string(EOVERFLOW), "message 3"}},
                    ReadFailure{"stall", EPIPE, {"message 3"}},
                    ReadFailure{"protocolError", EPROTO, {"error 19/" + std::to_string(EIO), "message 3"}},
                    ReadFailure{"noDevice", ENODEV, {}}),
    [](const testing::TestParamInfo<ReadFailure>& info) { return std::string(info.param.name); });

class AnotherDeviceDuringTheUpdate : public LibusbOnEmulatedBus, public testing::WithParamInterface<Sim::USBFaults> {};

// Whether this thread may open a file that nobody may open, as a process with every power does.
bool OpensForbiddenFiles()
{
    char path[] = "/tmp/orvane-forbidden-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return true;
    fchmod(fd, 0);
    close(fd);
    const bool opens = OpensAnyway(path);
    unlink(path);
    return opens;
}

TEST_P(AnotherDeviceDuringTheUpdate, LeavesTheUpdateToComplete)
{
    CWithoutFileOverride asAUser;
    if (GetParam().noPermission && OpensForbiddenFiles())
        GTEST_SKIP() << "this process may open any file";
    const auto image = Resources::Find(Resources::kOsImage);
    Sim::InstrumentConfig config;
    config.rebootDelayMs = 20;
    UsbEmu::CEmulatedInstrument instrument(Bus(), config);
    Sim::InstrumentConfig another;
    another.product = L"Pelko Vimsa";
    another.productId = 0x26;
    UsbEmu::CEmulatedInstrument other(Bus(), another, {L"VMS-0001", GetParam()});
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    CRecordingProgress progress;
    CUpdateEngine engine(&progress, &port);
    ASSERT_TRUE(engine.CheckImage(image->data, image->size));
    ASSERT_TRUE(RunUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));

    ASSERT_TRUE(engine.StartUpdate(image->data, image->size));
    ASSERT_TRUE(RunUntil([&] { return progress.LastReport() == "message: Rebooting to update mode..."; }));
    other.PowerOn();
    const std::string done = "message: Update completed successfully.";
    EXPECT_TRUE(RunUntil([&] { return progress.LastReport() == done || engine.GetState() == CUpdateEngine::kFailed; },
                         std::chrono::seconds(120)));
    EXPECT_EQ(progress.LastReport(), done);
    EXPECT_EQ(host.window.Count(GetParam().heldElsewhere ? "DeviceBusy" : "DeviceError"), 1u)
        << testing::PrintToString(host.window.events);
    EXPECT_EQ(host.window.Count("PortAccessDenied"), 0u);
}

INSTANTIATE_TEST_SUITE_P(HeldElsewhereOrNotPermitted, AnotherDeviceDuringTheUpdate,
                         testing::Values(Sim::USBFaults{.heldElsewhere = true}, Sim::USBFaults{.noPermission = true}));

} // namespace
