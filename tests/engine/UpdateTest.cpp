// Whole updates and their failures, against the simulated instrument.
#include <gtest/gtest.h>

#include "tests/engine/UpdateRig.h"

// An instrument whose TP version cannot be read still connects. The status names what could not be
// read, the OS version is reported, start is enabled and the TP column shows n/a.
TEST(Update, ReadsTheVersionsOnConnect)
{
    InstrumentConfig config;
    config.images[1].known = false; // TP
    CRig rig(config);
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
    EXPECT_EQ(rig.progress.Reports(), (Texts{"status: Connected, but unable to get TP version and build.",
                                             "status: Your current OS is v1.20."}));
    EXPECT_EQ(rig.progress.Of("start"), Texts{"on"});
    EXPECT_EQ(rig.progress.Of("details").back(),
              "Pelko Orvane OS (HW 2):  Boot v1.00 b3,  Update v1.01 b7,  OS v1.20 b300,  TP n/a");
    // Versions are kept per image index: index 0 is the OS, reported as 120 and shown as v1.20,
    // and index 1 is the TP, left at kUnknown.
    EXPECT_EQ(rig.engine->GetImageVersion(0).version, 120u);
    EXPECT_EQ(rig.engine->GetImageVersion(1).version, CUpdateEngine::kUnknown);
}

// With the OS version unreadable, the only report is the status about it, with no current-OS line,
// yet start is still switched on.
TEST(Update, AnUnknownOSKeepsTheStatusLineButEnablesUpdate)
{
    InstrumentConfig config;
    config.images[0].known = false;
    CRig rig(config);
    EXPECT_EQ(rig.progress.Reports(), Texts{"status: Connected, but unable to get OS version and build."});
    EXPECT_EQ(rig.progress.Of("start"), Texts{"on"});
}

namespace {

// 0 when the first erase goes out, at most 29 while erasing, 50 after the last erase, 30 after the begin
// acknowledgement, rising to 100 with the last acknowledged block.
void ExpectProgressPoints(const CRig& rig)
{
    // Each entry pairs a progress value with the number of frames the port held when it was
    // reported, as the rig's stamp sets it. So .second indexes the first frame sent after that
    // progress.
    const auto& stamped = rig.progress.stampedProgress;
    ASSERT_FALSE(stamped.empty());
    EXPECT_EQ(stamped.front().first, 0);
    // Byte 7 of a frame is the protocol id and byte 15 the message id; 2/8 is the erase request.
    const auto& next = rig.port.Frames().at(stamped.front().second);
    EXPECT_EQ(next.bytes.at(7), kIT);
    EXPECT_EQ(next.bytes.at(15), 8) << "the first erase follows progress 0";
    // Every value before the 50 belongs to the erase phase and must stay within 29, below the 30
    // the transfer phase restarts from.
    auto fifty = std::find_if(stamped.begin(), stamped.end(), [](auto& p) { return p.first == 50; });
    ASSERT_NE(fifty, stamped.end());
    for (auto p = stamped.begin() + 1; p != fifty; ++p)
        EXPECT_LE(p->first, 29) << "while erasing";
    // The value right after the 50 must be the 30 reported on the begin acknowledgement. From then
    // on values may repeat but never drop, and the last one is 100.
    ASSERT_NE(fifty + 1, stamped.end());
    EXPECT_EQ((fifty + 1)->first, 30) << "after the begin acknowledgement";
    for (auto p = fifty + 2; p != stamped.end(); ++p)
        EXPECT_GE(p->first, (p - 1)->first);
    EXPECT_EQ(stamped.back().first, 100);
}

} // namespace

