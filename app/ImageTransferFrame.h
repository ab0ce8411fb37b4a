// The program's only window. It shows the carried OS version, a status line, the progress bar, the Update button
// and the build number, and it is the sink through which the update reports to the user.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <wx/dialog.h>

#include "app/IProgress.h"
#include "app/SleepBlock.h"
#include "resources/Resources.h"

class wxButton;
class wxGauge;
class wxPanel;
class wxStaticText;

// Finds an embedded file by type and name. The program passes the files it carries; tests pass others.
using ResourceFinder = std::function<std::optional<Resources::Bytes>(std::string_view type, std::string_view name)>;

inline std::optional<Resources::Bytes> FindCarriedFile(std::string_view type, std::string_view name)
{
    return Resources::Find(type, name);
}

class CImageTransferFrame : public wxDialog, public IProgress {
public:
    explicit CImageTransferFrame(const wxString& title, const ResourceFinder& find = FindCarriedFile);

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

private:
    void CreateControls(const ResourceFinder& find);
    wxPanel* LoadLayout(const ResourceFinder& find);
    void FindControls(wxPanel& panel);
    wxString MissingControls(const wxPanel* panel) const;
    void AddFallbackBuildText(const wxPanel& panel);
    void SetIconFrom(const ResourceFinder& find);
    void LoadImage(const ResourceFinder& find);
    void OnCloseWindow(wxCloseEvent& event);

    wxStaticText* m_statusText = nullptr;
    wxStaticText* m_osVersionText = nullptr;
    wxStaticText* m_buildText = nullptr;
    wxGauge* m_progressBar = nullptr;
    wxButton* m_updateButton = nullptr;
    bool m_done = false;
    uint32_t m_imageSize = 0;
    const uint8_t* m_imageData = nullptr; // the program's read-only copy, never freed
    CSleepBlock m_sleepBlock;
    wxString m_layoutError;

    wxDECLARE_EVENT_TABLE();
};
