/*
 * Fills the caller's factory and port, both reporting their events to owner; the port is built
 * from the new factory and the instrument's filter.
 */
#include "app/DevicePort.h"

#include "tolk/port/PortUSB.h"
#include "tolk/usb/Factory.h"

void CreateDevicePort(wxEvtHandler* owner, Tolk::USB::IPlatform& platform,
                      std::unique_ptr<Tolk::USB::CFactory>& factory, std::unique_ptr<Tolk::Port::CPortUSB>& port)
{
    factory = std::make_unique<Tolk::USB::CFactory>(owner, -1, platform);
    port = std::make_unique<Tolk::Port::CPortUSB>(*factory, InstrumentFilter(), owner, false);
}
