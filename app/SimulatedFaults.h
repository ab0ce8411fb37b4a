// The faults a simulated instrument can be started with, by name, so that anyone can see what the tool does when
// a cable is pulled, the instrument misbehaves, or another device of the maker is plugged in beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Instrument.h"
#include "sim/USBDeviceModel.h"

// What is on the simulated bus.
struct SimulatedBus {
    Sim::InstrumentConfig instrument;
    Sim::USBDeviceConfig usb;
    bool instrumentPresent = true;
    // Another device of the maker, not the instrument, with what is wrong with it.
    std::optional<Sim::USBFaults> another;
    // It is plugged in when the instrument first restarts, rather than from the start.
    bool anotherJoinsOnRestart = false;
};

struct SimulatedFault {
    const char* name;
    const char* description;
    void (*apply)(SimulatedBus& bus);
};

const std::vector<SimulatedFault>& SimulatedFaults();
// The faults of a comma-separated list of names, or nothing when a name is unknown.
std::optional<std::vector<const SimulatedFault*>> FindSimulatedFaults(const std::string& names);

// The bus with the simulated instrument the program updates (it comes back from a reboot in a second), with the
// named faults applied.
SimulatedBus SimulatedSetup(const std::vector<const SimulatedFault*>& faults);
