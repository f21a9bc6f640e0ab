// The About dialog: logo, program name and version, the maker's lines and
// a link to the product information page.
#pragma once

#include "wxAboutDialog.h"

class CAboutDialog : public wxAboutDialog
{
public:
    explicit CAboutDialog(wxWindow* parent);

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnLogoClick(wxMouseEvent& event) override;
    void OnOK(wxCommandEvent& event) override;

    // Opens a page in the default browser; tests replace it.
    virtual bool OpenUrl(const wxString& url);

private:
    void Finish(int code);
};

// Creates the About dialog over `parent`, runs it modally, deletes it and
// returns its code (wxID_OK from "OK", wxID_CLOSE from the close box).
int ShowAboutDialog(wxWindow* parent);
