// The main window with its protected members opened for the GUI suites.
#ifndef TESTS_GUI_MAINFRAMEUNDERTEST_H
#define TESTS_GUI_MAINFRAMEUNDERTEST_H

#include "CConsole.h"
#include "CMainFrame.h"
#include "CReader.h"

#include <wx/textctrl.h>

// Adds nothing to CMainFrame but using-declarations that make the listed protected members public,
// so tests can reach the controls directly; other suites derive from it again to open further
// members.
class MainFrameUnderTest : public CMainFrame
{
public:
    // Builds the frame with no parent, so it is a top-level window of its own.
    MainFrameUnderTest() : CMainFrame(nullptr) {}

    using CMainFrame::m_aboutMenuItem;
    using CMainFrame::m_connected;
    using CMainFrame::m_connectMenuItem;
    using CMainFrame::m_console;
    using CMainFrame::m_consoleMenuItem;
    using CMainFrame::m_epcIcon;
    using CMainFrame::m_getGraphicButton;
    using CMainFrame::m_getResultsButton;
    using CMainFrame::m_exitMenuItem;
    using CMainFrame::m_historyMenuItem;
    using CMainFrame::m_inventoryButton;
    using CMainFrame::m_inventoryGauge;
    using CMainFrame::m_loadPresetButton;
    using CMainFrame::m_logModeRadio;
    using CMainFrame::m_monitorGauge;
    using CMainFrame::m_notebook;
    using CMainFrame::m_plot;
    using CMainFrame::m_reader;
    using CMainFrame::m_readerDefaultButton;
    using CMainFrame::m_saveToFileButton;
    using CMainFrame::m_savePresetButton;
    using CMainFrame::m_statusBar;
    using CMainFrame::m_tidIcon;
    using CMainFrame::m_toolBar;
};

// The console's one text control.
inline wxTextCtrl* ConsoleText(CConsole* console)
{
    // Looks only at the console's direct children and returns the first one that is a wxTextCtrl.
    for (wxWindow* child : console->GetChildren())
        if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(child))
            return text;
    // Null when no direct child is a text control.
    return nullptr;
}

#endif
