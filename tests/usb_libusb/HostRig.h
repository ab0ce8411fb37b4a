// The program's USB side on real libusb: platform, device factory with its manager, and optionally the USB port,
// with the window's events recorded.
#pragma once

#include <memory>

#include "mirn/port/DeviceInfo.h"
#include "tests/usb_libusb/LibusbRig.h"
#include "tolk/port/PortUSB.h"
#include "tolk/usb/Factory.h"
#include "tolk/usb/LibusbPlatform.h"
#include "tolk/usb/USBMan.h"

struct CHostRig {
    static constexpr int32_t kInstrumentProductId = 37;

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
