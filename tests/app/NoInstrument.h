// A simulated USB bus with no instrument on it: the window's USB side for tests that need none.
#pragma once

#include "sim/SimUSB.h"

// Never destroyed: a process forked by a test (the private D-Bus) runs the exit handlers without the bus's thread.
inline Tolk::USB::IPlatform& NoInstrument()
{
    static Sim::CSimUSB* const bus = new Sim::CSimUSB;
    return *bus;
}
