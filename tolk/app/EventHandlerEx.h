// An event handler with an id and a sink: everything the USB side reports travels as events posted from any
// thread and handled on the GUI thread, along a chain of listeners that each handle an event or skip it on.
#pragma once

#include <wx/event.h>

namespace Tolk {

class CEventHandlerEx : public wxEvtHandler {
public:
    explicit CEventHandlerEx(int id) : m_id(id) {}

    // The owner at the end of the chain; sets the sink without touching the chain.
    void SetSink(wxEvtHandler* sink) { m_sink = m_owner = sink; }
    wxEvtHandler* GetSink() const { return m_sink; }
    int GetId() const { return m_id; }

    // Stamps the event with this handler's id and queues a copy on the sink (or on this handler when there is
    // none). Safe from any thread; the caller keeps its event.
    void Post(wxEvent& event);

    // Pushes listener at the head of the chain, so events posted here reach it before the earlier sinks.
    void AddListener(wxEvtHandler* listener);
    // Takes listener out of the chain, linking its neighbours; false when it is not in the chain.
    bool RemoveListener(wxEvtHandler* listener);

private:
    wxEvtHandler* Head() { return m_sink ? m_sink : this; }
    void SetPrevious(wxEvtHandler* handler, wxEvtHandler* previous);

    wxEvtHandler* m_sink = nullptr;
    wxEvtHandler* m_owner = nullptr;
    int m_id;
};

} // namespace Tolk
