// A complete update of the carried image against the simulated instrument, with no reboot delays.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <wx/init.h>

#include <memory>

#include "app/IProgress.h"
#include "engine/UpdateEngine.h"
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

void BM_CompleteUpdate(benchmark::State& state)
{
    static wxInitializer wx; // the engine's reply timers need the toolkit's base
    const auto image = Resources::Find(Resources::kOsImage);
    Sim::InstrumentConfig config;
    config.rebootDelayMs = 0;
    for (auto _ : state) {
        CSilentProgress progress;
        Sim::CSimPort port{Mirn::Port::DeviceFilter{{37}, 0}};
        port.KeepFrames(false);
        Sim::CInstrument instrument(config, port);
        port.Attach(instrument);
        CUpdateEngine engine(&progress, &port);
        engine.CheckImage(image->data, image->size);
        instrument.PowerOn();
        port.RunUntilIdle();
        engine.StartUpdate(image->data, image->size);
        port.RunUntilIdle();
        if (instrument.Record().osBuild != 364)
            state.SkipWithError("the update did not complete");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image->size);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CompleteUpdate)->Unit(benchmark::kMillisecond);

} // namespace
