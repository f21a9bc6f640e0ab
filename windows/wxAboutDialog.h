// Generated base of the About dialog: creates the controls, connects the
// events to virtual handlers that let the events go on.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

class wxAboutDialog : public wxDialog
{
public:
    wxAboutDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxDEFAULT_DIALOG_STYLE);
    ~wxAboutDialog() override;

protected:
    wxStaticBitmap* m_logoBitmap;
    wxStaticLine* m_staticLine1;
    wxStaticText* m_nameLabel;
    wxStaticText* m_versionLabel;
    wxStaticLine* m_staticLine2;
    wxStaticText* m_makerLabel;
    wxStaticText* m_makerLine;
    wxHyperlinkCtrl* m_makerLink;
    wxStaticLine* m_staticLine3;
    wxButton* m_okButton;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnLogoClick(wxMouseEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }
};
