// The messages that let this side use the instrument's display: open and close a period of use, ask for the
// display elements, show texts and progress. Every field travels raw, whatever the port's form.
#pragma once

#include <cstdint>
#include <string_view>

#include "mirn/port/MsgBase.h"
#include "mirn/port/ProtocolBase.h"

namespace Mirn::Protocol::UI {

enum MsgId : uint32_t {
    kReqBegin = 0,
    kAckBegin = 1,
    kReqEnd = 2,
    kAckEnd = 3,
    kQryInfo = 4,
    kRpyInfo = 5,
    kReqText = 6,
    kReqProgress = 7,
};

// A status 0 is success. An answer that was never read holds kStatusUnread, which is not 0.
constexpr uint32_t kStatusUnread = 1;

using CReqBegin = Port::CEmptyMsg<Port::kProtocolUI, kReqBegin>;
using CReqEnd = Port::CEmptyMsg<Port::kProtocolUI, kReqEnd>;
using CQryInfo = Port::CEmptyMsg<Port::kProtocolUI, kQryInfo>;

// An answer that carries only a status.
template <MsgId Id>
class CAck final : public Port::CMsgBase {
public:
    explicit CAck(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = kStatusUnread;
};

extern template class CAck<kAckBegin>;
extern template class CAck<kAckEnd>;
using CAckBegin = CAck<kAckBegin>;
using CAckEnd = CAck<kAckEnd>;

struct DisplayElement {
    // Kind of an element that shows a line of text.
    static constexpr uint32_t kKindText = 0;

    uint32_t kind = 0;
    uint32_t firstParam = 0;
    uint32_t secondParam = 0;
};

// The instrument's display elements. Only the first kMaxElements are kept; the count says how many of them.
class CRpyInfo final : public Port::CMsgBase {
public:
    static constexpr uint32_t kMaxElements = 8;

    explicit CRpyInfo(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t status = kStatusUnread;
    uint32_t count = 0;
    DisplayElement elements[kMaxElements];
};

// A text for the display, sent as its length and its characters without a terminator.
class CReqText final : public Port::CMsgBase {
public:
    // Room for the longest text sent; it needs no terminator.
    static constexpr uint32_t kTextSize = 33;
    // A received text keeps at most this many characters and its terminator.
    static constexpr uint32_t kMaxReceivedLength = kTextSize - 1;

    explicit CReqText(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    // Keeps the first kTextSize characters of text.
    void SetText(std::string_view text);
    // The characters before the first NUL, at most kTextSize.
    uint32_t GetTextLength() const;

    uint32_t firstByte = 0;
    uint32_t secondByte = 0;
    uint32_t thirdByte = 0;
    char text[kTextSize] = {};
};

class CReqProgress final : public Port::CMsgBase {
public:
    explicit CReqProgress(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}
    uint32_t Write(CBitStreamO& out) const override;
    uint32_t Read(CBitStreamI& in) override;

    uint32_t element = 0;
    uint32_t style = 0;
    uint32_t thirdByte = 0;
    // In percent, 0 to 100.
    uint32_t value = 0;
};

} // namespace Mirn::Protocol::UI
