// The events through which the USB side reports to the GUI thread, and the manager's interface to the factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/event.h>

#include "mirn/port/DeviceInfo.h"
#include "tolk/usb/USBResult.h"

namespace Tolk::USB {

// A device slot 0..19, or 255 for none.
constexpr int32_t kNoDevice = 255;

class CEvent : public wxEvent {
public:
    CEvent(wxEventType type, int32_t deviceIndex, int id, const wxString& text = wxString())
        : wxEvent(id, type), m_deviceIndex(deviceIndex), m_text(text)
    {
    }
    wxEvent* Clone() const override { return new CEvent(*this); }

    int32_t GetDeviceIndex() const { return m_deviceIndex; }
    const wxString& GetText() const { return m_text; }
    void SetText(const wxString& text) { m_text = text; }
    // The object that posted the event, or null.
    void* GetSource() const { return m_source; }
    void SetSource(void* source) { m_source = source; }

    // Which device a report of the factory is about, as far as it is known: its path and the ids of its
    // descriptor (the product id is Mirn::Port::kUnknownProduct when there is none).
    const std::string& GetPath() const { return m_path; }
    uint16_t GetVendorId() const { return m_vendorId; }
    int32_t GetProductId() const { return m_productId; }
    void SetDevice(const std::string& path, uint16_t vendorId, int32_t productId)
    {
        m_path = path;
        m_vendorId = vendorId;
        m_productId = productId;
    }

private:
    int32_t m_deviceIndex;
    void* m_source = nullptr;
    wxString m_text;
    std::string m_path;
    uint16_t m_vendorId = 0;
    int32_t m_productId = Mirn::Port::kUnknownProduct;
};

class CResultEvent : public CEvent {
public:
    CResultEvent(wxEventType type, int32_t deviceIndex, int id) : CEvent(type, deviceIndex, id) {}
    wxEvent* Clone() const override { return new CResultEvent(*this); }

    const USBResult& GetResult() const { return m_result; }
    void SetResult(const USBResult& result) { m_result = result; }

private:
    USBResult m_result;
};

class CIOEvent : public CResultEvent {
public:
    CIOEvent(wxEventType type, int32_t deviceIndex, int id) : CResultEvent(type, deviceIndex, id) {}
    CIOEvent(const CIOEvent& other);
    wxEvent* Clone() const override { return new CIOEvent(*this); }

    // Copies the bytes into a block of the event's own; none for a null pointer or a size of 0.
    void SetData(const uint8_t* data, uint64_t size);
    // A size without a block, as a completed write reports the bytes it moved.
    void SetSize(uint64_t size) { m_size = size; }
    const uint8_t* GetData() const { return m_data.get(); }
    uint64_t GetSize() const { return m_size; }
    uint64_t GetUserValue() const { return m_userValue; }
    void SetUserValue(uint64_t value) { m_userValue = value; }
    int32_t GetTag() const { return m_tag; }
    void SetTag(int32_t tag) { m_tag = tag; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_size = 0;
    uint64_t m_userValue = 0;
    int32_t m_tag = -1;
};

wxDECLARE_EVENT(DeviceArrivedEvent, CEvent);
wxDECLARE_EVENT(DeviceRemovedEvent, CEvent);
wxDECLARE_EVENT(DeviceBusyEvent, CResultEvent);
wxDECLARE_EVENT(DeviceErrorEvent, CResultEvent);
wxDECLARE_EVENT(StreamOpenedEvent, CEvent);
wxDECLARE_EVENT(StreamClosedEvent, CEvent);
wxDECLARE_EVENT(StreamDataEvent, CIOEvent);
wxDECLARE_EVENT(StreamInterruptEvent, CIOEvent);
wxDECLARE_EVENT(StreamWrittenEvent, CIOEvent);
wxDECLARE_EVENT(StreamErrorEvent, CResultEvent);

// How the USB manager reports to the factory.
class IFactoryCallback {
public:
    virtual ~IFactoryCallback() = default;
    virtual void OnDeviceArrived(int32_t index) = 0;
    virtual void OnDeviceRemoved(int32_t index) = 0;
    virtual void OnDeviceError(int32_t index, const USBResult& result) = 0;
    // The same as a device error of no device (255).
    virtual void OnManagerError(const USBResult& result) = 0;
};

} // namespace Tolk::USB
