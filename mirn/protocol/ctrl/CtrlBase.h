// The control protocol's side of a port: it accepts version 0 frames and hands each message to its handler.
#pragma once

#include "mirn/protocol/ctrl/CtrlMessages.h"

namespace Mirn::Protocol::Ctrl {

constexpr int32_t kCtrlVersion = 0;

class CCtrlBase : public Port::CProtocolBase {
public:
    explicit CCtrlBase(Port::CPortBase* port) : CProtocolBase(port, kCtrlVersion) {}

    void OnMessage(CBitStreamI& in, const Port::MsgHeader& header) override;
    uint32_t GetProtocolId() const override { return Port::kProtocolCtrl; }

    // One handler per message; a client overrides every one, with an empty body where it has nothing to do.
    virtual void OnMsg(const CReqSetSerial& msg) = 0;
    virtual void OnMsg(const CQryVersionSpec& msg) = 0;
    virtual void OnMsg(const CReqBoot& msg) = 0;
    virtual void OnMsg(const CReqReboot& msg) = 0;
    virtual void OnMsg(const CQryProtocol& msg) = 0;
    virtual void OnMsg(const CQryVersion& msg) = 0;
    virtual void OnMsg(const CAckSetSerial& msg) = 0;
    virtual void OnMsg(const CRpyVersionSpec& msg) = 0;
    virtual void OnMsg(const CRpyProtocol& msg) = 0;
    virtual void OnMsg(const CRpyVersion& msg) = 0;
};

} // namespace Mirn::Protocol::Ctrl
