// A hostile device answering the probe: its device descriptor, its strings and its vendor answers come from the
// script, and so does one string descriptor parsed on its own. A device that passes the probe never makes the
// program expect frames larger than one USB transfer carries, and every text it gives is fit to be shown: no
// control character, no surrogate that is not half of a pair.
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzScript.h"
#include "mirn/port/PortUSBBase.h"
#include "tolk/usb/Platform.h"
#include "tolk/usb/Probe.h"

namespace {

class CScriptDevice : public Tolk::USB::IDevice {
public:
    explicit CScriptDevice(Fuzz::CScriptReader& script) : m_script(script) {}

    // As a USB stack does, never more bytes than asked for.
    int ControlIn(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t* data, uint16_t length) override
    {
        const uint16_t answered = m_script.Word();
        if (answered == Fuzz::kStall)
            return -EPIPE;
        const std::vector<uint8_t> bytes = m_script.Bytes(std::min(answered, length));
        std::copy(bytes.begin(), bytes.end(), data);
        return int(bytes.size());
    }
    std::vector<Tolk::USB::Pipe> GetPipes() override { return {}; }
    int StartRead(uint8_t, uint8_t*, uint32_t, Tolk::USB::Completion) override { return ENODEV; }
    int StartWrite(uint8_t, const uint8_t*, uint32_t, Tolk::USB::Completion) override { return ENODEV; }
    int WriteSync(uint8_t, const uint8_t*, uint32_t, uint32_t, uint32_t&) override { return ENODEV; }
    void AbortPipe(uint8_t) override {}

private:
    Fuzz::CScriptReader& m_script;
};

bool IsSurrogate(uint32_t c, uint32_t from) { return c >= from && c < from + 0x400; }

void CheckFitToShow(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = uint32_t(text[i]);
        const bool pair = sizeof(wchar_t) == 2 && IsSurrogate(c, 0xD800) && i + 1 < text.size() &&
                          IsSurrogate(uint32_t(text[i + 1]), 0xDC00);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (IsSurrogate(c, 0xD800) && !pair) || IsSurrogate(c, 0xDC00)) {
            std::fprintf(stderr, "a device's text holds U+%04X at %zu\n", unsigned(c), i);
            std::abort();
        }
        i += pair ? 1 : 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::CScriptReader script(data, size);
    // First one string descriptor alone, of the length the script gives, in a buffer of exactly that size.
    const std::vector<uint8_t> descriptor = script.Bytes(script.Byte());
    CheckFitToShow(Tolk::USB::ParseStringDescriptor(descriptor.data(), int(descriptor.size())));
    CScriptDevice device(script);
    Mirn::Port::DeviceInfo info;
    const bool complete = Tolk::USB::ProbeWinUSBDevice(device, info);
    if (complete && info.maxMessageSize > Mirn::Port::kMaxFrameSize) {
        std::fprintf(stderr, "a probed largest message of %u bytes\n", unsigned(info.maxMessageSize));
        std::abort();
    }
    for (const std::wstring* text : {&info.manufacturer, &info.product, &info.serialNumber, &info.kindText})
        CheckFitToShow(*text);
    return 0;
}
