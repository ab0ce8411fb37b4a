/*
 * Builds the USB platform for a run: the system's own through libusb, or a simulated bus. The
 * simulated bus is set up from the --simulate faults, then changed by the hook a test program may
 * install. It is filled with the instrument and, when a fault asks for one, another device of the
 * maker.
 */
#include "app/Platforms.h"

#include "app/Options.h"
#include "app/SimulatedFaults.h"
#include "sim/SimUSB.h"
#include "tolk/usb/LibusbPlatform.h"

namespace {

void (*g_busChange)(SimulatedBus& bus) = nullptr;

// Another device of the maker: not the instrument, by its product id.
Sim::InstrumentConfig AnotherDevice()
{
    Sim::InstrumentConfig config;
    config.product = L"Pelko Vimsa";
    config.productId = 0x26;
    return config;
}

} // namespace

void SetSimulatedBusChange(void (*change)(SimulatedBus& bus)) { g_busChange = change; }

std::unique_ptr<Tolk::USB::IPlatform> CreatePlatform(const Options& options)
{
    if (!options.simulate)
        return std::make_unique<Tolk::USB::CLibusbPlatform>();
    // Plain --simulate leaves fault empty, which FindSimulatedFaults refuses, so value_or gives a
    // bus with no faults.
    SimulatedBus setup = SimulatedSetup(FindSimulatedFaults(options.fault).value_or(
        std::vector<const SimulatedFault*>()));
    if (g_busChange)
        g_busChange(setup);
    auto bus = std::make_unique<Sim::CSimUSB>();
    const size_t instrument = bus->AddInstrument(setup.instrument, setup.usb, setup.instrumentPresent);
    if (setup.another) {
        const size_t another = bus->AddInstrument(AnotherDevice(), {L"VMS-0001", *setup.another},
                                                  !setup.anotherJoinsOnRestart);
        if (setup.anotherJoinsOnRestart)
            bus->PlugInWhenLeaving(another, instrument);
    }
    return bus;
}
