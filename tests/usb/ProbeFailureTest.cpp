// The probe of a device that does not answer everything: it stops at the first request that fails (a string the
// device does not answer in time included) and names that request, so that the user learns which one it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sim/USBDeviceModel.h"
#include "tolk/usb/Platform.h"
#include "tolk/usb/Probe.h"

namespace {

// Answers as the instrument does, except that one control request fails with an error; counts the requests.
class CFailingDevice : public Tolk::USB::IDevice {
public:
    CFailingDevice(uint8_t type, uint8_t request, uint16_t value, int error)
        : m_type(type), m_request(request), m_value(value), m_error(error)
    {
        m_record.product = L"Pelko Orvane";
        m_record.productId = 37;
        m_record.osVersion = 120;
        m_record.osBuild = 300;
        m_record.maxMessageSize = 49152;
    }
    int ControlIn(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length) override
    {
        ++requests;
        if (type == m_type && request == m_request && value == m_value)
            return -m_error;
        return Sim::AnswerControlIn(m_record, {}, type, request, value, index, data, length);
    }
    std::vector<Tolk::USB::Pipe> GetPipes() override { return {}; }
    int StartRead(uint8_t, uint8_t*, uint32_t, Tolk::USB::Completion) override { return EIO; }
    int StartWrite(uint8_t, const uint8_t*, uint32_t, Tolk::USB::Completion) override { return EIO; }
    int WriteSync(uint8_t, const uint8_t*, uint32_t, uint32_t, uint32_t&) override { return EIO; }
    void AbortPipe(uint8_t) override {}

    int requests = 0;

private:
    Mirn::Port::DeviceInfo m_record;
    uint8_t m_type, m_request;
    uint16_t m_value;
    int m_error;
};

TEST(ProbeFailure, StopsAtTheFirstFailureAndNamesIt)
{
    // A whole probe: the device descriptor, three strings, seven vendor requests.
    constexpr int kAllRequests = 11;
    const struct {
        const char* name;
        uint8_t type, request;
        uint16_t value;
        int error;
        std::string failure; // empty: the probe is complete
        int requests;
    } cases[] = {
        {"device descriptor unanswered", 0x80, 6, 0x0100, ETIMEDOUT, "device descriptor", 1},
        {"manufacturer unanswered", 0x80, 6, 0x0301, ETIMEDOUT, "manufacturer string", 2},
        {"serial number stalled", 0x80, 6, 0x0303, EPIPE, "", kAllRequests},
        {"serial number unanswered", 0x80, 6, 0x0303, ETIMEDOUT, "serial number string", 4},
        {"OS version stalled", 0xC0, 4, 0, EPIPE, "vendor request 4, OS version", 5},
        {"hardware number gone", 0xC0, 1, 0, ENODEV, "vendor request 1, hardware number", 10},
        {"request 0 stalled", 0xC0, 0, 0, EPIPE, "vendor request 0, request 0", kAllRequests},
    };
    for (const auto& c : cases) {
        CFailingDevice device(c.type, c.request, c.value, c.error);
        Mirn::Port::DeviceInfo info;
        int error = 0;
        EXPECT_EQ(Tolk::USB::ProbeWinUSBDevice(device, info, &error), c.failure.empty()) << c.name;
        EXPECT_EQ(info.probeFailure, c.failure) << c.name;
        EXPECT_EQ(error, c.failure.empty() ? 0 : c.error) << c.name;
        EXPECT_EQ(device.requests, c.requests) << c.name;
    }
}

} // namespace
