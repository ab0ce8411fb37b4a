/*
 * Turns messages into frames and back for the tests. A message is written into a buffer of the
 * maximum frame size, cut to the bits written, and can then go to its own protocol's Send; frames
 * can also be built by hand from big-endian header words, a payload and a CRC-16, and the 7-bit
 * port forces the 7-bit flag onto each header.
 */
#include "tests/protocol/Recorders.h"

#include "mirn/port/Crc16.h"

namespace ProtocolTest {

Bytes WriteFrame(const Mirn::Port::CMsgBase& msg)
{
    Bytes buffer(Mirn::Port::kMaxFrameSize);
    Mirn::CBitStreamO out(buffer.data(), uint32_t(buffer.size() * 8));
    msg.Write(out);
    // GetPos counts bits, so the frame ends GetPos() / 8 bytes in.
    return Bytes(buffer.begin(), buffer.begin() + out.GetPos() / 8);
}

Bytes SendMsg(const Mirn::Port::CMsgBase& msg)
{
    Bytes frame = WriteFrame(msg);
    Mirn::CBitStreamO out(frame.data(), uint32_t(frame.size() * 8));
    // Positioned at its end so that the whole frame counts as written when Send takes it.
    out.SetPos(out.GetSize());
    msg.GetProtocol()->Send(out);
    return frame;
}

Bytes Payload(const Bytes& frame)
{
    // A frame shorter than an empty one has no payload; this also keeps the range below from
    // running backwards.
    if (frame.size() < Mirn::Port::kEmptyFrameSize)
        return {};
    return Bytes(frame.begin() + Mirn::Port::kFrameHeaderSize, frame.end() - Mirn::Port::kFrameTrailerSize);
}

Bytes MakeFrame(uint32_t protocolId, uint32_t version, uint32_t messageId, const Bytes& payload)
{
    Bytes frame;
    const auto put32 = [&frame](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back(uint8_t(value >> shift));
    };
    // The length word counts the whole frame: header, payload and trailer.
    put32(uint32_t(payload.size()) + Mirn::Port::kEmptyFrameSize);
    put32(protocolId);
    put32(version);
    put32(messageId);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The check value covers header and payload and is appended high byte first.
    const uint16_t crc = Mirn::Port::Crc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc));
    // A fresh copy sheds the capacity push_back may have reserved, so the buffer ends where the
    // frame does.
    return Bytes(frame.begin(), frame.end());
}

const std::vector<Received>& Wire::ReceivedBy(uint32_t protocolId) const
{
    switch (protocolId) {
    case Mirn::Port::kProtocolCtrl: return ctrl.All();
    case Mirn::Port::kProtocolIT: return it.All();
    default: return ui.All();
    }
}

void CSevenBitPort::WriteHeader(Mirn::Port::CProtocolBase* protocol, Mirn::CBitStreamO& out, uint32_t messageId,
                                bool* sevenBit)
{
    CLoopbackPort::WriteHeader(protocol, out, messageId, sevenBit);
    // Set after the base has written the header, and only when the caller asked for the flag.
    if (sevenBit)
        *sevenBit = true;
}

void CSevenBitPort::ReadHeader(Mirn::Port::CProtocolBase* protocol, Mirn::CBitStreamI& in, uint32_t messageId,
                               Mirn::Port::MsgHeader* header)
{
    CLoopbackPort::ReadHeader(protocol, in, messageId, header);
    if (header)
        header->sevenBit = true;
}

} // namespace ProtocolTest
