// The faults a cable or an instrument shows during an update, as one table of rows: each says how to set the fault
// up, what the user does, and the engine's state and last text it must end in. The fault matrices over the
// simulated bus and over real libusb both run these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/UpdateEngine.h"
#include "sim/Instrument.h"
#include "sim/USBDeviceModel.h"

namespace FaultRows {

extern const std::string kCurrentOs;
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

} // namespace FaultRows
