// The faults a cable or an instrument shows during an update, as one table of rows: each says how to set the fault
// up, what the user does, and the engine's state and last text it must end in. One driver runs a row over a stack
// (the simulated bus, or real libusb against an emulated instrument) that offers the few things it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/UpdateEngine.h"
#include "mirn/port/PortUSBBase.h"
#include "sim/Instrument.h"
#include "sim/USBDeviceModel.h"

namespace FaultRows {

extern const std::string kDone;

// Three sectors and three data blocks, so that every phase of an update shows, quickly.
const std::vector<uint8_t>& SmallImage();

// What happens, besides the instrument's own faults, while it leaves a message unanswered.
enum class Disturbance { None, ReplyTimesOut, SystemSleeps };

// The event that must have reached the window, if any.
enum class Notice { None, AccessDenied, PermissionDenied };

struct Row {
    std::string name;
    std::function<void(Sim::InstrumentConfig&, Sim::USBDeviceConfig&)> fault;
    bool pressUpdate;
    Disturbance disturbance;
    int32_t state;
    std::string lastReport;
    Notice notice = Notice::None;
    size_t instruments = 1;
};

std::vector<Row> Rows();

// How a row shows in test listings and failure messages.
inline void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The row's name as a test name.
std::string RowName(const testing::TestParamInfo<Row>& info);

// The protocol and message of a frame; none for a frame too short to hold them.
Sim::MessageKey KeyOf(const std::vector<uint8_t>& frame);

// The client whose reply timer is waiting: the engine while it runs a step of its own, else its transfer.
Tolk::Port::CTimeoutHandler* WaitingClient(CUpdateEngine& engine);

// Whether the instrument runs the carried version and build with the small image whole in its flash.
bool RunsTheCarriedOs(const Sim::CInstrument& instrument);

// Whether the row ends with the engine waiting for an instrument that left the bus on its reboot, for good.
bool WaitsForTheReturn(const Row& row);

// A USB stack with the row's instruments on it; "the instrument" is the first of them.
class IStack {
public:
    virtual Mirn::Port::CPortUSBBase& Port() = 0;
    // Runs the program's events until the condition holds; false when it still does not after the limit.
    virtual bool RunUntil(const std::function<bool()>& condition, int timeoutMs) = 0;
    virtual void RunFor(int milliseconds) = 0;
    virtual int UpdatesDone() = 0;
    // The frame the instrument took last, as protocol and message.
    virtual Sim::MessageKey LastTaken() = 0;
    virtual bool WindowSaw(Notice notice) = 0;
    virtual bool OnTheBus() = 0;
    virtual uint32_t RebootDelayMs() = 0;
    virtual bool AnyRunsTheCarriedOs() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // The instrument's faults go, and whatever else the row set up to keep it from the program.
    virtual void ClearFaults() = 0;
    virtual void Unplug() = 0;
    virtual void PlugIn() = 0;

protected:
    ~IStack() = default;
};

// Runs the row: the engine ends in the row's state and text, never in a false success; then the same instrument,
// its faults gone, re-plugged and met by a new engine, is updated to the end.
void RunRow(IStack& stack, const Row& row);

} // namespace FaultRows
