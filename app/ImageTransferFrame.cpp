#include "app/ImageTransferFrame.h"

#include <memory>

#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textwrapper.h>
#include <wx/xrc/xmlres.h>

#include <wx/msgdlg.h>

#include "app/DevicePort.h"
#include "app/Product.h"
#include "engine/UpdateEngine.h"
#include "tolk/port/PortUSB.h"
#include "tolk/port/PortUSBEvents.h"
#include "tolk/usb/Factory.h"

// On Windows windows.h, wherever it comes from, renames LoadImage to LoadImageW.
#ifdef LoadImage
#undef LoadImage
#endif

namespace {

// The layout names the logo relative to its own place in the in-memory file system, so the two sit side by side.
constexpr char kMemoryFs[] = "memory:";
constexpr char kLayoutFile[] = "layout.xrc";
constexpr char kLogoFile[] = "logo.png";

constexpr char kNoOsResource[] = "ERROR: No OS resource! Please contact Pelko Keyboards.";

std::optional<Resources::Bytes> FindId(const ResourceFinder& find, const std::string_view (&id)[2])
{
    return find(id[0], id[1]);
}

// Unlike XRCCTRL, a control missing from the layout is no error here.
template <typename Control>
Control* FindControl(wxWindow& panel, const char* id)
{
    return wxDynamicCast(panel.FindWindow(XRCID(id)), Control);
}

// The toolkit refuses to add a name twice, and every window brings its own files.
void PutInMemoryFs(const wxString& name, const Resources::Bytes& bytes)
{
    wxFileSystem fs;
    if (std::unique_ptr<wxFSFile>(fs.OpenFile(kMemoryFs + name)))
        wxMemoryFSHandler::RemoveFile(name);
    wxMemoryFSHandler::AddFile(name, bytes.data, bytes.size);
}

// The text with line breaks where it would grow wider than the width, in the window's font.
class CLineBreaker : public wxTextWrapper {
public:
    wxString Break(wxWindow& window, const wxString& text, int width)
    {
        Wrap(&window, text, width);
        return m_text;
    }

protected:
    void OnOutputLine(const wxString& line) override { m_text += line; }
    void OnNewLine() override { m_text += '\n'; }

private:
    wxString m_text;
};

// A darker shade of the panel's colour, so the build number stays discreet.
wxColour FallbackBuildColour(const wxColour& background)
{
    return wxColour((background.Red() - 80) & 0xFF, (background.Green() - 16) & 0xFF,
                    (background.Blue() - 16) & 0xFF, wxALPHA_OPAQUE);
}

} // namespace

wxBEGIN_EVENT_TABLE(CImageTransferFrame, wxDialog)
    EVT_CLOSE(CImageTransferFrame::OnCloseWindow)
wxEND_EVENT_TABLE()

namespace {

CImageTransferFrame::AskUser& DefaultAskUser()
{
    static CImageTransferFrame::AskUser ask = [](const wxString& text, const wxString& caption, long style) {
        return wxMessageBox(text, caption, style);
    };
    return ask;
}

} // namespace

void CImageTransferFrame::SetDefaultAskUser(AskUser ask) { DefaultAskUser() = std::move(ask); }

CImageTransferFrame::CImageTransferFrame(const wxString& title, Tolk::USB::IPlatform& platform,
                                         const ResourceFinder& find)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, wxDialogNameStr),
      m_askUser(DefaultAskUser()), m_platform(platform), m_find(find)
{
    CreateControls(find);
    // A window without its controls cannot follow an update: it is closed before anything reaches it.
    if (!m_layoutError.empty())
        return;
    CreateDevicePort();
    LoadImage();
    Bind(wxEVT_BUTTON, &CImageTransferFrame::OnUpdateButton, this, XRCID("ID_UPDATE_BUTTON"));
    Bind(Tolk::USB::DeviceErrorEvent, &CImageTransferFrame::OnDeviceMessage, this);
    Bind(Tolk::Port::PortAccessDeniedEvent, &CImageTransferFrame::OnAccessDenied, this);
    m_driverOffer.Start();
}

// The engine goes first: it unregisters from the port, which tells its protocols and closes the device before
// the factory and its manager go.
CImageTransferFrame::~CImageTransferFrame()
{
    m_engine.reset();
    m_port.reset();
    m_factory.reset();
}

