/*
 * Drives the toolkit's event loop from a test thread and records the events a window would get.
 * RunPending handles only what is queued now. RunUntil keeps dispatching in 5 ms steps until a
 * condition holds or a steady-clock deadline passes. CEventLog binds its handlers once, in its
 * constructor, and turns each event into a "Name slot text" string. Has and Count then search
 * those strings, the first by whole-string match and the second by prefix.
 */
#include "tests/usb_libusb/HostRig.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <algorithm>

#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/USBEvents.h"

namespace LibusbRig {

// Pending events are processed both before and after the zero-timeout dispatch. Anything the
// dispatch itself queues, such as a handler posting a follow-up event, is therefore handled before
// returning. This needs an app instance and an active loop.
void RunPending()
{
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    wxEventLoopBase::GetActive()->DispatchTimeout(0);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

// The condition is tested before the deadline. A condition that is already true returns at once,
// and one that turns true during the last dispatch is still seen before false is returned. The
// steady clock keeps wall-clock changes from stretching or cutting the limit.
bool RunUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wxEventLoopBase::GetActive()->DispatchTimeout(5);
    }
}

namespace {

// For example, ("PortConnected", -1, "Pelko Orvane") gives "PortConnected -1 Pelko Orvane". Empty
// text gives "DeviceRemoved 0" with no trailing space, so tests can match it exactly.
std::string Describe(const char* name, int32_t slot, const wxString& text)
{
    std::string event = std::string(name) + " " + std::to_string(slot);
    return text.empty() ? event : event + " " + text.utf8_string();
}

} // namespace

CEventLog::CEventLog()
{
    using namespace Tolk::USB;
    using namespace Tolk::Port;
    // Busy and error reports carry a result besides; only what every device event has is logged.
    const std::pair<wxEventType, const char*> deviceEvents[] = {
        {DeviceArrivedEvent, "DeviceArrived"}, {DeviceRemovedEvent, "DeviceRemoved"},
        {DeviceBusyEvent, "DeviceBusy"}, {DeviceErrorEvent, "DeviceError"}};
    // All four device events share CEvent, which carries the device index logged as the slot. The
    // name is copied into each lambda so it stays valid after the array is gone.
    for (const auto& [type, name] : deviceEvents)
        Bind(wxEventTypeTag<CEvent>(type), [this, name = name](CEvent& e) {
            events.push_back(Describe(name, e.GetDeviceIndex(), e.GetText()));
        });
    const std::pair<wxEventTypeTag<CPortUSBEvent>, const char*> portEvents[] = {
        {PortErrorEvent, "PortError"}, {PortDisconnectedEvent, "PortDisconnected"},
        {PortConnectedEvent, "PortConnected"}};
    // Port events carry no slot, so -1 is logged in its place.
    for (const auto& [type, name] : portEvents)
        Bind(type, [this, name = name](CPortUSBEvent& e) { events.push_back(Describe(name, -1, e.GetText())); });
    // Access-denied events use the extended event type, which does carry a slot.
    Bind(PortAccessDeniedEvent, [this](CPortUSBEventEx& e) {
        events.push_back(Describe("PortAccessDenied", e.GetSlot(), e.GetText()));
    });
}

// This is a whole-string match, so "DeviceRemoved 0" does not match an entry that has text after
// the slot.
bool CEventLog::Has(const std::string& event) const
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// rfind with position 0 is a starts-with test. Count("PortError") counts "PortError -1 Bulk pipe
// write failed: ...", while a shorter prefix such as "Port" would count every port event.
size_t CEventLog::Count(const std::string& prefix) const
{
    return size_t(std::count_if(events.begin(), events.end(),
                                [&prefix](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

} // namespace LibusbRig
