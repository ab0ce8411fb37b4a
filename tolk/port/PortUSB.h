// The port the protocol clients reach the instrument through: the frame format over a duplex stream from the
// device factory. It keeps a stream for the instrument at all times, turns the stream's events into protocol
// notices and port events, and retries once when another program holds the instrument.
#pragma once

#include <wx/timer.h>

#include "mirn/port/PortUSBBase.h"
#include "tolk/app/EventHandlerEx.h"
#include "tolk/usb/USBEvents.h"

namespace Tolk::USB {
class CFactory;
class CStreamDuplex;
} // namespace Tolk::USB

namespace Tolk::Port {

class CPortUSB : public CEventHandlerEx, public Mirn::Port::CPortUSBBase {
public:
    static constexpr int kRetryTimerId = 22222;
    static constexpr int kRetryDelayMs = 500;

    CPortUSB(USB::CFactory& factory, const Mirn::Port::DeviceFilter& filter, wxEvtHandler* owner,
             bool singleAttempt);
    ~CPortUSB() override;

    int32_t Send(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override;
    int32_t SendSync(Mirn::Port::CProtocolBase* sender, Mirn::CBitStreamO& out) override;
    std::string GetLinkErrorText(const Mirn::Port::PortError& error) const override;
    bool IsOpen() const override;
    const Mirn::Port::DeviceInfo* GetDeviceRecord() const override;
    void Close() override;

    // Gives up the current device (marking it in use) and takes a stream to another; false when single-attempt.
    virtual bool SwitchDevice();

    USB::CStreamDuplex* GetStream() const { return m_stream; }
    wxTimer& RetryTimer() { return m_retryTimer; }

private:
    void RecreateStream();
    void TakeMaxMessageSize();
    void ReportUSBError(const USB::USBResult& result);
    void PostAccessDenied();
    void PostPortEvent(wxEventType type, const wxString& text = wxString(), const Mirn::Port::PortError& error = {});

    void OnSkip(USB::CEvent& event) { event.Skip(); }
    void OnDeviceBusy(USB::CEvent& event);
    void OnStreamOpened(USB::CEvent& event);
    void OnStreamClosed(USB::CEvent& event);
    void OnStreamData(USB::CIOEvent& event);
    void OnStreamWritten(USB::CIOEvent& event);
    void OnStreamInterrupt(USB::CIOEvent& event);
    void OnStreamError(USB::CResultEvent& event);
    void OnRetryTimer(wxTimerEvent& event);

    USB::CFactory& m_factory;
    USB::CStreamDuplex* m_stream = nullptr;
    wxTimer m_retryTimer;
    int32_t m_lastBusySlot = -1;
};

} // namespace Tolk::Port
