/*
 * Runs a small state machine for one owner, the IUIFinish passed in. Each request first asks
 * Refusal; the ones that expect a reply go through Request, which records the awaited state before
 * sending and starts a one-minute reply timer. The matching reply handler stops the timer, checks
 * that this reply was awaited, sets the next state and calls the owner back. Progress and text get
 * no reply and need the display elements learned from the info reply. Port errors, a disconnect
 * and a timeout move any non-idle state to kFailed, and nothing here leaves kFailed, so later
 * requests are all refused with kBusy.
 */
#include "tolk/protocol/ui/UIProtocol.h"

#include <algorithm>
#include <wx/strconv.h>
#include <wx/string.h>

#include "mirn/port/PortBase.h"

using namespace Mirn::Protocol::UI;

namespace Tolk::Protocol::UI {

namespace {
// One minute for the instrument to answer a query or a begin or end request.
constexpr int kReplyTimeoutMs = 60000;
}

// The send buffer is allocated once and reused for every outgoing message; the owner must outlive
// this client.
CUIProtocol::CUIProtocol(Mirn::Port::CPortBase* port, IUIFinish* finish)
    : CUIBase(port), m_buffer(std::make_unique<uint8_t[]>(kBufferSize)), m_finish(finish)
{
    // Paired with the unregistration in the destructor, so the port holds this client exactly as
    // long as it exists.
    port->RegisterProtocol(this);
}

CUIProtocol::~CUIProtocol() { port->UnregisterProtocol(this); }

// Answers 0 (kSent) when the request may go, which lets callers test the result directly. Busy is
// checked first: with a reply awaited and no elements known, SendText answers kBusy, not
// kNoDisplay.
int32_t CUIProtocol::Refusal(bool needsDisplay) const
{
    if (m_state != kIdle)
        return kBusy;
    if (needsDisplay && m_elementCount == 0)
        return kNoDisplay;
    return kSent;
}

void CUIProtocol::SendMessage(const Mirn::Port::CMsgBase& msg)
{
    // The capacity is given in bits: 4096 bytes make 32768 bits.
    Mirn::CBitStreamO out(m_buffer.get(), kBufferSize * 8);
    msg.Write(out);
    Send(out);
}

void CUIProtocol::Request(const Mirn::Port::CMsgBase& msg, State next)
{
    // The state is set before sending, so a failure reported during the send can overwrite it with
    // kFailed, which the check below detects.
    m_state = next;
    SendMessage(msg);
    // A send that fails reports it at once and leaves the failed state behind: then no answer is awaited.
    if (m_state == next)
        StartTimeout(kReplyTimeoutMs);
}

int32_t CUIProtocol::SendQryInfo()
{
    if (const int32_t refused = Refusal(false))
        return refused;
    Request(CQryInfo(this), kAwaitingInfo);
    return kSent;
}

int32_t CUIProtocol::SendBegin()
{
    if (const int32_t refused = Refusal(false))
        return refused;
    Request(CReqBegin(this), kAwaitingBegin);
    return kSent;
}

int32_t CUIProtocol::SendEnd()
{
    if (const int32_t refused = Refusal(false))
        return refused;
    Request(CReqEnd(this), kAwaitingEnd);
    return kSent;
}

int32_t CUIProtocol::SendProgress(int32_t percent)
{
    if (const int32_t refused = Refusal(true))
        return refused;
    CReqProgress progress(this);
    progress.element = 0;
    // The style follows the first element's first parameter: 2 or more gives style 1, while 0 or 1
    // gives style 0.
    progress.style = m_elements[0].firstParam > 1 ? 1 : 0;
    progress.thirdByte = 0;
    progress.value = uint32_t(percent);
    SendMessage(progress);
    return kSent;
}

int32_t CUIProtocol::SendText(const wxString& text)
{
    if (const int32_t refused = Refusal(true))
        return refused;
    CReqText message(this);
    // Converted to the current locale's multibyte encoding; a text that cannot be converted gives
    // a null buffer and is sent as empty.
    const wxScopedCharBuffer bytes = text.mb_str(*wxConvCurrent);
    message.SetText(bytes.data() ? std::string_view(bytes.data(), bytes.length()) : std::string_view());
    SendMessage(message);
    return kSent;
}

void CUIProtocol::OnMsg(const CRpyInfo& msg)
{
    // The timer stops on any info reply, before the state is checked.
    StopTimeout();
    if (m_state != kAwaitingInfo)
        return;
    if (msg.status != 0) {
        // On a refused query the owner hears of failure with a count of 0.
        m_finish->OnInfoRecevied(true, 0, m_elements);
        return;
    }
    // Clamped so the copy never runs past m_elements: a reply with more than kMaxElements elements
    // keeps only the first kMaxElements.
    m_elementCount = std::min(msg.count, CRpyInfo::kMaxElements);
    std::copy(msg.elements, msg.elements + m_elementCount, m_elements);
    m_state = kIdle;
    m_finish->OnInfoRecevied(false, m_elementCount, m_elements);
}

void CUIProtocol::OnMsg(const CAckBegin& msg)
{
    StopTimeout();
    if (m_state != kAwaitingBegin)
        return;
    m_state = kIdle;
    // The display period counts as open or not by status alone; either way the client goes back to
    // idle.
    m_finish->AfterUIBegin(msg.status != 0);
}

void CUIProtocol::OnMsg(const CAckEnd& msg)
{
    StopTimeout();
    if (m_state != kAwaitingEnd)
        return;
    // A refused end leaves kFailed, after which every request is refused.
    m_state = msg.status == 0 ? kIdle : kFailed;
    m_finish->AfterUIEnd(msg.status != 0);
}

void CUIProtocol::OnError(const Mirn::Port::PortError&)
{
    // An error between requests leaves idle untouched, so later requests still go out.
    if (m_state != kIdle)
        m_state = kFailed;
}

// The instrument has gone; its owner hears of that from the port itself, and nothing awaited will come.
void CUIProtocol::OnDisconnect()
{
    StopTimeout();
    if (m_state != kIdle)
        m_state = kFailed;
}

// The owner waits for the answer that did not come: it hears of the failure, so that it can go on without the
// display instead of waiting for ever.
void CUIProtocol::Notify()
{
    // The awaited state is read before it is overwritten; only the three awaited states call the
    // owner, and an expiry in any other state just leaves kFailed.
    const int32_t waitedFor = m_state;
    m_state = kFailed;
    if (waitedFor == kAwaitingInfo)
        m_finish->OnInfoRecevied(true, 0, m_elements);
    else if (waitedFor == kAwaitingBegin)
        m_finish->AfterUIBegin(true);
    else if (waitedFor == kAwaitingEnd)
        m_finish->AfterUIEnd(true);
}

} // namespace Tolk::Protocol::UI
