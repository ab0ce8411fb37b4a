// The program's only window. It shows the carried OS version, a status line, the progress bar, the Update button
// and the build number, and it is the sink through which the update reports to the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "engine/IProgress.h"
#include "app/DriverOffer.h"
#include "app/SleepBlock.h"
#include "resources/Resources.h"

class CUpdateEngine;
class wxButton;
class wxGauge;
class wxPanel;
class wxStaticText;
namespace Tolk::Port {
class CPortUSB;
class CPortUSBEventEx;
} // namespace Tolk::Port
namespace Tolk::USB {
class CEvent;
class CFactory;
class IPlatform;
} // namespace Tolk::USB

// Finds an embedded file by type and name. The program passes the files it carries; tests pass others.
using ResourceFinder = std::function<std::optional<Resources::Bytes>(std::string_view type, std::string_view name)>;

inline std::optional<Resources::Bytes> FindCarriedFile(std::string_view type, std::string_view name)
{
    return Resources::Find(type, name);
}

class CImageTransferFrame : public wxDialog, public IProgress, private CDriverOffer::IWindow {
public:
    // Asks the user with a modal box: the text, the caption and the box's style; gives the button pressed
    // (wxYES, wxNO, wxOK). Tests answer in its place.
    using AskUser = std::function<int(const wxString& text, const wxString& caption, long style)>;

    // The window reaches the instrument through the USB of platform, which must outlive it.
    CImageTransferFrame(const wxString& title, Tolk::USB::IPlatform& platform,
                        const ResourceFinder& find = FindCarriedFile);
    ~CImageTransferFrame() override;

    // What the layout lacks for the window to work, as "the layout has no ..."; empty when nothing is missing.
    // A window built from such a layout shows nothing of the update and must not be used.
    const wxString& GetLayoutError() const { return m_layoutError; }

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void ShowStatus(const wxString& text) override;
    void ShowVersion(const wxString& text) override;
    void EnableStart(bool enable) override;
    void ShowDetails(const wxString& text) override;

    // After a verified update: the button becomes "Done", and a click on it ends the program.
    void OnUpdateDone();
    // Without release, keeps the computer awake; with release, lets it sleep again.
    void KeepAwake(bool release);

    void SetAskUser(AskUser ask) { m_askUser = std::move(ask); }
    // The start-up offer's check of the installed access package and the launch of its installer: the system's,
    // unless tests stand in for them.
    using DriverCheck = CDriverOffer::Check;
    void SetDriverCheck(DriverCheck check, InstallerLaunch launch)
    {
        m_driverOffer.Set(std::move(check), std::move(launch));
    }
    // How windows built from now on ask the user: a modal box, unless tests answer instead.
    static void SetDefaultAskUser(AskUser ask);
    // How windows built from now on check the access package and launch its installer: the system's, unless tests
    // stand in for them, so that no window of theirs reads or changes the computer's.
    static void SetDefaultDriverCheck(DriverCheck check, InstallerLaunch launch)
    {
        CDriverOffer::SetDefault(std::move(check), std::move(launch));
    }
    wxTimer& DriverCheckTimer() { return m_driverOffer.Timer(); }
    CUpdateEngine* GetEngine() const { return m_engine.get(); }
    Tolk::Port::CPortUSB* GetPort() const { return m_port.get(); }

private:
    void CreateControls(const ResourceFinder& find);
    wxPanel* LoadLayout(const ResourceFinder& find);
    void FindControls(wxPanel& panel);
    wxString MissingControls(const wxPanel* panel) const;
    void AddFallbackBuildText(const wxPanel& panel);
    void SetIconFrom(const ResourceFinder& find);
    void CreateDevicePort();
    void LoadImage();
    bool IsBoxOpen() const override { return m_boxOpen; }
    int AskYesNo(const wxString& question) override;
    void CloseUSBSide() override;
    void OpenUSBSide() override;
    void OnUpdateButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnDeviceMessage(Tolk::USB::CEvent& event);
    void OnAccessDenied(Tolk::Port::CPortUSBEventEx& event);
    void ShowAccessDenied();
    int Ask(const wxString& text, const wxString& caption, long style);

    wxStaticText* m_statusText = nullptr;
    wxStaticText* m_osVersionText = nullptr;
    wxStaticText* m_buildText = nullptr;
    wxGauge* m_progressBar = nullptr;
    wxButton* m_updateButton = nullptr;
    bool m_done = false;
    bool m_imageSound = false; // the carried image passed its check: only then may Update be enabled
    bool m_boxOpen = false;
    bool m_accessDeniedPending = false;
    int m_statusWidth = 400; // the status line's width in the layout, where long texts wrap
    uint32_t m_imageSize = 0;
    const uint8_t* m_imageData = nullptr; // the program's read-only copy, never freed
    CSleepBlock m_sleepBlock;
    wxString m_layoutError;
    AskUser m_askUser;
    Tolk::USB::IPlatform& m_platform;
    ResourceFinder m_find;
    CDriverOffer m_driverOffer{*this, *this};
    std::unique_ptr<Tolk::USB::CFactory> m_factory;
    std::unique_ptr<Tolk::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;

    wxDECLARE_EVENT_TABLE();
};
