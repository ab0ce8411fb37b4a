// A complete update of the carried image against the simulated instrument, with no reboot delays, beside the least
// any host must do with the same bytes: copy them into frames and compute each frame's check value.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <wx/init.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/IProgress.h"
#include "engine/UpdateEngine.h"
#include "mirn/port/Crc16.h"
#include "mirn/port/PortUSBBase.h"
#include "resources/Resources.h"
#include "sim/Instrument.h"
#include "sim/SimPort.h"

namespace {

class CSilentProgress : public IProgress {
public:
    void SetProgress(int) override {}
    void ShowMessage(const wxString&) override {}
    void ShowStatus(const wxString&) override {}
    void ShowVersion(const wxString&) override {}
    void EnableStart(bool) override {}
    void ShowDetails(const wxString&) override {}
};

Resources::Bytes CarriedImage()
{
    static const Resources::Bytes image = *Resources::Find(Resources::kOsImage);
    return image;
}

// The host (engine and port) and the simulated instrument, built before the update so that an update's figures
// hold only the update.
class CUpdateRig {
public:
    CUpdateRig() : m_port(Mirn::Port::DeviceFilter{{37}, 0}), m_instrument(Config(), m_port)
    {
        m_port.KeepFrames(false);
        m_port.Attach(m_instrument);
    }

    // The tool started with its image checked and the instrument connected, as before the Update button.
    void Connect()
    {
        const Resources::Bytes image = CarriedImage();
        m_engine = std::make_unique<CUpdateEngine>(&m_progress, &m_port);
        m_engine->CheckImage(image.data, image.size);
        m_instrument.PowerOn();
        m_port.RunUntilIdle();
    }
    // From the Update button to the verified restart: true when the instrument ends up running the carried build.
    bool Update()
    {
        const Resources::Bytes image = CarriedImage();
        m_engine->StartUpdate(image.data, image.size);
        m_port.RunUntilIdle();
        return m_instrument.Record().osBuild == 364;
    }
    double InstrumentCpuSeconds() const { return m_port.InstrumentCpuSeconds(); }

private:
    static Sim::InstrumentConfig Config()
    {
        static wxInitializer wx; // the engine's reply timers need the toolkit's base
        Sim::InstrumentConfig config;
        config.rebootDelayMs = 0;
        return config;
    }

    CSilentProgress m_progress;
    Sim::CSimPort m_port;
    Sim::CInstrument m_instrument;
    std::unique_ptr<CUpdateEngine> m_engine;
};

// The bare work: the image copied into largest frames behind a header, and each frame's check value.
uint16_t FrameAndCheck(std::vector<uint8_t>& frame)
{
    const Resources::Bytes image = CarriedImage();
    constexpr uint32_t payload = Mirn::Port::kMaxFrameSize - Mirn::Port::kEmptyFrameSize;
    uint16_t folded = 0;
    for (uint32_t offset = 0; offset < image.size; offset += payload) {
        const uint32_t length = std::min<uint32_t>(payload, image.size - offset);
        std::memcpy(frame.data() + Mirn::Port::kFrameHeaderSize, image.data + offset, length);
        folded ^= Mirn::Port::Crc16(frame.data(), Mirn::Port::kFrameHeaderSize + length);
    }
    return folded;
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void ReportPeakMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_CompleteUpdate(benchmark::State& state)
{
    for (auto _ : state) {
        CUpdateRig rig;
        rig.Connect();
        if (!rig.Update())
            state.SkipWithError("the update did not complete");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CarriedImage().size));
    ReportPeakMemory(state);
}
BENCHMARK(BM_CompleteUpdate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_BareFraming(benchmark::State& state)
{
    std::vector<uint8_t> frame(Mirn::Port::kMaxFrameSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameAndCheck(frame));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CarriedImage().size));
}
BENCHMARK(BM_BareFraming)->Unit(benchmark::kMillisecond);

// Both in turn, each timed by the process's CPU clock, in MB (10^6 bytes) of image per CPU second, and the host's
// speed as a share of the bare speed. The host's figure runs from the Update button to the verified restart and
// leaves out the simulated instrument's own work; the image check at start-up has a benchmark of its own.
void BM_StackVersusBare(benchmark::State& state)
{
    std::vector<uint8_t> frame(Mirn::Port::kMaxFrameSize);
    double hostSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CUpdateRig rig;
        rig.Connect();
        state.ResumeTiming();
        const double instrumentBefore = rig.InstrumentCpuSeconds();
        const double start = ProcessCpuSeconds();
        if (!rig.Update())
            state.SkipWithError("the update did not complete");
        const double middle = ProcessCpuSeconds();
        benchmark::DoNotOptimize(FrameAndCheck(frame));
        bareSeconds += ProcessCpuSeconds() - middle;
        hostSeconds += middle - start - (rig.InstrumentCpuSeconds() - instrumentBefore);
    }
    const double megabytes = double(state.iterations()) * double(CarriedImage().size) / 1e6;
    state.counters["host_MBps"] = megabytes / hostSeconds;
    state.counters["bare_MBps"] = megabytes / bareSeconds;
    state.counters["host_over_bare"] = bareSeconds / hostSeconds;
}
BENCHMARK(BM_StackVersusBare)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
