// Every fault a cable or an instrument shows during an update, over the whole USB side on the simulated bus. Each
// row ends in the engine's state and text for its fault; success is reported only when the instrument really
// runs the carried version and build; and the same instrument, its faults gone, is then updated to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/ITProtocol.h"
#include "engine/UpdateEngine.h"
#include "tests/support/FaultRows.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestApp.h"
#include "tests/usb/USBRig.h"

namespace {

using namespace FaultRows;
using Sim::MessageKey;

// The event of a notice, as it reaches the window.
std::string WindowEvent(Notice notice)
{
    switch (notice) {
    case Notice::AccessDenied: return "access denied 0 Access denied";
    case Notice::PermissionDenied: return "device error Unable to open device: Permission denied";
    case Notice::None: break;
    }
    return {};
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
            rig->sim.Inspect(i, [&](const Sim::CInstrument& instrument) { found |= RunsTheCarriedOs(instrument); });
        return found;
    }
    // The frame the instrument took last, as protocol and message.
    MessageKey LastTaken()
    {
        const auto taken = rig->sim.Received(0);
        return taken.empty() ? MessageKey{} : KeyOf(taken.back());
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
    Tolk::Port::CTimeoutHandler* waiting = WaitingClient(*m.rig->engine);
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
               (row.notice == Notice::None || m.rig->window.Saw(WindowEvent(row.notice)));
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

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultMatrix, testing::ValuesIn(Rows()), RowName);

} // namespace
