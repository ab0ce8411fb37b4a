// Many whole updates of the carried image in one process, over the whole USB side on the simulated bus: the
// process's resident memory, threads and open files after the first few updates and after the last must not grow.
// The program ends with 1 when an update did not complete or the threads or open files differ.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/SilentProgress.h"
#include "resources/Resources.h"
#include "tests/usb/USBRig.h"

namespace {

bool g_failed = false;

struct ProcessFigures {
    double residentMiB = 0;
    double heapInUseMiB = 0; // what the program holds of the heap, apart from what the allocator keeps free
    double threads = 0;
    double openFiles = 0;
};

ProcessFigures Measure()
{
    ProcessFigures figures;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    figures.residentMiB = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    figures.heapInUseMiB = double(mallinfo2().uordblks) / (1024.0 * 1024.0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            figures.threads = std::stod(line.substr(8));
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
        ++figures.openFiles;
    return figures;
}

// One update from the button to the verified restart; false when it did not complete.
bool UpdateOnce(CUSBRig& rig, const Resources::Bytes& image)
{
    Fuzz::CSilentProgress progress;
    rig.engine = std::make_unique<CUpdateEngine>(&progress, rig.port.get());
    rig.engine->CheckImage(image.data, image.size);
    if (!RunEventsUntil([&] { return rig.port->IsOpen() && rig.engine->GetState() == CUpdateEngine::kIdle &&
                                     rig.engine->GetImageVersion(0).version != CUpdateEngine::kUnknown; }) ||
        !rig.engine->StartUpdate(image.data, image.size) ||
        !RunEventsUntil([&] { return !rig.engine->IsBusy(); }, 60000))
        return false;
    bool verified = false;
    rig.sim.Inspect(0, [&](const Sim::CInstrument& instrument) { verified = instrument.Record().osBuild == 364; });
    rig.engine.reset();
    rig.window.seen.clear(); // the stand-in window's record of events is the rig's, not the program's
    return verified;
}

void Report(benchmark::State& state, const std::string& when, const ProcessFigures& figures)
{
    state.counters["rss_MiB_" + when] = figures.residentMiB;
    state.counters["heap_MiB_" + when] = figures.heapInUseMiB;
    state.counters["threads_" + when] = figures.threads;
    state.counters["fds_" + when] = figures.openFiles;
}

void Fail(benchmark::State& state, const std::string& why)
{
    std::fprintf(stderr, "soak: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
    g_failed = true;
}

// Resident memory and the heap settle slowly and are reported; a thread or a file left behind by an update is a leak.
void CheckKept(benchmark::State& state, const ProcessFigures& early, const ProcessFigures& late, int updates)
{
    const auto compare = [&](const char* what, double before, double after) {
        if (before != after)
            Fail(state, std::string(what) + " went from " + std::to_string(int(before)) + " after update 10 to " +
                            std::to_string(int(after)) + " after update " + std::to_string(updates));
    };
    compare("threads", early.threads, late.threads);
    compare("open files", early.openFiles, late.openFiles);
}

void BM_Soak(benchmark::State& state)
{
    static wxInitializer wx; // the USB side's events and timers need the toolkit's base
    const std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    const Resources::Bytes image = *Resources::Find(Resources::kOsImage);
    const int updates = int(state.range(0));
    ProcessFigures early;
    for (auto _ : state) {
        // Neither the bus nor the instrument keeps a log, so that what grows is the program's own.
        Sim::InstrumentConfig config = FastInstrument();
        config.keepsDisplayLog = false;
        CUSBRig rig({}, config);
        rig.sim.SetLogging(false);
        for (int i = 1; i <= updates; ++i) {
            if (!UpdateOnce(rig, image)) {
                Fail(state, "update " + std::to_string(i) + " did not complete");
                return;
            }
            if (i == 10)
                early = Measure();
        }
        const ProcessFigures late = Measure();
        Report(state, "after10", early);
        Report(state, "after" + std::to_string(updates), late);
        CheckKept(state, early, late, updates);
    }
}
BENCHMARK(BM_Soak)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
