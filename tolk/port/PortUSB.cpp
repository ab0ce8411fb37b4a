#include "tolk/port/PortUSB.h"

#include <cerrno>

#include "mirn/stream/BitStream.h"
#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/Factory.h"
#include "tolk/usb/StreamDuplex.h"

namespace Tolk::Port {

wxDEFINE_EVENT(PortErrorEvent, CPortUSBEvent);
wxDEFINE_EVENT(PortDisconnectedEvent, CPortUSBEvent);
wxDEFINE_EVENT(PortConnectedEvent, CPortUSBEvent);
wxDEFINE_EVENT(PortAccessDeniedEvent, CPortUSBEventEx);

using namespace Tolk::USB;

CPortUSB::CPortUSB(CFactory& factory, const Mirn::Port::DeviceFilter& filter, wxEvtHandler* owner,
                   bool singleAttempt)
    : CEventHandlerEx(-1), CPortUSBBase(filter, singleAttempt), m_factory(factory), m_retryTimer(this, kRetryTimerId)
{
    Bind(DeviceArrivedEvent, &CPortUSB::OnSkip, this);
    Bind(DeviceRemovedEvent, &CPortUSB::OnSkip, this);
    Bind(DeviceErrorEvent, &CPortUSB::OnSkip, this);
    Bind(DeviceBusyEvent, &CPortUSB::OnDeviceBusy, this);
    Bind(StreamOpenedEvent, &CPortUSB::OnStreamOpened, this);
    Bind(StreamClosedEvent, &CPortUSB::OnStreamClosed, this);
    Bind(StreamDataEvent, &CPortUSB::OnStreamData, this);
    Bind(StreamWrittenEvent, &CPortUSB::OnStreamWritten, this);
    Bind(StreamInterruptEvent, &CPortUSB::OnStreamInterrupt, this);
    Bind(StreamErrorEvent, &CPortUSB::OnStreamError, this);
    Bind(wxEVT_TIMER, &CPortUSB::OnRetryTimer, this, kRetryTimerId);
    SetSink(owner);
    m_factory.AddListener(this);
    RecreateStream();
    TakeMaxMessageSize();
}

CPortUSB::~CPortUSB()
{
    AnnounceDisconnect();
    m_factory.RemoveListener(this);
    delete m_stream;
}

void CPortUSB::RecreateStream()
{
    delete m_stream;
    m_stream = nullptr;
    m_stream = m_factory.CreateStream(m_filter, this, -1, m_singleAttempt);
}

void CPortUSB::TakeMaxMessageSize()
{
    if (IsOpen())
        m_maxMessageSize = m_stream->GetDeviceRecord()->maxMessageSize;
}

bool CPortUSB::IsOpen() const { return m_stream && m_stream->IsOpen(); }

const Mirn::Port::DeviceInfo* CPortUSB::GetDeviceRecord() const
{
    return m_stream ? m_stream->GetDeviceRecord() : &Mirn::Port::DeviceInfo::Empty();
}

void CPortUSB::Close()
{
    AnnounceDisconnect();
    if (m_stream)
        m_stream->Close();
}

bool CPortUSB::SwitchDevice()
{
    if (m_singleAttempt)
        return false;
    if (m_stream)
        m_factory.MarkInUse(m_stream->GetSlot());
    RecreateStream();
    TakeMaxMessageSize();
    return true;
}

// Without a stream (a single-attempt port that found no device) a send fails as a write to no device does.
int32_t CPortUSB::Send(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out)
{
    try {
        if (!m_stream)
            throw XUSBException(kBulkWriteFailed, ENODEV);
        ObserveSent(out.GetData(), out.GetPos() / 8);
        return m_stream->WriteAsync(out.GetData(), out.GetPos() / 8, reinterpret_cast<uintptr_t>(sender));
    } catch (const XUSBException& e) {
        ReportUSBError(e.GetResult());
        return -1;
    }
}

int32_t CPortUSB::SendSync(Mirn::Port::CProtocolBase*, Mirn::CBitStreamO& out)
{
    try {
        if (!m_stream)
            throw XUSBException(kBulkWriteFailed, ENODEV);
        ObserveSent(out.GetData(), out.GetPos() / 8);
        m_stream->WriteSync(out.GetData(), out.GetPos() / 8);
        return 0;
    } catch (const XUSBException& e) {
        ReportUSBError(e.GetResult());
        return 1;
    }
}

std::string CPortUSB::GetLinkErrorText(const Mirn::Port::PortError& error) const
{
    return LinkErrorText(error.code, error.detail);
}

void CPortUSB::ReportUSBError(const USBResult& result)
{
    const Mirn::Port::PortError error{ToPortCode(result.code), result.detail};
    NotifyError(error);
    PostPortEvent(PortErrorEvent, wxString::FromUTF8(ResultText(result)), error);
}

void CPortUSB::PostPortEvent(wxEventType type, const wxString& text, const Mirn::Port::PortError& error)
{
    CPortUSBEvent event(type, text, error);
    event.SetEventObject(this);
    Post(event);
}

void CPortUSB::PostAccessDenied()
{
    CPortUSBEventEx event(PortAccessDeniedEvent, "Access denied", m_lastBusySlot);
    event.SetEventObject(this);
    Post(event);
}

// Only a device that may be the instrument concerns the port; another device of the maker, busy or not, goes on
// to the window untouched.
void CPortUSB::OnDeviceBusy(CEvent& event)
{
    const int32_t slot = event.GetDeviceIndex();
    const bool otherSlot = IsOpen() && slot != m_stream->GetSlot() && slot != kNoDevice;
    if (otherSlot || !m_filter.CanMatch(event.GetProductId())) {
        event.Skip();
        return;
    }
    m_lastBusySlot = slot == kNoDevice ? -1 : slot;
    if (m_singleAttempt) {
        PostAccessDenied();
        return;
    }
    if (m_stream)
        m_stream->SetAutoBind(false);
    m_retryTimer.StartOnce(kRetryDelayMs);
}

// A refused open marks the device in use and new streams pass over such devices, so the retry mostly ends in the
// access-denied report; a fresh plug-in clears the mark.
void CPortUSB::OnRetryTimer(wxTimerEvent&)
{
    if (m_singleAttempt || IsOpen())
        return;
    try {
        RecreateStream();
    } catch (const XUSBException& e) {
        if (e.GetResult().code == kAlreadyOpened)
            return;
    }
    if (IsOpen())
        TakeMaxMessageSize();
    else
        PostAccessDenied();
}

// Protocols hear of a connection only while the port is open: an opened event of a stream that has since been
// closed or replaced tells them nothing.
void CPortUSB::OnStreamOpened(CEvent&)
{
    m_retryTimer.Stop();
    if (!IsOpen())
        return;
    const Mirn::Port::DeviceInfo& record = *GetDeviceRecord();
    AnnounceConnect(record);
    PostPortEvent(PortConnectedEvent, wxString(record.product));
}

void CPortUSB::OnStreamClosed(CEvent&)
{
    m_retryTimer.Stop();
    AnnounceDisconnect();
    PostPortEvent(PortDisconnectedEvent);
}

void CPortUSB::OnStreamData(CIOEvent& event)
{
    if (event.GetResult().code != kSuccess) {
        ReportUSBError(event.GetResult());
        return;
    }
    if (const int32_t code = DeliverFrame(event.GetData(), uint32_t(event.GetSize())))
        PostPortEvent(PortErrorEvent, wxString::FromUTF8(ErrorText({code, 0})), {code, 0});
}

// The sender may have gone since it wrote; only a protocol still registered hears of its write.
void CPortUSB::OnStreamWritten(CIOEvent& event)
{
    if (event.GetResult().code != kSuccess) {
        ReportUSBError(event.GetResult());
        return;
    }
    auto* sender = reinterpret_cast<Mirn::Port::CProtocolBase*>(uintptr_t(event.GetUserValue()));
    if (IsRegistered(sender))
        sender->OnSent(event.GetTag());
}

void CPortUSB::OnStreamInterrupt(CIOEvent& event)
{
    if (event.GetResult().code != kSuccess)
        ReportUSBError(event.GetResult());
}

void CPortUSB::OnStreamError(CResultEvent& event) { ReportUSBError(event.GetResult()); }

} // namespace Tolk::Port
