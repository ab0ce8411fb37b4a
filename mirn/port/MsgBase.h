// The base of every message: it knows its protocol and frames itself through it.
#pragma once

#include <cstdint>
#include <type_traits>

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
    // Every message with fields: the header, the fields in wire order, the trailer; returns position / 8. A
    // fields function that takes a bool asks the header whether the fields take the 7-bit form.
    template <typename Fields>
    uint32_t WriteFramed(CBitStreamO& out, uint32_t messageId, Fields writeFields) const
    {
        if constexpr (std::is_invocable_v<Fields, bool>) {
            bool sevenBit = false;
            WriteHeader(out, messageId, &sevenBit);
            writeFields(sevenBit);
        } else {
            WriteHeader(out, messageId, nullptr);
            writeFields();
        }
        WriteTrailer(out);
        return out.GetPos() / 8;
    }

    template <typename Fields>
    uint32_t ReadFramed(CBitStreamI& in, uint32_t messageId, Fields readFields)
    {
        if constexpr (std::is_invocable_v<Fields, bool>) {
            MsgHeader header;
            ReadHeader(in, messageId, &header);
            readFields(header.sevenBit);
        } else {
            ReadHeader(in, messageId, nullptr);
            readFields();
        }
        ReadTrailer(in);
        return in.GetPos() / 8;
    }

    CProtocolBase* protocol;
};

// A message that carries nothing but its id; the protocol id keeps the families' messages apart as types.
template <uint32_t ProtocolId, uint32_t MessageId>
class CEmptyMsg final : public CMsgBase {
public:
    explicit CEmptyMsg(CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override { return WriteFramed(out, MessageId, [] {}); }
    uint32_t Read(CBitStreamI& in) override { return ReadFramed(in, MessageId, [] {}); }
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
