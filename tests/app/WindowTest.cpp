// The update window as the user sees it, built from the carried files or from changed copies of them.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "app/ImageTransferApp.h"
#include "app/ImageTransferFrame.h"
#include "engine/UpdateEngine.h"
#include "sim/SimUSB.h"
#include "tests/support/EventLoop.h"
#include "tests/usb/SimBus.h"
#include "tolk/port/PortUSBEvents.h"
#include "tests/app/NoInstrument.h"
#include "tests/support/DescribedImage.h"
#include "tests/app/WindowFiles.h"
#include "tests/app/WindowHelpers.h"

namespace {

// The status text that closes every failing image-check case below, after that case's own error.
constexpr char kNoOsResource[] = "ERROR: No OS resource! Please contact Pelko Keyboards.";

// Checks the application's own main frame as start-up left it: title, version and build texts,
// idle progress, a disabled Update button that is also the default item, the logo size and a
// single 64×64 icon. The test is skipped, with DescribedImage::kAnotherCarried as the reason,
// unless DescribedImage::kCarried holds.
TEST(Window, StartsWithTheCarriedImage)
{
    if (!DescribedImage::kCarried)
        GTEST_SKIP() << DescribedImage::kAnotherCarried;
    CImageTransferFrame* frame = wxGetApp().GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "Pelko Orvane OS Update");
    EXPECT_EQ(Label(*frame, "ID_OS_STATIC_TEXT"), "v1.36");
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), kConnectPrompt);
    EXPECT_EQ(Progress(*frame), 0);
    EXPECT_EQ(Label(*frame, "ID_UPDATE_BUTTON"), "Update");
    EXPECT_FALSE(UpdateButtonEnabled(*frame));
    EXPECT_EQ(frame->GetDefaultItem(), frame->FindWindow(XRCID("ID_UPDATE_BUTTON"))) << "Enter presses Update";
    EXPECT_EQ(Label(*frame, "ID_APP_BUILD_STATIC_TEXT"), "b245");
    EXPECT_EQ(XRCCTRL(*frame, "ID_LOGO", wxStaticBitmap)->GetBitmap().GetSize(), wxSize(499, 111));
    ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(frame->GetIcons().GetIconByIndex(0).GetSize(), wxSize(64, 64));
}

// Each step is one call on the frame, and the button's label and state are read after the last
// one. For example, "instrument gone after done" runs OnUpdateDone then EnableStart(false) and
// ends on "Send", disabled, while "ready while done" shows that EnableStart(true) after Done keeps
// "Done".
TEST(Window, UpdateButtonFollowsTheUpdate)
{
    enum Step { Ready, NotReady, Done }; // EnableStart(true), EnableStart(false), OnUpdateDone
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* label;
        bool enabled;
    };
    const Case cases[] = {
        {"initial", {}, "Update", false},
        {"ready", {Ready}, "Update", true},
        {"running", {Ready, NotReady}, "Update", false},
        {"done", {Ready, NotReady, Done}, "Done", true},
        {"ready while done", {Ready, NotReady, Done, Ready}, "Done", true},
        {"instrument gone after done", {Done, NotReady}, "Send", false},
        {"instrument back after done", {Done, NotReady, Ready}, "Send", true},
        {"sending again", {Done, NotReady, Ready, NotReady}, "Send", false},
        {"done again", {Done, NotReady, Ready, NotReady, Done}, "Done", true},
    };
    // Each case gets fresh files and its own frame, so no label or state carries over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFiles files;
        FramePtr frame = MakeFrame(files);
        for (Step step : c.steps) {
            if (step == Done)
                frame->OnUpdateDone();
            else
                frame->EnableStart(step == Ready);
        }
        EXPECT_EQ(Label(*frame, "ID_UPDATE_BUTTON"), c.label);
        EXPECT_EQ(UpdateButtonEnabled(*frame), c.enabled);
    }
}

