/*
 * Gives protocols empty default handlers and forwards their sending and framing to their port; the
 * dummy is one shared instance.
 */
#include "mirn/port/ProtocolBase.h"

#include "mirn/port/PortBase.h"
#include "mirn/stream/BitStream.h"

namespace Mirn::Port {

void CProtocolBase::OnSent(int32_t) {}
void CProtocolBase::OnConnect() {}
void CProtocolBase::OnDisconnect() {}
void CProtocolBase::OnError(const PortError&) {}

int32_t CProtocolBase::Send(CBitStreamO& out)
{
    if (out.IsOverrun()) {
        // Every registered protocol hears of the error, not only the sender.
        port->NotifyError({kBufferSizeError, 0});
        return -1;
    }
    return port->Send(this, out);
}

std::string CProtocolBase::ErrorText(const PortError& error) const { return port->ErrorText(error); }

void CProtocolBase::WriteHeader(CBitStreamO& out, uint32_t messageId, bool* sevenBit)
{
    port->WriteHeader(this, out, messageId, sevenBit);
}

void CProtocolBase::WriteTrailer(CBitStreamO& out) { port->WriteTrailer(this, out); }

void CProtocolBase::ReadHeader(CBitStreamI& in, uint32_t messageId, MsgHeader* header)
{
    port->ReadHeader(this, in, messageId, header);
}

// The check value read here is discarded.
void CProtocolBase::ReadTrailer(CBitStreamI& in) { port->ReadTrailer(this, in); }

CProtocolDummy& CProtocolDummy::Instance()
{
    // A function-local static, built on the first call.
    static CProtocolDummy dummy;
    return dummy;
}

} // namespace Mirn::Port
