/*
 * Builds the main window, makes the console and then the reader that writes into it, and enables
 * connecting only when the reader's library version check passes. The connect and console switches
 * each show their state in a menu entry and a toolbar tool through ShowSwitch. OnConnect toggles:
 * it disconnects a connected reader, else runs the connect dialog and resets the reader on OK. The
 * status line holds the reader name in pane 0 and the OS description in pane 1.
 */
#include "CMainFrame.h"

#include "CAboutDialog.h"
#include "CConnectDialog.h"
#include "CConsole.h"
#include "CHistoryDialog.h"
#include "CReader.h"
#include "KolResources.h"
#include "MonitorReport.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

CMainFrame::CMainFrame(wxWindow* parent)
    : wxMainFrame(parent, wxID_ANY, "App Name", wxDefaultPosition, wxSize(640, 543),
                  wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN),
      m_console(nullptr), m_reader(nullptr), m_connected(false)
{
    SetIcon(KolIcon("APPICON"));
    SetTitle(wxString(monitor::kProgramName) + " " + monitor::kProgramVersion);
    // The toolkit's own boxes are titled after the program, not its file.
    wxTheApp->SetAppDisplayName(monitor::kProgramName);
    SetStatusBarPane(-1);
    SetStatusText(wxGetOsDescription(), 1);

    // When the console invokes this callback, the console switch is turned off so the menu and
    // tool match it.
    m_console = new CConsole(this, [this] { SetConsoleState(false); });
    m_reader = new CReader(m_console);

    // The check fills this buffer with its text; it is shown only when the check fails, read as
    // ISO-8859-1.
    char versions[2048] = {};
    const bool librariesOk = m_reader->CheckLibraryVersions(versions);
    m_connectMenuItem->Enable(librariesOk);
    m_toolBar->EnableTool(ID_TOOL_CONNECT, librariesOk);
    if (!librariesOk) {
        // wxOK: the toolkit refuses a Yes button without No; the answer is
        // not read either way.
        wxMessageBox(wxString(versions, wxConvISO8859_1), "Check Library Versions", wxOK | wxICON_ERROR, nullptr);
    }

    // SetConnectState asks the reader for its name, so it must run after the reader exists.
    SetConnectState(false);
    SetConsoleState(false);
}

CMainFrame::~CMainFrame()
{
    // The reader's disconnect still writes to the console, so it goes first.
    delete m_reader;
    m_reader = nullptr;
    delete m_console;
    m_console = nullptr;
}

// A switch shows its state in its menu entry and on its tool at once.
void CMainFrame::ShowSwitch(wxMenuItem* item, int toolId, bool on, const char* onIcon, const char* offIcon)
{
    item->Check(on);
    m_toolBar->ToggleTool(toolId, on);
    m_toolBar->SetToolNormalBitmap(toolId, KolBitmap(on ? onIcon : offIcon, 32));
}

void CMainFrame::SetConnectState(bool connected)
{
    ShowSwitch(m_connectMenuItem, ID_TOOL_CONNECT, connected, "ICO_CONNECT_ON", "ICO_CONNECT_OFF");

    char name[2048] = {};
    m_reader->GetReaderName(name);
    SetStatusText(wxString(name, wxConvISO8859_1), 0);

    m_readerDefaultButton->Enable(connected);
    m_inventoryButton->Enable(connected);
    m_connected = connected;
}

void CMainFrame::SetConsoleState(bool shown)
{
    ShowSwitch(m_consoleMenuItem, ID_TOOL_CONSOLE, shown, "ICO_CONSOLE_ON", "ICO_CONSOLE_OFF");
    m_console->Show(shown);
}

void CMainFrame::OnConsole(wxCommandEvent& event)
{
    SetConsoleState(event.IsChecked());
}

void CMainFrame::OnExit(wxCommandEvent&)
{
    Destroy();
}

void CMainFrame::OnClose(wxCloseEvent&)
{
    // Every close request destroys the window; the event is never vetoed.
    Destroy();
}

void CMainFrame::OnConnect(wxCommandEvent&)
{
    // The connect command doubles as disconnect while a reader is connected.
    if (m_reader->IsConnected()) {
        m_reader->Disconnect();
        SetConnectState(false);
        return;
    }

    CConnectDialog* dialog = new CConnectDialog(this, m_reader);
    const int code = dialog->ShowModal();
    delete dialog;

    if (code == wxID_OK) {
        m_reader->ResetReader();
        // Only FEIG readers get anticollision switched off, after the reset.
        if (m_reader->GetVendor() == VENDOR_FEIG)
            m_reader->SetAnticollision(false);
        SetConnectState(true);
    } else {
        // A cancelled dialog still refreshes the switch and the reader name in the status line.
        SetConnectState(false);
    }
}

void CMainFrame::OnAbout(wxCommandEvent&)
{
    CAboutDialog* dialog = new CAboutDialog(this);
    dialog->ShowModal();
    delete dialog;
}

void CMainFrame::OnHistory(wxCommandEvent&)
{
    CHistoryDialog* dialog = new CHistoryDialog(this);
    dialog->ShowModal();
    delete dialog;
}