// Runs a whole update against several instrument setups. It checks the reports, the version read
// back, the flash contents, the erases and blocks the instrument saw, and what its display showed.
TEST(Update, CompleteUpdates)
{
    struct Case {
        const char* name;
        std::function<void(InstrumentConfig&)> setup;
        Texts reports;
        Texts displayTexts;
        std::vector<uint32_t> styles; // of the progress shown on the instrument (first and last)
    };
    // These are the reports of an update started while the update image already runs. Any other
    // running image adds the reboot message right after the version line.
    const Texts direct = {"status: Your current OS is v1.20.", "message: Freeing space for update...",
                          "message: Sending update...", "message: Restarting...",
                          "message: Waiting for reboot to complete...", "message: Update completed successfully."};
    Texts withReboot = direct;
    withReboot.insert(withReboot.begin() + 1, "message: Rebooting to update mode...");
    // Running image 4 needs no reboot. The display cases differ only in the texts and progress
    // styles the instrument shows, never in the reports of the window.
    const Case cases[] = {
        {"already in the update image, no display",
         [](InstrumentConfig& c) { c.runningImage = 4, c.speaksUI = false; }, direct, {}, {}},
        {"one reboot, a display with a text line", [](InstrumentConfig&) {}, withReboot,
         {"Erasing...", "Receiving..."}, {1, 1}},
        {"a display without a text line", [](InstrumentConfig& c) { c.display = {{1, 1, 0}}; }, withReboot, {},
         {0, 0}},
        {"a display without elements", [](InstrumentConfig& c) { c.display = {}; }, withReboot, {}, {}},
        {"a display that speaks another UI version", [](InstrumentConfig& c) { c.uiVersion = 2; }, withReboot, {},
         {}},
        {"a failed display query",
         [](InstrumentConfig& c) { c.faults.failStep = Step::DisplayQuery; }, withReboot, {}, {}},
        {"image transfer at version 2", [](InstrumentConfig& c) { c.itVersion = 2; }, withReboot,
         {"Erasing...", "Receiving..."}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentConfig config;
        c.setup(config);
        // UpdatesDone is a count that lives across rigs, so each case compares with its own value
        // taken before the rig is made.
        const int doneBefore = TestApp::UpdatesDone();
        CRig rig(config);
        rig.Update();

        EXPECT_EQ(rig.progress.Reports(), c.reports);
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
        EXPECT_EQ(TestApp::UpdatesDone(), doneBefore + 1);
        // After the restart, the instrument's record must show the version and build the engine
        // accepted as the new OS.
        EXPECT_EQ(rig.instrument->Record().osVersion, 136);
        EXPECT_EQ(rig.instrument->Record().osBuild, 364);
        ExpectProgressPoints(rig);

        const auto& activity = rig.instrument->GetActivity();
        const uint32_t size = uint32_t(rig.image.size());
        EXPECT_EQ(activity.refusedFrames, 0u);
        // With the default config, one erase is needed per started sector and one block per
        // started (maxMessageSize − 22) bytes. At least one block is full, so the largest block is
        // that size exactly.
        EXPECT_EQ(activity.erases, CeilDiv(size, config.flash.sectorSize));
        EXPECT_EQ(activity.blocks, CeilDiv(size, config.maxMessageSize - 22));
        EXPECT_EQ(activity.largestBlock, config.maxMessageSize - 22);
        // The sum sent with the transfer end is the 16-bit checksum of the whole image, and the
        // flash must hold the image byte for byte from its start.
        EXPECT_EQ(activity.closingSum, Checksum16(rig.image.data(), size));
        EXPECT_EQ(Bytes(rig.instrument->Flash().begin(), rig.instrument->Flash().begin() + size), rig.image);
        EXPECT_EQ(activity.displayTexts, c.displayTexts);
        // Cases without expected styles must show no progress on the instrument at all. The others
        // show it from 0 to 100, and only the first and last styles are compared.
        if (c.styles.empty()) {
            EXPECT_TRUE(activity.displayProgress.empty());
        } else {
            ASSERT_FALSE(activity.displayProgress.empty());
            EXPECT_EQ(activity.displayProgress.front(), 0u);
            EXPECT_EQ(activity.displayProgress.back(), 100u);
            EXPECT_EQ((std::vector<uint32_t>{activity.progressStyles.front(), activity.progressStyles.back()}),
                      c.styles);
        }
    }
}

namespace {

// Frames that crossed the cable, each as direction, protocol id and message id: ">7/6" went to the instrument.
using Frames = Texts;

// Repeat({a, b}, 2) gives a, b, a, b.
Frames Repeat(const Frames& steps, int times)
{
    Frames all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

// Joins the parts in the order given, to spell out the expected frame list.
Frames Concat(std::initializer_list<Frames> parts)
{
    Frames all;
    for (const Frames& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// Checks every frame of a small update in order. 8193 bytes in 4096-byte sectors and 1000-byte
// blocks give three erases and nine data blocks, and display frames are interleaved when the
// instrument speaks UI.
TEST(Update, TheMessagesOfAnUpdateInOrder)
{
    const Frames versions = Repeat({">7/6", "<7/7"}, 4);        // of OS, Boot, Update and TP
    const Frames handOver = {">7/0", "<7/1", ">7/2", "<7/3"};   // the running image, the protocols
    const Frames memory = {">2/0", "<2/1"};
    const Frames begin = {">2/2", "<2/3"};
    const Frames end = {">2/6", "<2/7"};                        // with the sum
    const Frames restart = {">7/4"};                            // the restarted instrument is not asked for versions
    struct Case {
        const char* name;
        bool speaksUI;
        Frames expected;
    };
    // Display texts (6/6) and progress (6/7) get no answer. Progress goes out before the first
    // erase, after each erase but the last, before each data block and once after the last block:
    // 13 values in all.
    const Case cases[] = {
        {"without a display", false,
         Concat({versions, handOver, memory, Repeat({">2/8", "<2/9"}, 3), begin, Repeat({">2/4", "<2/5"}, 9), end,
                 restart})},
        {"with a display", true,
         Concat({versions, handOver,
                 {">6/4", "<6/5", ">6/0", "<6/1"}, // its elements, then its begin answered before the memory query
                 memory,
                 {">6/6", ">6/7"},                 // "Erasing...", progress 0
                 Repeat({">2/8", "<2/9", ">6/7"}, 2), {">2/8", "<2/9"},
                 {">6/6"},                         // "Receiving..."
                 begin, Repeat({">6/7", ">2/4", "<2/5"}, 9), {">6/7"}, end,
                 {">6/2", "<6/3"},                 // its end answered before the restart
                 restart})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentConfig config;
        config.runningImage = 4;
        config.speaksUI = c.speaksUI;
        config.flash.sectorSize = 4096;
        config.maxMessageSize = 1022;
        CRig rig(config, ImageOfSize(2 * 4096 + 1)); // three sectors, nine blocks of at most 1000 bytes
        rig.Update();

        Frames seen;
        // Each frame becomes its direction, its protocol id from byte 7 and its message id from
        // byte 15.
        for (const auto& frame : rig.port.Frames())
            seen.push_back((frame.toInstrument ? ">" : "<") + std::to_string(frame.bytes[7]) + "/" +
                           std::to_string(frame.bytes[15]));
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(Update, EveryProgressStepOfASmallUpdate)
{
    InstrumentConfig config;
    config.runningImage = 4;
    config.flash.sectorSize = 4096;
    config.maxMessageSize = 1022;
    CRig rig(config, ImageOfSize(2 * 4096 + 1)); // three sectors, nine blocks of at most 1000 bytes
    rig.Update();

    // Erasing up to 30, 50 once erased, then from 30 to 100 by the share of the image acknowledged.
    const Texts window = {"0", "10", "20", "50", "30", "38", "47", "55", "64", "72", "81", "89", "98", "100"};
    EXPECT_EQ(rig.progress.Of("progress"), window);
    // The window's values without the 50, in the same order.
    const std::vector<uint32_t> display = {0, 10, 20, 30, 38, 47, 55, 64, 72, 81, 89, 98, 100};
    EXPECT_EQ(rig.instrument->GetActivity().displayProgress, display) << "the instrument is not shown the 50";
}

// Erases are the image size over the sector size rounded up, and blocks the size over
// (maxMessageSize − 22) rounded up. 3 × 4096 + 1 = 12289 needs a fourth sector but still only 13
// blocks of 1000.
TEST(Update, ErasesAndBlocksFollowTheImageSize)
{
    struct Case {
        uint32_t imageSize, sectorSize, maxMessageSize, erases, blocks, largestBlock;
    };
    // 200000 bytes in 65536-byte sectors need 4 erases. 49152 − 22 = 49130-byte blocks need 5, and
    // larger allowed messages still give 49130-byte blocks.
    const Case cases[] = {
        {3 * 4096, 4096, 1022, 3, 13, 1000},
        {3 * 4096 + 1, 4096, 1022, 4, 13, 1000},
        {900, 4096, 1022, 1, 1, 900},
        {2000, 4096, 1022, 1, 2, 1000},
        {200000, 65536, 49152, 4, 5, 49130},
        {200000, 65536, 65536, 4, 5, 49130}, // no larger than one USB transfer, whatever the instrument allows
        {200000, 65536, 70000, 4, 5, 49130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.imageSize) + " bytes, messages of " + std::to_string(c.maxMessageSize));
        InstrumentConfig config;
        config.runningImage = 4;
        config.speaksUI = false;
        config.flash.sectorSize = c.sectorSize;
        config.maxMessageSize = c.maxMessageSize;
        CRig rig(config, ImageOfSize(c.imageSize));
        rig.Update();
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
        EXPECT_EQ(rig.progress.LastReport(), "message: Update completed successfully.");
        EXPECT_EQ(rig.instrument->GetActivity().erases, c.erases);
        EXPECT_EQ(rig.instrument->GetActivity().blocks, c.blocks);
        EXPECT_EQ(rig.instrument->GetActivity().largestBlock, c.largestBlock);
    }
}

namespace {

// Which timer waits for the answer that does not come.
enum class Waiter { Engine, Transfer, Display };

// Picks the object whose one-shot reply timer should be running. The engine, its transfer client
// and the transfer's display client are each timeout handlers themselves.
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

// For each message the instrument leaves unanswered, the timer waiting for it must run one-shot
// with an interval of 60000. Firing it fails the engine, except for display messages, whose
// timeout lets the update finish.
TEST(Update, AMissingAnswerTimesOutAfterSixtySeconds)
{
    struct Case {
        MessageKey silentOn;
        bool update; // the answer is waited for during an update, not at connect
        Waiter waiter;
        int32_t engineState;
        std::string lastReport;
    };
    const std::string timeout = "message: ERROR: Timeout: No reply from synth";
    const std::string done = "message: Update completed successfully.";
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
        // A silent version query is hit during the connect, so the rig's constructor already stops
        // there. The other cases need an update to reach their message.
        if (c.update)
            rig.Update();
        Tolk::Port::CTimeoutHandler* timer = TimerOf(rig, c.waiter);
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(timer->IsRunning());
        EXPECT_EQ(timer->GetInterval(), 60000);
        EXPECT_TRUE(timer->IsOneShot());
        // Notify is called directly instead of waiting out the interval, and the port then runs so
        // that whatever follows the timeout completes.
        timer->Notify();
        rig.port.RunUntilIdle();
        EXPECT_EQ(rig.engine->GetState(), c.engineState);
        EXPECT_EQ(rig.progress.LastReport(), c.lastReport);
        // The engine must not be busy after either outcome.
        EXPECT_FALSE(rig.engine->IsBusy());
    }
}

// The reply timer as the toolkit runs it: a request restarts a running timer with its own period, and a timer that
// runs out fails the update once.
TEST(Update, ARunningReplyTimerRestartsAndRunsOutOnceInTheEventLoop)
{
    InstrumentConfig config;
    config.faults.noAnswerTo = MessageKey{kCtrl, 6}; // the version query
    CRig rig(config);
    ASSERT_TRUE(rig.engine->IsRunning());
    // The connect has left the 60000 wait for the version answer running. StartTimeout(20) must
    // restart it with the new period instead of keeping the old one.
    rig.engine->StartTimeout(20);
    EXPECT_EQ(rig.engine->GetInterval(), 20);
    EXPECT_TRUE(rig.engine->IsOneShot());
    // Here the toolkit's event loop fires the timer, not a direct Notify.
    ASSERT_TRUE(RunEventsUntil([&] { return rig.engine->GetState() == CUpdateEngine::kFailed; }));
    // Runs on for 100 more, so that a timer that fired again would add a second timeout report.
    RunEventsFor(100);
    const Texts reports = rig.progress.Reports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "message: ERROR: Timeout: No reply from synth"), 1);
    EXPECT_FALSE(rig.engine->IsRunning());
}

// An instrument that comes back from its reboot still in its OS is asked to reboot once, never again: the update
// fails there, and the instrument is left running its OS.
TEST(Update, AnInstrumentThatStaysInItsOSIsAskedToRebootOnce)
{
    InstrumentConfig config;
    config.faults.staysOutOfUpdateMode = true;
    CRig rig(config);
    ASSERT_TRUE(rig.Start());
    // Bounded: an engine that asked again and again would never let the simulation run dry.
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.engine->GetState() == CUpdateEngine::kFailed || rig.instrument->GetActivity().reboots > 3;
    }));
    // Counts the reboot requests sent to the instrument, by the control protocol id and the reboot
    // message id.
    const auto rebootRequests = std::count_if(rig.port.Frames().begin(), rig.port.Frames().end(), [](const auto& f) {
        return f.toInstrument && f.bytes.at(7) == kCtrl && f.bytes.at(15) == Mirn::Protocol::Ctrl::kReqReboot;
    });
    EXPECT_EQ(rebootRequests, 1);
    EXPECT_EQ(rig.instrument->GetActivity().reboots, 1u);
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed);
    EXPECT_EQ(rig.progress.LastReport(), "message: ERROR: Synth is still not in update mode after reboot.");
}

TEST(Update, FailuresEndInTheFailedStateWithTheirText)
{
    struct Case {
        const char* name;
        std::function<void(InstrumentConfig&)> setup;
        int32_t engineState;
        std::string lastReport;
    };
    // Builds a setup that makes the instrument fail one step at the given sector or block index,
    // with the given status. Index 0 and status 1 apply unless given.
    const auto fail = [](Step step, uint32_t index = 0, uint32_t status = 1) {
        return [=](InstrumentConfig& c) {
            c.faults.failStep = step, c.faults.failIndex = index, c.faults.failStatus = status;
        };
    };
    const int32_t failed = CUpdateEngine::kFailed;
    // Display failures leave the update complete. Every other case ends in kFailed, with a text
    // naming the step and any index and status.
    const Case cases[] = {
        {"erase of sector 3 fails", fail(Step::Erase, 3), failed, "status: Erase sector 3 failed"},
        {"transfer begin fails", fail(Step::TransferBegin), failed,
         "message: ERROR: Unable to initiate data transfer."},
        {"data block 0 refused", fail(Step::DataBlock, 0, 7), failed,
         "message: ERROR: Instrument refused data block 0 (status 7)."},
        {"data block 5 fails", fail(Step::DataBlock, 5), failed,
         "message: ERROR: Instrument refused data block 5 (status 1)."},
        {"last data block refused", fail(Step::DataBlock, 42, 3), failed,
         "message: ERROR: Instrument refused data block 42 (status 3)."},
        {"transfer end fails", fail(Step::TransferEnd, 0, 4), failed,
         "message: ERROR: Instrument refused the end of the transfer (status 4)."},
        {"display begin fails", fail(Step::DisplayBegin), CUpdateEngine::kIdle,
         "message: Update completed successfully."},
        {"display end fails", fail(Step::DisplayEnd), CUpdateEngine::kIdle, "message: Update completed successfully."},
        {"image too big", [](InstrumentConfig& c) { c.flash.sectorCount = 8; }, failed,
         "status: Error: File is too big! Memory is only 512 KB."},
        {"sectors of 0 bytes", [](InstrumentConfig& c) { c.flash.sectorSize = 0; }, failed,
         "message: ERROR: Instrument reports no usable flash memory."},
        {"no flash in the memory table", [](InstrumentConfig& c) { c.reportsFlash = false; }, failed,
         "message: ERROR: Instrument reports no usable flash memory."},
        {"no IT protocol", [](InstrumentConfig& c) { c.faults.noITProtocol = true; }, failed,
         "message: ERROR: Instrument does not support IT-protocol."},
        {"stays out of update mode", [](InstrumentConfig& c) { c.faults.staysOutOfUpdateMode = true; }, failed,
         "message: ERROR: Synth is still not in update mode after reboot."},
        {"another build after the restart",
         [](InstrumentConfig& c) { c.faults.osAfterRestart = Sim::ImageVersion{true, 136, 999}; }, failed,
         "message: ERROR: Update seems to have failed. Pelko Orvane has version 136, build 999"},
        {"a broken check value on a control answer",
         [](InstrumentConfig& c) { c.faults.brokenCheckValueOn = MessageKey{kCtrl, 0}; }, failed,
         "message: CtrlProtocol::OnError 2 (Message CRC error)"},
        {"a broken check value on a transfer answer",
         [](InstrumentConfig& c) { c.faults.brokenCheckValueOn = MessageKey{kIT, 8}; }, failed,
         "message: CtrlProtocol::OnError 2 (Message CRC error)"},
        {"the instrument leaves the bus during the transfer",
         [](InstrumentConfig& c) { c.faults.leaveBusOn = MessageKey{kIT, 4}, c.faults.leaveBusOnCount = 3; },
         CUpdateEngine::kIdle,
         "message: CtrlProtocol::OnError 19 (Bulk pipe read failed: No such device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentConfig config;
        c.setup(config);
        const int doneBefore = TestApp::UpdatesDone();
        CRig rig(config);
        rig.Update();
        // The leave-bus case ends idle, not failed: its read error reports the text, and the
        // instrument's departure then returns the engine to idle, as an unplug after a failure
        // does.
        EXPECT_EQ(rig.engine->GetState(), c.engineState);
        EXPECT_EQ(rig.progress.LastReport(), c.lastReport);
        // The count rises by one only for cases ending with the success text; the comparison adds
        // 0 or 1.
        EXPECT_EQ(TestApp::UpdatesDone(), doneBefore + (c.lastReport == "message: Update completed successfully."));
        EXPECT_FALSE(rig.engine->IsBusy()) << "the window can close without a question";
        // Some failures come before a transfer client exists, so its timer is checked only when
        // there is one.
        if (rig.engine->GetTransfer()) {
            EXPECT_FALSE(rig.engine->GetTransfer()->IsRunning()) << "no late time-out";
        }
    }
}

// Errors 19 and 21 with ENODEV are ignored while idle, failed, or waiting for a reboot or restart,
// and fail the engine during a transfer. Error 20 with EIO fails even an idle engine.
TEST(Update, VanishingErrorsAreIgnoredOnlyWhereTheInstrumentIsExpectedToVanish)
{
    struct Case {
        const char* name;
        std::function<bool(CRig&)> reach; // brings the engine into the state
        int32_t state;
        bool ignored;
    };
    // Starts an update and runs the simulation until the engine reaches the given state; returns
    // false if it never does.
    const auto inState = [](int32_t state) {
        return [state](CRig& rig) {
            rig.Start();
            return rig.RunUntil([&] { return rig.engine->GetState() == state; });
        };
    };
    // Calling Notify on the idle engine is enough to bring it to kFailed.
    const Case cases[] = {
        {"idle", [](CRig&) { return true; }, CUpdateEngine::kIdle, true},
        {"failed", [](CRig& rig) { rig.engine->Notify(); return true; }, CUpdateEngine::kFailed, true},
        {"reboot asked", inState(CUpdateEngine::kRebootAsked), CUpdateEngine::kRebootAsked, true},
        {"restart asked", inState(CUpdateEngine::kRestartAsked), CUpdateEngine::kRestartAsked, true},
        {"transferring", inState(CUpdateEngine::kTransferring), CUpdateEngine::kTransferring, false},
    };
    for (const Case& c : cases) {
        const std::pair<int32_t, std::string> vanished[] = {
            {19, "message: CtrlProtocol::OnError 19 (Bulk pipe read failed: No such device)"},
            {21, "message: CtrlProtocol::OnError 21 (Interrupt pipe read failed: No such device)"},
        };
        for (const auto& [code, report] : vanished) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            CRig rig;
            ASSERT_TRUE(c.reach(rig));
            ASSERT_EQ(rig.engine->GetState(), c.state);
            // An ignored error must add no report at all, so the count is taken before the
            // injection.
            const size_t reportsBefore = rig.progress.Reports().size();
            rig.port.InjectError({code, ENODEV});
            EXPECT_EQ(rig.engine->GetState(), c.ignored ? c.state : CUpdateEngine::kFailed);
            if (c.ignored)
                EXPECT_EQ(rig.progress.Reports().size(), reportsBefore);
            else
                EXPECT_EQ(rig.progress.LastReport(), report);
        }
    }
    CRig rig;
    rig.port.InjectError({20, EIO});
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed) << "other errors fail even an idle engine";
}