void CImageTransferFrame::CreateDevicePort()
{
    ::CreateDevicePort(this, m_platform, m_factory, m_port);
}

void CImageTransferFrame::CreateControls(const ResourceFinder& find)
{
    wxPanel* panel = LoadLayout(find);
    if (panel)
        FindControls(*panel);
    m_layoutError = MissingControls(panel);
    if (!m_layoutError.empty())
        return;
    m_updateButton->Disable();
    // Enter presses Update, as the one thing the window is for.
    m_updateButton->SetDefault();
    if (m_statusText)
        m_statusWidth = m_statusText->GetSize().x;
    if (!m_buildText)
        AddFallbackBuildText(*panel);
    m_buildText->SetLabel(wxString::Format("b%d", kBuildNumber));

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(panel, 1, wxEXPAND | wxALL, 0);
    SetSizerAndFit(sizer);
    SetIconFrom(find);
}

wxPanel* CImageTransferFrame::LoadLayout(const ResourceFinder& find)
{
    const wxString layoutPath = wxString(kMemoryFs) + kLayoutFile;
    if (!wxFileSystem::HasHandlerForPath(layoutPath))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    if (const auto layout = FindId(find, Resources::kLayout))
        PutInMemoryFs(kLayoutFile, *layout);
    if (const auto logo = FindId(find, Resources::kLogo))
        PutInMemoryFs(kLogoFile, *logo);

    wxXmlResource& loader = *wxXmlResource::Get();
    // The loader keeps what it read under the file's name; without this a later window would get the old layout.
    loader.Unload(layoutPath);
    loader.Load(layoutPath);
    return loader.LoadPanel(this, "ID_PANEL");
}

void CImageTransferFrame::FindControls(wxPanel& panel)
{
    m_osVersionText = FindControl<wxStaticText>(panel, "ID_OS_STATIC_TEXT");
    m_statusText = FindControl<wxStaticText>(panel, "ID_STATIC_TEXT");
    m_updateButton = FindControl<wxButton>(panel, "ID_UPDATE_BUTTON");
    m_progressBar = FindControl<wxGauge>(panel, "ID_PROGRESS_BAR");
    m_buildText = FindControl<wxStaticText>(panel, "ID_APP_BUILD_STATIC_TEXT");
}

// The texts may be missing, and the build text has a fallback; without these the window cannot follow an update.
wxString CImageTransferFrame::MissingControls(const wxPanel* panel) const
{
    if (!panel)
        return "the layout has no ID_PANEL";
    wxString missing;
    if (!m_updateButton)
        missing += ", ID_UPDATE_BUTTON";
    if (!m_progressBar)
        missing += ", ID_PROGRESS_BAR";
    return missing.empty() ? missing : "the layout has no " + missing.substr(2);
}

void CImageTransferFrame::AddFallbackBuildText(const wxPanel& panel)
{
    m_buildText = new wxStaticText(this, wxID_ANY, "b666", wxPoint(4, 4), wxDefaultSize, 0, "staticText");
    m_buildText->SetBackgroundColour(panel.GetBackgroundColour());
    m_buildText->SetForegroundColour(FallbackBuildColour(panel.GetBackgroundColour()));
}

void CImageTransferFrame::SetIconFrom(const ResourceFinder& find)
{
    const auto png = FindId(find, Resources::kAppIcon);
    if (!png)
        return;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap::NewFromPNGData(png->data, png->size));
    SetIcon(icon);
}

void CImageTransferFrame::LoadImage()
{
    m_engine = std::make_unique<CUpdateEngine>(this, m_port.get());
    const auto image = FindId(m_find, Resources::kOsImage);
    if (!image) {
        ShowStatus("ERROR: Unable to find OS resource.");
        ShowStatus(kNoOsResource);
        return;
    }
    m_imageData = image->data;
    m_imageSize = image->size;
    // The check has shown its own reason when it fails; the user also needs to know that nothing can be sent.
    m_imageSound = m_engine->CheckImage(m_imageData, m_imageSize);
    if (m_imageSound)
        ShowStatus(wxString::Format("Please connect your %s to the USB port.", kInstrumentName));
    else
        ShowStatus(kNoOsResource);
}

void CImageTransferFrame::SetProgress(int percent)
{
    m_progressBar->SetValue(percent);
}

