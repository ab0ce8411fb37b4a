// The layout's top panel. It adds nothing to wxPanel; the layout names it as its subclass, so it must be known to
// the toolkit's class registry under this name.
#pragma once

#include <wx/panel.h>

class myXRCPanel : public wxPanel {
public:
    myXRCPanel() = default;

private:
    wxDECLARE_DYNAMIC_CLASS(myXRCPanel);
};
