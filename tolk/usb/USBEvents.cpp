/*
 * Defines the USB event types and gives CIOEvent a deep copy: Clone copies the event, and each
 * copy gets its own block of bytes rather than sharing the original's.
 */
#include "tolk/usb/USBEvents.h"

#include <cstring>

namespace Tolk::USB {

wxDEFINE_EVENT(DeviceArrivedEvent, CEvent);
wxDEFINE_EVENT(DeviceRemovedEvent, CEvent);
wxDEFINE_EVENT(DeviceBusyEvent, CResultEvent);
wxDEFINE_EVENT(DeviceErrorEvent, CResultEvent);
wxDEFINE_EVENT(StreamOpenedEvent, CEvent);
wxDEFINE_EVENT(StreamClosedEvent, CEvent);
wxDEFINE_EVENT(StreamDataEvent, CIOEvent);
wxDEFINE_EVENT(StreamInterruptEvent, CIOEvent);
wxDEFINE_EVENT(StreamWrittenEvent, CIOEvent);
wxDEFINE_EVENT(StreamErrorEvent, CResultEvent);

CIOEvent::CIOEvent(const CIOEvent& other)
    : CResultEvent(other), m_userValue(other.m_userValue), m_tag(other.m_tag)
{
    // A size without a block, such as a completed write's count, is carried over as it is, since
    // SetData would reset it to 0.
    if (other.m_data)
        SetData(other.m_data.get(), other.m_size);
    else
        m_size = other.m_size;
}

void CIOEvent::SetData(const uint8_t* data, uint64_t size)
{
    // Clearing first means a null pointer or a size of 0 leaves no block and size 0, even when the
    // event held data before.
    m_data.reset();
    m_size = 0;
    if (!data || size == 0)
        return;
    m_size = size;
    m_data = std::make_unique_for_overwrite<uint8_t[]>(size);
    std::memcpy(m_data.get(), data, size);
}

} // namespace Tolk::USB