namespace {

namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;

// These deliver an answer straight to the engine, built with it as receiver, bypassing the port
// and the instrument.
template <typename Msg>
void ToEngine(CRig& rig)
{
    rig.engine->OnMsg(Msg(rig.engine.get()));
}

template <typename Msg>
void ToTransfer(CRig& rig)
{
    // Same for the engine's transfer client, which must exist when this is called.
    rig.engine->GetTransfer()->OnMsg(Msg(rig.engine->GetTransfer()));
}

} // namespace

// An answer the current state does not expect fails the engine, and in transfer states the
// transfer too. It names the numeric state in its text and stops the timer that was waiting, so no
// later timeout replaces the text.
TEST(Update, AStrayAnswerNamesTheStateItFoundAndStopsTheWaiting)
{
    struct Case {
        Waiter waiter;
        int32_t state;
        bool update; // reached by an update, not by a connect
        std::function<void(CRig&)> stray;
        std::string text;
    };
    const auto versions = ToEngine<Ctrl::CRpyVersion>, protocols = ToEngine<Ctrl::CRpyProtocol>;
    const auto finished = [](CRig& rig) { rig.engine->ITProtocolFinished(true); };
    const auto memory = ToTransfer<IT::CRpyInfo>, erased = ToTransfer<IT::CAckErase>;
    const auto dataTaken = ToTransfer<IT::CAckXfrData>, endTaken = ToTransfer<IT::CAckXfrEnd>;
    const auto displayBegun = [](CRig& rig) { rig.engine->GetTransfer()->AfterUIBegin(false); };
    const auto displayInfo = [](CRig& rig) { rig.engine->GetTransfer()->OnInfoRecevied(false, 0, nullptr); };
    using E = CUpdateEngine;
    using T = CITProtocol;
    // Connect states are reached by a replug and update states by a start. The number in each text
    // is the value of the state the case waits for.
    const Case cases[] = {
        {Waiter::Engine, E::kAskingBoot, false, protocols, "Unexpected CRpyProtocol message. State seems broken (5)."},
        {Waiter::Engine, E::kAskingUpdate, false, finished, "Unexpected ITProtocolFinished. State seems broken (6)."},
        {Waiter::Engine, E::kAskingOS, false, versions, "Unexpected CRpyVersion message. State seems broken (7)."},
        {Waiter::Engine, E::kAskingTP, false, protocols, "Unexpected CRpyProtocol message. State seems broken (8)."},
        {Waiter::Engine, E::kAskingRunning, true, finished, "Unexpected ITProtocolFinished. State seems broken (9)."},
        {Waiter::Engine, E::kRebootingToUpdate, true, versions,
         "Unexpected CRpyVersion message. State seems broken (10)."},
        {Waiter::Engine, E::kRebootAsked, true, protocols, "Unexpected CRpyProtocol message. State seems broken (11)."},
        {Waiter::Engine, E::kAskingProtocols, true, versions,
         "Unexpected CRpyVersion message. State seems broken (12)."},
        {Waiter::Engine, E::kTransferring, true, protocols,
         "Unexpected CRpyProtocol message. State seems broken (14)."},
        {Waiter::Engine, E::kRestartAsked, true, versions, "Unexpected CRpyVersion message. State seems broken (17)."},
        {Waiter::Engine, E::kAwaitingRestart, true, finished,
         "Unexpected ITProtocolFinished. State seems broken (18)."},
        // The display's wait for its answer ends with the transfer it served.
        {Waiter::Display, T::kAwaitingDisplay, true, memory, "Unexpected CRpyInfo message. State seems broken (3)."},
        {Waiter::Transfer, T::kAwaitingInfo, true, displayBegun, "Unexpected AfterUIBegin. State seems broken (9)."},
        {Waiter::Transfer, T::kAwaitingErase, true, displayInfo, "Unexpected OnInfoRecevied. State seems broken (11)."},
        {Waiter::Transfer, T::kAwaitingBegin, true, dataTaken,
         "Unexpected CAckXfrData message. State seems broken (12)."},
        {Waiter::Transfer, T::kAwaitingData, true, endTaken, "Unexpected CAckXfrEnd message. State seems broken (14)."},
        {Waiter::Transfer, T::kAwaitingEnd, true, erased, "Unexpected CAckErase message. State seems broken (15)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CRig rig;
        if (c.update)
            rig.Start();
        else
            rig.Replug();
        // Engine cases watch the engine's state; transfer and display cases watch the transfer
        // client's state.
        const auto state = [&] { return c.waiter == Waiter::Engine ? rig.engine->GetState() : rig.TransferState(); };
        ASSERT_TRUE(rig.RunUntil([&] { return state() == c.state; }));
        c.stray(rig);
        EXPECT_EQ(rig.progress.LastReport(), "message: " + c.text);
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed);
        if (c.waiter == Waiter::Transfer) {
            EXPECT_EQ(rig.TransferState(), CITProtocol::kFailed);
        }
        // For display cases this is the display client's timer, which must stop with the transfer
        // it served.
        EXPECT_FALSE(TimerOf(rig, c.waiter)->IsRunning()) << "no time-out to replace the text";
    }
}

