// Updates the connected instrument from the console: waits for it, presses Update when the engine is ready, and
// ends with an exit status that says how it went.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <atomic>
#include <memory>
#include <optional>

#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "app/CarriedImage.h"
#include "app/ConsoleApp.h"
#include "app/ConsoleFrontEnd.h"
#include "app/ConsoleReport.h"
#include "app/DevicePort.h"
#include "app/ExitStatus.h"
#include "app/FrameLog.h"
#include "app/Options.h"
#include "app/Platforms.h"
#include "app/Product.h"
#include "app/SleepBlock.h"
#include "engine/UpdateEngine.h"
#include "resources/Resources.h"
#include "tolk/port/PortUSB.h"
#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/Factory.h"

namespace {

std::atomic<int> g_interrupts{0};

// A device as the user can find it: its path and product id.
std::string DeviceName(const Tolk::USB::CEvent& event)
{
    return wxString::Format("The device at %s (product id 0x%04X)", event.GetPath(), event.GetProductId())
        .utf8_string();
}

extern "C" void OnInterrupt(int) { g_interrupts.fetch_add(1); }

constexpr int kTickMs = 100;
constexpr double kSecondInterruptWindow = 5.0;

// What the state the engine failed in means for the user: where the instrument was left, and what to do.
const char* NextStep(int32_t failedIn)
{
    switch (failedIn) {
    case CUpdateEngine::kRebootingToUpdate:
    case CUpdateEngine::kRebootAsked:
    case CUpdateEngine::kAskingProtocols:
    case CUpdateEngine::kCreatingTransfer:
    case CUpdateEngine::kTransferring:
        return "The instrument stays in its update mode: re-connect it if it is not, and run the update again to "
               "finish it.";
    case CUpdateEngine::kRestartAsked:
    case CUpdateEngine::kAwaitingRestart:
        return "The instrument does not run the carried OS after its restart: run the update again; if it fails "
               "the same way, contact Pelko Keyboards.";
    default:
        return "The instrument still runs its own OS: re-connect it and try again.";
    }
}

// The console's stand-in for the window: it owns the USB side and the engine, and decides when it is over.
class CConsoleUpdate : public wxEvtHandler, public IUpdateListener {
public:
    CConsoleUpdate(CConsoleApp& app, const Options& options, CConsoleReport& report,
                   Tolk::USB::IPlatform& platform, CFrameLog* log);
    ~CConsoleUpdate() override;

    int Run(const Resources::Bytes& image);
    void OnUpdateDone() override { Finish(kExitUpdated, "The Pelko Orvane now runs the carried OS."); }

private:
    enum TimerId { kTick = 1, kWait };

    void Finish(int status, const std::string& text);
    // What went wrong, with the last error reported as its reason: "WHAT: REASON." or "WHAT.".
    std::string WithReason(const std::string& what) const;
    void OnEnableStart(bool enable);
    void OnTick(wxTimerEvent&);
    void OnWaitOver(wxTimerEvent&);
    void CheckInterrupts();
    void OnAccessDenied(Tolk::Port::CPortUSBEventEx&);
    void OnDeviceError(Tolk::USB::CResultEvent& event);
    void OnPortError(Tolk::Port::CPortUSBEvent& event);
    void OnConnected(Tolk::Port::CPortUSBEvent&);
    void OnDisconnected(Tolk::Port::CPortUSBEvent&);
    void CannotOpen(const std::string& reason);

