/*
 * Names the faults a simulated instrument can start with and turns a comma-separated list of them
 * into a configured bus. Each entry's apply only writes fields of a SimulatedBus. SimulatedSetup
 * starts from a bus whose instrument reboots in a second and applies the listed faults in their
 * order, so a later fault overwrites what an earlier one set in the same field.
 * FindSimulatedFaults hands out pointers into the const table, which stay valid for the program's
 * life.
 */
#include "app/SimulatedFaults.h"

#include <algorithm>

#include "mirn/port/ProtocolBase.h"
#include "mirn/protocol/ctrl/CtrlMessages.h"
#include "mirn/protocol/it/ITMessages.h"

namespace {

using Sim::MessageKey;

// Each key pairs a protocol with one of its requests, naming the message a fault acts on.
constexpr MessageKey kDataBlock{Mirn::Port::kProtocolIT, Mirn::Protocol::IT::kReqXfrData};
constexpr MessageKey kTransferBegin{Mirn::Port::kProtocolIT, Mirn::Protocol::IT::kReqXfrBegin};
constexpr MessageKey kVersionQuery{Mirn::Port::kProtocolCtrl, Mirn::Protocol::Ctrl::kQryVersionSpec};

// Faults that write the same field do not add up. "another-busy,another-no-permission" replaces
// the whole USBFaults, leaving only noPermission. "another-on-restart" without an another-...
// fault leaves another empty, so CreatePlatform adds no second device.
const std::vector<SimulatedFault> kFaults = {
    {"unplug-during-transfer", "the cable is pulled while the sixth block of the image is on its way",
     [](SimulatedBus& b) {
         b.instrument.faults.leaveBusOn = kDataBlock;
         b.instrument.faults.leaveBusOnCount = 5;
     }},
    {"unplug-on-connect", "the cable is pulled as the instrument is first asked its versions, and stays out",
     [](SimulatedBus& b) { b.instrument.faults.leaveBusOn = kVersionQuery; }},
    {"busy", "another program holds the instrument",
     [](SimulatedBus& b) { b.usb.faults.heldElsewhere = true; }},
    {"no-permission", "the instrument's device node may not be opened",
     [](SimulatedBus& b) { b.usb.faults.noPermission = true; }},
    {"no-answer", "the instrument never answers the start of the transfer (the tool gives up after 60 s)",
     [](SimulatedBus& b) { b.instrument.faults.noAnswerTo = kTransferBegin; }},
    {"wrong-build", "after the restart the instrument reports another build than the one sent",
     [](SimulatedBus& b) { b.instrument.faults.osAfterRestart = Sim::ImageVersion{true, 136, 999}; }},
    {"refused-block", "the instrument refuses the fourth block of the image",
     [](SimulatedBus& b) {
         b.instrument.faults.failStep = Sim::Step::DataBlock;
         b.instrument.faults.failIndex = 3;
     }},
    {"broken-check-value", "the instrument's answers to version queries arrive with a wrong check value",
     [](SimulatedBus& b) { b.instrument.faults.brokenCheckValueOn = kVersionQuery; }},
    {"stays-in-os", "the instrument does not start its update image when asked",
     [](SimulatedBus& b) { b.instrument.faults.staysOutOfUpdateMode = true; }},
    {"stalls-request", "the instrument stalls vendor request 5 (its OS build) when it is identified",
     [](SimulatedBus& b) { b.usb.faults.stallRequest = 5; }},
    {"slow-reboot", "the instrument takes 5 s to come back from each of its reboots",
     [](SimulatedBus& b) { b.instrument.rebootDelayMs = 5000; }},
    {"no-instrument", "no instrument is plugged in",
     [](SimulatedBus& b) { b.instrumentPresent = false; }},
    {"another-busy", "another device of the maker, held by another program, is plugged in too",
     [](SimulatedBus& b) { b.another = Sim::USBFaults{.heldElsewhere = true}; }},
    {"another-no-permission", "another device of the maker, whose device node may not be opened, is plugged in too",
     [](SimulatedBus& b) { b.another = Sim::USBFaults{.noPermission = true}; }},
    {"another-incomplete", "another device of the maker, which stalls one of its identification requests, is "
                           "plugged in too",
     [](SimulatedBus& b) { b.another = Sim::USBFaults{.stallRequest = 2}; }},
    {"another-on-restart", "with another-...: that device is plugged in when the instrument first restarts",
     [](SimulatedBus& b) { b.anotherJoinsOnRestart = true; }},
};

} // namespace

const std::vector<SimulatedFault>& SimulatedFaults() { return kFaults; }

std::optional<std::vector<const SimulatedFault*>> FindSimulatedFaults(const std::string& names)
{
    std::vector<const SimulatedFault*> faults;
    size_t start = 0;
    // The <= makes the part after a last comma still count. "busy," ends in an empty name, and the
    // empty string is one empty name; both are refused like an unknown name. Duplicates pass and
    // are applied twice.
    while (start <= names.size()) {
        const size_t end = std::min(names.find(',', start), names.size());
        const std::string name = names.substr(start, end - start);
        const auto fault = std::find_if(kFaults.begin(), kFaults.end(), [&](const auto& f) { return name == f.name; });
        if (fault == kFaults.end())
            return std::nullopt;
        faults.push_back(&*fault);
        start = end + 1;
    }
    return faults;
}

SimulatedBus SimulatedSetup(const std::vector<const SimulatedFault*>& faults)
{
    SimulatedBus bus;
    // Set before the faults so that slow-reboot's 5000 ms can replace it.
    bus.instrument.rebootDelayMs = 1000;
    for (const SimulatedFault* fault : faults)
        fault->apply(bus);
    return bus;
}
