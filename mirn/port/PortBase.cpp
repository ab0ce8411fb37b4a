#include "mirn/port/PortBase.h"

namespace Mirn::Port {

CPortBase::CPortBase()
{
    for (auto& slot : m_protocols)
        slot = &CProtocolDummy::Instance();
}

int32_t CPortBase::RegisterProtocol(CProtocolBase* protocol)
{
    const uint32_t id = protocol->GetProtocolId();
    if (id >= kProtocolSlots)
        return -1;
    m_protocols[id] = protocol;
    return int32_t(id);
}

// Only the current holder frees its id: a client that was replaced and goes later must not take the live one's
// slot with it.
void CPortBase::UnregisterProtocol(CProtocolBase* protocol)
{
    const uint32_t id = protocol->GetProtocolId();
    if (id < kProtocolSlots && m_protocols[id] == protocol)
        m_protocols[id] = &CProtocolDummy::Instance();
}

bool CPortBase::IsRegistered(const CProtocolBase* protocol) const
{
    if (!protocol)
        return false;
    for (const CProtocolBase* slot : m_protocols)
        if (slot == protocol)
            return true;
    return false;
}

// The table is read afresh for every entry: a protocol's reaction may register or unregister others.
void CPortBase::NotifyConnect()
{
    for (uint32_t id = 0; id < kProtocolSlots; ++id)
        m_protocols[id]->OnConnect();
}

void CPortBase::NotifyDisconnect()
{
    for (uint32_t id = 0; id < kProtocolSlots; ++id)
        m_protocols[id]->OnDisconnect();
}

void CPortBase::NotifyError(const PortError& error)
{
    for (uint32_t id = 0; id < kProtocolSlots; ++id)
        m_protocols[id]->OnError(error);
}

std::string CPortBase::ErrorText(const PortError& error) const
{
    switch (error.code) {
    case kPortFailure: return "Port failure";
    case kMessageCrcError: return "Message CRC error";
    case kBufferSizeError: return "Buffer size error";
    case kUnknownProtocol: return "Unknown protocol";
    case kUnregisteredProtocol: return "Unregistered protocol";
    case kSendFailed: return "Send failed";
    case kUnknownMessage: return "Unknown message";
    default: return GetLinkErrorText(error);
    }
}

} // namespace Mirn::Port
