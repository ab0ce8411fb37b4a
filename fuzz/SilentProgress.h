// The window's progress sink, for runs that nobody watches.
#pragma once

#include "engine/IProgress.h"

namespace Fuzz {

class CSilentProgress : public IProgress {
public:
    void SetProgress(int) override {}
    void ShowMessage(const wxString&) override {}
    void ShowStatus(const wxString&) override {}
    void ShowVersion(const wxString&) override {}
    void EnableStart(bool) override {}
    void ShowDetails(const wxString&) override {}
};

} // namespace Fuzz
