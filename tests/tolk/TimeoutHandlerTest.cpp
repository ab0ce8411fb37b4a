/*
 * Runs the one-shot timeout handler on a real wx event loop. Restarting replaces the period and
 * fires once, and stopping a timer that is already stopped does nothing.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

#include <memory>

#include "tolk/port/TimeoutHandler.h"

namespace {

class CCountingTimeout : public Tolk::Port::CTimeoutHandler {
public:
    void Notify() override
    {
        ++fired;
        // Exiting the active loop ends Run as soon as the timeout fires, so the test does not wait
        // out the guard.
        wxEventLoopBase::GetActive()->Exit();
    }
    int fired = 0;
};

// Ends the loop if the timer under test never fires.
class CGuard : public wxTimer {
public:
    void Notify() override { wxEventLoopBase::GetActive()->Exit(); }
};

} // namespace

TEST(TimeoutHandler, RestartsWithTheNewPeriodAndFiresOnce)
{
    const std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    // Making the loop active is what lets Exit inside Notify find it through GetActive.
    wxEventLoopActivator active(loop.get());
    CCountingTimeout timeout;
    timeout.StartTimeout(60000);
    EXPECT_TRUE(timeout.IsRunning());
    EXPECT_TRUE(timeout.IsOneShot());
    timeout.StartTimeout(20);
    EXPECT_EQ(timeout.GetInterval(), 20);

    CGuard guard;
    // Ten seconds bound the wait if the 20 ms timer never fires; fired then stays 0 and the test
    // fails.
    guard.StartOnce(10000);
    loop->Run();
    EXPECT_EQ(timeout.fired, 1);
    EXPECT_FALSE(timeout.IsRunning());
}

TEST(TimeoutHandler, StopEndsARunningTimerAndIgnoresAStoppedOne)
{
    CCountingTimeout timeout;
    timeout.StopTimeout();
    timeout.StartTimeout(1000);
    timeout.StopTimeout();
    EXPECT_FALSE(timeout.IsRunning());
    EXPECT_EQ(timeout.fired, 0);
}
