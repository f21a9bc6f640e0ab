// The main window: owns the reader object and the reader console, and keeps
// the connected and console states of its menus and tools in step.
#ifndef MONITOR_CMAINFRAME_H
#define MONITOR_CMAINFRAME_H

#include "wxMainFrame.h"

#include <string>

class CConsole;
class CReader;

// Program name and version, shown in the title and the About dialog.
extern const char* const kProgramName;
extern const char* const kProgramVersion;

class CMainFrame : public wxMainFrame
{
public:
    explicit CMainFrame(wxWindow* parent);
    ~CMainFrame() override;

    void SetConnectState(bool connected);
    void SetConsoleState(bool shown);

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnConnect(wxCommandEvent& event) override;
    void OnExit(wxCommandEvent& event) override;
    void OnConsole(wxCommandEvent& event) override;
    void OnHistory(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;

    // Tag inventory page, configuration fields, presets and the monitor
    // commands (CMainFrameInventory.cpp, CMainFrameMonitor.cpp).
    // @@monitor-commands

    // Read-out, memory dump, graph, results, report file and page changes
    // (CMainFrameReadout.cpp).
    // @@readout

    CConsole* m_console;
    CReader* m_reader;
    // Filled from the reader's 8-bit texts; converted only for display.
    std::string m_epcText;
    std::string m_tidText;
    wxString m_presetPath;
    bool m_connected;
};

#endif
