// The reader console: a running trace of every line the reader layer writes.
// Updating can be stopped while the trace keeps being collected; the close box
// only asks the owner to hide the window, so the owner's controls follow.
#ifndef WINDOWS_CCONSOLE_H
#define WINDOWS_CCONSOLE_H

#include "wxConsoleFrame.h"

#include "ConsoleSink.h"

#include <functional>

class CConsole : public wxConsoleFrame, public ConsoleSink
{
public:
    // closeRequested runs when the operator closes the window; it is
    // expected to hide it.
    CConsole(wxWindow* parent, std::function<void()> closeRequested);
    ~CConsole() override;

    void AddText(const wxString& text) override;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnStartStopUpdating(wxCommandEvent& event) override;
    void OnClearConsole(wxCommandEvent& event) override;

private:
    std::function<void()> m_closeRequested;
    wxString* m_heldText;
    wxTextAttr m_traceStyle;
    bool m_paused;
};

#endif