// ShowStatus and ShowMessage both write the one status line, and the later call wins; ShowVersion,
// SetProgress and ShowDetails leave that line as it was.
TEST(Window, ReportsLandInTheirControls)
{
    CTestFiles files;
    FramePtr frame = MakeFrame(files);
    frame->ShowStatus("a prompt");
    frame->ShowMessage("a phase");
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), "a phase");
    frame->ShowStatus("a version report");
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), "a version report");

    frame->ShowVersion("v9.99");
    frame->SetProgress(37);
    frame->ShowDetails("details");
    EXPECT_EQ(Label(*frame, "ID_OS_STATIC_TEXT"), "v9.99");
    EXPECT_EQ(Progress(*frame), 37);
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), "a version report");
}

// Wrapped at the line's width, with the window grown to hold every line: nothing of a long text is cut off.
TEST(Window, TheStatusLineShowsTheWholeOfLongTexts)
{
    const char* const texts[] = {
        "ERROR: Update seems to have failed. Pelko Orvane has version 136, build 999",
        "The Pelko Orvane is held by another program. Close that program (or any other Pelko application), then "
        "re-connect the instrument or restart this tool to try again.",
        "Unable to open device: Permission denied",
    };
    CTestFiles files;
    FramePtr frame = MakeFrame(files);
    // The frame is shown before any width is read.
    frame->Show();
    auto* status = XRCCTRL(*frame, "ID_STATIC_TEXT", wxStaticText);
    // This width, read before any long text, bounds every wrapped line and must survive the short
    // text at the end.
    const int width = status->GetSize().x;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        frame->ShowMessage(text);
        wxString shown = status->GetLabel();
        // A text with two line breaks counts as three lines; a text that needs no wrapping counts
        // as one.
        const size_t lines = shown.Freq('\n') + 1;
        for (const wxString& line : wxSplit(shown, '\n'))
            EXPECT_LE(status->GetTextExtent(line).x, width) << line;
        // Wrapping may only turn spaces into breaks: joined back with spaces, the label must equal
        // the text exactly, so no word is dropped, split or altered.
        shown.Replace("\n", " ");
        EXPECT_EQ(shown, text);
        // The control must grow in height, for example to at least three character heights for a
        // text that wraps onto three lines.
        EXPECT_GE(status->GetSize().y, int(lines) * status->GetCharHeight());
        const wxRect inside(frame->GetClientSize());
        // The control's bottom-right corner, taken to client coordinates, must lie inside the
        // client area, so the frame has grown with the control.
        EXPECT_TRUE(inside.Contains(frame->ScreenToClient(status->GetScreenRect().GetBottomRight())))
            << "the window holds the whole line";
    }
    // A short text after the long ones must not shrink the line's width.
    frame->ShowMessage("Short.");
    EXPECT_EQ(status->GetLabel(), "Short.");
    EXPECT_EQ(status->GetSize().x, width) << "the line keeps its width";
}

// Each case changes the files before the frame exists and compares every label write during
// construction, in order, as "ID=text" strings.
TEST(Window, ImageCheckReportsInOrder)
{
    const std::string status = "ID_STATIC_TEXT=";
    const std::string binBroken = status + "ERROR: OS BinFile seems broken. Checksum does not match.";
    struct Case {
        const char* name;
        void (*change)(CTestFiles&);
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"carried image", [](CTestFiles&) {}, {"ID_OS_STATIC_TEXT=v1.36", status + kConnectPrompt}},
        {"no OS resource",
         [](CTestFiles& files) { files.hasImage = false; },
         {status + "ERROR: Unable to find OS resource.", status + kNoOsResource}},
        {"damaged section", // a byte of the first section, which is stored as is under its checksum
         [](CTestFiles& files) { files.image[32 + 724] ^= 0x01; },
         {binBroken, binBroken, status + kNoOsResource}},
        {"no used CAB entry",
         [](CTestFiles& files) {
             // For entries 0 to 3 this zeroes bytes 4–7, 12–15, 20–23 and 28–31 of the image.
             for (size_t entry = 0; entry < 4; ++entry)
                 std::fill_n(files.image.begin() + 8 * entry + 4, 4, 0);
         },
         {status + "ERROR: Resource CAB-file does not validate.",
          status + "ERROR: Resource CAB-file does note validate.", status + kNoOsResource}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFiles files;
        files.RecordReports();
        c.change(files);
        // Cleared just before the frame is built, so only this frame's writes are compared.
        g_labels.clear();
        FramePtr frame = MakeFrame(files);
        // Creating a text gives it the layout's placeholder first.
        std::erase(g_labels, status + "Please connect your Pelko Tesmar to the USB port.");
        // The layout's own version placeholder, removed for the same reason as the status
        // placeholder above.
        std::erase(g_labels, "ID_OS_STATIC_TEXT=v6.66");
        EXPECT_EQ(g_labels, c.reports);
        // No case, the carried image included, enables the button while the frame is being built.
        EXPECT_FALSE(UpdateButtonEnabled(*frame));
    }
}

