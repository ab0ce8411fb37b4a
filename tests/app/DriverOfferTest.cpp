// The start-up offer of the carried access package, from the window it comes up in.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "app/ImageTransferFrame.h"
#include "engine/UpdateEngine.h"
#include "tests/app/NoInstrument.h"
#include "tests/app/WindowFiles.h"
#include "tests/app/WindowHelpers.h"
#include "tests/support/EventLoop.h"
#include "tolk/port/PortUSBEvents.h"

namespace {

// The USB side of the window, counted each time the window builds it: a USB manager takes the platform's notices.
class CCountingPlatform : public Tolk::USB::IPlatform {
public:
    void SetListener(Tolk::USB::IPlatformListener* listener) override
    {
        if (listener)
            ++creations;
        NoInstrument().SetListener(listener);
    }
    int ListInterfaces(const std::string& interfaceClass, std::vector<std::string>& paths) override
    {
        return NoInstrument().ListInterfaces(interfaceClass, paths);
    }
    int Open(const std::string& path, std::unique_ptr<Tolk::USB::IDevice>& device) override
    {
        return NoInstrument().Open(path, device);
    }
    int Identify(const std::string& path, uint16_t& vendorId, uint16_t& productId) override
    {
        return NoInstrument().Identify(path, vendorId, productId);
    }

    int creations = 0;
};

// The start-up offer of the access package, with the check's answer given and a stand-in for the elevation
// program that notes what it was asked to run.
class DriverCheck : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/drivercheck-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override
    {
        CImageTransferFrame* const closed = frame.get();
        frame.reset();
        ASSERT_TRUE(RunEventsUntil([closed] { return !wxTheApp->IsScheduledForDestruction(closed); }));
        std::filesystem::remove_all(dir);
    }
    // An elevation program that notes its arguments and exits with status, as pkexec does when the installer
    // ended (0) or the prompt was dismissed (126).
    std::string Elevation(int status)
    {
        const std::string script = dir + "/elevate";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> \"" << Marker() << "\"\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    std::string Marker() const { return dir + "/elevated"; }
    std::vector<std::string> Elevated() const
    {
        std::vector<std::string> lines;
        std::ifstream file(Marker());
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    // A window whose driver check runs now, finds checked, and is answered with answer.
    void Check(int checked, int answer, int elevation = 0)
    {
        frame.reset(new CImageTransferFrame("Test window", platform, files.Finder()));
        frame->SetAskUser([this, answer](const wxString& text, const wxString& caption, long style) {
            asked.push_back((caption + "|" + text + "|" + std::to_string(style)).utf8_string());
            return answer;
        });
        frame->SetDriverCheck([checked] { return checked; },
                              {Elevation(elevation), dir + "/no-installed-installer", dir, geteuid()});
        engineBefore = frame->GetEngine();
        frame->DriverCheckTimer().Stop();
        frame->DriverCheckTimer().Notify();
    }

    std::string dir;
    CCountingPlatform platform;
    CTestFiles files;
    FramePtr frame;
    std::vector<std::string> asked;
    CUpdateEngine* engineBefore = nullptr;
};

TEST_F(DriverCheck, OnlyAMissingOrOlderPackageAsks)
{
    const std::string question = "Test window|It is recommended that you install the latest version of the Velmor "
                                 "USB Driver.\n\nDo you want to start the installation now?|" +
                                 std::to_string(wxYES_NO | wxICON_INFORMATION);
    for (const auto& [checked, questions] : {std::pair{1, 1u}, {2, 0u}, {6, 0u}}) {
        asked.clear();
        Check(checked, wxNO);
        EXPECT_EQ(asked, std::vector<std::string>(questions, question)) << checked;
        EXPECT_EQ(frame->GetEngine(), engineBefore) << checked;
    }
    EXPECT_TRUE(Elevated().empty());
    EXPECT_EQ(platform.creations, 3);
}

// The carried copy, in a directory made for it, goes to the elevation program; the USB side is built anew after.
TEST_F(DriverCheck, YesRunsTheInstallerAndRebuildsTheUSBSide)
{
    Check(1, wxYES);
    const std::vector<std::string> elevated = Elevated();
    ASSERT_EQ(elevated.size(), 1u);
    const std::filesystem::path installer = elevated[0];
    EXPECT_EQ(installer.filename(), "Velmor USB Driver v4.08 Setup.exe");
    EXPECT_EQ(installer.parent_path().parent_path(), dir);
    EXPECT_FALSE(std::filesystem::exists(installer.parent_path()));
    EXPECT_EQ(platform.creations, 2);
    EXPECT_NE(frame->GetEngine(), nullptr);
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), kConnectPrompt);
}

TEST_F(DriverCheck, ADeclinedPasswordPromptStillRebuildsTheUSBSide)
{
    Check(1, wxYES, 126);
    EXPECT_EQ(Elevated().size(), 1u);
    EXPECT_EQ(platform.creations, 2);
    EXPECT_NE(frame->GetEngine(), nullptr);
    EXPECT_EQ(Label(*frame, "ID_STATIC_TEXT"), kConnectPrompt);
}

// The access-denied box comes up while the offer's timer runs out: the offer waits for its answer.
TEST_F(DriverCheck, TheOfferWaitsWhileAnotherBoxIsOpen)
{
    frame = MakeFrame(files);
    frame->DriverCheckTimer().Stop();
    frame->SetDriverCheck([] { return 1; }, {Elevation(0), dir + "/no-installed-installer", dir, geteuid()});
    frame->SetAskUser([this](const wxString&, const wxString& caption, long) {
        asked.push_back(caption.utf8_string());
        if (asked.size() == 1)
            frame->DriverCheckTimer().Notify();
        return int(wxNO);
    });
    Tolk::Port::CPortUSBEventEx denied(Tolk::Port::PortAccessDeniedEvent, "Access denied", 3);
    frame->ProcessWindowEvent(denied);
    EXPECT_EQ(asked, std::vector<std::string>({"Unable To Contact Pelko Orvane"})) << "a box on top of the box";
    ASSERT_TRUE(frame->DriverCheckTimer().IsRunning()) << "the offer comes later";
    frame->DriverCheckTimer().Notify();
    EXPECT_EQ(asked, std::vector<std::string>({"Unable To Contact Pelko Orvane", "Test window"}));
    frame->DriverCheckTimer().Stop();
}

} // namespace
