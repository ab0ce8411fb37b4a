// What the libusb tests share: a fresh emulated bus for each test, and the program's USB side on it.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "tests/usb_libusb/EmulatedInstrument.h"
#include "tests/usb_libusb/HostRig.h"
#include "tests/usb_libusb/UsbfsTestbed.h"

namespace LibusbRig {
// How many verified updates the engine reported since the program started.
int UpdatesDone();
} // namespace LibusbRig

// Skipped when the program does not run under umockdev-wrapper.
class LibusbOnEmulatedBus : public testing::Test {
protected:
    void SetUp() override;

    UsbEmu::CUsbfsTestbed& Bus() { return *m_testbed; }

private:
    std::optional<UsbEmu::CUsbfsTestbed> m_testbed;
};
