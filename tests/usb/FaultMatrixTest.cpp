// Every fault a cable or an instrument shows during an update, over the whole USB side on the simulated bus, with
// as many instruments as a row asks for and the system's sleep in the middle of an update.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/FaultRows.h"
#include "tests/support/TestApp.h"
#include "tests/usb/USBRig.h"

namespace {

using namespace FaultRows;
using Sim::MessageKey;

// Builds one fault row on the whole simulated USB side. The row's fault edits the instrument and
// USB settings before the rig exists, and any further instruments join afterwards.
class CSimulatedStack final : public IStack {
public:
    explicit CSimulatedStack(const Row& row) : m_config(FastInstrument()), m_instruments(row.instruments)
    {
        Sim::USBDeviceConfig usb;
        row.fault(m_config, usb);
        m_rig = std::make_unique<CUSBRig>(usb, m_config);
        // Instrument 0 is the one the rig was built with and counts toward the row's total, so a
        // row of one adds none.
        for (size_t i = 1; i < row.instruments; ++i)
            m_rig->sim.AddInstrument(FastInstrument());
    }

    Mirn::Port::CPortUSBBase& Port() override { return *m_rig->port; }
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs) override
    {
        return RunEventsUntil(condition, timeoutMs);
    }
    void RunFor(int milliseconds) override { RunEventsFor(milliseconds); }
    int UpdatesDone() override { return TestApp::UpdatesDone(); }
    MessageKey LastTaken() override
    {
        const auto taken = m_rig->sim.Received(0);
        // A default key stands for "nothing received yet" when instrument 0 has taken no message.
        return taken.empty() ? MessageKey{} : KeyOf(taken.back());
    }
    bool WindowSaw(Notice notice) override
    {
        // Only these two notices map to window text, and None is never reported as seen.
        switch (notice) {
        case Notice::AccessDenied: return m_rig->window.Saw("access denied 0 Access denied");
        case Notice::PermissionDenied:
            return m_rig->window.Saw("device error Unable to open device: Permission denied");
        case Notice::None: break;
        }
        return false;
    }
    // Instrument 0 counts as on the bus while the simulator gives it a path.
    bool OnTheBus() override { return !m_rig->sim.PathOf(0).empty(); }
    uint32_t RebootDelayMs() override { return m_config.rebootDelayMs; }
    bool AnyRunsTheCarriedOs() override
    {
        bool found = false;
        // Every instrument the row asked for is checked, so an update that landed on any of them
        // counts.
        for (size_t i = 0; i < m_instruments; ++i)
            m_rig->sim.Inspect(i, [&](const Sim::CInstrument& instrument) { found |= RunsTheCarriedOs(instrument); });
        return found;
    }
    void Suspend() override { m_rig->sim.Suspend(); }
    void Resume() override { m_rig->sim.Resume(); }
    void ClearFaults() override
    {
        // Only instrument 0's instrument faults and USB faults are cleared.
        m_rig->sim.SetFaults(0, {});
        m_rig->sim.SetUSBFaults(0, {});
    }
    void Unplug() override { m_rig->sim.Unplug(0); }
    void PlugIn() override { m_rig->sim.PlugIn(0); }

private:
    Sim::InstrumentConfig m_config;
    size_t m_instruments;
    std::unique_ptr<CUSBRig> m_rig;
};

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, EndsInItsStateAndTextNeverInAFalseSuccessAndTheInstrumentRecovers)
{
    CSimulatedStack stack(GetParam());
    RunRow(stack, GetParam());
}

// Creates one test per row of Rows(), named by RowName.
INSTANTIATE_TEST_SUITE_P(EveryFault, FaultMatrix, testing::ValuesIn(Rows()), RowName);

} // namespace
