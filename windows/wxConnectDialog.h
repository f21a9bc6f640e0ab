// Generated base of the Connect Reader dialog: builds the controls and routes
// their events to virtual handlers that only let the event go on.
#ifndef WINDOWS_WXCONNECTDIALOG_H
#define WINDOWS_WXCONNECTDIALOG_H

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Base dialog whose constructor creates every control below and binds its events. A derived class
// overrides the virtual handlers to act on them, and each default only calls Skip so the event
// goes on to further processing.
class wxConnectDialog : public wxDialog
{
public:
    wxConnectDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_DIALOG_STYLE);
    ~wxConnectDialog() override;

protected:
    // The constructor sets each of these pointers. The dialog owns the controls as its children,
    // so nothing here deletes them.
    wxStaticBitmap* m_statusBitmap;
    wxTextCtrl* m_statusText;
    wxGauge* m_scanGauge;
    wxButton* m_scanButton;
    wxButton* m_okButton;
    // One check box per family, in the order they fill the two-row grid.
    wxCheckBox* m_feigCheck;
    wxCheckBox* m_scemtecCheck;
    wxCheckBox* m_caenCheck;
    wxCheckBox* m_hartingCheck;
    wxCheckBox* m_dravikCheck;
    wxCheckBox* m_metratecCheck;
    wxStaticText* m_deviceAddrLabel;
    wxTextCtrl* m_deviceAddrText;
    wxStaticText* m_pcAddrLabel;
    wxTextCtrl* m_pcAddrText;

    // Skipping the close event lets the toolkit's default close handling run.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    // The scan and OK defaults do nothing besides passing the click on.
    virtual void OnScan(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOK(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCheckFeig(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCheckScemtec(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCheckCaen(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCheckHarting(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCheckDravik(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCheckMetratec(wxCommandEvent& event) { event.Skip(); }
};

#endif
