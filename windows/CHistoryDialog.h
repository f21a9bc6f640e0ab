// The History dialog: the program's release history as styled text.
#pragma once

#include "wxHistoryDialog.h"

class CHistoryDialog : public wxHistoryDialog
{
public:
    explicit CHistoryDialog(wxWindow* parent);

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnOK(wxCommandEvent& event) override;

private:
    void Finish(int code);
};

// Appends the release history to `text` in its three styles and puts the
// caret at the start.
void FillHistoryText(wxTextCtrl* text);

// Creates the History dialog over `parent`, runs it modally, deletes it and
// returns its code (wxID_OK from "OK", wxID_CLOSE from the close box).
int ShowHistoryDialog(wxWindow* parent);
