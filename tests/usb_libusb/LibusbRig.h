// What the libusb tests share: the emulated bus, a record of the events that reach the program's window, and a
// bounded run of the toolkit's event loop on the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <wx/event.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/usb_libusb/EmulatedInstrument.h"
#include "tests/usb_libusb/UsbfsTestbed.h"

namespace LibusbRig {

// How many verified updates the engine reported since the program started.
int UpdatesDone();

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

// A fresh emulated bus for each test; skipped when the program does not run under umockdev-wrapper.
class LibusbOnEmulatedBus : public testing::Test {
protected:
    void SetUp() override;

    UsbEmu::CUsbfsTestbed& Bus() { return *m_testbed; }

private:
    std::optional<UsbEmu::CUsbfsTestbed> m_testbed;
};
