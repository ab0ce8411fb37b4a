// The base of every message: it knows its protocol and frames itself through it.
#pragma once

#include <cstdint>

#include "mirn/port/ProtocolBase.h"
#include "mirn/stream/BitStream.h"

namespace Mirn::Port {

class CMsgBase {
public:
    explicit CMsgBase(CProtocolBase* protocol) : protocol(protocol) {}
    virtual ~CMsgBase() = default;

    // Serializes the message as a whole frame; returns the stream position / 8.
    virtual uint32_t Write(CBitStreamO& out) const = 0;
    // Deserializes the message from a received frame; returns the stream position / 8.
    virtual uint32_t Read(CBitStreamI& in) = 0;

    void WriteHeader(CBitStreamO& out, uint32_t messageId, bool* sevenBit) const
    {
        protocol->WriteHeader(out, messageId, sevenBit);
    }
    void WriteTrailer(CBitStreamO& out) const { protocol->WriteTrailer(out); }
    void ReadHeader(CBitStreamI& in, uint32_t messageId, MsgHeader* header) const
    {
        protocol->ReadHeader(in, messageId, header);
    }
    void ReadTrailer(CBitStreamI& in) const { protocol->ReadTrailer(in); }

    CProtocolBase* GetProtocol() const { return protocol; }

protected:
    CProtocolBase* protocol;
};

// What a dispatcher does with one received frame: build the message with its defaults, read it, and hand it to the
// handler. A frame that promised more fields than it carries is dropped without a word.
template <typename Msg, typename Handler>
void DeliverMessage(Handler& handler, CBitStreamI& in)
{
    Msg msg(&handler);
    msg.Read(in);
    if (!in.IsOverrun())
        handler.OnMsg(msg);
}

} // namespace Mirn::Port
