/*
 * Lets tests build the window from the files in CTestFiles and watch its status texts.
 * RecordReports edits the layout copy so that the two named texts are created as CRecordingText,
 * which appends each label it is given to g_labels and then sets it. MakeFrame builds a window
 * over the simulated bus with no instrument.
 */
#include "tests/app/WindowFiles.h"

#include <wx/stattext.h>

#include "tests/app/NoInstrument.h"

std::vector<std::string> g_labels;

namespace {

// Stands in for the status and OS version texts, so that a test sees every report and its order.
class CRecordingText : public wxStaticText {
public:
    void SetLabel(const wxString& label) override
    {
        g_labels.push_back((GetName() + "=" + label).utf8_string());
        wxStaticText::SetLabel(label);
    }

private:
    wxDECLARE_DYNAMIC_CLASS(CRecordingText);
};
wxIMPLEMENT_DYNAMIC_CLASS(CRecordingText, wxStaticText);

} // namespace

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The next search starts after the inserted text, which contains from in both uses here;
    // searching from at alone would match it again for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void CTestFiles::RecordReports()
{
    ReplaceAll(layout, "name=\"ID_STATIC_TEXT\"", "name=\"ID_STATIC_TEXT\" subclass=\"CRecordingText\"");
    ReplaceAll(layout, "name=\"ID_OS_STATIC_TEXT\"", "name=\"ID_OS_STATIC_TEXT\" subclass=\"CRecordingText\"");
}

FramePtr MakeFrame(CTestFiles& files)
{
    return FramePtr(new CImageTransferFrame("Test window", NoInstrument(), files.Finder()));
}
