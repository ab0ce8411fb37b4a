/*
 * Runs the active toolkit loop in 5 ms slices, then any pending events, until a condition holds or
 * a deadline passes. RunEventsFor passes a condition that never holds, so it simply runs until the
 * deadline.
 */
#include "tests/support/EventLoop.h"

#include <chrono>

#include <wx/app.h>
#include <wx/evtloop.h>

namespace {

bool Run(const std::function<bool()>& condition, int timeoutMs)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    wxCHECK_MSG(loop, false, "the program's main must activate one event loop before any thread starts");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is checked before anything is dispatched, so one that already holds returns
    // true at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop->DispatchTimeout(5);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }
    return true;
}

} // namespace

bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs) { return Run(condition, timeoutMs); }

void RunEventsFor(int milliseconds)
{
    Run([] { return false; }, milliseconds);
}
