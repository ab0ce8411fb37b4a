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

namespace {

// Which timer waits for the answer that does not come.
enum class Waiter { Engine, Transfer, Display };

Tolk::Port::CTimeoutHandler* TimerOf(const CRig& rig, Waiter waiter)
{
    switch (waiter) {
    case Waiter::Engine: return rig.engine.get();
    case Waiter::Transfer: return rig.engine->GetTransfer();
    case Waiter::Display: return rig.engine->GetTransfer()->GetDisplay();
    }
    return nullptr;
}

} // namespace

TEST(Update, AMissingAnswerTimesOutAfterSixtySeconds)
{
    struct Case {
        MessageKey silentOn;
        bool update; // the answer is waited for during an update, not at connect
        Waiter waiter;
        int32_t engineState;
        std::string lastText;
    };
    const std::string timeout = "ERROR: Timeout: No reply from synth";
    const std::string done = "Update completed successfully.";
    const Case cases[] = {
        {{kCtrl, 6}, false, Waiter::Engine, CUpdateEngine::kFailed, timeout},   // version query
        {{kCtrl, 0}, true, Waiter::Engine, CUpdateEngine::kFailed, timeout},    // running image
        {{kCtrl, 2}, true, Waiter::Engine, CUpdateEngine::kFailed, timeout},    // protocols
        {{kIT, 0}, true, Waiter::Transfer, CUpdateEngine::kFailed, timeout},    // memory table
        {{kIT, 8}, true, Waiter::Transfer, CUpdateEngine::kFailed, timeout},    // erase
        {{kIT, 2}, true, Waiter::Transfer, CUpdateEngine::kFailed, timeout},    // transfer begin
        {{kIT, 4}, true, Waiter::Transfer, CUpdateEngine::kFailed, timeout},    // data block
        {{kIT, 6}, true, Waiter::Transfer, CUpdateEngine::kFailed, timeout},    // transfer end
        {{kUI, 4}, true, Waiter::Display, CUpdateEngine::kIdle, done},          // display query
        {{kUI, 0}, true, Waiter::Display, CUpdateEngine::kIdle, done},          // display begin
        {{kUI, 2}, true, Waiter::Display, CUpdateEngine::kIdle, done},          // display end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.silentOn.protocolId) + "/" + std::to_string(c.silentOn.messageId));
        InstrumentConfig config;
        config.faults.noAnswerTo = c.silentOn;
        CRig rig(config);
        if (c.update)
            rig.Update();
        Tolk::Port::CTimeoutHandler* timer = TimerOf(rig, c.waiter);
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(timer->IsRunning());
        EXPECT_EQ(timer->GetInterval(), 60000);
        EXPECT_TRUE(timer->IsOneShot());
        timer->Notify();
        rig.port.RunUntilIdle();
        EXPECT_EQ(rig.engine->GetState(), c.engineState);
        EXPECT_EQ(rig.progress.LastText(), c.lastText);
        EXPECT_FALSE(rig.engine->IsBusy());
    }
}

