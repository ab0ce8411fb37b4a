#include "tests/support/EventLoop.h"

#include <chrono>
#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

namespace {

bool Run(const std::function<bool()>& condition, int timeoutMs)
{
    std::unique_ptr<wxEventLoopBase> own;
    std::unique_ptr<wxEventLoopActivator> activator;
    if (!wxEventLoopBase::GetActive()) {
        own.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
        activator = std::make_unique<wxEventLoopActivator>(own.get());
    }
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
