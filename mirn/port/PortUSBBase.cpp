/*
 * Frames messages for the USB ports and delivers received ones. WriteHeader skips the length word,
 * and WriteTrailer later fills it and appends the CRC. On the way in, DeliverFrame shows a
 * transfer to the observer, ReceiveFrame checks it and passes it to its protocol, and a failure
 * code goes to every protocol.
 */
#include "mirn/port/PortUSBBase.h"

#include "mirn/port/Crc16.h"
#include "mirn/stream/BitStream.h"

namespace Mirn::Port {

std::array<uint8_t, kEmptyFrameSize> MakeEmptyFrame(uint32_t protocolId, uint32_t version, uint32_t messageId)
{
    std::array<uint8_t, kEmptyFrameSize> frame{};
    CBitStreamO out(frame.data(), uint32_t(frame.size() * 8));
    out.Write32(kEmptyFrameSize);
    out.Write32(protocolId);
    out.Write32(version);
    out.Write32(messageId);
    // The CRC covers all 16 header bytes, length word included, so the length 18 is written before
    // it.
    out.Write16(Crc16(frame.data(), kFrameHeaderSize));
    return frame;
}

bool HasGoodCheckValue(const uint8_t* frame, uint32_t size)
{
    if (size < kFrameTrailerSize)
        return false;
    // The check value is stored high byte first.
    const uint32_t stored = uint32_t(frame[size - 2]) << 8 | frame[size - 1];
    return Crc16(frame, size - kFrameTrailerSize) == stored;
}

void CPortUSBBase::AnnounceConnect(const DeviceInfo& record)
{
    m_maxMessageSize = record.maxMessageSize;
    NotifyConnect();
}

int32_t CPortUSBBase::DeliverFrame(const uint8_t* data, uint32_t size)
{
    // The frame is shown before its protocol can answer it, so a log reads in the order things happened.
    if (m_observer)
        m_observer->OnFrame(false, data, size, HasGoodCheckValue(data, size));
    CBitStreamI in(data, size * 8);
    const int32_t code = ReceiveFrame(in);
    if (code)
        NotifyError({code, 0});
    return code;
}

int32_t CPortUSBBase::RegisterProtocol(CProtocolBase* protocol)
{
    const int32_t id = CPortBase::RegisterProtocol(protocol);
    if (id >= 0 && IsOpen() && !m_singleAttempt)
        protocol->OnConnect();
    return id;
}

int32_t CPortUSBBase::ReceiveFrame(CBitStreamI& in)
{
    const uint32_t n = in.GetSize() / 8;
    if (n < kEmptyFrameSize)
        return kBufferSizeError;
    if (in.Read32() != n)
        return kBufferSizeError;
    // The CRC sits in the last two bytes: for a 20-byte frame, bits 144 to 159.
    const uint32_t stored = in.ReadAt(8 * (n - kFrameTrailerSize), 16);
    if (Crc16(in.GetData(), n - kFrameTrailerSize) != stored)
        return kMessageCrcError;
    const int32_t id = int32_t(in.Read32());
    if (id < 0 || uint32_t(id) >= kProtocolSlots)
        return kUnknownProtocol;
    const uint32_t version = in.Read32();
    const uint32_t messageId = in.Read32();
    // A 20-byte frame gives payloadLength 2; ReadHeader later copies this record.
    m_lastHeader = {id, version, messageId, false, n - kEmptyFrameSize};
    m_protocols[id]->OnMessage(in, m_lastHeader);
    return 0;
}

void CPortUSBBase::ReadHeader(CProtocolBase*, CBitStreamI&, uint32_t, MsgHeader* header)
{
    // The arguments are ignored: the header returned is the last one ReceiveFrame accepted.
    if (header)
        *header = m_lastHeader;
}

void CPortUSBBase::WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t messageId, bool* sevenBit)
{
    // Bits 0 to 31 are the length word, which WriteTrailer fills once the frame size is known.
    out.SetPos(32);
    out.Write32(protocol->GetProtocolId());
    out.Write32(uint32_t(protocol->GetVersion()));
    out.Write32(messageId);
    if (sevenBit)
        *sevenBit = false;
}

uint16_t CPortUSBBase::ReadTrailer(CProtocolBase*, CBitStreamI& in) { return in.Read16(); }

void CPortUSBBase::WriteTrailer(CProtocolBase*, CBitStreamO& out)
{
    const uint32_t n = out.GetPos() / 8;
    // Widened to 64 bits so the room check cannot wrap; with no room for two more bytes the stream
    // is marked overrun and no trailer is written.
    if (out.IsOverrun() || uint64_t(n) + kFrameTrailerSize > out.GetSize() / 8) {
        out.MarkOverrun();
        return;
    }
    // The length goes in before the CRC because the CRC covers it: 16 bytes written so far give a
    // length of 18.
    out.WriteAt(0, n + kFrameTrailerSize, 32);
    out.Write16(Crc16(out.GetData(), n));
}

} // namespace Mirn::Port
