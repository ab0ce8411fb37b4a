/*
 * Routes each received image-transfer frame to the handler for its message id. A static table
 * holds one delivery function per message, in the same order as the message ids 0 to 21. Frames
 * whose version is newer than this side accepts, or whose id lies past the table, are dropped
 * without a call.
 */
#include "mirn/protocol/it/ITBase.h"

#include <iterator>

namespace Mirn::Protocol::IT {

void CITBase::OnMessage(CBitStreamI& in, const Port::MsgHeader& header)
{
    using Deliver = void (*)(CITBase&, CBitStreamI&);
    // Indexed by message id.
    static constexpr Deliver kDeliver[] = {
        &Port::DeliverMessage<CQryInfo, CITBase>,
        &Port::DeliverMessage<CRpyInfo, CITBase>,
        &Port::DeliverMessage<CReqXfrBegin, CITBase>,
        &Port::DeliverMessage<CAckXfrBegin, CITBase>,
        &Port::DeliverMessage<CReqXfrData, CITBase>,
        &Port::DeliverMessage<CAckXfrData, CITBase>,
        &Port::DeliverMessage<CReqXfrEnd, CITBase>,
        &Port::DeliverMessage<CAckXfrEnd, CITBase>,
        &Port::DeliverMessage<CReqErase, CITBase>,
        &Port::DeliverMessage<CAckErase, CITBase>,
        &Port::DeliverMessage<CReqReset, CITBase>,
        &Port::DeliverMessage<CAckReset, CITBase>,
        &Port::DeliverMessage<CReqChecksum, CITBase>,
        &Port::DeliverMessage<CRpyChecksum, CITBase>,
        &Port::DeliverMessage<CReqMemDump, CITBase>,
        &Port::DeliverMessage<CAckMemDump, CITBase>,
        &Port::DeliverMessage<CReqMemWrite, CITBase>,
        &Port::DeliverMessage<CAckMemWrite, CITBase>,
        &Port::DeliverMessage<CReqUpdRefChecksum, CITBase>,
        &Port::DeliverMessage<CAckUpdRefChecksum, CITBase>,
        &Port::DeliverMessage<CReqIdentify, CITBase>,
        &Port::DeliverMessage<CAckIdentify, CITBase>,
    };
    // Both tests compare unsigned values. A frame of version 5 or with id 22 returns here, while
    // version 4 with id 21 reaches the last entry.
    if (header.version > kITMaxVersion || header.messageId >= std::size(kDeliver))
        return;
    // The id indexes the table directly, so the table's order has to match the message ids
    // exactly.
    kDeliver[header.messageId](*this, in);
}

} // namespace Mirn::Protocol::IT
