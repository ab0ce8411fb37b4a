#include "app/SimulatedFaults.h"

#include "mirn/port/ProtocolBase.h"
#include "mirn/protocol/ctrl/CtrlMessages.h"
#include "mirn/protocol/it/ITMessages.h"

namespace {

using Sim::InstrumentConfig;
using Sim::MessageKey;
using Sim::USBDeviceConfig;

constexpr MessageKey kDataBlock{Mirn::Port::kProtocolIT, Mirn::Protocol::IT::kReqXfrData};
constexpr MessageKey kTransferBegin{Mirn::Port::kProtocolIT, Mirn::Protocol::IT::kReqXfrBegin};
constexpr MessageKey kVersionQuery{Mirn::Port::kProtocolCtrl, Mirn::Protocol::Ctrl::kQryVersionSpec};

const std::vector<SimulatedFault> kFaults = {
    {"unplug-during-transfer", "the cable is pulled while the sixth block of the image is on its way",
     [](InstrumentConfig& c, USBDeviceConfig&) {
         c.faults.leaveBusOn = kDataBlock;
         c.faults.leaveBusOnCount = 5;
     }},
    {"busy", "another program holds the instrument",
     [](InstrumentConfig&, USBDeviceConfig& u) { u.faults.heldElsewhere = true; }},
    {"no-permission", "the instrument's device node may not be opened",
     [](InstrumentConfig&, USBDeviceConfig& u) { u.faults.noPermission = true; }},
    {"no-answer", "the instrument never answers the start of the transfer (the tool gives up after 60 s)",
     [](InstrumentConfig& c, USBDeviceConfig&) { c.faults.noAnswerTo = kTransferBegin; }},
    {"wrong-build", "after the restart the instrument reports another build than the one sent",
     [](InstrumentConfig& c, USBDeviceConfig&) { c.faults.osAfterRestart = Sim::ImageVersion{true, 136, 999}; }},
    {"refused-block", "the instrument refuses the fourth block of the image",
     [](InstrumentConfig& c, USBDeviceConfig&) {
         c.faults.failStep = Sim::Step::DataBlock;
         c.faults.failIndex = 3;
     }},
    {"broken-check-value", "the instrument's answers to version queries arrive with a wrong check value",
     [](InstrumentConfig& c, USBDeviceConfig&) { c.faults.brokenCheckValueOn = kVersionQuery; }},
    {"stays-in-os", "the instrument does not start its update image when asked",
     [](InstrumentConfig& c, USBDeviceConfig&) { c.faults.staysOutOfUpdateMode = true; }},
};

} // namespace

const std::vector<SimulatedFault>& SimulatedFaults() { return kFaults; }

const SimulatedFault* FindSimulatedFault(const std::string& name)
{
    for (const SimulatedFault& fault : kFaults)
        if (name == fault.name)
            return &fault;
    return nullptr;
}

Sim::InstrumentConfig SimulatedInstrument()
{
    InstrumentConfig config;
    config.rebootDelayMs = 1000;
    return config;
}
