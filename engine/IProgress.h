// The progress sink through which the engine and the protocol clients report to the user.
#pragma once

#include <wx/string.h>

class IProgress {
public:
    virtual void SetProgress(int percent) = 0;
    virtual void ShowMessage(const wxString& text) = 0;
    virtual void ShowStatus(const wxString& text) = 0;
    virtual void ShowVersion(const wxString& text) = 0;
    virtual void EnableStart(bool enable) = 0;
    virtual void ShowDetails(const wxString& text) = 0;
    virtual ~IProgress() = default;
};
