// The program's USB side on real libusb (platform, device factory with its manager, and the USB port when asked
// for), the events that reach its window, and a bounded run of the toolkit's event loop on the calling thread.
#pragma once

#include <wx/event.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirn/port/DeviceInfo.h"
#include "tolk/port/PortUSB.h"
#include "tolk/usb/Factory.h"
#include "tolk/usb/LibusbPlatform.h"
#include "tolk/usb/USBMan.h"

namespace LibusbRig {

// Runs the event loop until condition holds: false when it still does not after the limit.
bool RunUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20));
// Handles what is queued now, timers included, without waiting.
void RunPending();

// The USB events and port events that reach the end of the chain (the window), as "Name slot text".
class CEventLog : public wxEvtHandler {
public:
    CEventLog();
    std::vector<std::string> events;
    bool Has(const std::string& event) const;
    size_t Count(const std::string& prefix) const;
};

} // namespace LibusbRig

struct CHostRig {
    static constexpr int32_t kInstrumentProductId = Mirn::kInstrument.productId;

    CHostRig() : factory(&window, 1, platform) {}
    // The port the engine talks through, bound to the instrument when it comes.
    Tolk::Port::CPortUSB& OpenPort()
    {
        port = std::make_unique<Tolk::Port::CPortUSB>(
            factory, Mirn::Port::DeviceFilter{{kInstrumentProductId}, 0}, &window, false);
        return *port;
    }
    Tolk::USB::CUSBMan& Manager() { return factory.GetManager(); }

    LibusbRig::CEventLog window;
    Tolk::USB::CLibusbPlatform platform;
    Tolk::USB::CFactory factory;
    std::unique_ptr<Tolk::Port::CPortUSB> port;
};
