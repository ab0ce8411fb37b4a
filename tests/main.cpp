// Runs the tests inside an initialised wxBase, so timers and queued events work without a display, with an
// application object that counts the updates the engine reports done.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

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
    return RUN_ALL_TESTS();
}