TEST(Update, DisconnectsWhileIdle)
{
    // Unplugged, the port no longer knows the device when it tells the engine; closed, it still does.
    CRig unplugged;
    unplugged.instrument->Unplug();
    unplugged.port.RunUntilIdle();
    EXPECT_EQ(unplugged.progress.LastReport(), "message: Please connect your Pelko Orvane to the USB port.");
    EXPECT_EQ(unplugged.progress.Of("start").back(), "off");
    EXPECT_EQ(unplugged.progress.Of("details").back(), "");

    CRig closed;
    closed.port.Close();
    EXPECT_EQ(closed.progress.LastReport(), "message: Pelko Orvane disconnected.");
    EXPECT_EQ(closed.progress.Of("start").back(), "off");
}

TEST(Update, ALostContactKeepsTheEngineFailedUntilTheNextDisconnect)
{
    InstrumentConfig config;
    // The instrument leaves the bus on the erase request, and no read fails before it, so only the
    // disconnect tells the engine of the loss.
    config.faults.leaveBusOn = MessageKey{kIT, 8};
    CRig rig(config);
    rig.port.SetReadFailsOnLeave(false);
    rig.Update();
    EXPECT_EQ(rig.progress.LastReport(), "message: ERROR: Lost contact with instrument");
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed);
    EXPECT_FALSE(rig.engine->GetTransfer()->IsRunning()) << "the transfer waits for nothing more";
    EXPECT_FALSE(rig.engine->GetTransfer()->GetDisplay()->IsRunning());

    // A reconnect after a failure reads no versions and leaves the engine failed. Only the
    // disconnect after it clears the failure to idle, and the following connect reads versions
    // again.
    rig.instrument->PowerOn();
    rig.port.RunUntilIdle();
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kFailed) << "the connect after a failure reads nothing";
    rig.instrument->Unplug();
    rig.port.RunUntilIdle();
    EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
    rig.instrument->PowerOn();
    rig.port.RunUntilIdle();
    EXPECT_EQ(rig.progress.LastReport(), "status: Your current OS is v1.20.");
    EXPECT_EQ(rig.engine->GetTransfer(), nullptr) << "the failed transfer went with the buffer it borrowed";

    CRig closed;
    closed.Start();
    ASSERT_TRUE(closed.RunUntil([&] { return closed.engine->GetState() == CUpdateEngine::kTransferring; }));
    // Closing the port during a transfer gives a lost-contact text, not the plain disconnect text
    // an idle engine reports.
    closed.port.Close();
    EXPECT_EQ(closed.progress.LastReport(), "message: ERROR: Lost contact with Pelko Orvane.");
}

