// Frames on the instrument's pipes through manager, stream and port on real libusb: open and claim, the largest
// frame both ways, short-packet termination, a write that never completes, and the cable pulled and plugged.
#include <memory>
#include <string>
#include <vector>

#include "engine/IProgress.h"
#include "engine/UpdateEngine.h"
#include "mirn/port/ProtocolBase.h"
#include "mirn/stream/BitStream.h"
#include "tests/support/RecordingProgress.h"
#include "tests/usb_libusb/LibusbRig.h"
#include "tolk/usb/StreamDuplex.h"

using LibusbRig::RunUntil;
using Bytes = std::vector<uint8_t>;

namespace {

// A protocol that sends frames of any size and keeps what comes back to it.
class CFrameProtocol : public Mirn::Port::CProtocolBase {
public:
    // This must equal what GetProtocolId returns.
    static constexpr uint32_t kId = 3;

    // The protocol registers on construction and unregisters on destruction, so it must not
    // outlive the port.
    explicit CFrameProtocol(Mirn::Port::CPortBase& port) : CProtocolBase(&port, 1) { port.RegisterProtocol(this); }
    ~CFrameProtocol() override { port->UnregisterProtocol(this); }

    // A frame of exactly size bytes whose payload counts up from seed.
    int32_t SendFrame(uint32_t size, uint8_t seed)
    {
        // The size must be at least kFrameHeaderSize + kFrameTrailerSize, or the unsigned loop
        // bound wraps. Each payload byte is seed plus its offset in the frame, truncated to 8
        // bits, so equal payloads at different offsets still differ.
        m_out.assign(size, 0);
        Mirn::CBitStreamO out(m_out.data(), size * 8);
        WriteHeader(out, 9, nullptr);
        for (uint32_t i = Mirn::Port::kFrameHeaderSize; i < size - Mirn::Port::kFrameTrailerSize; ++i)
            out.Write8(uint8_t(seed + i));
        WriteTrailer(out);
        // A negative result means the send failed; the tests require a result of at least 0.
        return Send(out);
    }
    // Exactly payloadLength bytes are read, and each frame is kept as its own entry.
    void OnMessage(Mirn::CBitStreamI& in, const Mirn::Port::MsgHeader& header) override
    {
        Bytes payload(header.payloadLength);
        for (uint8_t& byte : payload)
            byte = uint8_t(in.Read8());
        received.push_back(std::move(payload));
    }
    uint32_t GetProtocolId() const override { return kId; }

    std::vector<Bytes> received;

private:
    Bytes m_out;
};

// This builds the same bytes SendFrame writes. With seed 2, the first payload byte is uint8_t(2 +
// kFrameHeaderSize).
Bytes ExpectedPayload(uint32_t frameSize, uint8_t seed)
{
    Bytes payload;
    for (uint32_t i = Mirn::Port::kFrameHeaderSize; i < frameSize - Mirn::Port::kFrameTrailerSize; ++i)
        payload.push_back(uint8_t(seed + i));
    return payload;
}

} // namespace

TEST_F(LibusbOnEmulatedBus, OpeningClaimsTheInterfaceAndKeepsAReadOutstanding)
{
    // Opening must work both when a kernel driver holds the interface, which then has to be
    // detached before the claim, and when none does.
    for (const bool driverBound : {false, true}) {
        SCOPED_TRACE(driverBound ? "a kernel driver bound" : "no kernel driver");
        UsbEmu::Emulation emulation;
        emulation.kernelDriverBound = driverBound;
        UsbEmu::CEmulatedInstrument instrument(Bus(), {}, {}, emulation);
        instrument.PowerOn();
        CHostRig host;
        Tolk::Port::CPortUSB& port = host.OpenPort();
        ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortConnected") > 0; }));
        EXPECT_TRUE(RunUntil([&] { return instrument.Log().pendingReads == 1; }));

        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(instrument.Log().claims, 2u) << "by the probe and by the stream";
        EXPECT_EQ(instrument.Log().driverDetachedBeforeClaim, driverBound);
        EXPECT_EQ(port.GetMaxMessageSize(), 49152u);
        // This is an exact comparison, so any extra event such as an error fails the test.
        EXPECT_EQ(host.window.events, std::vector<std::string>{"PortConnected -1 Pelko Orvane"});
        EXPECT_EQ(port.GetStream()->GetSlot(), 0);
    }
}

