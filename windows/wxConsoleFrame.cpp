// Layout on GTK: the sizes, fonts, flags and borders below are kept wherever
// GTK can show a control whole in them. Where its widget needs more room (an
// entry's frame and padding, a button's minimum height), the control gets
// that room, and the window grows to fit its sizers instead of clipping: the
// size a window is given is its least size, never a cap. Nothing is made
// smaller than given.
#include "wxConsoleFrame.h"

#include "Accessible.h"
#include "KolResources.h"
#include "NativeFit.h"

#include <wx/sizer.h>

wxConsoleFrame::wxConsoleFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, wxFrameNameStr)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    m_toolBar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL, wxID_ANY);
    m_toolBar->SetToolBitmapSize(wxSize(16, 16));
    m_toolBar->AddTool(ID_TOOL_PAUSE, wxEmptyString, KolBitmap("ICO_PAUSE", 16), wxNullBitmap, wxITEM_CHECK,
                       "Start / Stop Updating", wxEmptyString);
    m_toolBar->AddTool(ID_TOOL_CLEAR, wxEmptyString, KolBitmap("ICO_CLEAR", 16), wxNullBitmap, wxITEM_NORMAL,
                       "Clear Console", wxEmptyString);
    m_toolBar->Realize();
    NameToolsByShortHelp(m_toolBar);

    m_statusBar = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY);

    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    m_consoleText =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER);
    m_consoleText->SetFont(
        wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString));
    // A centring flag beside wxEXPAND has no effect and makes the toolkit's
    // layout checks complain, so only the expansion is asked for.
    box->Add(m_consoleText, 1, wxEXPAND, 5);
    SetAccessibleName(m_consoleText, title);

    FinishLayout(this, box);

    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxConsoleFrame::OnClose));
    Connect(ID_TOOL_PAUSE, wxEVT_COMMAND_TOOL_CLICKED, wxCommandEventHandler(wxConsoleFrame::OnStartStopUpdating));
    Connect(ID_TOOL_CLEAR, wxEVT_COMMAND_TOOL_CLICKED, wxCommandEventHandler(wxConsoleFrame::OnClearConsole));
}

wxConsoleFrame::~wxConsoleFrame()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxConsoleFrame::OnClose));
    Disconnect(ID_TOOL_PAUSE, wxEVT_COMMAND_TOOL_CLICKED, wxCommandEventHandler(wxConsoleFrame::OnStartStopUpdating));
    Disconnect(ID_TOOL_CLEAR, wxEVT_COMMAND_TOOL_CLICKED, wxCommandEventHandler(wxConsoleFrame::OnClearConsole));
}
