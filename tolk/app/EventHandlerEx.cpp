#include "tolk/app/EventHandlerEx.h"

namespace Tolk {

void CEventHandlerEx::Post(wxEvent& event)
{
    event.SetId(m_id);
    Head()->QueueEvent(event.Clone());
}

// A window refuses to be linked back to (the toolkit keeps windows out of handler chains); the owner, often a
// window, is the chain's end, so only its forward link matters.
void CEventHandlerEx::SetPrevious(wxEvtHandler* handler, wxEvtHandler* previous)
{
    if (handler != m_owner)
        handler->SetPreviousHandler(previous);
}

void CEventHandlerEx::AddListener(wxEvtHandler* listener)
{
    wxEvtHandler* head = Head();
    listener->SetNextHandler(head);
    SetPrevious(head, listener);
    m_sink = listener;
}

bool CEventHandlerEx::RemoveListener(wxEvtHandler* listener)
{
    wxEvtHandler* previous = nullptr;
    for (wxEvtHandler* handler = Head(); handler; previous = handler, handler = handler->GetNextHandler()) {
        if (handler != listener)
            continue;
        wxEvtHandler* next = listener->GetNextHandler();
        if (previous)
            previous->SetNextHandler(next);
        else
            m_sink = next;
        if (next)
            SetPrevious(next, previous);
        listener->SetNextHandler(nullptr);
        listener->SetPreviousHandler(nullptr);
        return true;
    }
    return false;
}

} // namespace Tolk