// When the layout lacks the build text, the frame adds its own static text, named "staticText", at
// (4, 4) directly on the frame, with the build label, the panel's background and a darker
// foreground.
TEST(Window, FallbackBuildTextWhenTheLayoutHasNone)
{
    struct Case {
        const char* panelColour;
        const char* textColour;
    };
    const Case cases[] = {
        {"#B31515", "#630505"},
        {"#102030", "#C01020"}, // each channel wraps around below zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panelColour);
        CTestFiles files;
        // Renaming the ID removes the build text from the layout without changing anything else in
        // it.
        ReplaceAll(files.layout, "ID_APP_BUILD_STATIC_TEXT", "ID_SOME_OTHER_TEXT");
        ReplaceAll(files.layout, "<bg>#b31515</bg>", std::string("<bg>") + c.panelColour + "</bg>");
        FramePtr frame = MakeFrame(files);

        auto* text = wxDynamicCast(wxWindow::FindWindowByName("staticText", frame.get()), wxStaticText);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetParent(), frame.get());
        EXPECT_EQ(text->GetPosition(), wxPoint(4, 4));
        EXPECT_EQ(text->GetLabel(), "b245");
        // The expected colours take 0x50 from red and 0x10 from green and blue, modulo 256. For
        // example, B3 becomes 63 and 15 becomes 05, and a red of 10 becomes C0.
        EXPECT_EQ(text->GetForegroundColour().GetAsString(wxC2S_HTML_SYNTAX), c.textColour);
        EXPECT_EQ(text->GetBackgroundColour().GetAsString(wxC2S_HTML_SYNTAX), c.panelColour);
    }
}

// Required IDs are renamed away in the layout. The error names every missing one, joined by ", "
// in this order, while missing texts alone give no error (an empty string).
TEST(Window, ALayoutWithoutWhatTheUpdateNeedsIsRefused)
{
    struct Case {
        std::vector<std::string> removed;
        const char* error;
    };
    const Case cases[] = {
        {{"ID_UPDATE_BUTTON"}, "the layout has no ID_UPDATE_BUTTON"},
        {{"ID_PROGRESS_BAR"}, "the layout has no ID_PROGRESS_BAR"},
        {{"ID_UPDATE_BUTTON", "ID_PROGRESS_BAR"}, "the layout has no ID_UPDATE_BUTTON, ID_PROGRESS_BAR"},
        {{"ID_PANEL"}, "the layout has no ID_PANEL"},
        {{"ID_STATIC_TEXT", "ID_OS_STATIC_TEXT", "ID_APP_BUILD_STATIC_TEXT"}, ""},
    };
    // The application's main frame before any case runs; a refused layout must leave it the main
    // frame.
    CImageTransferFrame* const running = wxGetApp().GetMainFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CTestFiles files;
        for (const std::string& id : c.removed)
            ReplaceAll(files.layout, "\"" + id + "\"", "\"ID_SOMETHING_ELSE\"");
        wxLogNull quiet; // the loader complains of a missing panel in a box of its own
        FramePtr frame = MakeFrame(files);
        EXPECT_EQ(frame->GetLayoutError(), c.error);
        // Only a non-empty error makes OpenMainFrame refuse the layout and return that same error.
        if (*c.error) {
            EXPECT_EQ(wxGetApp().OpenMainFrame(files.Finder()), c.error);
            EXPECT_EQ(wxGetApp().GetMainFrame(), running) << "no window of that layout opens";
        }
    }
}

