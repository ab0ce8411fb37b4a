// The UI protocol's side of a port: it speaks version 1, accepts only version 1 frames and hands each message to
// its handler.
#pragma once

#include "mirn/protocol/ui/UIMessages.h"

namespace Mirn::Protocol::UI {

constexpr int32_t kUIVersion = 1;

class CUIBase : public Port::CProtocolBase {
public:
    explicit CUIBase(Port::CPortBase* port) : CProtocolBase(port, kUIVersion) {}

    void OnMessage(CBitStreamI& in, const Port::MsgHeader& header) override;
    uint32_t GetProtocolId() const override { return Port::kProtocolUI; }

    // One handler per message; a client overrides every one, with an empty body where it has nothing to do.
    virtual void OnMsg(const CReqProgress& msg) = 0;
    virtual void OnMsg(const CReqText& msg) = 0;
    virtual void OnMsg(const CQryInfo& msg) = 0;
    virtual void OnMsg(const CReqEnd& msg) = 0;
    virtual void OnMsg(const CReqBegin& msg) = 0;
    virtual void OnMsg(const CRpyInfo& msg) = 0;
    virtual void OnMsg(const CAckEnd& msg) = 0;
    virtual void OnMsg(const CAckBegin& msg) = 0;
};

} // namespace Mirn::Protocol::UI
