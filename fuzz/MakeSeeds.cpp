// Writes the seed corpora of the fuzz targets from golden exchanges: the frames of a whole update between the
// engine and the simulated instrument, the answers of the simulated device to a probe, sound OS images, and the INF
// the installer carries.
// Usage: orvane_fuzz_seeds DIRECTORY (it makes DIRECTORY/frame, DIRECTORY/image, DIRECTORY/probe and DIRECTORY/inf).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/init.h>

#include "engine/UpdateEngine.h"
#include "fuzz/FuzzScript.h"
#include "fuzz/SilentProgress.h"
#include "fuzz/SmallImage.h"
#include "sim/Instrument.h"
#include "sim/SimPort.h"
#include "sim/USBDeviceModel.h"
#include "tolk/usb/Platform.h"
#include "tolk/usb/Probe.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void WriteSeed(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The frames of a connection and a whole update of the small image, in both directions: the requests too, so that
// the fuzzer starts from every message layout of the three families.
std::vector<Sim::CSimPort::Frame> GoldenFrames(Mirn::Port::DeviceInfo& record)
{
    static wxInitializer wx; // the engine's reply timers need the toolkit's base
    const Bytes& image = Fuzz::SmallImage();
    Sim::InstrumentConfig config;
    config.rebootDelayMs = 0;
    Sim::CSimPort port{Mirn::Port::DeviceFilter{{37}, 0}};
    Sim::CInstrument instrument(config, port);
    port.Attach(instrument);
    Fuzz::CSilentProgress progress;
    CUpdateEngine engine(&progress, &port);
    engine.CheckImage(image.data(), uint32_t(image.size()));
    instrument.PowerOn();
    port.RunUntilIdle();
    record = instrument.Record();
    engine.StartUpdate(image.data(), uint32_t(image.size()));
    port.RunUntilIdle();
    return port.Frames();
}

// Single frames meet the script's own transfer; a whole exchange, the engine's.
Fuzz::CScriptWriter FrameScriptStart(uint8_t holder)
{
    Fuzz::CScriptWriter script;
    script.Byte(holder | 0x10 | 3); // the instrument's transfer version 3, with a display
    script.Long(Mirn::Port::kMaxFrameSize);
    return script;
}

void AddFrame(Fuzz::CScriptWriter& script, const Bytes& frame)
{
    script.Byte(uint8_t(Fuzz::FrameStep::RawFrame));
    script.Word(uint16_t(frame.size()));
    script.Bytes(frame.data(), frame.size());
}

void WriteFrameSeeds(const fs::path& dir, const std::vector<Sim::CSimPort::Frame>& frames)
{
    Fuzz::CScriptWriter all = FrameScriptStart(0);
    all.Byte(uint8_t(Fuzz::FrameStep::StartUpdate));
    for (size_t i = 0; i < frames.size(); ++i) {
        Fuzz::CScriptWriter one = FrameScriptStart(Fuzz::kTransferHoldsSlot);
        AddFrame(one, frames[i].bytes);
        WriteSeed(dir, "frame-" + std::to_string(i), one.Script());
        AddFrame(all, frames[i].bytes);
    }
    WriteSeed(dir, "exchange", all.Script());
}

// A device that answers as the simulated instrument does, and writes each answer into a probe script.
class CRecordingDevice : public Tolk::USB::IDevice {
public:
    explicit CRecordingDevice(const Mirn::Port::DeviceInfo& record) : m_record(record) {}

    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  uint16_t length) override
    {
        const int n = Sim::AnswerControlIn(m_record, {}, requestType, request, value, index, data, length);
        m_script.Word(n < 0 ? Fuzz::kStall : uint16_t(n));
        if (n > 0)
            m_script.Bytes(data, size_t(n));
        return n;
    }
    std::vector<Tolk::USB::Pipe> GetPipes() override { return {}; }
    int StartRead(uint8_t, uint8_t*, uint32_t, Tolk::USB::Completion) override { return ENODEV; }
    int StartWrite(uint8_t, const uint8_t*, uint32_t, Tolk::USB::Completion) override { return ENODEV; }
    int WriteSync(uint8_t, const uint8_t*, uint32_t, uint32_t, uint32_t&) override { return ENODEV; }
    void AbortPipe(uint8_t) override {}

    Fuzz::CScriptWriter& Script() { return m_script; }

private:
    const Mirn::Port::DeviceInfo& m_record;
    Fuzz::CScriptWriter m_script;
};

void WriteProbeSeed(const fs::path& dir, const Mirn::Port::DeviceInfo& record)
{
    CRecordingDevice device(record);
    uint8_t product[255];
    const int n = Sim::AnswerControlIn(record, {}, 0x80, 6, 0x0302, 0x0409, product, sizeof product);
    device.Script().Byte(uint8_t(std::max(n, 0)));
    device.Script().Bytes(product, size_t(std::max(n, 0)));
    Mirn::Port::DeviceInfo info;
    Tolk::USB::ProbeWinUSBDevice(device, info);
    WriteSeed(dir, "instrument", device.Script().Script());
}

void WriteImageSeeds(const fs::path& dir)
{
    const Bytes& image = Fuzz::SmallImage();
    WriteSeed(dir, "sound", image);
    BinDescription tp;
    tp.version = 105;
    tp.build = 12;
    tp.sections = {{"DATA", 0x00200000, 512, 0, 4, ""}};
    BinDescription os;
    os.version = 136;
    os.build = 364;
    os.sections = {{"CODE", 0xC0000000, 1024, 0, 9, ""}, {"BOOT", 0xC0100000, 600, 300, 2, ""}};
    WriteSeed(dir, "two-entries", BuildImage(ImageDescription{{os, tp}}));
}

// The carried INF as it is, and in UTF-16LE after a byte-order mark, the reader's other encoding.
void WriteInfSeeds(const fs::path& dir)
{
    std::ifstream file(ORVANE_CARRIED_INF, std::ios::binary);
    const Bytes utf8{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    WriteSeed(dir, "carried", utf8);
    Bytes utf16{0xFF, 0xFE};
    for (const uint8_t byte : utf8) // the carried INF is ASCII
        utf16.insert(utf16.end(), {byte, 0});
    WriteSeed(dir, "carried-utf16", utf16);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    Mirn::Port::DeviceInfo record;
    WriteFrameSeeds(out / "frame", GoldenFrames(record));
    WriteProbeSeed(out / "probe", record);
    WriteImageSeeds(out / "image");
    WriteInfSeeds(out / "inf");
    return 0;
}
