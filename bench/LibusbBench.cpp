// Through real libusb against the emulated instrument (run under umockdev-wrapper): 49,152-byte frames through the
// whole stack (port, stream, manager, platform, libusb, emulated device and back) beside a bare asynchronous libusb
// loop against the same device, and a complete update of the carried image.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/IProgress.h"
#include "engine/UpdateEngine.h"
#include "mirn/port/ProtocolBase.h"
#include "mirn/stream/BitStream.h"
#include "resources/Resources.h"
#include "tests/usb_libusb/EmulatedInstrument.h"
#include "tests/usb_libusb/HostRig.h"

namespace {

// kStackFrames and kBareFrames must equal the benchmark function names, because CRatioReporter
// keys the rates by function name.
constexpr uint32_t kFrameSize = Mirn::Port::kMaxFrameSize;
constexpr char kStackFrames[] = "BM_FramesThroughTheStack";
constexpr char kBareFrames[] = "BM_FramesThroughBareLibusb";

// The bus and a device that sends every frame straight back, shared by both frame benchmarks.
struct CLoopbackBus {
    // The instrument is powered on as it is built, so the device is present before either frame
    // benchmark opens it.
    CLoopbackBus() : instrument(testbed, {}, {}, Loopback()) { instrument.PowerOn(); }
    static UsbEmu::Emulation Loopback()
    {
        UsbEmu::Emulation emulation;
        emulation.loopback = true;
        return emulation;
    }
    UsbEmu::CUsbfsTestbed testbed;
    UsbEmu::CEmulatedInstrument instrument;
};
// Built on first use and kept between the two frame benchmarks. It is reset before the update
// benchmark and again at the end of main.
std::optional<CLoopbackBus> g_loopback;

CLoopbackBus& LoopbackBus()
{
    if (!g_loopback)
        g_loopback.emplace();
    return *g_loopback;
}

// User plus system time of the whole process. For example, 1 s 700000 µs user and 0 s 400000 µs
// system give 1 + 1.1 = 2.1 s.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sends the largest frame and counts the ones that come back to it.
class CEchoProtocol : public Mirn::Port::CProtocolBase {
public:
    // The protocol registers itself with the port here and unregisters in the destructor, so the
    // port must outlive it.
    explicit CEchoProtocol(Mirn::Port::CPortBase& port) : CProtocolBase(&port, 1), m_frame(kFrameSize)
    {
        port.RegisterProtocol(this);
    }
    ~CEchoProtocol() override { port->UnregisterProtocol(this); }
    // Only the header and trailer are written. The position jumps to the trailer so the frame
    // spans kFrameSize, and its body is whatever m_frame holds, initially zeros.
    void SendFrame()
    {
        Mirn::CBitStreamO out(m_frame.data(), kFrameSize * 8);
        WriteHeader(out, 1, nullptr);
        out.SetPos((kFrameSize - Mirn::Port::kFrameTrailerSize) * 8);
        WriteTrailer(out);
        Send(out);
    }
    // Every incoming message counts, whatever its content.
    void OnMessage(Mirn::CBitStreamI&, const Mirn::Port::MsgHeader&) override { ++received; }
    uint32_t GetProtocolId() const override { return 3; }

    size_t received = 0;

private:
    std::vector<uint8_t> m_frame;
};

// The loopback bus is created first so the host rig finds the looping device. Each pass sends a
// frame and waits until the received count rises.
void BM_FramesThroughTheStack(benchmark::State& state)
{
    LoopbackBus();
    CHostRig host;
    Tolk::Port::CPortUSB& port = host.OpenPort();
    if (!LibusbRig::RunUntil([&] { return port.IsOpen(); })) {
        state.SkipWithError("the emulated instrument was not found");
        return;
    }
    CEchoProtocol echo(port);
    for (auto _ : state) {
        const size_t before = echo.received;
        echo.SendFrame();
        LibusbRig::RunUntil([&] { return echo.received > before; });
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Each frame is counted twice: once out and once back.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameSize * 2);
}
BENCHMARK(BM_FramesThroughTheStack)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same frames with nothing but libusb: one read kept outstanding, one write at a time.
class CBareLoop {
public:
    // Failures here are not reported; Opened tells the caller whether a handle was obtained.
    CBareLoop() : m_out(kFrameSize, 0x5A), m_in(kFrameSize)
    {
        libusb_init(&m_context);
        m_handle = libusb_open_device_with_vid_pid(m_context, Tolk::USB::kMakerVendorId, Mirn::kInstrument.productId);
        if (m_handle)
            libusb_claim_interface(m_handle, 0);
    }
    ~CBareLoop()
    {
        if (m_handle) {
            libusb_release_interface(m_handle, 0);
            libusb_close(m_handle);
        }
        libusb_exit(m_context);
    }
    bool Opened() const { return m_handle != nullptr; }
    // The read is submitted first, so it is already waiting when the echo arrives. Both transfers
    // share the OnDone counter, and events are handled until it reaches 2. The read has no timeout
    // (0), while the write has 5000 ms.
    bool RoundTrip()
    {
        int done = 0;
        libusb_transfer* read = libusb_alloc_transfer(0);
        libusb_transfer* write = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(read, m_handle, 0x81, m_in.data(), int(kFrameSize), OnDone, &done, 0);
        libusb_fill_bulk_transfer(write, m_handle, 0x02, m_out.data(), int(kFrameSize), OnDone, &done, 5000);
        // The frame is a whole number of packets long, so a zero-length packet marks where the
        // transfer ends.
        write->flags = LIBUSB_TRANSFER_ADD_ZERO_PACKET;
        const bool ok = libusb_submit_transfer(read) == 0 && libusb_submit_transfer(write) == 0;
        while (ok && done < 2)
            libusb_handle_events(m_context);
        // A round trip counts only when the full frame came back.
        const bool echoed = ok && read->status == LIBUSB_TRANSFER_COMPLETED && read->actual_length == int(kFrameSize);
        libusb_free_transfer(read);
        libusb_free_transfer(write);
        return echoed;
    }

private:
    static void LIBUSB_CALL OnDone(libusb_transfer* transfer) { ++*static_cast<int*>(transfer->user_data); }

    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    std::vector<uint8_t> m_out, m_in;
};

void BM_FramesThroughBareLibusb(benchmark::State& state)
{
    LoopbackBus();
    CBareLoop loop;
    if (!loop.Opened()) {
        state.SkipWithError("the emulated instrument was not found");
        return;
    }
    for (auto _ : state)
        if (!loop.RoundTrip())
            state.SkipWithError("a frame did not come back");
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrameSize * 2);
}
BENCHMARK(BM_FramesThroughBareLibusb)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps the latest message or status text, so the update benchmark can wait for particular
// wording.
class CSilentProgress : public IProgress {
public:
    void SetProgress(int) override {}
    void ShowMessage(const wxString& text) override { last = text; }
    void ShowStatus(const wxString& text) override { last = text; }
    void ShowVersion(const wxString&) override {}
    void EnableStart(bool) override {}
    void ShowDetails(const wxString&) override {}
    wxString last;
};

