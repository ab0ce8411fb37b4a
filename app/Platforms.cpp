#include "app/Platforms.h"

#include "app/Options.h"
#include "app/SimulatedFaults.h"
#include "sim/SimUSB.h"
#include "tolk/usb/LibusbPlatform.h"

std::unique_ptr<Tolk::USB::IPlatform> CreatePlatform(const Options& options)
{
    if (!options.simulate)
        return std::make_unique<Tolk::USB::CLibusbPlatform>();
    Sim::InstrumentConfig instrument = SimulatedInstrument();
    Sim::USBDeviceConfig usb;
    if (const SimulatedFault* fault = FindSimulatedFault(options.fault))
        fault->apply(instrument, usb);
    auto bus = std::make_unique<Sim::CSimUSB>();
    bus->AddInstrument(instrument, usb);
    return bus;
}