    CConsoleApp& m_app;
    const Options& m_options;
    CConsoleReport& m_report;
    std::unique_ptr<Tolk::USB::CFactory> m_factory;
    std::unique_ptr<Tolk::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
    wxTimer m_tick{this, kTick};
    wxTimer m_wait{this, kWait};
    const Resources::Bytes* m_image = nullptr;
    bool m_started = false;
    bool m_connected = false;
    bool m_seen = false; // connected at least once
    int m_interruptsSeen = 0;
    double m_lastInterrupt = -kSecondInterruptWindow;
    std::optional<int> m_exit;
    wxEventLoopBase* m_loop = nullptr;
    CSleepBlock m_sleepBlock;
};

CConsoleUpdate::CConsoleUpdate(CConsoleApp& app, const Options& options, CConsoleReport& report,
                               Tolk::USB::IPlatform& platform, CFrameLog* log)
    : m_app(app), m_options(options), m_report(report)
{
    Bind(wxEVT_TIMER, &CConsoleUpdate::OnTick, this, kTick);
    Bind(wxEVT_TIMER, &CConsoleUpdate::OnWaitOver, this, kWait);
    Bind(Tolk::Port::PortAccessDeniedEvent, &CConsoleUpdate::OnAccessDenied, this);
    Bind(Tolk::Port::PortErrorEvent, &CConsoleUpdate::OnPortError, this);
    Bind(Tolk::Port::PortConnectedEvent, &CConsoleUpdate::OnConnected, this);
    Bind(Tolk::Port::PortDisconnectedEvent, &CConsoleUpdate::OnDisconnected, this);
    Bind(Tolk::USB::DeviceErrorEvent, &CConsoleUpdate::OnDeviceError, this);
    // The instrument's own busy report stays with the port; what the port passes on is another device's.
    Bind(Tolk::USB::DeviceBusyEvent, &CConsoleUpdate::OnDeviceError, this);
    m_report.onEnableStart = [this](bool enable) { OnEnableStart(enable); };
    CreateDevicePort(this, platform, m_factory, m_port);
    m_port->SetFrameObserver(log);
    m_engine = std::make_unique<CUpdateEngine>(&m_report, m_port.get());
    m_engine->SetRebootWait(m_options.restartWaitSeconds * 1000);
}

CConsoleUpdate::~CConsoleUpdate()
{
    m_report.onEnableStart = nullptr;
    m_engine.reset();
    m_port.reset();
    m_factory.reset();
}

int CConsoleUpdate::Run(const Resources::Bytes& image)
{
    m_image = &image;
    // The image passed its check before: this keeps the version a completed update must show.
    m_engine->CheckImage(image.data, image.size);
    std::unique_ptr<wxEventLoopBase> loop(m_app.GetTraits()->CreateEventLoop());
    m_loop = loop.get();
    m_tick.Start(kTickMs);
    m_wait.StartOnce(m_options.waitSeconds * 1000);
    m_report.Note(wxString::Format("Waiting up to %d s for the %s...", m_options.waitSeconds, kInstrumentName)
                      .utf8_string());
    if (!m_exit)
        loop->Run();
    m_loop = nullptr;
    return m_exit.value_or(kExitFailed);
}

void CConsoleUpdate::Finish(int status, const std::string& text)
{
    if (m_exit)
        return;
    m_exit = status;
    m_sleepBlock.Release();
    m_tick.Stop();
    m_wait.Stop();
    m_report.Result(status, text);
    if (m_loop)
        m_loop->Exit(status);
}

// The engine enables the Update button once it has read the instrument's versions: the console presses it.
void CConsoleUpdate::OnEnableStart(bool enable)
{
    if (!enable || m_started || m_exit)
        return;
    m_started = true;
    m_wait.Stop();
    // A computer that sleeps in the middle cuts the instrument off while it writes its flash.
    m_sleepBlock.Hold("orvane-update", wxString::Format("A new OS is being written to the %s.", kInstrumentName)
                                           .utf8_str());
    m_report.Note("Starting the update.");
    if (!m_engine->StartUpdate(m_image->data, m_image->size))
        Finish(kExitFailed, WithReason("The update could not start"));
}

std::string CConsoleUpdate::WithReason(const std::string& what) const
{
    const std::string& reason = m_report.LastError();
    if (reason.empty())
        return what + ".";
    // The engine's texts end with a full stop or without one.
    return what + ": " + reason + (reason.back() == '.' ? "" : ".");
}

void CConsoleUpdate::OnTick(wxTimerEvent&)
{
    CSleepBlock::DeliverAnswers();
    CheckInterrupts();
    if (m_started && !m_engine->IsBusy() && !m_exit)
        Finish(kExitFailed, WithReason("The update failed") + " " + NextStep(m_engine->GetFailedIn()));
}

// A first Ctrl-C during an update asks, as the window's close box does; a second within five seconds quits.
void CConsoleUpdate::CheckInterrupts()
{
    const int interrupts = g_interrupts.load();
    if (interrupts == m_interruptsSeen)
        return;
    m_interruptsSeen = interrupts;
    const double now = SecondsSinceStart();
    if (!m_engine->IsBusy() || now - m_lastInterrupt < kSecondInterruptWindow) {
        Finish(kExitInterrupted, m_engine->IsBusy() ? "Interrupted: the update did not complete." : "Interrupted.");
        return;
    }
    m_lastInterrupt = now;
    m_report.Note(std::string(kQuitText) + " Press Ctrl-C again within 5 seconds to quit.");
}

void CConsoleUpdate::OnWaitOver(wxTimerEvent&)
{
    if (!m_started && m_seen)
        Finish(kExitFailed,
               WithReason(wxString::Format("The %s was found, but its versions could not be read within %d s",
                                           kInstrumentName, m_options.waitSeconds).utf8_string()) +
                   " Re-connect it and try again.");
    else
        Finish(kExitNoInstrument, wxString::Format("No %s appeared within %d s.", kInstrumentName,
                                                   m_options.waitSeconds).utf8_string());
}

void CConsoleUpdate::OnAccessDenied(Tolk::Port::CPortUSBEventEx&)
{
    wxString text = wxString::Format(kAccessDeniedText, kInstrumentName);
    text.Replace("\n\n", " ");
    Finish(kExitCannotOpen, text.utf8_string());
}

void CConsoleUpdate::CannotOpen(const std::string& reason)
{
    Finish(kExitCannotOpen, reason + ". " + kNoPermissionRemedy);
}

// Only a device that may be the instrument decides anything: another device of the maker that cannot be opened
// or read is mentioned and left alone.
void CConsoleUpdate::OnDeviceError(Tolk::USB::CResultEvent& event)
{
    using namespace Tolk::USB;
    const std::string text = event.GetText().utf8_string();
    if (event.GetDeviceIndex() == kNoDevice) {
        m_report.Error(text);
        return;
    }
    if (!InstrumentFilter().CanMatch(event.GetProductId())) {
        m_report.Note(DeviceName(event) + " is not the " + kInstrumentName + " and is left alone: " + text);
        return;
    }
    const USBResult& result = event.GetResult();
    if (result.code == kOpenFailed && result.detail == EACCES)
        CannotOpen(text);
    else if (result.code == kIdentifyFailed)
        Finish(kExitFailed, "The " + std::string(kInstrumentName) + " at " + event.GetPath() +
                                " is present, but did not answer: " + text + ". Re-connect it and try again.");
    else
        m_report.Error(text);
}

// The engine reports what port errors mean for the update; opening the instrument is the console's concern. A
// device that left before it opened comes back as a new arrival, so only what stays wrong ends the run.
void CConsoleUpdate::OnPortError(Tolk::Port::CPortUSBEvent& event)
{
    const Mirn::Port::PortError& error = event.GetError();
    if (m_connected || error.code != Tolk::USB::ToPortCode(Tolk::USB::kOpenFailed) || error.detail == ENODEV)
        return;
    if (error.detail == EACCES)
        CannotOpen(event.GetText().utf8_string());
    else if (!m_started)
        Finish(kExitFailed, "The " + std::string(kInstrumentName) + " could not be opened: " +
                                event.GetText().utf8_string() + ".");
}

void CConsoleUpdate::OnConnected(Tolk::Port::CPortUSBEvent&)
{
    if (const Mirn::Port::DeviceInfo* record = m_port->GetDeviceRecord())
        m_report.Note(wxString::Format("Connected: %s, serial %s.", wxString(record->product),
                                       wxString(record->serialNumber)).utf8_string());
    m_connected = m_seen = true;
}

void CConsoleUpdate::OnDisconnected(Tolk::Port::CPortUSBEvent&) { m_connected = false; }

// The first line a run adds to the log: when, with what, carrying what. The instrument follows once it connects.
std::string RunHeader(const CarriedImage& image)
{
    const std::time_t now = std::time(nullptr);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
    return std::string("=== ") + when + ": orvane-update build " + std::to_string(kBuildNumber) + " (version " +
           std::to_string(kVersionNumber) + "), carrying " + DescribeCarriedOs(image);
}

} // namespace

int RunConsoleUpdate(const Options& options)
{
    CConsoleApp& app = CConsoleApp::Install();
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return kExitFailed;
    std::unique_ptr<CFrameLog> log;
    if (!options.logFile.empty()) {
        log = std::make_unique<CFrameLog>(options.logFile);
        if (!log->IsOpen()) {
            std::fprintf(stderr, "orvane-update: cannot open the log file %s: %s\n", options.logFile.c_str(),
                         log->OpenError().c_str());
            return kExitUsage;
        }
    }
    CConsoleReport report(options.json, log.get());
    const CarriedImage image = FindCarriedImage();
    if (log)
        log->Line(RunHeader(image));
    if (!image.IsSound()) {
        report.Result(kExitDamagedImage, CarriedImageDamage(image));
        return kExitDamagedImage;
    }
    std::signal(SIGINT, OnInterrupt);
    const std::unique_ptr<Tolk::USB::IPlatform> platform = CreatePlatform(options);
    int status;
    {
        CConsoleUpdate update(app, options, report, *platform, log.get());
        app.listener = &update;
        status = update.Run(*image.bytes);
        app.listener = nullptr;
    }
    std::signal(SIGINT, SIG_DFL);
    return status;
}
