#include "tests/support/FaultRows.h"

#include <algorithm>
#include <cctype>

#include "engine/ITProtocol.h"
#include "fuzz/SmallImage.h"
#include "mirn/port/PortUSBBase.h"
#include "mirn/protocol/ctrl/CtrlMessages.h"
#include "mirn/protocol/it/ITMessages.h"

namespace FaultRows {

namespace Ctrl = Mirn::Protocol::Ctrl;
namespace IT = Mirn::Protocol::IT;
using Sim::MessageKey;

const std::string kCurrentOs = "status: Your current OS is v1.20.";
const std::string kDone = "message: Update completed successfully.";

namespace {

constexpr uint32_t kCtrl = Mirn::Port::kProtocolCtrl, kIT = Mirn::Port::kProtocolIT;
const std::string kLost = "message: ERROR: Lost contact with instrument";
const std::string kTimeout = "message: ERROR: Timeout: No reply from synth";

auto LeavesOn(uint32_t protocol, uint32_t message, uint32_t arrival = 0)
{
    return [=](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) {
        c.faults.leaveBusOn = MessageKey{protocol, message};
        c.faults.leaveBusOnCount = arrival;
    };
}
auto BreaksAnswerTo(uint32_t protocol, uint32_t message)
{
    return [=](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) {
        c.faults.brokenCheckValueOn = MessageKey{protocol, message};
    };
}
auto SilentOn(uint32_t protocol, uint32_t message)
{
    return [=](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) { c.faults.noAnswerTo = MessageKey{protocol, message}; };
}
void NoFault(Sim::InstrumentConfig&, Sim::USBDeviceConfig&) {}

} // namespace

const std::vector<uint8_t>& SmallImage()
{
    static const std::vector<uint8_t> image = Fuzz::MakeSmallImage(2 * 0x10000 + 1000);
    return image;
}

std::vector<Row> Rows()
{
    const int32_t kIdle = CUpdateEngine::kIdle, kFailed = CUpdateEngine::kFailed;
    const Disturbance kNone = Disturbance::None;
    // A broken frame is reported to every protocol: the transfer fails with it, and so does the engine.
    const std::string crcError = "message: CtrlProtocol::OnError 2 (Message CRC error)";
    return {
        {"leaves during the version queries", LeavesOn(kCtrl, Ctrl::kQryVersionSpec, 1), false, kNone, kFailed,
         kLost},
        {"leaves on the running image query", LeavesOn(kCtrl, Ctrl::kQryVersion), true, kNone, kFailed, kLost},
        {"leaves while waiting for update mode", LeavesOn(kCtrl, Ctrl::kReqReboot), true, kNone,
         CUpdateEngine::kRebootingToUpdate, "message: Rebooting to update mode..."},
        {"leaves on the protocol query", LeavesOn(kCtrl, Ctrl::kQryProtocol), true, kNone, kFailed, kLost},
        {"leaves on erase 0", LeavesOn(kIT, IT::kReqErase, 0), true, kNone, kFailed, kLost},
        {"leaves on erase 1", LeavesOn(kIT, IT::kReqErase, 1), true, kNone, kFailed, kLost},
        {"leaves on erase 2", LeavesOn(kIT, IT::kReqErase, 2), true, kNone, kFailed, kLost},
        {"leaves on transfer begin", LeavesOn(kIT, IT::kReqXfrBegin), true, kNone, kFailed, kLost},
        {"leaves on block 0", LeavesOn(kIT, IT::kReqXfrData, 0), true, kNone, kFailed, kLost},
        {"leaves on block 1", LeavesOn(kIT, IT::kReqXfrData, 1), true, kNone, kFailed, kLost},
        {"leaves on block 2", LeavesOn(kIT, IT::kReqXfrData, 2), true, kNone, kFailed, kLost},
        {"leaves on transfer end", LeavesOn(kIT, IT::kReqXfrEnd), true, kNone, kFailed, kLost},
        {"leaves while waiting for the restart", LeavesOn(kCtrl, Ctrl::kReqReboot, 1), true, kNone,
         CUpdateEngine::kAwaitingRestart, "message: Waiting for reboot to complete..."},
        {"broken check value on a block's answer", BreaksAnswerTo(kIT, IT::kReqXfrData), true, kNone, kFailed,
         crcError},
        {"broken check value on the running image", BreaksAnswerTo(kCtrl, Ctrl::kQryVersion), true, kNone, kFailed,
         crcError},
        {"no answer to a block", SilentOn(kIT, IT::kReqXfrData), true, Disturbance::ReplyTimesOut, kFailed,
         kTimeout},
        {"no answer to the protocol query", SilentOn(kCtrl, Ctrl::kQryProtocol), true, Disturbance::ReplyTimesOut,
         kFailed, kTimeout},
        {"held by another program",
         [](Sim::InstrumentConfig&, Sim::USBDeviceConfig& u) { u.faults.heldElsewhere = true; }, false, kNone,
         kIdle, "", Notice::AccessDenied},
        {"no permission", [](Sim::InstrumentConfig&, Sim::USBDeviceConfig& u) { u.faults.noPermission = true; },
         false, kNone, kIdle, "", Notice::PermissionDenied},
        {"21 instruments", NoFault, true, kNone, kIdle, kDone, Notice::None, 21},
        {"the computer sleeps while a block is answered", SilentOn(kIT, IT::kReqXfrData), true,
         Disturbance::SystemSleeps, kFailed, kLost},
        {"a different build after the restart",
         [](Sim::InstrumentConfig& c, Sim::USBDeviceConfig&) { c.faults.osAfterRestart = Sim::ImageVersion{true, 136, 365}; },
         true, kNone, kFailed, "message: ERROR: Update seems to have failed. Pelko Orvane has version 136, build 365"},
    };
}

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

Sim::MessageKey KeyOf(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 16)
        return {};
    const auto word = [&frame](size_t at) {
        return uint32_t(frame[at] << 24 | frame[at + 1] << 16 | frame[at + 2] << 8 | frame[at + 3]);
    };
    return {word(4), word(12)};
}

Tolk::Port::CTimeoutHandler* WaitingClient(CUpdateEngine& engine)
{
    if (engine.IsRunning())
        return &engine;
    return engine.GetTransfer();
}

bool RunsTheCarriedOs(const Sim::CInstrument& instrument)
{
    return instrument.Record().osVersion == 136 && instrument.Record().osBuild == 364 &&
           std::equal(SmallImage().begin(), SmallImage().end(), instrument.Flash().begin());
}

} // namespace FaultRows
