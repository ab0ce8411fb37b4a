// What the USB port tells its owner, the main window.
#pragma once

#include <cstdint>

#include <wx/event.h>

#include "mirn/port/PortBase.h"

namespace Tolk::Port {

class CPortUSBEvent : public wxEvent {
public:
    CPortUSBEvent(wxEventType type, const wxString& text, const Mirn::Port::PortError& error = {})
        : wxEvent(-1, type), m_text(text), m_error(error)
    {
    }
    wxEvent* Clone() const override { return new CPortUSBEvent(*this); }
    const wxString& GetText() const { return m_text; }
    // What a port error event reports, as the protocols heard it: code and system error.
    const Mirn::Port::PortError& GetError() const { return m_error; }

private:
    wxString m_text;
    Mirn::Port::PortError m_error;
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
