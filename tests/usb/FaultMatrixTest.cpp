// Every fault a cable or an instrument shows during an update, over the whole USB side on the simulated bus. Each
// row ends in the engine's state and text for its fault; success is reported only when the instrument really
// runs the carried version and build; and the same instrument, its faults gone, is then updated to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ITProtocol.h"
#include "engine/UpdateEngine.h"
#include "mirn/protocol/ctrl/CtrlMessages.h"
#include "mirn/protocol/it/ITMessages.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestApp.h"
#include "tests/usb/USBRig.h"
#include "tools/imagetool/ImageBuilder.h"

namespace {

namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
using Sim::MessageKey;

constexpr uint32_t kCtrl = Mirn::Port::kProtocolCtrl, kIT = Mirn::Port::kProtocolIT;
const std::string kCurrentOs = "status: Your current OS is v1.20.";
const std::string kDone = "message: Update completed successfully.";
const std::string kLost = "message: ERROR: Lost contact with instrument";
const std::string kTimeout = "message: ERROR: Timeout: No reply from synth";

// Three sectors and three data blocks, so that every phase of an update shows, quickly.
const std::vector<uint8_t>& SmallImage()
{
    static const std::vector<uint8_t> image = [] {
        constexpr uint32_t size = 2 * 0x10000 + 1000;
        BinDescription bin;
        bin.version = 136;
        bin.build = 364;
        bin.sections = {{"CODE", 0xC0000000, 2 * size, size - 32 - 724, 9, ""}};
        return BuildImage(ImageDescription{{bin}});
    }();
    return image;
}

// What happens, besides the instrument's own faults, while it leaves a message unanswered.
enum class Disturbance { None, ReplyTimesOut, SystemSleeps };

struct Row {
    std::string name;
    std::function<void(Sim::InstrumentConfig&, Sim::USBDeviceConfig&)> fault;
    bool pressUpdate;
    Disturbance disturbance;
    int32_t state;
    std::string lastReport;
    std::string windowSaw = {}; // an event that must have reached the window, if any
    size_t instruments = 1;
};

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

const CUpdateEngine::State kIdle = CUpdateEngine::kIdle, kFailed = CUpdateEngine::kFailed;
const Disturbance kNone = Disturbance::None;

std::vector<Row> Rows()
{
    // A broken frame is reported to every protocol: the transfer fails with it, and so does the engine.
    const std::string crcError = "message: CtrlProtocol::OnError 2 (Message CRC error)";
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
         kIdle, "", "access denied 0 Access denied"},
        {"no permission", [](Sim::InstrumentConfig&, Sim::USBDeviceConfig& u) { u.faults.noPermission = true; },
         false, kNone, kIdle, "", "device error Unable to open device: Permission denied"},
        {"21 instruments", NoFault, true, kNone, kIdle, kDone, "", 21},
        {"the computer sleeps while a block is answered", SilentOn(kIT, IT::kReqXfrData), true,
         Disturbance::SystemSleeps, kFailed, kLost},
        {"a different build after the restart",
         [](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) { c.faults.osAfterRestart = Sim::ImageVersion{true, 136, 365}; },
         true, kNone, kFailed, "message: ERROR: Update seems to have failed. Pelko Orvane has version 136, build 365"},
    };
}

class CMatrixRig {
public:
    explicit CMatrixRig(const Row& row) : config(FastInstrument())
    {
        Sim::USBDeviceConfig usb;
        row.fault(config, usb);
        rig = std::make_unique<CUSBRig>(usb, config);
        for (size_t i = 1; i < row.instruments; ++i)
            rig->sim.AddInstrument(FastInstrument());
        m_instruments = row.instruments;
    }

    // A new engine, as when the tool starts, with its progress kept in progress.
    void StartEngine()
    {
        rig->engine.reset();
        progress = std::make_unique<CRecordingProgress>();
        rig->engine = std::make_unique<CUpdateEngine>(progress.get(), rig->port.get());
        rig->engine->CheckImage(SmallImage().data(), uint32_t(SmallImage().size()));
    }
    bool PressUpdateOnceReady()
    {
        return RunEventsUntil([this] { return Ready(); }) &&
               rig->engine->StartUpdate(SmallImage().data(), uint32_t(SmallImage().size()));
    }
    // Whether any instrument on the bus runs the carried OS, written whole.
    bool AnyRunsTheCarriedOs()
    {
        bool found = false;
        for (size_t i = 0; i < m_instruments; ++i)
            rig->sim.Inspect(i, [&](const Sim::CInstrument& instrument) {
                found |= instrument.Record().osVersion == 136 && instrument.Record().osBuild == 364 &&
                         std::equal(SmallImage().begin(), SmallImage().end(), instrument.Flash().begin());
            });
        return found;
    }
    // The frame the instrument took last, as protocol and message.
    MessageKey LastTaken()
    {
        const auto taken = rig->sim.Received(0);
        if (taken.empty() || taken.back().size() < 16)
            return {};
        const auto& f = taken.back();
        return {uint32_t(f[4] << 24 | f[5] << 16 | f[6] << 8 | f[7]), uint32_t(f[12] << 24 | f[13] << 16 | f[14] << 8 | f[15])};
    }

