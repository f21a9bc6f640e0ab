// The main window: owns the reader object and the reader console, and keeps
// the connected and console states of its menus and tools in step.
#ifndef MONITOR_CMAINFRAME_H
#define MONITOR_CMAINFRAME_H

#include "TagStatus.h"
#include "wxMainFrame.h"

#include <cstdint>
#include <functional>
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

    // Shared by the monitor commands and the read-out (CMainFrameSteps.cpp).
    // Shows a step text in the status line and repaints before a blocking
    // reader call; input stays queued until the command ends.
    void ShowStep(const wxString& text);
    // The page's gauge (range 10), clamped to its range.
    void SetGauge(int value);

    // Asks for a file path (empty when cancelled): message, default file
    // name, wildcard, wxFD_OPEN or wxFD_SAVE. The file dialog by default.
    using FilePrompt = std::function<wxString(const wxString&, const wxString&, const wxString&, long)>;
    static wxString AskFilePathWithDialog(const wxString& message, const wxString& defaultName,
                                          const wxString& wildcard, long style);
    // The fixed waits of the commands (milliseconds); a plain sleep by default.
    static void SleepMilliseconds(int ms);
    // Seconds since 1970-01-01 00:00 UTC; the system clock by default.
    static int64_t SystemClockSeconds();

    FilePrompt m_askFilePath = &CMainFrame::AskFilePathWithDialog;
    std::function<void(int)> m_wait = &CMainFrame::SleepMilliseconds;
    std::function<int64_t()> m_now = &CMainFrame::SystemClockSeconds;

    TagImage m_tagImage;
    TagStatus m_tagStatus;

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
