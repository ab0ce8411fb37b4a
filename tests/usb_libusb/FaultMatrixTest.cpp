// The fault rows again over real libusb, against the emulated instrument: a device that leaves with transfers
// outstanding, broken and missing answers, a device that cannot be opened and a restart that comes back different
// all meet the real USB stack here. Many instruments and sleep in mid-update are the manager's business above the
// platform and stay with the simulated bus; the sleep notices themselves are tried in SleepTest.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/UpdateEngine.h"
#include "tests/support/FaultRows.h"
#include "tests/support/RecordingProgress.h"
#include "tests/usb_libusb/LibusbRig.h"
#include "tests/usb_libusb/WithoutFileOverride.h"

namespace {

using namespace FaultRows;
using LibusbRig::RunUntil;

std::string WindowEvent(Notice notice)
{
    switch (notice) {
    case Notice::AccessDenied: return "PortAccessDenied 0 Access denied";
    case Notice::PermissionDenied: return "DeviceError 0 Unable to open device: Permission denied";
    case Notice::None: break;
    }
    return {};
}

std::vector<Row> RealStackRows()
{
    std::vector<Row> rows = Rows();
    std::erase_if(rows, [](const Row& row) {
        return row.instruments > 1 || row.disturbance == Disturbance::SystemSleeps;
    });
    return rows;
}

Sim::InstrumentConfig Configured(const Row& row, Sim::USBDeviceConfig& usb)
{
    Sim::InstrumentConfig config;
    config.rebootDelayMs = 20;
    row.fault(config, usb);
    return config;
}

// The tool on real libusb, started anew for each attempt.
class CMatrixHost {
public:
    CMatrixHost() { host.OpenPort(); }

    void StartEngine()
    {
        engine.reset();
        progress = std::make_unique<CRecordingProgress>();
        engine = std::make_unique<CUpdateEngine>(progress.get(), host.port.get());
        engine->CheckImage(SmallImage().data(), uint32_t(SmallImage().size()));
    }
    bool PressUpdateOnceReady()
    {
        return RunUntil([this] {
                   const auto start = progress->Of("start");
                   return engine->GetState() == CUpdateEngine::kIdle && !start.empty() && start.back() == "on";
               }) &&
               engine->StartUpdate(SmallImage().data(), uint32_t(SmallImage().size()));
    }

    CHostRig host;
    std::unique_ptr<CRecordingProgress> progress;
    std::unique_ptr<CUpdateEngine> engine;
};

class LibusbFaultMatrix : public LibusbOnEmulatedBus, public testing::WithParamInterface<Row> {};

TEST_P(LibusbFaultMatrix, EndsInItsStateAndTextNeverInAFalseSuccessAndTheInstrumentRecovers)
{
    const Row& row = GetParam();
    Sim::USBDeviceConfig usb;
    const Sim::InstrumentConfig config = Configured(row, usb);
    UsbEmu::CEmulatedInstrument instrument(Bus(), config, usb);
    instrument.PowerOn();
    ASSERT_TRUE(RunUntil([&] { return !instrument.DevNode().empty(); }));
    std::optional<CWithoutFileOverride> asAUser;
    if (usb.faults.noPermission) {
        asAUser.emplace();
        if (OpensAnyway(Bus().NodeFile(instrument.DevNode())))
            GTEST_SKIP() << "this process may open any file";
    }
    CMatrixHost m;
    m.StartEngine();
    const int done = LibusbRig::UpdatesDone();
    if (row.pressUpdate) {
        ASSERT_TRUE(m.PressUpdateOnceReady()) << testing::PrintToString(m.progress->calls);
    }
    if (row.disturbance == Disturbance::ReplyTimesOut) {
        ASSERT_TRUE(RunUntil([&] { return KeyOf(instrument.LastTaken()) == *config.faults.noAnswerTo; }));
        Tolk::Port::CTimeoutHandler* waiting = WaitingClient(*m.engine);
        ASSERT_TRUE(waiting && waiting->IsRunning());
        waiting->Stop();
        waiting->Notify();
    }

    ASSERT_TRUE(RunUntil([&] {
        return m.engine->GetState() == row.state && m.progress->LastReport() == row.lastReport &&
               (row.notice == Notice::None || m.host.window.Has(WindowEvent(row.notice)));
    })) << "state " << m.engine->GetState() << ", " << testing::PrintToString(m.progress->calls)
        << testing::PrintToString(m.host.window.events);
    const auto reports = m.progress->Reports();
    const bool reportedDone = std::count(reports.begin(), reports.end(), kDone) > 0;
    EXPECT_EQ(reportedDone, row.lastReport == kDone);
    EXPECT_EQ(LibusbRig::UpdatesDone(), done + (reportedDone ? 1 : 0));

    // The faults go, the cable is plugged in again and the tool is started anew: the update completes.
    asAUser.reset();
    instrument.SetFaults({}, {});
    instrument.Unplug();
    ASSERT_TRUE(RunUntil([&] { return instrument.DevNode().empty(); }));
    instrument.PowerOn();
    m.StartEngine();
    ASSERT_TRUE(m.PressUpdateOnceReady()) << testing::PrintToString(m.progress->calls);
    ASSERT_TRUE(RunUntil([&] { return !m.engine->IsBusy(); }, std::chrono::seconds(60))) << m.progress->LastReport();
    EXPECT_EQ(m.progress->LastReport(), kDone) << testing::PrintToString(m.progress->calls);
    instrument.Inspect([](const Sim::CInstrument& i) { EXPECT_TRUE(RunsTheCarriedOs(i)); });
}

INSTANTIATE_TEST_SUITE_P(RealStackFaults, LibusbFaultMatrix, testing::ValuesIn(RealStackRows()), RowName);

} // namespace
