// Generated base of the History dialog: creates the controls, connects the
// events to virtual handlers that let the events go on.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class wxHistoryDialog : public wxDialog
{
public:
    wxHistoryDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE);
    ~wxHistoryDialog() override;

protected:
    wxTextCtrl* m_historyText;
    wxButton* m_okButton;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }
};