TEST_F(LibusbOnEmulatedBus, TheLargestFrameMakesTheRoundTrip)
{
    UsbEmu::Emulation loopback;
    loopback.loopback = true;
    UsbEmu::CEmulatedInstrument instrument(Bus(), {}, {}, loopback);
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    ASSERT_TRUE(RunUntil([&] { return port.IsOpen(); }));
    CFrameProtocol protocol(port);

    // Because the seeds are 1 and 2, the seed also equals the number of frames expected back after
    // each round.
    for (const uint8_t seed : {1, 2}) {
        ASSERT_GE(protocol.SendFrame(Mirn::Port::kMaxFrameSize, seed), 0);
        ASSERT_TRUE(RunUntil([&] { return protocol.received.size() == seed; }));
        EXPECT_EQ(protocol.received.back(), ExpectedPayload(Mirn::Port::kMaxFrameSize, seed));
    }
    // Each largest frame went out as a single 49152-byte bulk write.
    EXPECT_EQ(instrument.Log().bulkOutSizes, (std::vector<uint32_t>{49152, 49152}));
    EXPECT_EQ(host.window.Count("PortError"), 0u);
}

TEST_F(LibusbOnEmulatedBus, AWriteOfWholePacketsEndsWithAZeroLengthPacket)
{
    UsbEmu::CEmulatedInstrument instrument(Bus());
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    ASSERT_TRUE(RunUntil([&] { return port.IsOpen(); }));

    const std::vector<uint32_t> sizes = {18, 511, 512, 513, 1024, 49151, 49152};
    // Each write is awaited before the next, so the logged sizes and packet flags line up with
    // sizes by index.
    for (size_t i = 0; i < sizes.size(); ++i) {
        const Bytes data(sizes[i], 0xA5);
        port.GetStream()->WriteAsync(data.data(), sizes[i], 0);
        ASSERT_TRUE(RunUntil([&] { return instrument.Log().bulkOutSizes.size() == i + 1; }));
    }
    const UsbEmu::DeviceLog log = instrument.Log();
    EXPECT_EQ(log.bulkOutSizes, sizes);
    // Only 512, 1024 and 49152, each a multiple of 512, get a zero-length packet. The other sizes
    // already end on a short packet.
    EXPECT_EQ(log.zeroLengthPackets, (std::vector<bool>{false, false, true, false, true, false, true}));
}

TEST_F(LibusbOnEmulatedBus, AWriteTheDeviceNeverTakesFailsAfterItsTimeOut)
{
    Sim::USBDeviceConfig usb;
    usb.faults.writeNeverCompletes = true;
    UsbEmu::CEmulatedInstrument instrument(Bus(), {}, usb);
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    ASSERT_TRUE(RunUntil([&] { return port.IsOpen(); }));
    CFrameProtocol protocol(port);

    ASSERT_GE(protocol.SendFrame(18, 0), 0);
    // A write that never completes must surface as a timed-out PortError while the port stays
    // open.
    ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortError") > 0; }));
    EXPECT_TRUE(host.window.Has("PortError -1 Bulk pipe write failed: Connection timed out"));
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(LibusbOnEmulatedBus, TheCablePulledWithAReadOutstandingAndPluggedAgain)
{
    UsbEmu::CEmulatedInstrument instrument(Bus());
    instrument.PowerOn();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    CRecordingProgress progress;
    CUpdateEngine engine(&progress, &port);
    ASSERT_TRUE(RunUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
    const std::string firstNode = instrument.DevNode();
    // Waiting for the re-armed read makes the unplug happen with a read outstanding.
    ASSERT_TRUE(RunUntil([&] { return instrument.Log().pendingReads == 1; })) << "the read is armed again";

    instrument.Unplug();
    ASSERT_TRUE(RunUntil([&] { return host.window.Has("DeviceRemoved 0") && host.window.Has("PortDisconnected -1"); }));
    EXPECT_EQ(progress.LastReport(), "message: Please connect your Pelko Orvane to the USB port.");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(host.Manager().IsUsed(0));
    // IsUsed(0) being false shows the slot was released.
    EXPECT_EQ(instrument.Log().unreaped, 0u) << "every transfer of the vanished device came back";

    instrument.PowerOn();
    ASSERT_TRUE(RunUntil([&] { return host.window.Count("PortConnected") == 2; }));
    ASSERT_TRUE(RunUntil([&] { return progress.LastReport() == "status: Your current OS is v1.20."; }));
    // The re-plugged instrument gets a new node.
    EXPECT_NE(instrument.DevNode(), firstNode);
    // The known-device list keeps one entry, and that entry's path is the new node.
    EXPECT_EQ(host.Manager().GetKnownDevices().Entries().size(), 1u);
    EXPECT_EQ(host.Manager().GetKnownDevices().Entries().at(0).path, instrument.DevNode());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(host.window.Count("PortError"), 0u);
}