// Closing a frame that runs no update schedules it for destruction rather than deleting it.
// release() hands ownership to the toolkit, so FramePtr does not call Destroy a second time.
TEST(Window, CloseBoxDestroysTheWindow)
{
    CTestFiles files;
    FramePtr frame = MakeFrame(files);
    frame->Show();
    frame->Close();
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame.release()));
}

// The window on a simulated bus with one instrument, driven as a user drives it.
class WindowWiring : public testing::Test {
protected:
    // Must run once per test before frame is used, because frame stays nullptr until then. It adds
    // one instrument, opens a new main frame on this fixture's bus and remembers the frame it
    // replaced, so TearDown can restore it.
    void Open(const Sim::USBDeviceConfig& usb = {}, Sim::InstrumentConfig instrument = FastInstrument())
    {
        bus.AddInstrument(instrument, usb);
        files.RecordReports();
        g_labels.clear();
        replaced = wxGetApp().GetMainFrame();
        ASSERT_EQ(wxGetApp().OpenMainFrame(files.Finder(), &bus), "");
        frame = wxGetApp().GetMainFrame();
        // Stopped at once, so its ticks do not mix with what these tests wait for.
        frame->DriverCheckTimer().Stop(); // the driver check has tests of its own
        // Every question box is recorded and answered with answer, which a test may change between
        // calls.
        frame->SetAskUser([this](const wxString& text, const wxString& caption, long style) {
            asked.push_back({text.utf8_string(), caption.utf8_string(), style});
            return answer;
        });
    }
    void TearDown() override
    {
        // A test may already have scheduled the frame through Close, and it must not be destroyed
        // twice.
        if (frame && !wxTheApp->IsScheduledForDestruction(frame))
            frame->Destroy();
        // The toolkit deletes destroyed windows when it is idle, and the window's USB side still uses the bus that
        // goes with this fixture: wait for the deletion, however long a slow (sanitized) build takes to be idle.
        ASSERT_TRUE(RunEventsUntil([this] { return !wxTheApp->IsScheduledForDestruction(frame); }));
        // The application's own window is the main one again for the tests that follow, in any order.
        if (replaced)
            wxGetApp().ReturnToMainFrame(replaced);
    }
    // Runs events until the status line reads exactly status, or gives up after timeoutMs (20 s by
    // default) and returns false.
    bool WaitForStatus(const wxString& status, int timeoutMs = 20000)
    {
        return RunEventsUntil([&] { return Label(*frame, "ID_STATIC_TEXT") == status; }, timeoutMs);
    }
    // Every status-line write recorded so far, in order, with the "ID_STATIC_TEXT=" prefix cut
    // off. rfind(prefix, 0) == 0 is a starts-with test.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> statuses;
        for (const std::string& label : g_labels)
            if (label.rfind("ID_STATIC_TEXT=", 0) == 0)
                statuses.push_back(label.substr(std::strlen("ID_STATIC_TEXT=")));
        return statuses;
    }

    struct Question {
        std::string text, caption;
        long style;
    };
    Sim::CSimUSB bus;
    CTestFiles files;
    CImageTransferFrame* frame = nullptr;
    CImageTransferFrame* replaced = nullptr;
    std::vector<Question> asked;
    // No, the same answer main.cpp gives to any box a test does not answer itself.
    int answer = wxNO;
};

