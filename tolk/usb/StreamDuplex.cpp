#include "tolk/usb/StreamDuplex.h"

#include "tolk/usb/Factory.h"
#include "tolk/usb/USBMan.h"

namespace Tolk::USB {

CStreamDuplex::CStreamDuplex(CFactory& factory, const Mirn::Port::DeviceFilter& filter, wxEvtHandler* port, int id)
    : CEventHandlerEx(id), m_factory(factory), m_slot(kUnbound), m_manager(factory.GetManager()), m_filter(filter)
{
    SetSink(port);
    Bind(DeviceArrivedEvent, &CStreamDuplex::OnDeviceArrived, this);
    m_factory.AddListener(this);
}

CStreamDuplex::CStreamDuplex(CFactory& factory, const Mirn::Port::DeviceFilter& filter, uint8_t slot,
                             wxEvtHandler* port, int id)
    : CEventHandlerEx(id), m_factory(factory), m_slot(slot), m_manager(factory.GetManager()), m_filter(filter)
{
    SetSink(port);
    Bind(DeviceArrivedEvent, &CStreamDuplex::OnDeviceArrived, this);
    OpenOrUnbind();
    m_factory.AddListener(this);
}

CStreamDuplex::~CStreamDuplex()
{
    m_factory.RemoveListener(this);
    if (m_slot != kUnbound && m_manager.IsUsed(m_slot))
        m_manager.ClosePort(m_slot);
}

// Opens the bound slot; from then on the stream follows that device's product id and mode.
void CStreamDuplex::Open()
{
    m_manager.OpenPort(m_slot, this, true);
    if (const Mirn::Port::DeviceInfo* record = m_manager.GetDeviceRecord(m_slot))
        m_filter = {{record->productId}, record->mode};
    PostEvent(StreamOpenedEvent);
}

void CStreamDuplex::Close()
{
    if (m_slot != kUnbound && m_manager.IsUsed(m_slot))
        m_manager.ClosePort(m_slot);
}

bool CStreamDuplex::IsOpen() const { return m_slot != kUnbound && m_manager.IsOpen(m_slot); }

const Mirn::Port::DeviceInfo* CStreamDuplex::GetDeviceRecord() const
{
    return m_slot == kUnbound ? nullptr : m_manager.GetDeviceRecord(m_slot);
}

int32_t CStreamDuplex::WriteAsync(const uint8_t* data, uint32_t size, uint64_t userValue)
{
    return m_manager.WriteAsync(m_slot, data, size, userValue);
}

uint32_t CStreamDuplex::WriteSync(const uint8_t* data, uint32_t size) { return m_manager.WriteSync(m_slot, data, size); }

// The factory's arrivals reach the newest stream first; what this stream does not take goes on along the chain.
void CStreamDuplex::OnDeviceArrived(CEvent& event)
{
    if (!m_autoBind)
        return;
    const Mirn::Port::DeviceInfo* record = m_manager.GetDeviceRecord(uint32_t(event.GetDeviceIndex()));
    if (!record)
        return;
    if (m_slot != kUnbound || !m_filter.Matches(*record)) {
        event.Skip();
        return;
    }
    m_slot = uint8_t(event.GetDeviceIndex());
    OpenOrUnbind();
}

// A stream whose open failed lets the slot go, so that it binds again when a matching device arrives; the error
// still names the slot it was about.
void CStreamDuplex::OpenOrUnbind()
{
    try {
        Open();
    } catch (const XUSBException& e) {
        PostResult(StreamErrorEvent, e.GetResult());
        m_slot = kUnbound;
    }
}

void CStreamDuplex::PostEvent(wxEventType type)
{
    CEvent event(type, m_slot, GetId());
    event.SetSource(this);
    Post(event);
}

void CStreamDuplex::PostResult(wxEventType type, const USBResult& result)
{
    CResultEvent event(type, m_slot, GetId());
    event.SetSource(this);
    event.SetResult(result);
    Post(event);
}

void CStreamDuplex::PostIO(wxEventType type, const USBResult& result, const uint8_t* data, uint32_t size)
{
    CIOEvent event(type, m_slot, GetId());
    event.SetSource(this);
    event.SetResult(result);
    event.SetData(data, size);
    Post(event);
}

void CStreamDuplex::OnInterruptData(const USBResult& result, const uint8_t* data, uint32_t size)
{
    PostIO(StreamInterruptEvent, result, data, size);
}

void CStreamDuplex::OnReadData(const USBResult& result, const uint8_t* data, uint32_t size)
{
    PostIO(StreamDataEvent, result, data, size);
}

void CStreamDuplex::OnWriteDone(const USBResult& result, uint32_t written, uint64_t userValue, int32_t tag)
{
    CIOEvent event(StreamWrittenEvent, m_slot, GetId());
    event.SetSource(this);
    event.SetResult(result);
    event.SetSize(written);
    event.SetUserValue(userValue);
    event.SetTag(tag);
    Post(event);
}

// A stream that no longer binds (its port gave the device up as busy) keeps quiet about errors too.
void CStreamDuplex::OnStreamError(const USBResult& result)
{
    if (m_autoBind)
        PostResult(StreamErrorEvent, result);
}

void CStreamDuplex::OnDeviceGone()
{
    PostEvent(StreamClosedEvent);
    m_slot = kUnbound;
}

} // namespace Tolk::USB
