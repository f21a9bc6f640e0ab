// The main window: owns the reader object and the reader console, and keeps
// the connected and console states of its menus and tools in step.
#ifndef MONITOR_CMAINFRAME_H
#define MONITOR_CMAINFRAME_H

#include "FileIo.h"
#include "TagStatus.h"
#include "wxMainFrame.h"

#include <wx/eventfilter.h>
#include <wx/utils.h>

#include <cstdint>
#include <functional>
#include <string>

class CConsole;
class CReader;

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

    void ShowSwitch(wxMenuItem* item, int toolId, bool on, const char* onIcon, const char* offIcon);

    // Lives while a command that talks to the tag runs, with the busy
    // cursor. The command repaints between its steps, and GTK then hands over
    // the window's own events: a close request, a focus change, a timer tick.
    // None may act in the middle of it: a close is carried out once the
    // command has ended, an inventory tick waits for its end, and focus
    // changes of the fields that validate on focus are dropped, so the status
    // line and gauge are never reset on the way. Clicks and keys made
    // meanwhile are dropped when the command ends, except in a box the
    // command itself opened (CMainFrameSteps.cpp).
    class BlockingCommand : public wxEventFilter
    {
    public:
        explicit BlockingCommand(CMainFrame* frame);
        ~BlockingCommand() override;
        BlockingCommand(const BlockingCommand&) = delete;
        BlockingCommand& operator=(const BlockingCommand&) = delete;
        int FilterEvent(wxEvent& event) override;

    private:
        CMainFrame* m_frame;
        wxBusyCursor m_busy;
        bool m_closeRequested = false;
    };

    // Shared by the monitor commands and the read-out (CMainFrameSteps.cpp).
    // Shows a step text in the status line and repaints before a blocking
    // reader call; input stays queued until the command ends, which drops it.
    void ShowStep(const wxString& text);
    // The page's gauge (range 10), clamped to its range.
    void SetGauge(int value);

    // Asks for a file path (empty when cancelled): message, default file
    // name, wildcard, wxFD_OPEN or wxFD_SAVE. By default the file dialog,
    // with the main window as its parent.
    using FilePrompt = std::function<wxString(const wxString&, const wxString&, const wxString&, long)>;
    wxString AskFilePathWithDialog(const wxString& message, const wxString& defaultName, const wxString& wildcard,
                                   long style);
    // The fixed waits of the commands (milliseconds); a plain sleep by default.
    static void SleepMilliseconds(int ms);
    // Seconds since 1970-01-01 00:00 UTC; the system clock by default.
    static int64_t SystemClockSeconds();

    FilePrompt m_askFilePath = [this](const wxString& message, const wxString& defaultName, const wxString& wildcard,
                                      long style) {
        return AskFilePathWithDialog(message, defaultName, wildcard, style);
    };
    std::function<void(int)> m_wait = &CMainFrame::SleepMilliseconds;
    std::function<int64_t()> m_now = &CMainFrame::SystemClockSeconds;
    // The calls that write the report, the dump and presets; the system's
    // own by default.
    monitor::FileCalls m_fileCalls;

    TagImage m_tagImage;
    TagStatus m_tagStatus;

    // Tag inventory page, configuration fields, presets and the monitor
    // commands (CMainFrameInventory.cpp, CMainFrameMonitor.cpp).
    // @@monitor-commands
    void OnInventory(wxCommandEvent& event) override;
    void OnReaderDefault(wxCommandEvent& event) override;
    void OnGetMonitorStatus(wxCommandEvent& event) override;
    void OnLogMode(wxCommandEvent& event) override;
    void OnValueFocus(wxFocusEvent& event) override;
    void OnStartMonitor(wxCommandEvent& event) override;
    void OnStopMonitor(wxCommandEvent& event) override;
    void OnLoadPreset(wxCommandEvent& event) override;
    void OnSavePreset(wxCommandEvent& event) override;
    // One inventory cycle; re-arms the timer while continuous inventory is on.
    virtual void OnTimer(class wxTimerEvent& event);

    void ResetInventoryDisplay();
    void ValidateNumberField(wxTextCtrl* field, double defaultValue, double minimum, double maximum, double step,
                             int decimals);
    void ValidateConfigFields();
    void UpdateLogModeFields();
    void ResetStatusDisplay();

    // Steps the monitor commands share. Each shows its error text and
    // returns false when the reader call fails.
    // CAEN only: the inventory that picks the tag for the bank operations.
    bool RunCaenInventoryStep();
    // "Reading EPC Bank...": ReadEpc for HARTING and Dravik, else a bank read.
    bool ReadEpcStep(int wordAddress, int wordCount, int gauge);
    // "Reading TID Bank...": TID words 0 to 15 into the tag image.
    bool ReadTidStep(int gauge);
    // Writes one word; gauge -1 leaves the gauge.
    bool WriteTagWord(int bank, int wordAddress, int value, const char* errorText, int gauge);
    // Runs the steps of one operation and lets it count only when every
    // answer it took was in step; once more when one was not. Confirmed, a
    // step failed (it showed its own error), or still out of step (the
    // caller shows the last step's error).
    enum class Operation
    {
        Confirmed,
        StepFailed,
        OutOfStep
    };
    Operation RunInStep(const std::function<bool()>& steps, int rounds = 2);
    // RunInStep for a command's read steps whose errors go to the status
    // field: true when confirmed.
    bool ReadInStep(const std::function<bool()>& steps, const char* outOfStepText);
    // The six configuration fields in page order.
    wxTextCtrl* ConfigField(int index) const;

    // The one-shot inventory timer: made and bound with the window, unbound
    // and deleted after the console when the window goes.
    class InventoryTimer
    {
    public:
        explicit InventoryTimer(CMainFrame* owner);
        ~InventoryTimer();
        InventoryTimer(const InventoryTimer&) = delete;
        InventoryTimer& operator=(const InventoryTimer&) = delete;
        class wxTimer* operator->() const { return m_timer; }
        class wxTimer* Get() const { return m_timer; }

    private:
        CMainFrame* m_owner;
        class wxTimer* m_timer;
    };
    InventoryTimer m_inventoryTimer{this};

    // Read-out, memory dump, graph, results, report file and page changes
    // (CMainFrameReadout.cpp).
    // @@readout
    void OnPageChanged(wxFlatNotebookEvent& event) override;
    void OnReadMonitorData(wxCommandEvent& event) override;
    void OnSaveMonitorData(wxCommandEvent& event) override;
    void OnGetMonitorResults(wxCommandEvent& event) override;
    void OnGetMonitorGraphic(wxCommandEvent& event) override;

    // Zeroes the tag image and resets the "Data Monitor" page and the plot.
    void ClearMonitorData();
    // EPC, TID, USER and RESERVED into the image, the memory dump, the decode
    // and the page's fields; the log counter, or -1 after a failed step.
    int ReadMonitorData();
    void ClearStartDate();

    // Repaints the window at once (a text shown before a blocking call).
    void RepaintNow();
    // The reader's inventory into the EPC text (the CAEN pre-step).
    int InventoryIntoEpcText();
    // The EPC words of the image: ReadEpc for HARTING and Dravik, else words
    // 1 to 7 of the EPC bank.
    int ReadEpcWords();
    // One step or error text as the whole content of the report text.
    void ShowResultsStep(const char* text);

    CConsole* m_console;
    CReader* m_reader;
    // Filled from the reader's 8-bit texts; converted only for display.
    std::string m_epcText;
    std::string m_tidText;
    wxString m_presetPath;
    bool m_connected;
};

#endif