    Sim::InstrumentConfig config;
    std::unique_ptr<CUSBRig> rig;
    std::unique_ptr<CRecordingProgress> progress;

private:
    bool Ready() const
    {
        return rig->engine->GetState() == CUpdateEngine::kIdle && !progress->Of("start").empty() &&
               progress->Of("start").back() == "on";
    }
    size_t m_instruments;
};

// Waits for the silent message to reach the instrument, then lets the waiting client's reply timer run out.
void TimeOut(CMatrixRig& m, const MessageKey& silentOn)
{
    ASSERT_TRUE(RunEventsUntil([&] { return m.LastTaken() == silentOn; }));
    CUpdateEngine& engine = *m.rig->engine;
    Tolk::Port::CTimeoutHandler* waiting = engine.IsRunning() ? static_cast<Tolk::Port::CTimeoutHandler*>(&engine)
                                                              : engine.GetTransfer();
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(waiting->IsRunning());
    waiting->Stop();
    waiting->Notify();
}

// Waits for the instrument to take the message it leaves unanswered, so that the system goes to sleep while the
// host waits in the middle of the transfer.
void SleepDuringTheTransfer(CMatrixRig& m, const MessageKey& unanswered)
{
    ASSERT_TRUE(RunEventsUntil([&] { return m.LastTaken() == unanswered; }));
    m.rig->sim.Suspend();
}

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, EndsInItsStateAndTextNeverInAFalseSuccessAndTheInstrumentRecovers)
{
    const Row& row = GetParam();
    CMatrixRig m(row);
    m.StartEngine();
    const int done = TestApp::UpdatesDone();
    if (row.pressUpdate) {
        ASSERT_TRUE(m.PressUpdateOnceReady()) << testing::PrintToString(m.progress->calls);
    }
    if (row.disturbance == Disturbance::ReplyTimesOut)
        TimeOut(m, *m.config.faults.noAnswerTo);
    if (row.disturbance == Disturbance::SystemSleeps)
        SleepDuringTheTransfer(m, *m.config.faults.noAnswerTo);

    ASSERT_TRUE(RunEventsUntil([&] {
        return m.rig->engine->GetState() == row.state && m.progress->LastReport() == row.lastReport &&
               (row.windowSaw.empty() || m.rig->window.Saw(row.windowSaw));
    })) << "state " << m.rig->engine->GetState() << ", " << testing::PrintToString(m.progress->calls)
        << testing::PrintToString(m.rig->window.seen);
    const auto reports = m.progress->Reports();
    const bool reportedDone = std::count(reports.begin(), reports.end(), kDone) > 0;
    EXPECT_EQ(reportedDone, row.lastReport == kDone);
    EXPECT_EQ(TestApp::UpdatesDone(), done + (reportedDone ? 1 : 0));
    if (reportedDone) {
        EXPECT_TRUE(m.AnyRunsTheCarriedOs());
    }

    // The system wakes, the faults go, the cable is plugged in again and the tool is started anew: the update
    // completes.
    if (row.disturbance == Disturbance::SystemSleeps)
        m.rig->sim.Resume();
    m.rig->sim.SetFaults(0, {});
    m.rig->sim.SetUSBFaults(0, {});
    m.rig->sim.Unplug(0);
    m.rig->sim.PlugIn(0);
    m.StartEngine();
    ASSERT_TRUE(m.PressUpdateOnceReady()) << testing::PrintToString(m.progress->calls);
    ASSERT_TRUE(RunEventsUntil([&] { return !m.rig->engine->IsBusy(); }, 60000)) << m.progress->LastReport();
    EXPECT_EQ(m.progress->LastReport(), kDone) << testing::PrintToString(m.progress->calls);
    EXPECT_TRUE(m.AnyRunsTheCarriedOs());
}

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultMatrix, testing::ValuesIn(Rows()), RowName);

} // namespace
