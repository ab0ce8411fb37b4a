// The USB a program run works with: the computer's own, or a simulated bus with one instrument on it.
#pragma once

#include <memory>

#include "tolk/usb/Platform.h"

struct Options;
struct SimulatedBus;

std::unique_ptr<Tolk::USB::IPlatform> CreatePlatform(const Options& options);

// A change that a test program makes to the simulated bus each time a run builds it (an instrument with hostile
// texts, say), after the faults the command line names. The program itself makes none.
void SetSimulatedBusChange(void (*change)(SimulatedBus& bus));
