// Whole updates and their failures, against the simulated instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Checksum.h"
#include "engine/ITProtocol.h"
#include "engine/UpdateEngine.h"
#include "resources/Resources.h"
#include "sim/Instrument.h"
#include "sim/SimPort.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestApp.h"
#include "tools/imagetool/ImageBuilder.h"

using Bytes = std::vector<uint8_t>;
using Sim::InstrumentConfig;
using Sim::MessageKey;
using Sim::Step;
using Texts = std::vector<std::string>;

namespace {

constexpr uint32_t kCtrl = 7, kIT = 2, kUI = 6;

Bytes CarriedImage()
{
    const auto image = Resources::Find(Resources::kOsImage);
    return Bytes(image->data, image->data + image->size);
}

// An image of exactly `size` bytes: one BIN file whose only section is a compressed CODE section.
Bytes ImageOfSize(uint32_t size)
{
    BinSpec bin;
    bin.version = 136;
    bin.build = 364;
    bin.sections = {{"CODE", 0xC0000000, 2 * size, size - 32 - 724, 9, ""}};
    return BuildImage(ImageSpec{{bin}});
}

// The engine on a simulated cable to an instrument, with the window's progress recorded.
class CRig {
public:
    explicit CRig(InstrumentConfig config = {}, Bytes image = CarriedImage()) : image(std::move(image))
    {
        instrument = std::make_unique<Sim::CInstrument>(std::move(config), port);
        port.Attach(*instrument);
        engine = std::make_unique<CUpdateEngine>(&progress, &port);
        engine->CheckImage(this->image.data(), uint32_t(this->image.size()));
        instrument->PowerOn();
        port.RunUntilIdle();
    }

    bool Start() { return engine->StartUpdate(image.data(), uint32_t(image.size())); }
    void Update()
    {
        Start();
        port.RunUntilIdle();
    }
    // Runs until the condition holds; false if everything ran without it.
    bool RunUntil(const std::function<bool()>& condition)
    {
        while (!condition())
            if (!port.RunOne())
                return false;
        return true;
    }
    int32_t TransferState() const { return engine->GetTransfer() ? engine->GetTransfer()->GetState() : -1; }

    Bytes image;
    CRecordingProgress progress;
    Sim::CSimPort port{Mirn::Port::DeviceFilter{{37}, 0}};
    std::unique_ptr<Sim::CInstrument> instrument;
    std::unique_ptr<CUpdateEngine> engine;
};

uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

} // namespace

TEST(Update, ReadsTheVersionsOnConnect)
{
    InstrumentConfig config;
    config.images[1].known = false; // TP
    CRig rig(config);
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
    EXPECT_EQ(rig.progress.Texts(), (Texts{"Connected, but unable to get TP version and build.",
                                           "Your current OS is v1.20."}));
    EXPECT_EQ(rig.progress.Of("start"), Texts{"on"});
    EXPECT_EQ(rig.progress.Of("details").back(),
              "Pelko Orvane OS (HW 2):  Boot v1.00 b3,  Update v1.01 b7,  OS v1.20 b300,  TP n/a");
    EXPECT_EQ(rig.engine->GetImageVersion(0).version, 120u);
    EXPECT_EQ(rig.engine->GetImageVersion(1).version, CUpdateEngine::kUnknown);
}

TEST(Update, AnUnknownOSKeepsTheStatusLineButEnablesUpdate)
{
    InstrumentConfig config;
    config.images[0].known = false;
    CRig rig(config);
    EXPECT_EQ(rig.progress.Texts(), Texts{"Connected, but unable to get OS version and build."});
    EXPECT_EQ(rig.progress.Of("start"), Texts{"on"});
}

