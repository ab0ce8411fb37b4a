/*
 * Starts the toolkit side of the program: picks the USB platform, builds the update window from
 * the carried files and keeps it as the main window until it is destroyed, so the engine's done
 * notice only reaches a live window.
 */
#include "app/ImageTransferApp.h"

#include <cstdio>

#include "app/Options.h"
#include "app/Platforms.h"
#include "app/Product.h"

// The program supplies its own main(), which decides whether the toolkit starts at all.
wxIMPLEMENT_APP_NO_MAIN(CImageTransferApp);

CImageTransferApp::CImageTransferApp()
    : Tolk::CApplication(wxString::Format("%s OS Update", kInstrumentName), kVersionNumber, kBuildNumber)
{
}

CImageTransferApp::~CImageTransferApp() = default;

void CImageTransferApp::UseOptions(const Options& options) { m_platform = CreatePlatform(options); }

void CImageTransferApp::SetPlatform(std::unique_ptr<Tolk::USB::IPlatform> platform) { m_platform = std::move(platform); }

bool CImageTransferApp::OnInit()
{
    Tolk::CApplication::OnInit();
    // Without an earlier UseOptions or SetPlatform call, the platform an empty Options gives is
    // used.
    if (!m_platform)
        UseOptions(Options{});
    const wxString error = OpenMainFrame(FindCarriedFile);
    if (error.empty())
        return true;
    std::fprintf(stderr, "orvane-update cannot open its window: %s.\n", error.utf8_str().data());
    return false;
}

wxString CImageTransferApp::OpenMainFrame(const ResourceFinder& find, Tolk::USB::IPlatform* platform)
{
    // A platform passed in wins over the application's own, so m_platform must already be set when
    // none is passed.
    auto* frame = new CImageTransferFrame(GetAppName(), platform ? *platform : *m_platform, find);
    const wxString error = frame->GetLayoutError();
    if (!error.empty()) {
        // The toolkit deletes the window later, so the half-built window goes without ever being
        // shown.
        frame->Destroy();
        return error;
    }
    // A window that goes takes its place as the main one with it: nothing may report to it afterwards.
    frame->Bind(wxEVT_DESTROY, [this, frame](wxWindowDestroyEvent& event) {
        // The check leaves the pointer alone when another window has become the main one
        // meanwhile.
        if (event.GetEventObject() == frame && m_mainFrame == frame)
            m_mainFrame = nullptr;
        event.Skip();
    });
    ReturnToMainFrame(frame);
    m_mainFrame->Show();
    m_mainFrame->Raise();
    return {};
}

void CImageTransferApp::ReturnToMainFrame(CImageTransferFrame* frame)
{
    m_mainFrame = frame;
    SetTopWindow(m_mainFrame);
}

void CImageTransferApp::OnUpdateDone()
{
    if (m_mainFrame)
        m_mainFrame->OnUpdateDone();
}
