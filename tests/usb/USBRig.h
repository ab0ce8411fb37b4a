// The window's USB side on the simulated bus, for tests: the factory and the port, with a stand-in for the
// window at the end of the event chain.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/UpdateEngine.h"
#include "sim/SimUSB.h"
#include "tests/support/EventLoop.h"
#include "tests/usb/SimBus.h"
#include "tolk/port/PortUSB.h"
#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/Factory.h"

// Hears every notice the port gives its protocols.
class CRecordingProtocol : public Mirn::Port::CProtocolBase {
public:
    explicit CRecordingProtocol(Mirn::Port::CPortBase* port, uint32_t id = 5) : CProtocolBase(port, 0), m_id(id) {}
    void OnMessage(Mirn::CBitStreamI&, const Mirn::Port::MsgHeader& h) override
    {
        calls.push_back("message " + std::to_string(h.messageId));
    }
    void OnConnect() override { calls.push_back("connect"); }
    void OnDisconnect() override { calls.push_back("disconnect"); }
    void OnError(const Mirn::Port::PortError& e) override
    {
        calls.push_back("error " + std::to_string(e.code) + "/" + std::to_string(e.detail));
    }
    void OnSent(int32_t) override { calls.push_back("sent"); }
    uint32_t GetProtocolId() const override { return m_id; }

    std::vector<std::string> calls;

private:
    uint32_t m_id;
};

// Stands where the main window stands: at the end of the chain, recording what reaches it.
class CRecordingWindow : public wxEvtHandler {
public:
    CRecordingWindow()
    {
        using namespace Tolk::Port;
        using namespace Tolk::USB;
        Bind(PortConnectedEvent, [this](CPortUSBEvent& e) { Add("connected " + e.GetText()); });
        Bind(PortDisconnectedEvent, [this](CPortUSBEvent&) { Add("disconnected"); });
        Bind(PortErrorEvent, [this](CPortUSBEvent& e) { Add("port error " + e.GetText()); });
        Bind(PortAccessDeniedEvent, [this](CPortUSBEventEx& e) {
            Add("access denied " + std::to_string(e.GetSlot()) + " " + e.GetText());
        });
        Bind(DeviceArrivedEvent, [this](CEvent& e) { Add("arrived " + std::to_string(e.GetDeviceIndex())); });
        Bind(DeviceRemovedEvent, [this](CEvent& e) { Add("removed " + std::to_string(e.GetDeviceIndex())); });
        Bind(DeviceBusyEvent, [this](CEvent& e) { Add("busy " + e.GetText()); });
        Bind(DeviceErrorEvent, [this](CEvent& e) { Add("device error " + e.GetText()); });
    }
    bool Saw(const std::string& event) const { return std::find(seen.begin(), seen.end(), event) != seen.end(); }

    std::vector<std::string> seen;

private:
    void Add(const wxString& text) { seen.push_back(text.ToStdString()); }
};

// The window's USB side on the simulated bus.
class CUSBRig {
public:
    // The instrument is device 0 on the bus; unpowered, it is not plugged in.
    explicit CUSBRig(const Sim::USBDeviceConfig& usb = {}, Sim::InstrumentConfig config = FastInstrument(),
                     bool powered = true)
    {
        sim.AddInstrument(config, usb, powered);
        factory = std::make_unique<Tolk::USB::CFactory>(&window, -1, sim);
        port = std::make_unique<Tolk::Port::CPortUSB>(*factory, Mirn::Port::DeviceFilter{{37}, 0}, &window, false);
    }
    ~CUSBRig()
    {
        engine.reset();
        port.reset();
        factory.reset();
    }
    bool WaitForOpen() { return RunEventsUntil([this] { return port->IsOpen() && window.Saw("connected Pelko Orvane"); }); }

    Sim::CSimUSB sim;
    CRecordingWindow window;
    std::unique_ptr<Tolk::USB::CFactory> factory;
    std::unique_ptr<Tolk::Port::CPortUSB> port;
    std::unique_ptr<CUpdateEngine> engine;
};

