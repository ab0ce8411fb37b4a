// Test helpers over the simulated USB bus: instruments that reboot fast, and waits that give up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "sim/Instrument.h"

// An instrument that comes back from a reboot at once, so whole updates run quickly.
inline Sim::InstrumentConfig FastInstrument()
{
    Sim::InstrumentConfig config;
    config.rebootDelayMs = 5;
    return config;
}

// Waits without dispatching events, for what happens on the bus's own thread.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
