// Reading and using the update window as a user does.
#pragma once

#include <memory>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/xrc/xmlres.h>

#include "app/ImageTransferFrame.h"

struct DestroyWindow {
    void operator()(wxWindow* window) const { window->Destroy(); }
};
using FramePtr = std::unique_ptr<CImageTransferFrame, DestroyWindow>;

inline wxString Label(wxWindow& frame, const char* id)
{
    const wxWindow* control = frame.FindWindow(XRCID(id));
    return control ? control->GetLabel() : wxString("(no control ") + id + ")";
}

inline bool UpdateButtonEnabled(wxWindow& frame) { return frame.FindWindow(XRCID("ID_UPDATE_BUTTON"))->IsEnabled(); }

inline int Progress(wxWindow& frame) { return XRCCTRL(frame, "ID_PROGRESS_BAR", wxGauge)->GetValue(); }

// A click on the Update button, delivered as the toolkit delivers one.
inline void ClickUpdate(wxWindow& frame)
{
    wxWindow* button = frame.FindWindow(XRCID("ID_UPDATE_BUTTON"));
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}
