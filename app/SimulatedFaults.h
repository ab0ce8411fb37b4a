// The faults a simulated instrument can be started with, by name, so that anyone can see what the tool does when
// a cable is pulled or the instrument misbehaves.
#pragma once

#include <vector>

#include "sim/Instrument.h"
#include "sim/USBDeviceModel.h"

struct SimulatedFault {
    const char* name;
    const char* description;
    void (*apply)(Sim::InstrumentConfig& instrument, Sim::USBDeviceConfig& usb);
};

const std::vector<SimulatedFault>& SimulatedFaults();
// The fault of that name, or null.
const SimulatedFault* FindSimulatedFault(const std::string& name);

// The simulated instrument the program updates: it comes back from a reboot in a second.
Sim::InstrumentConfig SimulatedInstrument();