TEST(Update, FailuresEndInTheFailedStateWithTheirText)
{
    struct Case {
        const char* name;
        std::function<void(InstrumentConfig&)> setup;
        int32_t engineState;
        std::string lastText;
    };
    const auto fail = [](Step step, uint32_t index = 0) {
        return [=](InstrumentConfig& c) { c.faults.failStep = step, c.faults.failIndex = index; };
    };
    const int32_t failed = CUpdateEngine::kFailed;
    const Case cases[] = {
        {"erase of sector 3 fails", fail(Step::Erase, 3), failed, "Erase sector 3 failed"},
        {"transfer begin fails", fail(Step::TransferBegin), failed, "ERROR: Unable to initiate data transfer."},
        {"data block 5 fails", fail(Step::DataBlock, 5), failed, "Sending update..."},
        {"transfer end fails", fail(Step::TransferEnd), failed, "Sending update..."},
        {"display begin fails", fail(Step::DisplayBegin), CUpdateEngine::kIdle, "Update completed successfully."},
        {"display end fails", fail(Step::DisplayEnd), CUpdateEngine::kIdle, "Update completed successfully."},
        {"image too big", [](InstrumentConfig& c) { c.flash.sectorCount = 8; }, failed,
         "Error: File is too big! Memory is only 512 KB."},
        {"sectors of 0 bytes", [](InstrumentConfig& c) { c.flash.sectorSize = 0; }, failed,
         "ERROR: Instrument reports no usable flash memory."},
        {"no flash in the memory table", [](InstrumentConfig& c) { c.reportsFlash = false; }, failed,
         "Rebooting to update mode..."},
        {"no IT protocol", [](InstrumentConfig& c) { c.faults.noITProtocol = true; }, failed,
         "ERROR: Instrument does not support IT-protocol."},
        {"stays out of update mode", [](InstrumentConfig& c) { c.faults.staysOutOfUpdateMode = true; }, failed,
         "ERROR: Synth is still not in update mode after reboot."},
        {"another build after the restart",
         [](InstrumentConfig& c) { c.faults.osAfterRestart = Sim::ImageVersion{true, 136, 999}; }, failed,
         "ERROR: Update seems to have failed. Pelko Orvane has version 136, build 999"},
        {"a broken check value on a control answer",
         [](InstrumentConfig& c) { c.faults.brokenCheckValueOn = MessageKey{kCtrl, 0}; }, failed,
         "CtrlProtocol::OnError 2 (Message CRC error)"},
        {"a broken check value on a transfer answer",
         [](InstrumentConfig& c) { c.faults.brokenCheckValueOn = MessageKey{kIT, 8}; }, failed,
         "CtrlProtocol::OnError 2 (Message CRC error)"},
        {"the instrument leaves the bus during the transfer",
         [](InstrumentConfig& c) { c.faults.leaveBusOn = MessageKey{kIT, 4}, c.faults.leaveBusOnCount = 3; },
         CUpdateEngine::kIdle, "CtrlProtocol::OnError 19 (Bulk pipe read failed: the device has left the bus)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentConfig config;
        c.setup(config);
        const int doneBefore = TestApp::UpdatesDone();
        CRig rig(config);
        rig.Update();
        EXPECT_EQ(rig.engine->GetState(), c.engineState);
        EXPECT_EQ(rig.progress.LastText(), c.lastText);
        EXPECT_EQ(TestApp::UpdatesDone(), doneBefore + (c.lastText == "Update completed successfully." ? 1 : 0));
        EXPECT_FALSE(rig.engine->IsBusy()) << "the window can close without a question";
        if (rig.engine->GetTransfer()) {
            EXPECT_FALSE(rig.engine->GetTransfer()->IsRunning()) << "no late time-out";
        }
    }
}

TEST(Update, VanishingErrorsAreIgnoredOnlyWhereTheInstrumentIsExpectedToVanish)
{
    struct Case {
        const char* name;
        std::function<bool(CRig&)> reach; // brings the engine into the state
        int32_t state;
        bool ignored;
    };
    const auto inState = [](int32_t state) {
        return [state](CRig& rig) {
            rig.Start();
            return rig.RunUntil([&] { return rig.engine->GetState() == state; });
        };
    };
    const Case cases[] = {
        {"idle", [](CRig&) { return true; }, CUpdateEngine::kIdle, true},
        {"failed", [](CRig& rig) { rig.engine->Notify(); return true; }, CUpdateEngine::kFailed, true},
        {"reboot asked", inState(CUpdateEngine::kRebootAsked), CUpdateEngine::kRebootAsked, true},
        {"restart asked", inState(CUpdateEngine::kRestartAsked), CUpdateEngine::kRestartAsked, true},
        {"transferring", inState(CUpdateEngine::kTransferring), CUpdateEngine::kTransferring, false},
    };
    for (const Case& c : cases) {
        for (const int32_t code : {19, 21}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            CRig rig;
            ASSERT_TRUE(c.reach(rig));
            ASSERT_EQ(rig.engine->GetState(), c.state);
            const size_t textsBefore = rig.progress.Texts().size();
            rig.port.InjectError({code, 0});
            EXPECT_EQ(rig.engine->GetState(), c.ignored ? c.state : CUpdateEngine::kFailed);
            if (c.ignored)
                EXPECT_EQ(rig.progress.Texts().size(), textsBefore);
            else
                EXPECT_EQ(rig.progress.LastText(), "CtrlProtocol::OnError " + std::to_string(code) + " (" +
                                                       rig.port.ErrorText({code, 0}) + ")");
        }
    }
    CRig rig;
    rig.port.InjectError({13, 0});
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed) << "other errors fail even an idle engine";
}