// In each state that waits for an answer, at connect or during an update, an unplug must stop the
// reply timer. A second plug cycle then checks that no stale timeout reports and that the engine
// ends idle.
TEST(Update, ALostContactStopsTheReplyTimeOut)
{
    struct Case {
        int32_t state;
        bool update; // reached by an update, not by a connect
    };
    const Case cases[] = {
        {CUpdateEngine::kAskingOS, false},     {CUpdateEngine::kAskingBoot, false},
        {CUpdateEngine::kAskingUpdate, false}, {CUpdateEngine::kAskingTP, false},
        {CUpdateEngine::kAskingRunning, true}, {CUpdateEngine::kAskingProtocols, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        CRig rig;
        // Only the disconnect tells of the unplug: no failed read comes before it.
        rig.port.SetReadFailsOnLeave(false);
        if (c.update)
            rig.Start();
        else
            rig.Replug();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.engine->GetState() == c.state; }));
        ASSERT_TRUE(rig.engine->IsRunning());
        rig.instrument->Unplug();
        rig.port.RunUntilIdle();
        EXPECT_EQ(rig.progress.LastReport(), "message: ERROR: Lost contact with instrument");
        EXPECT_FALSE(rig.engine->IsRunning());

        // Plugged in and out again within the minute; a time-out still armed fires while the instrument is away.
        rig.instrument->PowerOn();
        rig.port.RunUntilIdle();
        rig.instrument->Unplug();
        rig.port.RunUntilIdle();
        // A timer still armed here would replace the last report when fired; the check below shows
        // that the lost-contact text stays.
        if (rig.engine->IsRunning())
            rig.engine->Notify();
        EXPECT_EQ(rig.progress.LastReport(), "message: ERROR: Lost contact with instrument");
        rig.instrument->PowerOn();
        rig.port.RunUntilIdle();
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
        EXPECT_EQ(rig.progress.Of("start").back(), "on") << "the next plug-in offers the update again";
    }
}

