// The application object: starts the framework and opens the update window.
#pragma once

#include "engine/UpdateHost.h"
#include "tolk/app/Application.h"

class CImageTransferFrame;

class CImageTransferApp : public Tolk::CApplication, public IUpdateHost {
public:
    CImageTransferApp();

    bool OnInit() override;
    // The engine's word that a verified update has completed goes to the window.
    void OnUpdateDone() override;

    // The window that the update reports to; it lives until the program ends.
    CImageTransferFrame* GetMainFrame() const { return m_mainFrame; }

private:
    CImageTransferFrame* m_mainFrame = nullptr;
};

wxDECLARE_APP(CImageTransferApp);
