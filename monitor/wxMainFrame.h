// Generated base of the main window: builds menus, tool bar, status bar and
// the four notebook pages, and binds every event to a virtual handler that
// only lets the event go on.
#ifndef MONITOR_WXMAINFRAME_H
#define MONITOR_WXMAINFRAME_H

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "Accessible.h"
#include "wxFlatNotebook.h"
#include "wxPlotCtrl.h"

// Main-window base. The constructor builds every control and connects its events; the destructor
// disconnects them. A derived window overrides the virtual handlers. Each handler defaults to
// Skip, so an unhandled event goes on to the toolkit's next handler. Members are protected so the
// derived window can reach every control.
class wxMainFrame : public wxFrame
{
public:
    // Fixed ids for the four tools, from 1000 upward. Bindings connects the tools on the frame by
    // these ids.
    enum
    {
        ID_TOOL_CONNECT = 1000,
        ID_TOOL_CONSOLE,
        ID_TOOL_ABOUT,
        ID_TOOL_EXIT
    };

    // The size argument is where the default 640 by 543 enters wxFrame.
    wxMainFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(640, 543),
                long style = wxDEFAULT_FRAME_STYLE);
    // Disconnects the same table the constructor connected.
    ~wxMainFrame() override;

protected:
    // The menu bar and its menus and items. Bindings connects the items on the frame by their ids.
    wxMenuBar* m_menubar;
    wxMenu* m_fileMenu;
    wxMenuItem* m_connectMenuItem;
    wxMenuItem* m_exitMenuItem;
    wxMenu* m_optionsMenu;
    wxMenuItem* m_consoleMenuItem;
    wxMenu* m_helpMenu;
    wxMenuItem* m_historyMenuItem;
    wxMenuItem* m_aboutMenuItem;
    wxToolBar* m_toolBar;
    // Comes from CreateStatusBar through OnCreateStatusBar.
    wxStatusBar* m_statusBar;
    wxFlatNotebook* m_notebook;

    // Tag Inventory page controls, set by BuildInventoryPage.
    wxPanel* m_inventoryPage;
    wxButton* m_inventoryButton;
    wxGauge* m_inventoryGauge;
    wxCheckBox* m_continuousCheck;
    wxStaticText* m_epcLabel;
    wxStaticBitmap* m_epcIcon;
    wxTextCtrl* m_epcField;
    wxStaticText* m_tidLabel;
    wxStaticBitmap* m_tidIcon;
    wxTextCtrl* m_tidField;
    wxButton* m_readerDefaultButton;

    // Data Monitor page controls, set by BuildMonitorPage.
    wxPanel* m_monitorPage;
    wxButton* m_getStatusButton;
    wxTextCtrl* m_statusField;
    wxRadioBox* m_logModeRadio;
    // Six label, field and unit triples, filled through the row table in BuildMonitorPage.
    // NameForScreenReaders ties them in the same order.
    wxStaticText* m_startupLabel;
    wxTextCtrl* m_startupField;
    NoteText* m_startupUnit;
    wxStaticText* m_intervalLabel;
    wxTextCtrl* m_intervalField;
    NoteText* m_intervalUnit;
    wxStaticText* m_limitHighLabel;
    wxTextCtrl* m_limitHighField;
    NoteText* m_limitHighUnit;
    wxStaticText* m_limitLowLabel;
    wxTextCtrl* m_limitLowField;
    NoteText* m_limitLowUnit;
    wxStaticText* m_averageLabel;
    wxTextCtrl* m_averageField;
    NoteText* m_averageUnit;
    wxStaticText* m_alarmLabel;
    wxTextCtrl* m_alarmField;
    NoteText* m_alarmUnit;
    wxButton* m_startMonitorButton;
    wxButton* m_stopMonitorButton;
    wxButton* m_readMonitorButton;
    wxButton* m_saveToFileButton;
    wxButton* m_loadPresetButton;
    wxGauge* m_monitorGauge;
    wxButton* m_savePresetButton;

    // Results page controls, set by BuildResultsPage.
    wxPanel* m_resultsPage;
    wxButton* m_getResultsButton;
    wxCheckBox* m_hardResetCheck;
    wxTextCtrl* m_resultsText;

    // Graphic page controls, set by BuildGraphicPage.
    wxPanel* m_graphicPage;
    wxButton* m_getGraphicButton;
    wxStaticText* m_startDateLabel;
    wxTextCtrl* m_startDateField;
    wxPlotCtrl* m_plot;

    // Skipping lets the toolkit's default close handling run for the frame.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnConnect(wxCommandEvent& event) { event.Skip(); }
    virtual void OnExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnConsole(wxCommandEvent& event) { event.Skip(); }
    virtual void OnHistory(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbout(wxCommandEvent& event) { event.Skip(); }
    // Sent by the notebook when the shown page changes.
    virtual void OnPageChanged(wxFlatNotebookEvent& event) { event.Skip(); }
    virtual void OnInventory(wxCommandEvent& event) { event.Skip(); }
    virtual void OnReaderDefault(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGetMonitorStatus(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLogMode(wxCommandEvent& event) { event.Skip(); }
    // Gets both the gain and loss of focus for the six value fields and the results text. Skip
    // keeps the toolkit's own focus handling.
    virtual void OnValueFocus(wxFocusEvent& event) { event.Skip(); }
    virtual void OnStartMonitor(wxCommandEvent& event) { event.Skip(); }
    virtual void OnStopMonitor(wxCommandEvent& event) { event.Skip(); }
    virtual void OnReadMonitorData(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSaveMonitorData(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLoadPreset(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSavePreset(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGetMonitorResults(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGetMonitorGraphic(wxCommandEvent& event) { event.Skip(); }

    // The status bar a screen reader can read.
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;

private:
    // Called by the constructor before AddPage. Each sets its page pointer and that page's
    // controls.
    void BuildInventoryPage();
    void BuildMonitorPage();
    void BuildResultsPage();
    void BuildGraphicPage();
    // Names and ties for screen readers, once every control exists.
    void NameForScreenReaders();
    // The bindings in table order; bind true connects, false disconnects.
    void Bindings(bool bind);
};

#endif
