// Runs the window tests inside the real application: the toolkit is started, the application's own start-up opens
// its window, and an active event loop lets the tests process events.
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/ImageTransferApp.h"
#include "tests/app/NoInstrument.h"

namespace {

// The toolkit would open a modal box for a failed assertion, and the test run would hang on it.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE() << "wx assertion failed at " << file << ":" << line << " in " << func << ": " << cond << " "
                  << msg;
}

int RunTests()
{
    std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    return RUN_ALL_TESTS();
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
    if (!wxEntryStart(argc, argv)) {
        std::fputs("app_tests needs a display; run it under xvfb-run.\n", stderr);
        return 2;
    }
    // Errors logged by the toolkit would otherwise wait for the event loop and show up as modal boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // No test may leave a modal box waiting for a user: one that a test does not answer itself is answered No.
    CImageTransferFrame::SetDefaultAskUser([](const wxString&, const wxString&, long) { return int(wxNO); });
    // Nor does a window read the computer's access package or start its installer: the package is up to date,
    // unless a test says otherwise, and no installer could be written or started.
    CImageTransferFrame::SetDefaultDriverCheck([] { return 2; }, {"/nonexistent/elevation", "", "/nonexistent"});
    // The application's own window starts without an instrument; tests open windows on buses of their own.
    wxGetApp().SetPlatform(std::make_unique<Sim::CSimUSB>());
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        result = RunTests();
        wxTheApp->OnExit();
    } else {
        std::fputs("the application did not start\n", stderr);
    }
    wxEntryCleanup();
    return result;
}