TEST(Update, CompleteUpdates)
{
    struct Case {
        const char* name;
        std::function<void(InstrumentConfig&)> setup;
        Texts texts;
        Texts displayTexts;
        bool displayProgress;
    };
    const Texts direct = {"Your current OS is v1.20.", "Freeing space for update...", "Sending update...",
                          "Restarting...", "Waiting for reboot to complete...", "Update completed successfully."};
    Texts withReboot = direct;
    withReboot.insert(withReboot.begin() + 1, "Rebooting to update mode...");
    const Case cases[] = {
        {"already in the update image, no display",
         [](InstrumentConfig& c) { c.runningImage = 4, c.speaksUI = false; }, direct, {}, false},
        {"one reboot, a display with a text line", [](InstrumentConfig&) {}, withReboot,
         {"Erasing...", "Receiving..."}, true},
        {"a display without a text line", [](InstrumentConfig& c) { c.display = {{1, 0, 0}}; }, withReboot, {},
         true},
        {"a display that speaks another UI version", [](InstrumentConfig& c) { c.uiVersion = 2; }, withReboot, {},
         false},
        {"a failed display query",
         [](InstrumentConfig& c) { c.faults.failStep = Step::DisplayQuery; }, withReboot, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentConfig config;
        c.setup(config);
        const int doneBefore = TestApp::UpdatesDone();
        CRig rig(config);
        rig.Update();

        EXPECT_EQ(rig.progress.Texts(), c.texts);
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
        EXPECT_EQ(TestApp::UpdatesDone(), doneBefore + 1);
        EXPECT_EQ(rig.instrument->Record().osVersion, 136);
        EXPECT_EQ(rig.instrument->Record().osBuild, 364);

        const auto& activity = rig.instrument->GetActivity();
        const uint32_t size = uint32_t(rig.image.size());
        EXPECT_EQ(activity.erases, CeilDiv(size, config.flash.sectorSize));
        EXPECT_EQ(activity.blocks, CeilDiv(size, config.maxMessageSize - 22));
        EXPECT_EQ(activity.largestBlock, config.maxMessageSize - 22);
        EXPECT_EQ(activity.closingSum, Checksum16(rig.image.data(), size));
        EXPECT_EQ(Bytes(rig.instrument->Flash().begin(), rig.instrument->Flash().begin() + size), rig.image);
        EXPECT_EQ(activity.displayTexts, c.displayTexts);
        EXPECT_EQ(!activity.displayProgress.empty(), c.displayProgress);
        if (c.displayProgress) {
            EXPECT_EQ(activity.displayProgress.front(), 0u);
            EXPECT_EQ(activity.displayProgress.back(), 100u);
        }
    }
}

TEST(Update, ProgressRisesThroughErasingAndSending)
{
    CRig rig;
    rig.Update();
    const Texts progress = rig.progress.Of("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "0");
    const auto fifty = std::find(progress.begin(), progress.end(), "50");
    ASSERT_NE(fifty, progress.end());
    for (auto p = progress.begin() + 1; p != fifty; ++p)
        EXPECT_LE(std::stoi(*p), 29) << "while erasing";
    ASSERT_NE(fifty + 1, progress.end());
    EXPECT_EQ(*(fifty + 1), "30") << "after the begin acknowledgement";
    for (auto p = fifty + 2; p != progress.end(); ++p)
        EXPECT_GE(std::stoi(*p), std::stoi(*(p - 1)));
    EXPECT_EQ(progress.back(), "100");

    // The first erase goes out after progress 0 is shown.
    const auto& calls = rig.progress.calls;
    const auto zero = std::find(calls.begin(), calls.end(), "progress: 0");
    const auto freeing = std::find(calls.begin(), calls.end(), "message: Freeing space for update...");
    EXPECT_LT(freeing - calls.begin(), zero - calls.begin());
}

TEST(Update, ErasesAndBlocksFollowTheImageSize)
{
    struct Case {
        uint32_t imageSize, sectorSize, maxMessageSize, erases, blocks;
    };
    const Case cases[] = {
        {3 * 4096, 4096, 1022, 3, 13},
        {3 * 4096 + 1, 4096, 1022, 4, 13},
        {900, 4096, 1022, 1, 1},
        {2000, 4096, 1022, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageSize);
        InstrumentConfig config;
        config.runningImage = 4;
        config.speaksUI = false;
        config.flash.sectorSize = c.sectorSize;
        config.maxMessageSize = c.maxMessageSize;
        CRig rig(config, ImageOfSize(c.imageSize));
        rig.Update();
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
        EXPECT_EQ(rig.progress.LastText(), "Update completed successfully.");
        EXPECT_EQ(rig.instrument->GetActivity().erases, c.erases);
        EXPECT_EQ(rig.instrument->GetActivity().blocks, c.blocks);
        EXPECT_EQ(rig.instrument->GetActivity().largestBlock, std::min(c.imageSize, 1000u));
    }
}
