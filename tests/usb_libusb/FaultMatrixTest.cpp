// The fault rows again over real libusb, against the emulated instrument: a device that leaves with transfers
// outstanding, broken and missing answers, a device that cannot be opened and a restart that comes back different
// all meet the real USB stack here. Many instruments and sleep in mid-update are the manager's business above the
// platform and stay with the simulated bus; the sleep notices themselves are tried in SleepTest.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FaultRows.h"
#include "tests/usb_libusb/LibusbRig.h"
#include "tests/usb_libusb/WithoutFileOverride.h"

namespace {

using namespace FaultRows;

std::vector<Row> RealStackRows()
{
    std::vector<Row> rows = Rows();
    std::erase_if(rows, [](const Row& row) {
        return row.instruments > 1 || row.disturbance == Disturbance::SystemSleeps;
    });
    return rows;
}

// The instrument on the emulated bus and the program's USB side on real libusb.
class CLibusbStack final : public IStack {
public:
    CLibusbStack(UsbEmu::CUsbfsTestbed& bus, const Row& row)
        : m_bus(bus), m_config(Configured(row)), m_instrument(bus, m_config, m_usb)
    {
    }

    // The instrument on the bus, the program started; as a user where the row forbids access to the instrument.
    // Not started when the instrument does not appear or this process opens its node anyway.
    bool Start()
    {
        m_instrument.PowerOn();
        if (!LibusbRig::RunUntil([&] { return OnTheBus(); }))
            return false;
        if (m_usb.faults.noPermission) {
            m_asAUser.emplace();
            if (OpensAnyway(m_bus.NodeFile(m_instrument.DevNode())))
                return false;
        }
        m_host.emplace().OpenPort();
        return true;
    }
    bool MayOpenAnyFile() const { return m_asAUser.has_value(); }

    Mirn::Port::CPortUSBBase& Port() override { return *m_host->port; }
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs) override
    {
        return LibusbRig::RunUntil(condition, std::chrono::seconds((timeoutMs + 999) / 1000));
    }
    void RunFor(int milliseconds) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        LibusbRig::RunUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    int UpdatesDone() override { return LibusbRig::UpdatesDone(); }
    Sim::MessageKey LastTaken() override { return KeyOf(m_instrument.LastTaken()); }
    bool WindowSaw(Notice notice) override
    {
        switch (notice) {
        case Notice::AccessDenied: return m_host->window.Has("PortAccessDenied 0 Access denied");
        case Notice::PermissionDenied:
            return m_host->window.Has("DeviceError 0 Unable to open device: Permission denied");
        case Notice::None: break;
        }
        return false;
    }
    bool OnTheBus() override { return !m_instrument.DevNode().empty(); }
    uint32_t RebootDelayMs() override { return m_config.rebootDelayMs; }
    bool AnyRunsTheCarriedOs() override
    {
        bool runs = false;
        m_instrument.Inspect([&](const Sim::CInstrument& i) { runs = RunsTheCarriedOs(i); });
        return runs;
    }
    void Suspend() override { ADD_FAILURE() << "sleep is tried on the simulated bus"; }
    void Resume() override { ADD_FAILURE() << "sleep is tried on the simulated bus"; }
    void ClearFaults() override
    {
        m_asAUser.reset();
        m_instrument.SetFaults({}, {});
    }
    void Unplug() override { m_instrument.Unplug(); }
    void PlugIn() override { m_instrument.PowerOn(); }

private:
    Sim::InstrumentConfig Configured(const Row& row)
    {
        Sim::InstrumentConfig config;
        config.rebootDelayMs = 20;
        row.fault(config, m_usb);
        return config;
    }

    UsbEmu::CUsbfsTestbed& m_bus;
    Sim::USBDeviceConfig m_usb;
    Sim::InstrumentConfig m_config;
    UsbEmu::CEmulatedInstrument m_instrument;
    std::optional<CWithoutFileOverride> m_asAUser;
    std::optional<CHostRig> m_host;
};

class LibusbFaultMatrix : public LibusbOnEmulatedBus, public testing::WithParamInterface<Row> {};

TEST_P(LibusbFaultMatrix, EndsInItsStateAndTextNeverInAFalseSuccessAndTheInstrumentRecovers)
{
    CLibusbStack stack(Bus(), GetParam());
    if (!stack.Start()) {
        if (stack.MayOpenAnyFile())
            GTEST_SKIP() << "this process may open any file";
        FAIL() << "the instrument did not appear";
    }
    RunRow(stack, GetParam());
}

INSTANTIATE_TEST_SUITE_P(RealStackFaults, LibusbFaultMatrix, testing::ValuesIn(RealStackRows()), RowName);

} // namespace
