// The application object of the console front ends: it passes the engine's word of a verified update on.
#pragma once

#include <wx/app.h>

#include "engine/UpdateHost.h"

class IUpdateListener {
public:
    virtual void OnUpdateDone() = 0;

protected:
    ~IUpdateListener() = default;
};

// The toolkit deletes the application object when it shuts down: create it with new.
class CConsoleApp : public wxAppConsole, public IUpdateHost {
public:
    // Makes a new application object the process's one.
    static CConsoleApp& Install()
    {
        auto* app = new CConsoleApp;
        wxAppConsole::SetInstance(app);
        return *app;
    }
    void OnUpdateDone() override
    {
        if (listener)
            listener->OnUpdateDone();
    }

    IUpdateListener* listener = nullptr;
};
