// The application object: starts the framework and opens the update window.
#pragma once

#include <memory>

#include "app/ImageTransferFrame.h"
#include "engine/UpdateHost.h"
#include "tolk/app/Application.h"

struct Options;

class CImageTransferApp : public Tolk::CApplication, public IUpdateHost {
public:
    CImageTransferApp();
    ~CImageTransferApp() override;

    // The USB the window works with, as the command line chose it; without a choice, the computer's own.
    void UseOptions(const Options& options);
    void SetPlatform(std::unique_ptr<Tolk::USB::IPlatform> platform);

    // Refuses to start, saying why on standard error, when the window cannot be built.
    bool OnInit() override;
    // Opens the main window from the given files, on the given USB or the program's own; returns why that failed,
    // or an empty text when it is open.
    wxString OpenMainFrame(const ResourceFinder& find, Tolk::USB::IPlatform* platform = nullptr);
    // The engine's word that a verified update has completed goes to the window.
    void OnUpdateDone() override;

    // The window that the update reports to; none once it has gone.
    CImageTransferFrame* GetMainFrame() const { return m_mainFrame; }
    // Makes an open window the main one again, after another opened over it has gone.
    void ReturnToMainFrame(CImageTransferFrame* frame);

private:
    std::unique_ptr<Tolk::USB::IPlatform> m_platform; // outlives every window, which the toolkit destroys first
    CImageTransferFrame* m_mainFrame = nullptr;
};

wxDECLARE_APP(CImageTransferApp);
