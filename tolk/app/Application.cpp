#include "tolk/app/Application.h"

#include <wx/config.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

namespace Tolk {

namespace {
// Every program of the framework is published under the same vendor; the toolkit uses it for per-user paths.
constexpr char kVendorName[] = "Velmor";
} // namespace

CApplication::CApplication(const wxString& appName, int versionNumber, int buildNumber)
    : m_appName(appName), m_versionNumber(versionNumber), m_buildNumber(buildNumber)
{
}

bool CApplication::OnInit()
{
    SetVendorName(kVendorName);
    SetAppName(m_appName);
    // Created before any window so that whatever asks the toolkit for its configuration gets this program's.
    wxConfigBase::Create();
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
#if wxUSE_LIBJPEG // the Windows build's toolkit is made without it: the program carries no JPEG
    wxImage::AddHandler(new wxJPEGHandler);
#endif
    wxImage::AddHandler(new wxGIFHandler);
    wxXmlResource::Get()->InitAllHandlers();
    return true;
}

int CApplication::OnExit()
{
    delete wxConfigBase::Set(nullptr);
    return wxApp::OnExit();
}

} // namespace Tolk
