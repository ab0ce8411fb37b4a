#include "app/DriverOffer.h"

#include <chrono>
#include <future>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "driver/DriverExports.h"

namespace {

struct DriverCheckDefault {
    CDriverOffer::Check check;
    InstallerLaunch launch;
};

DriverCheckDefault& DefaultDriverCheck()
{
    static DriverCheckDefault standard{[] { return VelmorWinUSBVersionCheck(kPackagedDriverDate); },
                                       InstallerLaunch::ForThisProgram()};
    return standard;
}

} // namespace

void CDriverOffer::SetDefault(Check check, InstallerLaunch launch)
{
    DefaultDriverCheck() = {std::move(check), std::move(launch)};
}

CDriverOffer::CDriverOffer(wxEvtHandler& owner, IWindow& window)
    : m_window(window), m_check(DefaultDriverCheck().check), m_launch(DefaultDriverCheck().launch),
      m_timer(&owner, kTimerId)
{
    owner.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); }, kTimerId);
}

// Only a missing or older access package is worth a question; a failed check is no reason to bother the user.
// A box opened while another is open would lie on top of it: the offer waits until that one is answered.
void CDriverOffer::OnTimer()
{
    if (m_window.IsBoxOpen()) {
        m_timer.StartOnce(kDelayMs);
        return;
    }
    if (m_check() != 1)
        return;
    if (m_window.AskYesNo(kInstallDriverQuestion) == wxYES)
        ReplaceDriver();
}

// No USB thread of the window's may run while the installer changes what the system knows of the instrument. The
// installer runs beside the GUI thread so that the window stays painted; it takes no input meanwhile.
void CDriverOffer::ReplaceDriver()
{
    m_window.CloseUSBSide();
    auto installer = std::async(std::launch::async,
                                [this] { return RunDriverInstaller(kCarriedInstallerVersion, m_launch); });
    while (installer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI);
    m_window.OpenUSBSide();
}
