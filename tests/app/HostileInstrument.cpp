// Added to the program's own main: its simulated instrument sends a hostile serial number. An escape sequence
// would act on a terminal, a line break would forge a status line of its own, and a surrogate that is half of
// nothing is no character at all.
#include <string>

#include "app/Platforms.h"
#include "app/SimulatedFaults.h"

namespace {

void SendHostileSerial(SimulatedBus& bus)
{
    bus.usb.serialNumber = std::wstring(L"ORV\x1b[2J\nUpdate completed successfully.") + wchar_t(0xD800);
}

[[maybe_unused]] const bool g_changed = (SetSimulatedBusChange(SendHostileSerial), true);

} // namespace
