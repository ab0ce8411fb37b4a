// One open conversation with one device slot: opens it, keeps a bulk read outstanding, writes frames, and turns
// everything that happens on the pipes into events for its port. An unbound stream waits for a matching device.
#pragma once

#include <atomic>
#include <cstdint>

#include "mirn/port/DeviceInfo.h"
#include "tolk/app/EventHandlerEx.h"
#include "tolk/usb/StreamCallback.h"
#include "tolk/usb/USBEvents.h"

namespace Tolk::USB {

class CFactory;
class CUSBMan;

class CStreamDuplex : public CEventHandlerEx, public IStreamCallback {
public:
    static constexpr uint8_t kUnbound = 255;

    // Unbound: binds itself to the first arriving device that the filter matches.
    CStreamDuplex(CFactory& factory, const Mirn::Port::DeviceFilter& filter, wxEvtHandler* port, int id);
    // Bound to a slot and opened at once; a failed open is posted as a stream error and leaves the stream unbound,
    // waiting for a device the filter matches.
    CStreamDuplex(CFactory& factory, const Mirn::Port::DeviceFilter& filter, uint8_t slot, wxEvtHandler* port,
                  int id);
    ~CStreamDuplex() override;

    // Closes the slot; the stream stays bound to it.
    void Close();
    bool IsOpen() const;
    uint8_t GetSlot() const { return m_slot; }
    const Mirn::Port::DeviceInfo* GetDeviceRecord() const;
    void SetAutoBind(bool autoBind) { m_autoBind = autoBind; }

    int32_t WriteAsync(const uint8_t* data, uint32_t size, uint64_t userValue);
    uint32_t WriteSync(const uint8_t* data, uint32_t size);

    void OnInterruptData(const USBResult& result, const uint8_t* data, uint32_t size) override;
    void OnReadData(const USBResult& result, const uint8_t* data, uint32_t size) override;
    void OnWriteDone(const USBResult& result, uint32_t written, uint64_t userValue, int32_t tag) override;
    void OnStreamError(const USBResult& result) override;
    void OnDeviceGone() override;

private:
    void OnDeviceArrived(CEvent& event);
    void Open();
    void OpenOrUnbind();
    void PostEvent(wxEventType type);
    void PostResult(wxEventType type, const USBResult& result);
    void PostIO(wxEventType type, const USBResult& result, const uint8_t* data, uint32_t size);

    CFactory& m_factory;
    std::atomic<uint8_t> m_slot; // read by the completions on the platform's thread
    CUSBMan& m_manager;
    Mirn::Port::DeviceFilter m_filter;
    bool m_autoBind = true;
};

} // namespace Tolk::USB