// From the click to the verified version, on a bus of its own: the wall time includes the manager's 250 ms
// rescans after each of the two reboots; the process's CPU time counts every thread, the emulation's included.
void BM_CompleteUpdateThroughLibusb(benchmark::State& state)
{
    // A fresh instrument is built for each pass on one shared testbed, with no reboot delay. The
    // wait for the version report after the image check is left out of the timing, and CPU time is
    // summed only around StartUpdate.
    const auto image = Resources::Find(Resources::kOsImage);
    Sim::InstrumentConfig config;
    config.rebootDelayMs = 0;
    double cpu = 0;
    g_loopback.reset(); // the looping device would be taken for the instrument
    UsbEmu::CUsbfsTestbed testbed;
    for (auto _ : state) {
        UsbEmu::CEmulatedInstrument instrument(testbed, config);
        instrument.PowerOn();
        CHostRig host;
        CSilentProgress progress;
        CUpdateEngine engine(&progress, &host.OpenPort());
        engine.CheckImage(image->data, image->size);
        state.PauseTiming();
        LibusbRig::RunUntil([&] { return progress.last == "Your current OS is v1.20."; });
        state.ResumeTiming();
        const double cpuBefore = ProcessCpuSeconds();
        engine.StartUpdate(image->data, image->size);
        // The wait stops on success, or when the engine is no longer busy, with a limit of 120
        // seconds.
        LibusbRig::RunUntil([&] { return progress.last == "Update completed successfully." || !engine.IsBusy(); },
                            std::chrono::seconds(120));
        cpu += ProcessCpuSeconds() - cpuBefore;
        if (progress.last != "Update completed successfully.")
            state.SkipWithError("the update did not complete");
    }
    // Average CPU seconds per update across all passes.
    state.counters["process_cpu_s"] = cpu / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * image->size);
}
BENCHMARK(BM_CompleteUpdateThroughLibusb)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the two frame rates side by side once both have run.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    // Tabular output is used when stdout is not a terminal.
    CRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    // Records each run's frames_per_second under its function name, for Finalize to use.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (const auto rate = run.counters.find("frames_per_second"); rate != run.counters.end())
                m_rates[run.run_name.function_name] = rate->second.value;
    }
    // The line is printed only when both rates exist and the bare rate is above zero. For example,
    // 800 and 1000 give a ratio of 0.80.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_rates.count(kStackFrames) && m_rates.count(kBareFrames) && m_rates[kBareFrames] > 0)
            std::printf("frames per second: whole stack %.0f, bare libusb %.0f, ratio %.2f\n", m_rates[kStackFrames],
                        m_rates[kBareFrames], m_rates[kStackFrames] / m_rates[kBareFrames]);
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

// Refuses to run without the emulated bus. An event loop stays active for every benchmark.
int main(int argc, char** argv)
{
    if (!UsbEmu::CUsbfsTestbed::Available()) {
        std::fprintf(stderr, "Run this under umockdev-wrapper: it needs the emulated USB bus.\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    wxInitializer toolkit;
    const std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The loopback device is destroyed before benchmark shutdown, while the toolkit initializer is
    // still alive.
    g_loopback.reset();
    benchmark::Shutdown();
    return 0;
}
