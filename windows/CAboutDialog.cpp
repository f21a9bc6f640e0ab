#include "CAboutDialog.h"

#include <wx/utils.h>

#include "DialogKeys.h"
#include "KolResources.h"

namespace {
const char kVersion[] = "1.7";  // as in the main window's title
}

CAboutDialog::CAboutDialog(wxWindow* parent)
    : wxAboutDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxSize(340, 443),
                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP)
{
    SetIcon(KolIcon("APPICON"));
    CloseOnEscape(this);
    m_nameLabel->SetLabel("KOL7702 Data Monitor");
    m_versionLabel->SetLabel(wxString("Version ") + kVersion);
    // Enter closes the dialog; on the link it would open a browser.
    m_okButton->SetFocus();
}

void CAboutDialog::OnClose(wxCloseEvent&)
{
    Finish(wxID_CLOSE);
}

void CAboutDialog::OnLogoClick(wxMouseEvent&)
{
    OpenUrl(m_makerLink->GetURL());
}

void CAboutDialog::OnOK(wxCommandEvent&)
{
    Finish(wxID_OK);
}

bool CAboutDialog::OpenUrl(const wxString& url)
{
    return wxLaunchDefaultBrowser(url, 0);
}

void CAboutDialog::Finish(int code)
{
    // EndModal keeps the code; SetReturnCode + Destroy would make GTK's
    // ShowModal return 5101 instead.
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

int ShowAboutDialog(wxWindow* parent)
{
    CAboutDialog* dialog = new CAboutDialog(parent);
    const int code = dialog->ShowModal();
    delete dialog;
    return code;
}
