// Updates the connected instrument from the console: waits for it, presses Update when the engine is ready, and
// ends with an exit status that says how it went.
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
#include "engine/UpdateEngine.h"
#include "resources/Resources.h"
#include "tolk/port/PortUSB.h"
#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/Factory.h"

namespace {

std::atomic<int> g_interrupts{0};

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
    CConsoleUpdate(const Options& options, CConsoleReport& report, Tolk::USB::IPlatform& platform,
                   CFrameLog* log);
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
    void OnDeviceError(Tolk::USB::CEvent& event);
    void OnPortError(Tolk::Port::CPortUSBEvent& event);
    void OnConnected(Tolk::Port::CPortUSBEvent&);
    void OnDisconnected(Tolk::Port::CPortUSBEvent&);
    void CannotOpen(const std::string& reason);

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
};

CConsoleUpdate::CConsoleUpdate(const Options& options, CConsoleReport& report, Tolk::USB::IPlatform& platform,
                               CFrameLog* log)
    : m_options(options), m_report(report)
{
    Bind(wxEVT_TIMER, &CConsoleUpdate::OnTick, this, kTick);
    Bind(wxEVT_TIMER, &CConsoleUpdate::OnWaitOver, this, kWait);
    Bind(Tolk::Port::PortAccessDeniedEvent, &CConsoleUpdate::OnAccessDenied, this);
    Bind(Tolk::Port::PortErrorEvent, &CConsoleUpdate::OnPortError, this);
    Bind(Tolk::Port::PortConnectedEvent, &CConsoleUpdate::OnConnected, this);
    Bind(Tolk::Port::PortDisconnectedEvent, &CConsoleUpdate::OnDisconnected, this);
    Bind(Tolk::USB::DeviceErrorEvent, &CConsoleUpdate::OnDeviceError, this);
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
    std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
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
    Finish(kExitCannotOpen, reason + ". Without permission to its USB device the instrument cannot be updated: "
                                     "install the tool's access rule for the instrument (see the README), "
                                     "then re-connect the instrument.");
}

// An error of a device (not of the manager) means the instrument was found but could not be opened.
void CConsoleUpdate::OnDeviceError(Tolk::USB::CEvent& event)
{
    if (event.GetDeviceIndex() != Tolk::USB::kNoDevice && !m_started)
        CannotOpen(event.GetText().utf8_string());
    else
        m_report.Error(event.GetText().utf8_string());
}

// The engine reports what port errors mean for the update; opening the instrument is the console's concern.
void CConsoleUpdate::OnPortError(Tolk::Port::CPortUSBEvent& event)
{
    const std::string text = event.GetText().utf8_string();
    if (!m_connected && !m_started && text.rfind("Unable to open device", 0) == 0)
        CannotOpen(text);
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
        CConsoleUpdate update(options, report, *platform, log.get());
        app.listener = &update;
        status = update.Run(*image.bytes);
        app.listener = nullptr;
    }
    std::signal(SIGINT, SIG_DFL);
    return status;
}