// Drives a full update through button clicks on the simulated bus, then an unplug, a replug and a
// second update from the Send button. A last click on Done schedules the frame for destruction.
TEST_F(WindowWiring, AWholeUpdateFromTheButtonToDone)
{
    Open();
    ASSERT_TRUE(WaitForStatus("Your current OS is v1.20."));
    EXPECT_EQ(Label(*frame, "ID_UPDATE_BUTTON"), "Update");
    EXPECT_TRUE(UpdateButtonEnabled(*frame));

    std::vector<int> progress;
    ClickUpdate(*frame);
    EXPECT_FALSE(UpdateButtonEnabled(*frame));
    // Samples the bar on every turn of the loop and stores only changes, so progress holds its
    // distinct successive values.
    ASSERT_TRUE(RunEventsUntil([&] {
        if (progress.empty() || progress.back() != Progress(*frame))
            progress.push_back(Progress(*frame));
        return Label(*frame, "ID_UPDATE_BUTTON") == "Done";
    }, 30000)) << Label(*frame, "ID_STATIC_TEXT");
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), "Update completed successfully.");
    EXPECT_TRUE(UpdateButtonEnabled(*frame));
    EXPECT_EQ(Progress(*frame), 100);
    EXPECT_GT(progress.size(), 3u) << "the bar moves on its way to 100";
    const std::vector<std::string> expected = {
        kConnectPrompt, "Your current OS is v1.20.", "Rebooting to update mode...", "Freeing space for update...",
        "Sending update...", "Restarting...", "Waiting for reboot to complete...", "Update completed successfully."};
    std::vector<std::string> statuses = Statuses();
    std::erase(statuses, "Please connect your Pelko Tesmar to the USB port."); // the layout's own placeholder
    // std::unique drops only adjacent repeats, so a status written several times in a row counts
    // once, while a status that comes back later still shows.
    statuses.erase(std::unique(statuses.begin(), statuses.end()), statuses.end());
    EXPECT_EQ(statuses, expected);

    // Unplugged after the update, the button sends again once the instrument is back.
    bus.Unplug(0);
    ASSERT_TRUE(RunEventsUntil([&] { return Label(*frame, "ID_UPDATE_BUTTON") == "Send"; }));
    EXPECT_FALSE(UpdateButtonEnabled(*frame));
    bus.PlugIn(0);
    ASSERT_TRUE(RunEventsUntil([&] { return UpdateButtonEnabled(*frame); }));
    EXPECT_EQ(Label(*frame, "ID_UPDATE_BUTTON"), "Send");
    ClickUpdate(*frame);
    // The engine is already busy when the click returns, with no events processed in between.
    EXPECT_TRUE(frame->GetEngine()->IsBusy());
    ASSERT_TRUE(RunEventsUntil([&] { return Label(*frame, "ID_UPDATE_BUTTON") == "Done"; }, 30000));

    ClickUpdate(*frame);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame)) << "a click on Done ends the program";
}

TEST_F(WindowWiring, TheCloseBoxAsksOnlyWhileAnUpdateRuns)
{
    Sim::InstrumentConfig silent = FastInstrument();
    silent.faults.noAnswerTo = Sim::MessageKey{7, 0}; // the engine waits for the running image
    Open({}, silent);
    ASSERT_TRUE(WaitForStatus("Your current OS is v1.20."));
    ClickUpdate(*frame);
    ASSERT_TRUE(frame->GetEngine()->IsBusy());

    // With No, the frame stays open and the update keeps running.
    answer = wxNO;
    frame->Close();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Pelko Update Tool");
    EXPECT_EQ(asked[0].text, "Update is in progress. Are you sure you want to quit?");
    EXPECT_EQ(asked[0].style, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) << "Enter keeps the update running";
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));

    // The second close asks again and, answered Yes, schedules destruction.
    answer = wxYES;
    frame->Close();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
}

// With no update running, Close asks nothing.
TEST_F(WindowWiring, TheCloseBoxClosesAnIdleWindowAtOnce)
{
    Open();
    ASSERT_TRUE(WaitForStatus("Your current OS is v1.20."));
    frame->Close();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
}

