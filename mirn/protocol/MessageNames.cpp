/*
 * Turns protocol ids, message ids and image kinds into names for logs. Each table is indexed by
 * id, and an id past its end falls back to a generic name.
 */
#include "mirn/protocol/MessageNames.h"

#include <iterator>

#include "mirn/port/ProtocolBase.h"

namespace Mirn::Protocol {

namespace {

// Entry order matches the control protocol's MsgId values, 0 through 9.
constexpr const char* kCtrl[] = {"CQryVersion", "CRpyVersion", "CQryProtocol", "CRpyProtocol", "CReqReboot",
                                 "CReqBoot", "CQryVersionSpec", "CRpyVersionSpec", "CReqSetSerial", "CAckSetSerial"};
constexpr const char* kIT[] = {"CQryInfo", "CRpyInfo", "CReqXfrBegin", "CAckXfrBegin", "CReqXfrData",
                               "CAckXfrData", "CReqXfrEnd", "CAckXfrEnd", "CReqErase", "CAckErase",
                               "CReqReset", "CAckReset", "CReqChecksum", "CRpyChecksum", "CReqMemDump",
                               "CAckMemDump", "CReqMemWrite", "CAckMemWrite", "CReqUpdRefChecksum",
                               "CAckUpdRefChecksum", "CReqIdentify", "CAckIdentify"};
constexpr const char* kUI[] = {"CReqBegin", "CAckBegin", "CReqEnd", "CAckEnd",
                               "CQryInfo", "CRpyInfo", "CReqText", "CReqProgress"};

template <size_t N>
const char* Lookup(const char* const (&names)[N], uint32_t id)
{
    // N is the table's length, so an id of N or more, such as 10 for kCtrl, yields null.
    return id < N ? names[id] : nullptr;
}

} // namespace

const char* ImageKindName(uint32_t kind)
{
    static const char* const names[] = {"OS", "TP", "Reserved1", "Reserved2", "Update", "Boot"};
    // Kinds 6 and up, for example 6, read "Unknown".
    return kind < std::size(names) ? names[kind] : "Unknown";
}

std::string ProtocolName(uint32_t protocolId)
{
    switch (protocolId) {
    case Port::kProtocolCtrl: return "Ctrl";
    case Port::kProtocolIT: return "IT";
    case Port::kProtocolUI: return "UI";
    // An unnamed id, such as 3, gives "protocol 3".
    default: return "protocol " + std::to_string(protocolId);
    }
}

std::string MessageName(uint32_t protocolId, uint32_t messageId)
{
    // An unnamed protocol yields null for any message id, so unknown protocols and unknown
    // messages both end as "message N": MessageName(7, 12) gives "message 12".
    const char* name = protocolId == Port::kProtocolCtrl ? Lookup(kCtrl, messageId)
                       : protocolId == Port::kProtocolIT ? Lookup(kIT, messageId)
                       : protocolId == Port::kProtocolUI ? Lookup(kUI, messageId)
                                                         : nullptr;
    return name ? name : "message " + std::to_string(messageId);
}

} // namespace Mirn::Protocol
