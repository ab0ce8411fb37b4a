/*
 * Moves each written frame into the peer's inbox and keeps a copy as sent. Inboxes empty only
 * through Pump, which feeds ReceiveFrame and reports rejected frames as port errors.
 */
#include "tests/support/LoopbackPort.h"

#include "mirn/stream/BitStream.h"

void CLoopbackPort::Connect(CLoopbackPort& peer)
{
    // The default peer is the port itself, so an unconnected port loops back to itself.
    m_peer = &peer;
    peer.m_peer = this;
}

int32_t CLoopbackPort::Send(Mirn::Port::CProtocolBase*, Mirn::CBitStreamO& out)
{
    // Only whole bytes are kept: a stream at bit 20 yields 2 bytes.
    Frame frame(out.GetData(), out.GetData() + out.GetPos() / 8);
    m_sent.push_back(frame);
    m_peer->m_inbox.push_back(std::move(frame));
    return m_nextTag++;
}

int32_t CLoopbackPort::SendSync(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out)
{
    return Send(sender, out) < 0 ? 1 : 0;
}

std::string CLoopbackPort::GetLinkErrorText(const Mirn::Port::PortError& error) const
{
    return "Link error " + std::to_string(error.code);
}

int32_t CLoopbackPort::Deliver(const Frame& frame)
{
    Mirn::CBitStreamI in(frame.data(), uint32_t(frame.size() * 8));
    const int32_t code = ReceiveFrame(in);
    if (code != 0)
        NotifyError({code, 0});
    return code;
}

bool CLoopbackPort::DeliverOne()
{
    if (m_inbox.empty())
        return false;
    // The frame is taken out of the deque before delivery, because a reply sent during Deliver may
    // push onto this same inbox.
    const Frame frame = std::move(m_inbox.front());
    m_inbox.pop_front();
    Deliver(frame);
    return true;
}

size_t CLoopbackPort::Pump()
{
    size_t delivered = 0;
    // Each pass tries its own inbox first and the peer's only when its own is empty. Replies keep
    // the loop going until both are empty.
    while (DeliverOne() || (m_peer != this && m_peer->DeliverOne()))
        ++delivered;
    return delivered;
}
