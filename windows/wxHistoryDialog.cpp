// Layout on GTK: the sizes, fonts, flags and borders below are kept wherever
// GTK can show a control whole in them. Where its widget needs more room (an
// entry's frame and padding, a button's minimum height), the control gets
// that room, and the window grows to fit its sizers instead of clipping: the
// size a window is given is its least size, never a cap. Nothing is made
// smaller than given.
#include "wxHistoryDialog.h"

#include <wx/sizer.h>

#include "Accessible.h"
#include "NativeFit.h"

wxHistoryDialog::wxHistoryDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, wxDialogNameStr)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetFont(wxFont(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                   "Arial"));

    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);

    m_historyText =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER);
    m_historyText->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    // wxALIGN_CENTER_HORIZONTAL beside wxEXPAND has no effect and makes
    // wxWidgets 3.2 assert, so it is left out.
    box->Add(m_historyText, 1, wxEXPAND | wxALL, 5);
    SetAccessibleName(m_historyText, title);

    m_okButton = new wxButton(this, wxID_ANY, "OK", wxDefaultPosition, wxSize(-1, 40));
    m_okButton->SetFont(wxFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    KeepWhole(m_okButton);
    box->Add(m_okButton, 0, wxEXPAND | wxALL, 5);

    FinishLayout(this, box);

    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxHistoryDialog::OnClose));
    m_okButton->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxHistoryDialog::OnOK), nullptr, this);
}

wxHistoryDialog::~wxHistoryDialog()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxHistoryDialog::OnClose));
    m_okButton->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxHistoryDialog::OnOK), nullptr, this);
}
