// The simulated instrument's side of an update, driven through the message layer alone: the host's protocols here
// only record what the instrument answers, so the test needs neither the engine nor the toolkit and runs wherever
// the message layer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "engine/Checksum.h"
#include "sim/Instrument.h"
#include "sim/SimPort.h"
#include "tests/engine/TestImages.h"
#include "tests/protocol/Recorders.h"

namespace {

namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
using TestImages::Bytes;

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusBadChecksum = 4;
constexpr uint32_t kBlockSize = 4096;
constexpr int32_t kITVersion = 3;

// A host on the instrument's cable that sends one message at a time and lets the cable run until all is answered.
class CHost {
public:
    CHost() : instrument(Sim::InstrumentConfig{}, port)
    {
        port.Attach(instrument);
        instrument.PowerOn();
        port.RunUntilIdle();
    }

    void Send(const Mirn::Port::CMsgBase& msg)
    {
        ProtocolTest::SendMsg(msg);
        port.RunUntilIdle();
    }

    std::pair<uint16_t, uint16_t> OsVersion()
    {
        Ctrl::CQryVersionSpec query(&ctrl);
        query.imageKind = Ctrl::kImageOS;
        Send(query);
        const Ctrl::CRpyVersionSpec* reply = ctrl.Last<Ctrl::CRpyVersionSpec>();
        return reply ? std::pair{reply->version, reply->build} : std::pair<uint16_t, uint16_t>{};
    }

    void Reboot(uint8_t imageKind)
    {
        Ctrl::CReqReboot reboot(&ctrl);
        reboot.imageKind = imageKind;
        Send(reboot);
    }

    // Erases what the image needs, sends it in blocks and closes with checksum: the status of the close, after
    // every earlier step was acknowledged as done.
    uint32_t Write(const Bytes& image, uint16_t checksum)
    {
        Send(IT::CQryInfo(&it));
        const IT::CRpyInfo* info = it.Last<IT::CRpyInfo>();
        if (!info)
            return ~0u;
        const IT::MemoryEntry& flash = info->groups[0].entries[0];
        for (uint32_t sector = 0; sector * flash.sectorSize < image.size(); ++sector) {
            IT::CReqErase erase(&it);
            erase.sector = sector;
            Send(erase);
            EXPECT_EQ(it.Last<IT::CAckErase>()->status, kStatusOk) << "sector " << sector;
        }
        IT::CReqXfrBegin begin(&it);
        begin.address = flash.startAddress;
        begin.length = uint32_t(image.size());
        Send(begin);
        EXPECT_EQ(it.Last<IT::CAckXfrBegin>()->status, kStatusOk);
        for (size_t at = 0; at < image.size(); at += kBlockSize) {
            IT::CReqXfrData data(&it);
            data.data = image.data() + at;
            data.length = uint32_t(std::min<size_t>(kBlockSize, image.size() - at));
            Send(data);
            EXPECT_EQ(it.Last<IT::CAckXfrData>()->status, kStatusOk) << "block at " << at;
        }
        IT::CReqXfrEnd end(&it);
        end.checksum = checksum;
        Send(end);
        return it.Last<IT::CAckXfrEnd>()->status;
    }

    Sim::CSimPort port{Mirn::Port::DeviceFilter{{37}, 0}};
    Sim::CInstrument instrument;
    ProtocolTest::CCtrlRecorder ctrl{port};
    ProtocolTest::CITRecorder it{port, kITVersion};
};

TEST(SimulatedInstrument, RunsTheOsItWasSentAfterAVerifiedTransfer)
{
    CHost host;
    EXPECT_EQ(host.OsVersion(), (std::pair<uint16_t, uint16_t>{120, 300}));
    host.Reboot(Ctrl::kImageUpdate);
    EXPECT_EQ(host.instrument.RunningImage(), Ctrl::kImageUpdate);

    const Bytes image = TestImages::SmallImage();
    EXPECT_EQ(host.Write(image, Checksum16(image.data(), image.size())), kStatusOk);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), host.instrument.Flash().begin()));
    host.Reboot(Ctrl::kImageOS);
    EXPECT_EQ(host.instrument.RunningImage(), Ctrl::kImageOS);
    EXPECT_EQ(host.OsVersion(), (std::pair<uint16_t, uint16_t>{136, 364}));
    EXPECT_EQ(host.instrument.GetActivity().reboots, 2u);
}

// The OS was erased and nothing whole took its place: the instrument comes back in its update image, still with
// the version it had.
TEST(SimulatedInstrument, AWrongClosingSumLeavesItInTheUpdateImage)
{
    CHost host;
    host.Reboot(Ctrl::kImageUpdate);
    const Bytes image = TestImages::SmallImage();
    EXPECT_EQ(host.Write(image, uint16_t(Checksum16(image.data(), image.size()) + 1)), kStatusBadChecksum);
    host.Reboot(Ctrl::kImageOS);
    EXPECT_EQ(host.instrument.RunningImage(), Ctrl::kImageUpdate);
    EXPECT_EQ(host.OsVersion(), (std::pair<uint16_t, uint16_t>{120, 300}));
}

} // namespace
