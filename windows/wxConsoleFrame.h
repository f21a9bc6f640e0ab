// Generated base of the reader console: builds the window and routes its
// events to virtual handlers that only let the event go on.
#ifndef WINDOWS_WXCONSOLEFRAME_H
#define WINDOWS_WXCONSOLEFRAME_H

#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

class wxConsoleFrame : public wxFrame
{
public:
    enum
    {
        ID_TOOL_PAUSE = 1000,
        ID_TOOL_CLEAR
    };

    wxConsoleFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(500, 300),
                   long style = wxDEFAULT_FRAME_STYLE);
    ~wxConsoleFrame() override;

protected:
    wxToolBar* m_toolBar;
    wxStatusBar* m_statusBar;
    wxTextCtrl* m_consoleText;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnStartStopUpdating(wxCommandEvent& event) { event.Skip(); }
    virtual void OnClearConsole(wxCommandEvent& event) { event.Skip(); }
};

#endif
