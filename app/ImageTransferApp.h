// The application object: starts the framework and opens the update window.
#pragma once

#include "app/ImageTransferFrame.h"
#include "engine/UpdateHost.h"
#include "tolk/app/Application.h"

class CImageTransferApp : public Tolk::CApplication, public IUpdateHost {
public:
    CImageTransferApp();

    // Refuses to start, saying why on standard error, when the window cannot be built.
    bool OnInit() override;
    // Opens the main window from the given files; returns why that failed, or an empty text when it is open.
    wxString OpenMainFrame(const ResourceFinder& find);
    // The engine's word that a verified update has completed goes to the window.
    void OnUpdateDone() override;

    // The window that the update reports to; it lives until the program ends.
    CImageTransferFrame* GetMainFrame() const { return m_mainFrame; }

private:
    CImageTransferFrame* m_mainFrame = nullptr;
};

wxDECLARE_APP(CImageTransferApp);