void CImageTransferFrame::ShowMessage(const wxString& text)
{
    ShowStatus(text);
}

// The line keeps the layout's width: a long text wraps there, and the window grows to show every line of it.
void CImageTransferFrame::ShowStatus(const wxString& text)
{
    if (!m_statusText)
        return;
    m_statusText->SetLabel(CLineBreaker().Break(*m_statusText, text, m_statusWidth));
    m_statusText->InvalidateBestSize();
    m_statusText->SetMinSize(wxSize(m_statusWidth, m_statusText->GetBestSize().y));
    if (GetSizer()) {
        GetSizer()->SetSizeHints(this);
        Layout();
    }
}

void CImageTransferFrame::ShowVersion(const wxString& text)
{
    if (m_osVersionText)
        m_osVersionText->SetLabel(text);
}

void CImageTransferFrame::EnableStart(bool enable)
{
    // Losing the instrument after a finished update: the next click must send again, not close the program.
    if (m_done && !enable) {
        m_done = false;
        m_updateButton->SetLabel("Send");
    }
    // Whatever the engine asks, an image that failed its check is never offered for sending.
    m_updateButton->Enable(enable && m_imageSound);
}

void CImageTransferFrame::ShowDetails(const wxString&)
{
}

void CImageTransferFrame::OnUpdateDone()
{
    KeepAwake(true);
    m_updateButton->SetLabel("Done");
    m_done = true;
    m_updateButton->Enable();
}

void CImageTransferFrame::KeepAwake(bool release)
{
    if (release)
        m_sleepBlock.Release();
    else
        m_sleepBlock.Hold(GetTitle().utf8_str(),
                          wxString::Format("A new OS is being written to the %s.", kInstrumentName).utf8_str());
}

void CImageTransferFrame::OnUpdateButton(wxCommandEvent&)
{
    if (m_done) {
        Destroy();
        return;
    }
    m_updateButton->Disable();
    KeepAwake(false);
    m_engine->StartUpdate(m_imageData, m_imageSize);
}

// A modeless dialog only hides itself when closed, which would leave the program running without a window: it
// is destroyed instead.
void CImageTransferFrame::OnCloseWindow(wxCloseEvent& event)
{
    if (!m_engine || !m_engine->IsBusy()) {
        Destroy();
        return;
    }
    // Enter must not quit in the middle of an update: No is the default.
    switch (Ask(kQuitText, kQuitCaption, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING)) {
    case wxYES:
        Destroy();
        break;
    case wxNO:
        if (event.CanVeto())
            event.Veto();
        else
            Destroy();
        break;
    default:
        break;
    }
}

// Events keep arriving while a box is open; a report that needs a box of its own is shown once this one closes.
int CImageTransferFrame::Ask(const wxString& text, const wxString& caption, long style)
{
    m_boxOpen = true;
    const int answer = m_askUser(text, caption, style);
    m_boxOpen = false;
    if (m_accessDeniedPending) {
        m_accessDeniedPending = false;
        ShowAccessDenied();
    }
    return answer;
}

int CImageTransferFrame::AskYesNo(const wxString& question)
{
    return Ask(question, GetTitle(), wxYES_NO | wxICON_INFORMATION);
}

void CImageTransferFrame::CloseUSBSide()
{
    if (m_port && m_port->IsOpen())
        m_port->Close();
    m_engine.reset();
    m_port.reset();
    m_factory.reset();
}

void CImageTransferFrame::OpenUSBSide()
{
    CreateDevicePort();
    LoadImage();
}

void CImageTransferFrame::OnDeviceMessage(Tolk::USB::CEvent& event)
{
    ShowMessage(event.GetText());
}

void CImageTransferFrame::OnAccessDenied(Tolk::Port::CPortUSBEventEx&)
{
    if (m_boxOpen)
        m_accessDeniedPending = true;
    else
        ShowAccessDenied();
}

// The instrument stays plugged in: the line under the box says what holds it and how to try again, not to
// connect it.
void CImageTransferFrame::ShowAccessDenied()
{
    Ask(wxString::Format(kAccessDeniedText, kInstrumentName), wxString::Format(kAccessDeniedCaption, kInstrumentName),
        wxICON_EXCLAMATION | wxOK);
    ShowStatus(wxString::Format(kHeldElsewhereStatus, kInstrumentName));
}