// Start is refused with no instrument connected, while another update runs, or for an image whose
// header fails its check. The last refusal leaves the engine idle.
TEST(Update, StartIsRefusedWhenNotReady)
{
    CRig rig;
    rig.instrument->Unplug();
    rig.port.RunUntilIdle();
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.progress.LastReport(), "message: ERROR: No Pelko Orvane connected.");

    CRig busy;
    busy.Start();
    EXPECT_FALSE(busy.Start());
    EXPECT_EQ(busy.progress.LastReport(), "message: Cannot process files if not idle.");

    CRig broken;
    Bytes damaged = broken.image;
    // Zeroing the first 32 bytes spoils the header, which is reported both as status and as
    // message.
    std::fill(damaged.begin(), damaged.begin() + 32, 0);
    EXPECT_FALSE(broken.engine->StartUpdate(damaged.data(), uint32_t(damaged.size())));
    const Texts reports = broken.progress.Reports();
    EXPECT_EQ(Texts(reports.end() - 2, reports.end()),
              (Texts{"status: ERROR: CAB-file header is invalid.", "message: ERROR: CAB-file header is invalid."}));
    EXPECT_EQ(broken.engine->GetState(), CUpdateEngine::kIdle);
}

// Sending begins by erasing the instrument's OS: a damaged image must never get that far, whoever asks.
TEST(Update, AnImageThatFailsItsCheckIsNeverSent)
{
    // There are two routes to a damaged image: a rig that checked the flipped image itself, or a
    // rig that checked the good one and is then handed the flipped one. Start must refuse both.
    Bytes flipped = DescribedImage::Bytes();
    flipped[32 + 724] ^= 0x01; // a byte of the first section, stored as is under its checksum
    struct Case {
        const char* name;
        Bytes checked; // what the engine checked at start
    };
    const Case cases[] = {
        {"the checked image was damaged", flipped},
        {"a damaged image instead of the checked one", DescribedImage::Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRig rig({}, c.checked);
        // Frames are counted before the start, so that any frame after the refusal, an erase
        // request included, would show.
        const size_t framesBefore = rig.port.Frames().size();
        EXPECT_FALSE(rig.engine->StartUpdate(flipped.data(), uint32_t(flipped.size())));
        rig.port.RunUntilIdle();
        EXPECT_EQ(rig.progress.LastReport(), "message: ERROR: The OS image failed its check and is not sent.");
        EXPECT_EQ(rig.port.Frames().size(), framesBefore) << "nothing reaches the instrument";
        EXPECT_EQ(rig.engine->GetState(), CUpdateEngine::kIdle);
    }
}

// An engine built when the port is already open sends its version query from its constructor,
// without waiting for a connect event, and reports the OS version once the port runs.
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
    EXPECT_EQ(progress.LastReport(), "status: Your current OS is v1.20.");
}
