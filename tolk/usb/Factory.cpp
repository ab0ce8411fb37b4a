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

void CFactory::PostDevice(wxEventType type, int32_t index)
{
    CEvent event(type, index, GetId());
    Post(event);
}

void CFactory::OnDeviceArrived(int32_t index) { PostDevice(DeviceArrivedEvent, index); }

void CFactory::OnDeviceRemoved(int32_t index) { PostDevice(DeviceRemovedEvent, index); }

// The report names the device as far as the manager knows it, so that whoever is after one device can tell
// whether this is it; a failed probe says which read failed.
void CFactory::OnDeviceError(int32_t index, const USBResult& result)
{
    std::string text = ResultText(result);
    CResultEvent event(result.code == kAlreadyOpened ? DeviceBusyEvent : DeviceErrorEvent, index, GetId());
    if (const Mirn::Port::DeviceInfo* record = m_manager->GetDeviceRecord(uint32_t(index))) {
        event.SetDevice(m_manager->GetPath(uint32_t(index)), record->vendorId, record->productId);
        if (!record->probeFailure.empty())
            text += " (" + record->probeFailure + ")";
    }
    event.SetText(wxString::FromUTF8(text));
    event.SetResult(result);
    Post(event);
}

void CFactory::OnManagerError(const USBResult& result) { OnDeviceError(kNoDevice, result); }

void CFactory::MarkInUse(uint32_t index) { m_manager->SetInUse(index, true); }

CStreamDuplex* CFactory::CreateStream(const Mirn::Port::DeviceFilter& filter, wxEvtHandler* port, int id,
                                      bool singleAttempt)
{
    // Every slot: a device can sit in a slot above the number of devices known once a lower slot has freed.
    for (uint32_t i = 0; i < m_manager->SlotCount(); ++i) {
        const Mirn::Port::DeviceInfo* record = m_manager->GetDeviceRecord(i);
        if (record && filter.Matches(*record) && !record->inUse && !m_manager->IsOpen(i))
            return new CStreamDuplex(*this, filter, uint8_t(i), port, id);
    }
    if (singleAttempt)
        return nullptr;
    return new CStreamDuplex(*this, filter, port, id);
}

} // namespace Tolk::USB
