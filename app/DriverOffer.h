// The start-up offer of the carried access package: shortly after the window opens, a computer with none or an
// older one is asked whether to install it, and on Yes its installer runs with the window's USB side taken down.
#pragma once

#include <functional>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "driver/InstallerLaunch.h"

class CDriverOffer {
public:
    // What the offer needs of the window it is made from.
    class IWindow {
    public:
        virtual ~IWindow() = default;
        virtual bool IsBoxOpen() const = 0;
        // Asks with a Yes and a No; gives the button pressed.
        virtual int AskYesNo(const wxString& question) = 0;
        virtual void CloseUSBSide() = 0;
        virtual void OpenUSBSide() = 0;
    };

    // The check of the installed access package: 1 when there is none, or an older one.
    using Check = std::function<int()>;

    static constexpr int kTimerId = 0;
    static constexpr int kDelayMs = 500;

    // The timer's events go to owner; window must outlive the offer.
    CDriverOffer(wxEvtHandler& owner, IWindow& window);

    // The offer comes once, kDelayMs from now.
    void Start() { m_timer.StartOnce(kDelayMs); }
    void Set(Check check, InstallerLaunch launch)
    {
        m_check = std::move(check);
        m_launch = std::move(launch);
    }
    // The check and the launch of offers made from now on: the system's, unless tests stand in for them.
    static void SetDefault(Check check, InstallerLaunch launch);
    wxTimer& Timer() { return m_timer; }

private:
    void OnTimer();
    void ReplaceDriver();

    IWindow& m_window;
    Check m_check;
    InstallerLaunch m_launch;
    wxTimer m_timer;
};
