/*
 * Runs a full update against a simulated instrument in a console. The engine talks to a simulated
 * port with the instrument attached, and every report is printed with the port's clock. Progress
 * lines go out only when the tens digit changes or at 100 %.
 */
#include "app/ConsoleSimulation.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>

#include "app/IProgress.h"
#include "engine/UpdateHost.h"
#include "engine/UpdateEngine.h"
#include "resources/Resources.h"
#include "sim/Instrument.h"
#include "sim/SimPort.h"

namespace {

constexpr int kInstrumentProductId = 37;

// Prints each report with the simulated time at which it happened; progress only in steps of ten.
class CConsoleProgress : public IProgress {
public:
    explicit CConsoleProgress(const Sim::CSimPort& port) : m_port(port) {}

    void SetProgress(int percent) override
    {
        // m_lastProgress starts at -10, so a first report of 0 falls in another tens step and
        // prints.
        if (percent / 10 != m_lastProgress / 10 || percent == 100)
            Print(wxString::Format("[%s] %d%%", Bar(percent), percent));
        m_lastProgress = percent;
    }
    void ShowMessage(const wxString& text) override { Print(text); }
    void ShowStatus(const wxString& text) override { Print(text); }
    void ShowVersion(const wxString& text) override { Print("Carried OS: " + text); }
    void EnableStart(bool enable) override { Print(enable ? "(Update enabled)" : "(Update disabled)"); }
    void ShowDetails(const wxString& text) override
    {
        if (!text.empty())
            Print(text);
    }

private:
    // Twenty cells of five percent each: 45 % gives 9 marks and 11 dots.
    static wxString Bar(int percent) { return wxString('#', percent / 5) + wxString('.', 20 - percent / 5); }
    void Print(const wxString& text) const
    {
        std::printf("%8.3f s  %s\n", double(m_port.Now()) / 1000.0, text.utf8_str().data());
        std::fflush(stdout);
    }

    const Sim::CSimPort& m_port;
    int m_lastProgress = -10;
};

// A class local to this file: done is set only when OnUpdateDone is called, and it alone decides
// the exit code.
class CConsoleApp : public wxAppConsole, public IUpdateHost {
public:
    void OnUpdateDone() override { done = true; }
    bool done = false;
};

} // namespace

int RunConsoleSimulation()
{
    auto* app = new CConsoleApp;
    // The instance is set before the initializer, so the toolkit starts up with this object as its
    // application.
    wxApp::SetInstance(app);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    const auto image = Resources::Find(Resources::kOsImage);
    if (!image) {
        std::puts("ERROR: Unable to find OS resource.");
        return 1;
    }

    Sim::CSimPort port{Mirn::Port::DeviceFilter{{kInstrumentProductId}, 0}};
    port.KeepFrames(false);
    Sim::CInstrument instrument(Sim::InstrumentConfig{}, port);
    // The port and the instrument refer to each other: the instrument is built on the port, then
    // attached to it.
    port.Attach(instrument);
    CConsoleProgress progress(port);
    CUpdateEngine engine(&progress, &port);
    if (!engine.CheckImage(image->data, image->size))
        return 1;

    std::puts("    Connecting the simulated instrument...");
    instrument.PowerOn();
    port.RunUntilIdle();
    std::puts("    Pressing Update...");
    engine.StartUpdate(image->data, image->size);
    port.RunUntilIdle();
    return app->done ? 0 : 1;
}
