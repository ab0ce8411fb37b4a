// Runs the tests inside an initialised wxBase with one active event loop, so timers and queued events work without
// a display, and an application object that counts the updates the engine reports done.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <memory>

#include "engine/UpdateHost.h"
#include "tests/support/TestApp.h"

namespace {

int g_updatesDone = 0;

class CTestApp : public wxAppConsole, public IUpdateHost {
public:
    void OnUpdateDone() override { ++g_updatesDone; }
};

} // namespace

int TestApp::UpdatesDone() { return g_updatesDone; }

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new CTestApp);
    wxInitializer wx(argc, argv);
    if (!wx.IsOk())
        return 2;
    const std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    return RUN_ALL_TESTS();
}
