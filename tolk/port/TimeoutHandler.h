// The one-shot reply timer of every protocol client: a toolkit timer that is its own owner, so the client's
// Notify override runs when the instrument did not answer in time.
#pragma once

#include <wx/timer.h>

namespace Tolk::Port {

class CTimeoutHandler : public wxTimer {
public:
    CTimeoutHandler() = default;

    // Starts the timer as a one-shot; a running timer starts its full period anew.
    void StartTimeout(int milliseconds) { Start(milliseconds, wxTIMER_ONE_SHOT); }
    void StopTimeout()
    {
        if (IsRunning())
            Stop();
    }
};

} // namespace Tolk::Port
