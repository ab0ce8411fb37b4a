#include "tolk/usb/Factory.h"

#include "tolk/usb/StreamDuplex.h"
#include "tolk/usb/USBMan.h"

namespace Tolk::USB {

CFactory::CFactory(wxEvtHandler* owner, int id, IPlatform& platform) : CEventHandlerEx(id)
{
    SetSink(owner);
    m_manager = std::make_unique<CUSBMan>(*this, kSlotCount, platform);
    m_manager->ScheduleRescan();
}

CFactory::~CFactory() = default;

void CFactory::PostDevice(wxEventType type, int32_t index, const wxString& text)
{
    CEvent event(type, index, GetId(), text);
    Post(event);
}

void CFactory::OnDeviceArrived(int32_t index) { PostDevice(DeviceArrivedEvent, index); }

void CFactory::OnDeviceRemoved(int32_t index) { PostDevice(DeviceRemovedEvent, index); }

void CFactory::OnDeviceError(int32_t index, const USBResult& result)
{
    PostDevice(result.code == kAlreadyOpened ? DeviceBusyEvent : DeviceErrorEvent, index,
               wxString::FromUTF8(ResultText(result)));
}

void CFactory::OnManagerError(const USBResult& result) { OnDeviceError(kNoDevice, result); }

void CFactory::MarkInUse(uint32_t index) { m_manager->SetInUse(index, true); }

CStreamDuplex* CFactory::CreateStream(const Mirn::Port::DeviceFilter& filter, wxEvtHandler* port, int id,
                                      bool singleAttempt)
{
    const uint16_t known = uint16_t(m_manager->Count());
    for (uint32_t i = 0; i < known; ++i) {
        const Mirn::Port::DeviceInfo* record = m_manager->GetDeviceRecord(i);
        if (record && filter.Matches(*record) && !record->inUse && !m_manager->IsOpen(i))
            return new CStreamDuplex(*this, uint8_t(i), port, id);
    }
    if (singleAttempt)
        return nullptr;
    return new CStreamDuplex(*this, filter, port, id);
}

} // namespace Tolk::USB
