#include "app/ImageTransferApp.h"

#include "app/ImageTransferFrame.h"
#include "app/Product.h"

// The program supplies its own main(), which decides whether the toolkit starts at all.
wxIMPLEMENT_APP_NO_MAIN(CImageTransferApp);

CImageTransferApp::CImageTransferApp()
    : Tolk::CApplication(wxString::Format("%s OS Update", kInstrumentName), kVersionNumber, kBuildNumber)
{
}

bool CImageTransferApp::OnInit()
{
    Tolk::CApplication::OnInit();
    m_mainFrame = new CImageTransferFrame(GetAppName());
    SetTopWindow(m_mainFrame);
    m_mainFrame->Show();
    m_mainFrame->Raise();
    return true;
}

void CImageTransferApp::OnUpdateDone()
{
    if (m_mainFrame)
        m_mainFrame->OnUpdateDone();
}
