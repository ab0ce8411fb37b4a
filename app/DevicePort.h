// The USB side every front end stands on: the device factory, and the port to the instrument on top of it.
#pragma once

#include <cstdint>
#include <memory>

#include "mirn/Product.h"
#include "mirn/port/DeviceInfo.h"

class wxEvtHandler;
namespace Tolk::Port {
class CPortUSB;
}
namespace Tolk::USB {
class CFactory;
class IPlatform;
} // namespace Tolk::USB

constexpr int32_t kInstrumentProductId = Mirn::kInstrument.productId;

// What picks the instrument among the maker's devices.
inline Mirn::Port::DeviceFilter InstrumentFilter() { return {{kInstrumentProductId}, 0}; }

// The factory (its events go to owner) and the port with the instrument's filter, whose events go to owner too.
void CreateDevicePort(wxEvtHandler* owner, Tolk::USB::IPlatform& platform,
                      std::unique_ptr<Tolk::USB::CFactory>& factory, std::unique_ptr<Tolk::Port::CPortUSB>& port);
