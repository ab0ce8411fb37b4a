/*
 * Holds the table of update faults and the driver that runs one row of it against an IStack. Each
 * row's fault is a function that edits the simulated instrument's and USB device's configs. RunRow
 * starts a fresh engine through CTool and presses update if the row says so. It then forces the
 * row's disturbance, a reply timeout cut short or a system suspend, and waits for the row's state,
 * text and window notice. Rows left waiting on a reboot also get their bounded wait checked. Last,
 * it clears the faults, re-plugs the cable and runs a new engine to a completed update.
 */
#include "tests/support/FaultRows.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/ITProtocol.h"
#include "fuzz/SmallImage.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/protocol/ctrl/CtrlMessages.h"
#include "mirn/protocol/it/ITMessages.h"
#include "tests/support/RecordingProgress.h"

namespace FaultRows {

namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
using Sim::MessageKey;

const std::string kDone = "message: Update completed successfully.";

namespace {

constexpr uint32_t kCtrl = Mirn::Port::kProtocolCtrl, kIT = Mirn::Port::kProtocolIT;
const std::string kLost = "message: ERROR: Lost contact with instrument";
const std::string kTimeout = "message: ERROR: Timeout: No reply from synth";

// arrival goes to leaveBusOnCount; the rows use it to choose the first, second or third erase or
// data block, and the second version query.
auto LeavesOn(uint32_t protocol, uint32_t message, uint32_t arrival = 0)
{
    return [=](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) {
        c.faults.leaveBusOn = MessageKey{protocol, message};
        c.faults.leaveBusOnCount = arrival;
    };
}
auto BreaksAnswerTo(uint32_t protocol, uint32_t message)
{
    return [=](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) {
        c.faults.brokenCheckValueOn = MessageKey{protocol, message};
    };
}
auto SilentOn(uint32_t protocol, uint32_t message)
{
    return [=](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) { c.faults.noAnswerTo = MessageKey{protocol, message}; };
}
void NoFault(Sim::InstrumentConfig&, Sim::USBDeviceConfig&) {}

} // namespace

const std::vector<uint8_t>& SmallImage()
{
    // 2 × 65536 + 1000 = 132072 bytes, just past two units of 0x10000, so it takes three sectors
    // and three blocks.
    static const std::vector<uint8_t> image = Fuzz::MakeSmallImage(2 * 0x10000 + 1000);
    return image;
}

std::vector<Row> Rows()
{
    const int32_t kIdle = CUpdateEngine::kIdle, kFailed = CUpdateEngine::kFailed;
    const Disturbance kNone = Disturbance::None;
    // A broken frame is reported to every protocol: the transfer fails with it, and so does the engine.
    const std::string crcError = "message: CtrlProtocol::OnError 2 (Message CRC error)";
    // Rows that do not press update fail or stop while the engine is still starting. Rows ending
    // in kRebootingToUpdate or kAwaitingRestart go on to StaysAway in RunRow.
    return {
        {"leaves during the version queries", LeavesOn(kCtrl, Ctrl::kQryVersionSpec, 1), false, kNone, kFailed,
         kLost},
        {"leaves on the running image query", LeavesOn(kCtrl, Ctrl::kQryVersion), true, kNone, kFailed, kLost},
        {"leaves while waiting for update mode", LeavesOn(kCtrl, Ctrl::kReqReboot), true, kNone,
         CUpdateEngine::kRebootingToUpdate, "message: Rebooting to update mode..."},
        {"leaves on the protocol query", LeavesOn(kCtrl, Ctrl::kQryProtocol), true, kNone, kFailed, kLost},
        {"leaves on erase 0", LeavesOn(kIT, IT::kReqErase, 0), true, kNone, kFailed, kLost},
        {"leaves on erase 1", LeavesOn(kIT, IT::kReqErase, 1), true, kNone, kFailed, kLost},
        {"leaves on erase 2", LeavesOn(kIT, IT::kReqErase, 2), true, kNone, kFailed, kLost},
        {"leaves on transfer begin", LeavesOn(kIT, IT::kReqXfrBegin), true, kNone, kFailed, kLost},
        {"leaves on block 0", LeavesOn(kIT, IT::kReqXfrData, 0), true, kNone, kFailed, kLost},
        {"leaves on block 1", LeavesOn(kIT, IT::kReqXfrData, 1), true, kNone, kFailed, kLost},
        {"leaves on block 2", LeavesOn(kIT, IT::kReqXfrData, 2), true, kNone, kFailed, kLost},
        {"leaves on transfer end", LeavesOn(kIT, IT::kReqXfrEnd), true, kNone, kFailed, kLost},
        {"leaves while waiting for the restart", LeavesOn(kCtrl, Ctrl::kReqReboot, 1), true, kNone,
         CUpdateEngine::kAwaitingRestart, "message: Waiting for reboot to complete..."},
        {"broken check value on a block's answer", BreaksAnswerTo(kIT, IT::kReqXfrData), true, kNone, kFailed,
         crcError},
        {"broken check value on the running image", BreaksAnswerTo(kCtrl, Ctrl::kQryVersion), true, kNone, kFailed,
         crcError},
        {"no answer to a block", SilentOn(kIT, IT::kReqXfrData), true, Disturbance::ReplyTimesOut, kFailed,
         kTimeout},
        {"no answer to the protocol query", SilentOn(kCtrl, Ctrl::kQryProtocol), true, Disturbance::ReplyTimesOut,
         kFailed, kTimeout},
        {"held by another program",
         [](Sim::InstrumentConfig&, Sim::USBDeviceConfig& u) { u.faults.heldElsewhere = true; }, false, kNone,
         kIdle, "", Notice::AccessDenied},
        {"no permission", [](Sim::InstrumentConfig&, Sim::USBDeviceConfig& u) { u.faults.noPermission = true; },
         false, kNone, kIdle, "", Notice::PermissionDenied},
        {"21 instruments", NoFault, true, kNone, kIdle, kDone, Notice::None, 21},
        {"the computer sleeps while a block is answered", SilentOn(kIT, IT::kReqXfrData), true,
         Disturbance::SystemSleeps, kFailed, kLost},
        {"a different build after the restart",
         [](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) { c.faults.osAfterRestart = Sim::ImageVersion{true, 136, 365}; },
         true, kNone, kFailed, "message: ERROR: Update seems to have failed. Pelko Orvane has version 136, build 365"},
    };
}

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    // Only letters and digits are kept, as test names require: "leaves on erase 0" becomes
    // "leavesonerase0".
    std::string name;
    for (const char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

Sim::MessageKey KeyOf(const std::vector<uint8_t>& frame)
{
    // The message word ends at byte 15, so a frame under 16 bytes yields an empty key.
    if (frame.size() < 16)
        return {};
    const auto word = [&frame](size_t at) {
        // Big-endian words: bytes 4 to 7 give the protocol and bytes 12 to 15 the message.
        return uint32_t(frame[at] << 24 | frame[at + 1] << 16 | frame[at + 2] << 8 | frame[at + 3]);
    };
    return {word(4), word(12)};
}

Tolk::Port::CTimeoutHandler* WaitingClient(CUpdateEngine& engine)
{
    // The engine's own reply timer running means it is waiting on a step of its own; otherwise the
    // transfer is asked.
    if (engine.IsRunning())
        return &engine;
    return engine.GetTransfer();
}

bool RunsTheCarriedOs(const Sim::CInstrument& instrument)
{
    // 136 and 364 are the version and build the carried image reports, and the flash must begin
    // with the whole small image.
    return instrument.Record().osVersion == 136 && instrument.Record().osBuild == 364 &&
           std::equal(SmallImage().begin(), SmallImage().end(), instrument.Flash().begin());
}

bool WaitsForTheReturn(const Row& row)
{
    return row.state == CUpdateEngine::kRebootingToUpdate || row.state == CUpdateEngine::kAwaitingRestart;
}

namespace {

constexpr int kEventsMs = 20000;

// The program as started anew: an engine on the stack's port, with its progress recorded.
class CTool {
public:
    explicit CTool(IStack& stack) : m_stack(stack) {}

    void Start()
    {
        // The old engine is destroyed before the progress it points to is replaced, so it never
        // outlives that recorder.
        engine.reset();
        progress = std::make_unique<CRecordingProgress>();
        engine = std::make_unique<CUpdateEngine>(progress.get(), &m_stack.Port());
        engine->CheckImage(SmallImage().data(), uint32_t(SmallImage().size()));
    }
    bool PressUpdateOnceReady()
    {
        // Ready means the engine is idle and the last "start" report is "on". The && means
        // StartUpdate is only called once that wait succeeded.
        return m_stack.RunUntil([this] {
                   const auto start = progress->Of("start");
                   return engine->GetState() == CUpdateEngine::kIdle && !start.empty() && start.back() == "on";
               }, kEventsMs) &&
               engine->StartUpdate(SmallImage().data(), uint32_t(SmallImage().size()));
    }

    std::unique_ptr<CRecordingProgress> progress;
    std::unique_ptr<CUpdateEngine> engine;

private:
    IStack& m_stack;
};

// The message the row's instrument leaves unanswered.
MessageKey Unanswered(const Row& row)
{
    // The fault is applied to throwaway configs only to read which message it silences; a row with
    // none gives an empty key.
    Sim::InstrumentConfig config;
    Sim::USBDeviceConfig usb;
    row.fault(config, usb);
    return config.faults.noAnswerTo.value_or(MessageKey{});
}

// Lets the waiting client's reply timer run out once the instrument has taken the message it leaves unanswered.
void TimeOut(IStack& stack, CTool& tool, const MessageKey& silentOn)
{
    // Rather than wait out the real reply timer, the test stops it and calls Notify, so the
    // timeout fires at once. IsRunning confirms a timer was actually waiting.
    ASSERT_TRUE(stack.RunUntil([&] { return stack.LastTaken() == silentOn; }, kEventsMs));
    Tolk::Port::CTimeoutHandler* waiting = WaitingClient(*tool.engine);
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(waiting->IsRunning());
    waiting->Stop();
    waiting->Notify();
}

// A normal reboot passes through the same waiting state and text: only an instrument that stays away for longer
// than its reboot and the program's rescan take shows the wait for what it is, and the wait must have a bound.
void StaysAway(IStack& stack, CTool& tool, const Row& row)
{
    ASSERT_TRUE(stack.RunUntil([&] { return !stack.OnTheBus(); }, kEventsMs));
    // The reboot delay plus a second is long enough for a normal reboot to return, yet the state
    // and text must not change.
    stack.RunFor(int(stack.RebootDelayMs()) + 1000);
    EXPECT_EQ(tool.engine->GetState(), row.state);
    EXPECT_EQ(tool.progress->LastReport(), row.lastReport);
    ASSERT_TRUE(tool.engine->IsRunning()) << "the wait for the instrument has no bound";
    EXPECT_EQ(tool.engine->GetInterval(), 60000);
    // Stopping and notifying fires the 60 s bound at once, which must fail the engine with its own
    // message.
    tool.engine->Stop();
    tool.engine->Notify();
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::kFailed);
    EXPECT_EQ(tool.progress->LastReport(),
              "message: ERROR: Pelko Orvane did not come back from its reboot within 60 s.");
    EXPECT_FALSE(tool.engine->IsBusy()) << "the window closes without a question";
}

} // namespace

void RunRow(IStack& stack, const Row& row)
{
    CTool tool(stack);
    tool.Start();
    // Taken before the run, so the check below counts only this row's success.
    const int done = stack.UpdatesDone();
    if (row.pressUpdate) {
        ASSERT_TRUE(tool.PressUpdateOnceReady()) << testing::PrintToString(tool.progress->calls);
    }
    if (row.disturbance == Disturbance::ReplyTimesOut)
        TimeOut(stack, tool, Unanswered(row));
    if (row.disturbance == Disturbance::SystemSleeps) {
        // The system goes to sleep while the host waits in the middle of the transfer.
        ASSERT_TRUE(stack.RunUntil([&] { return stack.LastTaken() == Unanswered(row); }, kEventsMs));
        // Suspended only after the instrument took the message it leaves unanswered, so the host
        // is mid-transfer.
        stack.Suspend();
    }

    // The notice is only required for rows that name one.
    ASSERT_TRUE(stack.RunUntil([&] {
        return tool.engine->GetState() == row.state && tool.progress->LastReport() == row.lastReport &&
               (row.notice == Notice::None || stack.WindowSaw(row.notice));
    }, kEventsMs)) << "state " << tool.engine->GetState() << ", " << testing::PrintToString(tool.progress->calls);
    if (WaitsForTheReturn(row))
        StaysAway(stack, tool, row);
    const auto reports = tool.progress->Reports();
    const bool reportedDone = std::count(reports.begin(), reports.end(), kDone) > 0;
    // The success text appears exactly when the row expects it, and only then is a completed
    // update counted.
    EXPECT_EQ(reportedDone, row.lastReport == kDone);
    EXPECT_EQ(stack.UpdatesDone(), done + (reportedDone ? 1 : 0));
    if (reportedDone) {
        EXPECT_TRUE(stack.AnyRunsTheCarriedOs());
    }

    // The system wakes, the faults go, the cable is pulled and plugged in again and the tool is started anew: the
    // update completes.
    if (row.disturbance == Disturbance::SystemSleeps)
        stack.Resume();
    stack.ClearFaults();
    stack.Unplug();
    // The instrument must be seen gone from the bus before it is plugged in again, so the re-plug
    // is a real return.
    ASSERT_TRUE(stack.RunUntil([&] { return !stack.OnTheBus(); }, kEventsMs));
    stack.PlugIn();
    tool.Start();
    ASSERT_TRUE(tool.PressUpdateOnceReady()) << testing::PrintToString(tool.progress->calls);
    // A whole update gets its own 60 s bound; it must end in success with the carried OS running.
    ASSERT_TRUE(stack.RunUntil([&] { return !tool.engine->IsBusy(); }, 60000)) << tool.progress->LastReport();
    EXPECT_EQ(tool.progress->LastReport(), kDone) << testing::PrintToString(tool.progress->calls);
    EXPECT_TRUE(stack.AnyRunsTheCarriedOs());
}

} // namespace FaultRows
