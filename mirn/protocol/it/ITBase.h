// The image-transfer protocol's side of a port. It speaks the version the instrument reported, accepts frames of
// versions up to 4 and hands each message to its handler.
#pragma once

#include "mirn/protocol/it/ITMessages.h"

namespace Mirn::Protocol::IT {

constexpr uint32_t kITMaxVersion = 4;

class CITBase : public Port::CProtocolBase {
public:
    CITBase(Port::CPortBase* port, int32_t version) : CProtocolBase(port, version) {}

    void OnMessage(CBitStreamI& in, const Port::MsgHeader& header) override;
    uint32_t GetProtocolId() const override { return Port::kProtocolIT; }

    // One handler per message; a client overrides every one, with an empty body where it has nothing to do.
    virtual void OnMsg(const CReqIdentify& msg) = 0;
    virtual void OnMsg(const CReqUpdRefChecksum& msg) = 0;
    virtual void OnMsg(const CReqChecksum& msg) = 0;
    virtual void OnMsg(const CReqMemWrite& msg) = 0;
    virtual void OnMsg(const CReqMemDump& msg) = 0;
    virtual void OnMsg(const CReqReset& msg) = 0;
    virtual void OnMsg(const CReqErase& msg) = 0;
    virtual void OnMsg(const CReqXfrEnd& msg) = 0;
    virtual void OnMsg(const CReqXfrData& msg) = 0;
    virtual void OnMsg(const CReqXfrBegin& msg) = 0;
    virtual void OnMsg(const CQryInfo& msg) = 0;
    virtual void OnMsg(const CAckIdentify& msg) = 0;
    virtual void OnMsg(const CAckUpdRefChecksum& msg) = 0;
    virtual void OnMsg(const CRpyChecksum& msg) = 0;
    virtual void OnMsg(const CAckMemWrite& msg) = 0;
    virtual void OnMsg(const CAckMemDump& msg) = 0;
    virtual void OnMsg(const CAckReset& msg) = 0;
    virtual void OnMsg(const CAckErase& msg) = 0;
    virtual void OnMsg(const CAckXfrEnd& msg) = 0;
    virtual void OnMsg(const CAckXfrData& msg) = 0;
    virtual void OnMsg(const CAckXfrBegin& msg) = 0;
    virtual void OnMsg(const CRpyInfo& msg) = 0;
};

} // namespace Mirn::Protocol::IT
