// One device opened through libusb, with interface 0 claimed. Transfers complete on the platform's event thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <libusb.h>

#include "tolk/usb/Platform.h"

namespace Tolk::USB {

class CLibusbDevice : public IDevice {
public:
    // A device that stops taking data fails its bulk write after this long.
    static constexpr unsigned kWriteTimeoutMs = 5000;
    // Control requests are the probe's, on the GUI thread. A healthy instrument answers in milliseconds; USB 2.0
    // gives a device 500 ms for the first (here the only, or one of at most four) data packet of an answer, so a
    // device still silent after that is not answering, and the window is never held longer per request.
    static constexpr unsigned kControlTimeoutMs = 500;

    // Opens the device, detaches a kernel driver bound to interface 0 and claims it: 0 or the system's error number.
    static int Open(libusb_device* device, std::unique_ptr<IDevice>& opened);
    // Aborts every transfer, waits for their completions and releases the interface; no driver is re-attached.
    ~CLibusbDevice() override;

    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length) override;
    std::vector<Pipe> GetPipes() override { return m_pipes; }
    int StartRead(uint8_t pipe, uint8_t* buffer, uint32_t size, Completion done) override;
    int StartWrite(uint8_t pipe, const uint8_t* data, uint32_t size, Completion done) override;
    int WriteSync(uint8_t pipe, const uint8_t* data, uint32_t size, uint32_t timeoutMs, uint32_t& written) override;
    // Never from a completion: it waits for the event thread.
    void AbortPipe(uint8_t pipe) override;
    int ClearHalt(uint8_t pipe) override;

private:
    struct Pending;

    explicit CLibusbDevice(libusb_device_handle* handle);
    PipeType TypeOf(uint8_t pipe) const;
    int Start(uint8_t pipe, uint8_t* buffer, uint32_t size, unsigned timeoutMs, Completion done);
    bool InFlight(uint8_t pipe) const;
    static void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer);
    void Finished(libusb_transfer* transfer);

    libusb_device_handle* m_handle;
    std::vector<Pipe> m_pipes;
    std::mutex m_mutex; // the transfers in flight
    std::condition_variable m_finished;
    std::vector<libusb_transfer*> m_inFlight;
};

} // namespace Tolk::USB
