// The reader console: a running trace of every line the reader layer writes.
// Updating can be stopped while the trace keeps being collected; the close box
// only hides the window.
#ifndef WINDOWS_CCONSOLE_H
#define WINDOWS_CCONSOLE_H

#include "wxConsoleFrame.h"

#include "ConsoleSink.h"

class CMainFrame;

class CConsole : public wxConsoleFrame, public ConsoleSink
{
public:
    explicit CConsole(CMainFrame* mainFrame);
    ~CConsole() override;

    void AddText(const wxString& text) override;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnStartStopUpdating(wxCommandEvent& event) override;
    void OnClearConsole(wxCommandEvent& event) override;

private:
    CMainFrame* m_mainFrame;
    wxString* m_heldText;
    wxTextAttr m_traceStyle;
    bool m_paused;
};

#endif