TEST(Update, AnswersInTheWrongStateFailWithTheirStateNumber)
{
    CRig rig;
    rig.engine->OnMsg(Mirn::Protocol::Ctrl::CRpyVersion(rig.engine.get()));
    EXPECT_EQ(rig.progress.LastText(), "Unexpected CRpyVersion message. State seems broken (0).");
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed);
    rig.engine->OnMsg(Mirn::Protocol::Ctrl::CRpyProtocol(rig.engine.get()));
    EXPECT_EQ(rig.progress.LastText(), "Unexpected CRpyProtocol message. State seems broken (1).");
    rig.engine->ITProtocolFinished(true);
    EXPECT_EQ(rig.progress.LastText(), "Unexpected ITProtocolFinished. State seems broken (1).");

    CRig done;
    done.Update();
    CITProtocol* transfer = done.engine->GetTransfer();
    ASSERT_EQ(transfer->GetState(), CITProtocol::kWritten);
    Mirn::Protocol::IT::CAckErase late(transfer);
    late.status = 0;
    transfer->OnMsg(late);
    EXPECT_EQ(done.progress.LastText(), "Unexpected CAckErase message. State seems broken (1).");
    EXPECT_EQ(transfer->GetState(), CITProtocol::kFailed);
    EXPECT_EQ(done.engine->GetState(), CUpdateEngine::kIdle) << "a finished transfer does not fail the engine again";
}

TEST(Update, ConnectsAndDisconnectsWhileIdleOrFailed)
{
    CRig rig;
    rig.instrument->Unplug();
    rig.port.RunUntilIdle();
    EXPECT_EQ(rig.progress.LastText(), "Pelko Orvane disconnected.");
    EXPECT_EQ(rig.progress.Of("start").back(), "off");
    EXPECT_EQ(rig.progress.Of("details").back(), "");

    // A failure that comes with a lost contact keeps the engine failed through the next connect.
    InstrumentConfig config;
    config.faults.leaveBusOn = MessageKey{kIT, 8};
    CRig lost(config);
    lost.Update();
    lost.instrument->PowerOn();
    lost.port.RunUntilIdle();
    EXPECT_EQ(lost.engine->GetState(), CUpdateEngine::kIdle) << "the disconnect made it idle, the connect read again";
    EXPECT_EQ(lost.progress.LastText(), "Your current OS is v1.20.");
}

TEST(Update, StartIsRefusedWhenNotReady)
{
    CRig rig;
    rig.instrument->Unplug();
    rig.port.RunUntilIdle();
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.progress.LastText(), "ERROR: No Pelko Orvane connected.");

    CRig busy;
    busy.Start();
    EXPECT_FALSE(busy.Start());
    EXPECT_EQ(busy.progress.LastText(), "Cannot process files if not idle.");

    CRig broken;
    Bytes damaged = broken.image;
    std::fill(damaged.begin(), damaged.begin() + 32, 0);
    EXPECT_FALSE(broken.engine->StartUpdate(damaged.data(), uint32_t(damaged.size())));
    EXPECT_EQ(broken.progress.Texts().back(), "ERROR: CAB-file header is invalid.");
    EXPECT_EQ(broken.engine->GetState(), CUpdateEngine::kIdle);
}

TEST(Update, AnEngineCreatedOnAnOpenPortStartsReadingAtOnce)
{
    CRecordingProgress progress;
    Sim::CSimPort port{Mirn::Port::DeviceFilter{{37}, 0}};
    Sim::CInstrument instrument({}, port);
    port.Attach(instrument);
    instrument.PowerOn();
    port.RunUntilIdle();
    ASSERT_TRUE(port.IsOpen());
    CUpdateEngine engine(&progress, &port);
    EXPECT_EQ(engine.GetState(), CUpdateEngine::kAskingOS);
    port.RunUntilIdle();
    EXPECT_EQ(progress.LastText(), "Your current OS is v1.20.");
}
