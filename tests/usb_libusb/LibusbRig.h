// What the libusb tests share: a fresh emulated bus for each test, and the program's USB side on it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/usb_libusb/EmulatedInstrument.h"
#include "tests/usb_libusb/HostRig.h"
#include "tests/usb_libusb/UsbfsTestbed.h"
#include "tolk/usb/Platform.h"

namespace LibusbRig {

// How many verified updates the engine reported since the program started.
int UpdatesDone();

// The platform's notices as they come, on any thread.
class CPlatformNotices : public Tolk::USB::IPlatformListener {
public:
    void OnDeviceSetChanged() override { ++changes; }
    void OnSuspend() override { Add("suspend"); }
    void OnResume() override { Add("resume"); }
    std::vector<std::string> Sleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

    std::atomic<int> changes{0};

private:
    void Add(const char* notice)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(notice);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_sleeps;
};

} // namespace LibusbRig

// Skipped when the program does not run under umockdev-wrapper.
class LibusbOnEmulatedBus : public testing::Test {
protected:
    void SetUp() override;

    UsbEmu::CUsbfsTestbed& Bus() { return *m_testbed; }

private:
    std::optional<UsbEmu::CUsbfsTestbed> m_testbed;
};
