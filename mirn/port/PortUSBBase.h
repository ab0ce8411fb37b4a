// The frame format of the USB ports: a 16-byte header (total length, protocol id, version, message id, each a
// 32-bit big-endian word), the raw payload, and a CRC-16 over everything before it. One frame per transfer.
#pragma once

#include "mirn/port/PortBase.h"

namespace Mirn::Port {

constexpr uint32_t kFrameHeaderSize = 16;
constexpr uint32_t kFrameTrailerSize = 2;
constexpr uint32_t kEmptyFrameSize = kFrameHeaderSize + kFrameTrailerSize;
// The largest frame a USB transfer carries in either direction.
constexpr uint32_t kMaxFrameSize = 49152;

class CPortUSBBase : public CPortBase {
public:
    // Checks, in this order, the length word, the check value and the protocol id, then hands the frame to the
    // protocol of its id with the stream after the header. Frames shorter than an empty frame are refused with a
    // buffer size error before anything is read.
    int32_t ReceiveFrame(CBitStreamI& in) override;

    uint32_t GetHeaderSize() const override { return kFrameHeaderSize; }
    uint32_t GetTrailerSize() const override { return kFrameTrailerSize; }

    void ReadHeader(CProtocolBase* protocol, CBitStreamI& in, uint32_t messageId, MsgHeader* header) override;
    void WriteHeader(CProtocolBase* protocol, CBitStreamO& out, uint32_t messageId, bool* sevenBit) override;
    uint16_t ReadTrailer(CProtocolBase* protocol, CBitStreamI& in) override;
    void WriteTrailer(CProtocolBase* protocol, CBitStreamO& out) override;
};

} // namespace Mirn::Port
