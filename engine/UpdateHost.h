// What the update engine needs of the application it runs in: the application object implements it, in the
// window program by telling its main window, in a console program by whatever it does when an update is done.
#pragma once

class IUpdateHost {
public:
    // A verified update has completed.
    virtual void OnUpdateDone() = 0;

protected:
    ~IUpdateHost() = default;
};
