/*
 * Routes each UI frame to its handler through a table in message-id order. Only frames of exactly
 * version 1 with ids 0 to 7 are delivered.
 */
#include "mirn/protocol/ui/UIBase.h"

#include <iterator>

namespace Mirn::Protocol::UI {

void CUIBase::OnMessage(CBitStreamI& in, const Port::MsgHeader& header)
{
    using Deliver = void (*)(CUIBase&, CBitStreamI&);
    // Indexed by message id.
    static constexpr Deliver kDeliver[] = {
        &Port::DeliverMessage<CReqBegin, CUIBase>,
        &Port::DeliverMessage<CAckBegin, CUIBase>,
        &Port::DeliverMessage<CReqEnd, CUIBase>,
        &Port::DeliverMessage<CAckEnd, CUIBase>,
        &Port::DeliverMessage<CQryInfo, CUIBase>,
        &Port::DeliverMessage<CRpyInfo, CUIBase>,
        &Port::DeliverMessage<CReqText, CUIBase>,
        &Port::DeliverMessage<CReqProgress, CUIBase>,
    };
    // An exact version match is required, unlike the image-transfer side's upper bound. A frame of
    // version 2, or one with id 8, is dropped.
    if (header.version != uint32_t(kUIVersion) || header.messageId >= std::size(kDeliver))
        return;
    kDeliver[header.messageId](*this, in);
}

} // namespace Mirn::Protocol::UI
