// The image-transfer messages: the instrument's memory table, erasing, block transfers and their
// acknowledgements. Even ids are requests from this side, odd ids the instrument's answers.
#pragma once

#include <cstdint>

#include "mirn/port/MsgBase.h"
#include "mirn/port/ProtocolBase.h"

namespace Mirn::Protocol::IT {

enum MsgId : uint32_t {
    kQryInfo = 0,
    kRpyInfo = 1,
    kReqXfrBegin = 2,
    kAckXfrBegin = 3,
    kReqXfrData = 4,
    kAckXfrData = 5,
    kReqXfrEnd = 6,
    kAckXfrEnd = 7,
    kReqErase = 8,
    kAckErase = 9,
    kReqReset = 10,
    kAckReset = 11,
    kReqChecksum = 12,
    kRpyChecksum = 13,
    kReqMemDump = 14,
    kAckMemDump = 15,
    kReqMemWrite = 16,
    kAckMemWrite = 17,
    kReqUpdRefChecksum = 18,
    kAckUpdRefChecksum = 19,
    kReqIdentify = 20,
    kAckIdentify = 21,
};

// A status 0 is success. An answer that was never read holds kStatusUnread, which is not 0.
constexpr uint32_t kStatusUnread = 21;

using CQryInfo = Port::CEmptyMsg<Port::kProtocolIT, kQryInfo>;
using CReqReset = Port::CEmptyMsg<Port::kProtocolIT, kReqReset>;
using CReqUpdRefChecksum = Port::CEmptyMsg<Port::kProtocolIT, kReqUpdRefChecksum>;
using CReqIdentify = Port::CEmptyMsg<Port::kProtocolIT, kReqIdentify>;

// An answer that carries only a status word.
class CAckBase : public Port::CMsgBase {
public:
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t GetMessageId() const { return m_messageId; }

    uint32_t status = kStatusUnread;

protected:
    CAckBase(Port::CProtocolBase* protocol, uint32_t messageId) : CMsgBase(protocol), m_messageId(messageId) {}

private:
    uint32_t m_messageId;
};

template <MsgId Id>
class CAck final : public CAckBase {
public:
    explicit CAck(Port::CProtocolBase* protocol) : CAckBase(protocol, Id) {}
};

using CAckXfrBegin = CAck<kAckXfrBegin>;
using CAckXfrData = CAck<kAckXfrData>;
using CAckXfrEnd = CAck<kAckXfrEnd>;
using CAckErase = CAck<kAckErase>;
using CAckReset = CAck<kAckReset>;
using CAckUpdRefChecksum = CAck<kAckUpdRefChecksum>;
using CAckIdentify = CAck<kAckIdentify>;

// One memory region. The label and the extra value travel only from protocol version 3 on.
struct MemoryEntry {
    static constexpr uint32_t kLabelSize = 8;

    uint32_t sectorCount = 0;
    uint32_t sectorSize = 0;
    uint32_t startAddress = 0;
    uint8_t label[kLabelSize] = {};
    uint32_t extra = 0;
};

struct MemoryGroup {
    static constexpr uint32_t kMaxEntries = 16;

    // As the instrument sent it: a count above kMaxEntries (or 0) comes with no entries.
    uint32_t count = 0;
    MemoryEntry entries[kMaxEntries];
};

// The instrument's memory table, one group per memory type. Its layout follows this side's protocol version, not
// the version in the frame.
class CRpyInfo final : public Port::CMsgBase {
public:
    static constexpr uint32_t kMemoryTypes = 3;
    static constexpr int32_t kLabelVersion = 3;

    explicit CRpyInfo(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    MemoryGroup groups[kMemoryTypes];

private:
    bool HasLabels() const { return protocol->GetVersion() >= kLabelVersion; }
};

// A region of a memory: the transfer announcement and the dump request share this layout.
template <MsgId Id>
class CMemRange final : public Port::CMsgBase {
public:
    explicit CMemRange(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t memoryType = 0;
    uint16_t secondWord = 0;
    uint32_t address = 0;
    uint32_t length = 0;
};

extern template class CMemRange<kReqXfrBegin>;
extern template class CMemRange<kReqMemDump>;
using CReqXfrBegin = CMemRange<kReqXfrBegin>;
using CReqMemDump = CMemRange<kReqMemDump>;

// A received block points into the receive buffer, or into the shared 7-bit decode buffer, and is valid only
// while its handler runs.
class CReqXfrData final : public Port::CMsgBase {
public:
    explicit CReqXfrData(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

class CReqXfrEnd final : public Port::CMsgBase {
public:
    explicit CReqXfrEnd(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    // The 16-bit sum of every byte of the transfer.
    uint16_t checksum = 0;
};

class CReqErase final : public Port::CMsgBase {
public:
    explicit CReqErase(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t memoryType = 0;
    uint16_t secondWord = 0;
    uint32_t sector = 0;
};

class CReqChecksum final : public Port::CMsgBase {
public:
    explicit CReqChecksum(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint8_t firstByte = 0;
    uint8_t secondByte = 0;
    uint32_t firstLong = 0;
    uint32_t secondLong = 0;
};

class CRpyChecksum final : public Port::CMsgBase {
public:
    explicit CRpyChecksum(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = kStatusUnread;
    uint32_t checksum = 0;
};

// Like CReqXfrData, a received block is valid only while its handler runs.
class CAckMemDump final : public Port::CMsgBase {
public:
    explicit CAckMemDump(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = kStatusUnread;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// The extra value travels only when this side's protocol version is not 0. Like CReqXfrData, a received block is
// valid only while its handler runs.
class CReqMemWrite final : public Port::CMsgBase {
public:
    explicit CReqMemWrite(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t memoryType = 0;
    uint16_t secondWord = 0;
    uint32_t address = 0;
    uint32_t extra = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;

private:
    bool HasExtra() const { return protocol->GetVersion() != 0; }
};

class CAckMemWrite final : public Port::CMsgBase {
public:
    explicit CAckMemWrite(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = kStatusUnread;
    uint32_t value = 0;
};

} // namespace Mirn::Protocol::IT
