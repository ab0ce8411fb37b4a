// The front door of the USB side: owns the manager, turns its notices into events along a chain of listeners
// (stream, port, main window), and creates the stream a port reaches the instrument through.
#pragma once

#include <memory>

#include "mirn/port/DeviceInfo.h"
#include "tolk/app/EventHandlerEx.h"
#include "tolk/usb/USBEvents.h"

namespace Tolk::USB {

class CStreamDuplex;
class CUSBMan;
class IPlatform;

class CFactory : public CEventHandlerEx, public IFactoryCallback {
public:
    static constexpr uint32_t kSlotCount = 20;

    // Events go to owner; the first scan for devices runs 250 ms later, on platform.
    CFactory(wxEvtHandler* owner, int id, IPlatform& platform);
    ~CFactory() override;

    void OnDeviceArrived(int32_t index) override;
    void OnDeviceRemoved(int32_t index) override;
    void OnDeviceError(int32_t index, const USBResult& result) override;
    void OnManagerError(const USBResult& result) override;

    // The device in that slot is no longer offered to new streams.
    void MarkInUse(uint32_t index);
    // A stream bound to the first free matching device, else (unless singleAttempt) one that waits for it.
    CStreamDuplex* CreateStream(const Mirn::Port::DeviceFilter& filter, wxEvtHandler* port, int id,
                                bool singleAttempt);
    CUSBMan& GetManager() { return *m_manager; }

private:
    void PostDevice(wxEventType type, int32_t index);

    std::unique_ptr<CUSBMan> m_manager;
};

} // namespace Tolk::USB
