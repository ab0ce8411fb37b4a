/*
 * Dispatches each received control frame through a table of delivery functions indexed by message
 * id.
 */
#include "mirn/protocol/ctrl/CtrlBase.h"

#include <iterator>

namespace Mirn::Protocol::Ctrl {

void CCtrlBase::OnMessage(CBitStreamI& in, const Port::MsgHeader& header)
{
    using Deliver = void (*)(CCtrlBase&, CBitStreamI&);
    // Indexed by message id.
    static constexpr Deliver kDeliver[] = {
        &Port::DeliverMessage<CQryVersion, CCtrlBase>,
        &Port::DeliverMessage<CRpyVersion, CCtrlBase>,
        &Port::DeliverMessage<CQryProtocol, CCtrlBase>,
        &Port::DeliverMessage<CRpyProtocol, CCtrlBase>,
        &Port::DeliverMessage<CReqReboot, CCtrlBase>,
        &Port::DeliverMessage<CReqBoot, CCtrlBase>,
        &Port::DeliverMessage<CQryVersionSpec, CCtrlBase>,
        &Port::DeliverMessage<CRpyVersionSpec, CCtrlBase>,
        &Port::DeliverMessage<CReqSetSerial, CCtrlBase>,
        &Port::DeliverMessage<CAckSetSerial, CCtrlBase>,
    };
    // A frame of another version, or with a message id of 10 or more, is dropped without any error
    // notice.
    if (header.version != uint32_t(kCtrlVersion) || header.messageId >= std::size(kDeliver))
        return;
    kDeliver[header.messageId](*this, in);
}

} // namespace Mirn::Protocol::Ctrl
