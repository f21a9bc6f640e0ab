// Layout on GTK: the sizes, fonts, flags and borders below are kept wherever
// GTK can show a control whole in them. Where its widget needs more room (an
// entry's frame and padding, a button's minimum height), the control gets
// that room, and the window grows to fit its sizers instead of clipping: the
// size a window is given is its least size, never a cap. Nothing is made
// smaller than given.
#include "wxAboutDialog.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include "Accessible.h"
#include "FixedColours.h"
#include "KolResources.h"
#include "NativeFit.h"

wxAboutDialog::wxAboutDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, wxDialogNameStr)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetFont(wxFont(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                   "Arial"));
    SetFixedBackground(this, wxColour(255, 255, 255));

    const wxFont titleFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial");
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);

    m_logoBitmap = new wxStaticBitmap(this, wxID_ANY, KolBitmap("BMP_VELTRIX_LOGO"));
    box->Add(m_logoBitmap, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    // wxALIGN_CENTER_HORIZONTAL beside wxEXPAND has no effect and makes
    // wxWidgets 3.2 assert, so the expanding rows leave it out.
    m_staticLine1 = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    box->Add(m_staticLine1, 0, wxEXPAND | wxALL, 5);

    // The texts above the link label nothing: the link has its own text.
    m_nameLabel = new NoteText(this, wxID_ANY, "App Name");
    m_nameLabel->Wrap(-1);
    m_nameLabel->SetFont(titleFont);
    m_nameLabel->SetForegroundColour(wxColour(0, 0, 255));
    box->Add(m_nameLabel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_versionLabel = new NoteText(this, wxID_ANY, "App Version");
    m_versionLabel->Wrap(-1);
    m_versionLabel->SetFont(titleFont);
    m_versionLabel->SetForegroundColour(wxColour(0, 0, 255));
    box->Add(m_versionLabel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_staticLine2 = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    box->Add(m_staticLine2, 0, wxEXPAND | wxALL, 5);

    m_makerLabel =
        new NoteText(this, wxID_ANY, "Veltrix GmbH", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    m_makerLabel->Wrap(-1);
    box->Add(m_makerLabel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_makerLine = new NoteText(this, wxID_ANY, "RFID sensor systems", wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE_HORIZONTAL);
    m_makerLine->Wrap(-1);
    box->Add(m_makerLine, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_makerLink = new wxHyperlinkCtrl(this, wxID_ANY, "Product information", KolInfoPageUrl(), wxDefaultPosition,
                                      wxDefaultSize, wxHL_DEFAULT_STYLE);
    box->Add(m_makerLink, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_staticLine3 = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    box->Add(m_staticLine3, 0, wxEXPAND | wxALL, 5);

    m_okButton = new wxButton(this, wxID_ANY, "OK", wxDefaultPosition, wxSize(-1, 40));
    m_okButton->SetFont(titleFont);
    KeepWhole(m_okButton);
    box->Add(m_okButton, 0, wxEXPAND | wxALL, 5);

    FinishLayout(this, box);

    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxAboutDialog::OnClose));
    m_logoBitmap->Connect(wxEVT_LEFT_DOWN, wxMouseEventHandler(wxAboutDialog::OnLogoClick), nullptr, this);
    m_okButton->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxAboutDialog::OnOK), nullptr, this);
}

wxAboutDialog::~wxAboutDialog()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxAboutDialog::OnClose));
    m_logoBitmap->Disconnect(wxEVT_LEFT_DOWN, wxMouseEventHandler(wxAboutDialog::OnLogoClick), nullptr, this);
    m_okButton->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxAboutDialog::OnOK), nullptr, this);
}
