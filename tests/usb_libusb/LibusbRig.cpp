/*
 * Gives each emulated-bus test a fresh testbed, skipping when emulation is unavailable.
 */
#include "tests/usb_libusb/LibusbRig.h"

void LibusbOnEmulatedBus::SetUp()
{
    if (!UsbEmu::CUsbfsTestbed::Available())
        GTEST_SKIP() << "the emulated bus needs the program to run under umockdev-wrapper";
    m_testbed.emplace();
}
