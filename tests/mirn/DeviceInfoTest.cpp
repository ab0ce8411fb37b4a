/*
 * Checks how a probed device record is matched against a product and mode filter, and when a USB
 * port tells a newly registered protocol that it is connected. A filter field set to kAny accepts
 * any value. Otherwise a record must carry the filter's product id and mode, and a default-built
 * or half-filled record must fail. CSwitchPort stubs every link call, so only its open flag
 * decides IsOpen.
 */
#include <gtest/gtest.h>

#include "mirn/port/DeviceInfo.h"
#include "mirn/port/PortUSBBase.h"

using namespace Mirn::Port;

namespace {

// A port whose open state the test sets.
class CSwitchPort : public CPortUSBBase {
public:
    // Built with a filter for product 37 in mode 0; the flag passed on chooses single-attempt
    // behaviour.
    explicit CSwitchPort(bool singleAttempt) : CPortUSBBase({{37}, 0}, singleAttempt) {}
    int32_t SendSync(CProtocolBase*, Mirn::CBitStreamO&) override { return 0; }
    int32_t Send(CProtocolBase*, Mirn::CBitStreamO&) override { return 0; }
    std::string GetLinkErrorText(const PortError&) const override { return {}; }
    bool IsOpen() const override { return open; }
    const DeviceInfo* GetDeviceRecord() const override { return nullptr; }
    void Close() override {}
    bool open = false;
};

class CConnectCounter : public CProtocolBase {
public:
    using CProtocolBase::CProtocolBase;
    void OnMessage(Mirn::CBitStreamI&, const MsgHeader&) override {}
    void OnConnect() override { ++connects; }
    uint32_t GetProtocolId() const override { return 7; }
    int connects = 0;
};

// Builds a record as if a probe had read both its product id and its mode.
DeviceInfo Probed(int32_t productId, int32_t mode)
{
    DeviceInfo info;
    info.productId = productId;
    info.mode = mode;
    return info;
}

} // namespace

TEST(DeviceFilter, MatchesProductAndMode)
{
    const DeviceFilter instrument{{37}, 0};
    const DeviceFilter any{{DeviceFilter::kAny}, DeviceFilter::kAny};
    EXPECT_TRUE(instrument.Matches(Probed(37, 0)));
    EXPECT_FALSE(instrument.Matches(Probed(37, 1)));
    EXPECT_FALSE(instrument.Matches(Probed(38, 0)));
    EXPECT_TRUE(any.Matches(Probed(37, 1)));
    EXPECT_TRUE(any.Matches(Probed(0x1234, 7)));
}

// Neither a device whose probe has not run nor the shared record of a port without a stream may ever be taken for
// the instrument: the port would open it and the engine would talk to it.
TEST(DeviceInfo, OnlyAProbedInstrumentPassesTheInstrumentFilter)
{
    const DeviceFilter instrument{{37}, 0};
    DeviceInfo idOnly;
    idOnly.productId = 37;
    EXPECT_FALSE(instrument.Matches(DeviceInfo{})) << "unprobed";
    EXPECT_FALSE(instrument.Matches(idOnly)) << "its mode never read";
    EXPECT_FALSE(instrument.Matches(DeviceInfo::Empty())) << "a port without a stream";
    EXPECT_TRUE(instrument.Matches(Probed(37, 0)));
    EXPECT_EQ(&DeviceInfo::Empty(), &DeviceInfo::Empty()) << "one shared record";
}

TEST(PortStatus, AProtocolRegisteredOnAnOpenPortIsConnectedAtOnce)
{
    for (const bool singleAttempt : {false, true}) {
        CSwitchPort port(singleAttempt);
        CConnectCounter early(&port, 0), late(&port, 0);
        port.RegisterProtocol(&early);
        EXPECT_EQ(early.connects, 0) << "closed port";
        port.open = true;
        port.RegisterProtocol(&late);
        // On an open port, registration calls OnConnect at once, but not in single-attempt mode.
        EXPECT_EQ(late.connects, singleAttempt ? 0 : 1);
    }
}
