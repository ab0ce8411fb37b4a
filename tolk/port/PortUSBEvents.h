// What the USB port tells its owner, the main window.
#pragma once

#include <cstdint>

#include <wx/event.h>

namespace Tolk::Port {

class CPortUSBEvent : public wxEvent {
public:
    CPortUSBEvent(wxEventType type, const wxString& text) : wxEvent(-1, type), m_text(text) {}
    wxEvent* Clone() const override { return new CPortUSBEvent(*this); }
    const wxString& GetText() const { return m_text; }

private:
    wxString m_text;
};

class CPortUSBEventEx : public CPortUSBEvent {
public:
    CPortUSBEventEx(wxEventType type, const wxString& text, int32_t slot) : CPortUSBEvent(type, text), m_slot(slot) {}
    wxEvent* Clone() const override { return new CPortUSBEventEx(*this); }
    int32_t GetSlot() const { return m_slot; }

private:
    int32_t m_slot;
};

wxDECLARE_EVENT(PortErrorEvent, CPortUSBEvent);
wxDECLARE_EVENT(PortDisconnectedEvent, CPortUSBEvent);
wxDECLARE_EVENT(PortConnectedEvent, CPortUSBEvent);
wxDECLARE_EVENT(PortAccessDeniedEvent, CPortUSBEventEx);

} // namespace Tolk::Port
