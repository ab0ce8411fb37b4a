// The application base of every program built on this framework: names the program to the toolkit and prepares
// the image and layout loaders that the windows need.
#pragma once

#include <wx/app.h>

namespace Tolk {

class CApplication : public wxApp {
public:
    // The version number is kept for the program; the build number is the one a window shows.
    CApplication(const wxString& appName, int versionNumber, int buildNumber);

    bool OnInit() override;
    int OnExit() override;

    int GetVersionNumber() const { return m_versionNumber; }
    int GetBuildNumber() const { return m_buildNumber; }

private:
    wxString m_appName;
    int m_versionNumber;
    int m_buildNumber;
};

} // namespace Tolk