// The first box comes from the held-elsewhere fault at open, the second from a queued
// access-denied event. A repeated report still shows its own box.
TEST_F(WindowWiring, EachAccessDeniedReportShowsItsBox)
{
    Open({.faults = {.heldElsewhere = true}});
    ASSERT_TRUE(RunEventsUntil([&] { return !asked.empty(); }));
    wxQueueEvent(frame, new Tolk::Port::CPortUSBEventEx(Tolk::Port::PortAccessDeniedEvent, "Access denied", 3));
    ASSERT_TRUE(RunEventsUntil([&] { return asked.size() == 2; }));
    for (const Question& question : asked) {
        EXPECT_EQ(question.caption, "Unable To Contact Pelko Orvane");
        EXPECT_EQ(question.text,
                  "Unable to contact the Pelko Orvane connected to the USB-port. The instrument appears to be in use "
                  "by another application.\n\nPlease make sure that you have no other Pelko applications running, "
                  "then re-connect instrument or restart this application.");
        EXPECT_EQ(question.style, wxICON_EXCLAMATION | wxOK);
    }
    // The instrument is plugged in: the line says what holds it, not to connect it.
    RunEventsFor(100);
    wxString status = Label(*frame, "ID_STATIC_TEXT");
    status.Replace("\n", " "); // the line wraps
    EXPECT_EQ(status,
              "The Pelko Orvane is held by another program. Close that program (or any other Pelko application), "
              "then re-connect the instrument or restart this tool to try again.");
}

// The image check failed at start: whatever the engine later asks, nothing may offer to send that image.
TEST_F(WindowWiring, ADamagedImageNeverEnablesUpdate)
{
    files.image[32 + 724] ^= 0x01; // a byte of the first section, stored as is under its checksum
    Open();
    ASSERT_TRUE(WaitForStatus("Your current OS is v1.20.")) << "the instrument's versions are read";
    EXPECT_FALSE(UpdateButtonEnabled(*frame));
    // Even an explicit EnableStart(true) cannot enable the button once the image has failed its
    // check.
    frame->EnableStart(true);
    EXPECT_FALSE(UpdateButtonEnabled(*frame));

    // The count of messages the instrument had received before the click; after 500 ms it must be
    // unchanged.
    const size_t received = bus.Received(0).size();
    ClickUpdate(*frame);
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), "ERROR: The OS image failed its check and is not sent.");
    EXPECT_FALSE(frame->GetEngine()->IsBusy());
    RunEventsFor(500);
    EXPECT_EQ(bus.Received(0).size(), received) << "nothing was sent to the instrument";
}

// What a device sends reaches the status line as text alone: an escape sequence, a line break that would forge a
// line of its own and a surrogate that is half of nothing are shown, not acted on.
TEST_F(WindowWiring, AnInstrumentsHostileNameIsShownAsText)
{
    Sim::InstrumentConfig hostile = FastInstrument();
    // The name carries an escape sequence, a line break and a lone high surrogate (0xD800).
    hostile.product = std::wstring(L"Orvane\x1b[2J\nUpdate completed successfully.") + wchar_t(0xD800);
    hostile.faults.osAfterRestart = Sim::ImageVersion{true, 136, 999}; // the window names the instrument then
    Open({}, hostile);
    ASSERT_TRUE(WaitForStatus("Your current OS is v1.20."));
    ClickUpdate(*frame);
    const wxString failed = "ERROR: Update seems to have failed.";
    ASSERT_TRUE(RunEventsUntil([&] { return Label(*frame, "ID_STATIC_TEXT").StartsWith(failed); }, 30000));
    wxString status = Label(*frame, "ID_STATIC_TEXT");
    status.Replace("\n", " "); // the line wraps
    // The escape and the break appear as backslash text, and the lone surrogate becomes U+FFFD,
    // whose UTF-8 form is EF BF BD.
    EXPECT_EQ(status.utf8_string(), "ERROR: Update seems to have failed. Orvane\\x1b[2J\\nUpdate completed "
                                    "successfully.\xEF\xBF\xBD has version 136, build 999");
}

TEST_F(WindowWiring, ADeviceErrorReachesTheStatusLine)
{
    // The bus refuses to open the device, and the system's error text is shown on the status line.
    Open({.faults = {.noPermission = true}});
    EXPECT_TRUE(WaitForStatus("Unable to open device: Permission denied"));
    EXPECT_FALSE(UpdateButtonEnabled(*frame));
}

// main.cpp's FailOnAssert turns a toolkit assertion into a non-fatal test failure, which
// EXPECT_NONFATAL_FAILURE catches here.
TEST(Window, ToolkitAssertionsFailTheTest)
{
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate assertion"), "deliberate assertion");
}

} // namespace
