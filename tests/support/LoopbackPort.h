// A port that carries written frames into ReceiveFrame: of itself, or of a peer port (the instrument's side).
// Frames wait in the receiver's inbox until Pump delivers them, as a real link delivers them later.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mirn/port/PortUSBBase.h"

class CLoopbackPort : public Mirn::Port::CPortUSBBase {
public:
    using Frame = std::vector<uint8_t>;

    explicit CLoopbackPort(uint32_t maxMessageSize = Mirn::Port::kMaxFrameSize) { m_maxMessageSize = maxMessageSize; }

    // Frames sent here go to peer, and the peer's frames come here.
    void Connect(CLoopbackPort& peer);

    int32_t Send(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override;
    int32_t SendSync(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override;
    void SetMaxMessageSize(uint32_t size) { m_maxMessageSize = size; }
    std::string GetLinkErrorText(const Mirn::Port::PortError& error) const override;
    // A loop-back has no device behind it.
    bool IsOpen() const override { return false; }
    const Mirn::Port::DeviceInfo* GetDeviceRecord() const override { return nullptr; }
    void Close() override {}

    // Hands the bytes to ReceiveFrame; a rejected frame is reported to every protocol as the real port does.
    int32_t Deliver(const Frame& frame);
    // Delivers waiting frames, on both sides, until none are left; returns how many were delivered.
    size_t Pump();

    const std::vector<Frame>& SentFrames() const { return m_sent; }
    void ClearSentFrames() { m_sent.clear(); }

private:
    bool DeliverOne();

    CLoopbackPort* m_peer = this;
    int32_t m_nextTag = 1;
    std::deque<Frame> m_inbox;
    std::vector<Frame> m_sent;
};
