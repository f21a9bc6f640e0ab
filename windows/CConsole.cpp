#include "CConsole.h"

#include "FixedColours.h"
#include "KolResources.h"

#include <utility>

CConsole::CConsole(wxWindow* parent, std::function<void()> closeRequested)
    : wxConsoleFrame(parent, wxID_ANY, "Reader Console", wxDefaultPosition, wxSize(500, 300),
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      m_closeRequested(std::move(closeRequested)), m_traceStyle()
{
    SetIcon(KolIcon("APPICON"));
    m_heldText = new wxString;
    m_paused = false;
    m_heldText->Clear();
    m_consoleText->Clear();
    m_traceStyle.SetTextColour(wxColour("BLUE"));
    m_traceStyle.SetFont(
        wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString));
    // The blue trace reads on white, not on a dark theme's page. Set before
    // the style: the control's text colour would replace the style's.
    SetFixedBackground(m_consoleText, wxColour("WHITE"));
    m_consoleText->SetDefaultStyle(m_traceStyle);
}

CConsole::~CConsole()
{
    delete m_heldText;
}

void CConsole::AddText(const wxString& text)
{
    if (m_paused) {
        m_heldText->Append(text);
        return;
    }
    m_consoleText->AppendText(text);
    m_consoleText->ScrollLines(-1);
}

void CConsole::OnStartStopUpdating(wxCommandEvent& event)
{
    if (event.IsChecked()) {
        m_heldText->Clear();
        m_paused = true;
    } else {
        // The held text stays until the next pause empties it; it is shown
        // only once because AddText no longer adds to it while running.
        m_consoleText->AppendText(*m_heldText);
        m_consoleText->ScrollLines(-1);
        m_paused = false;
    }
}

void CConsole::OnClearConsole(wxCommandEvent&)
{
    m_heldText->Clear();
    m_consoleText->Clear();
}

void CConsole::OnClose(wxCloseEvent&)
{
    // Neither skipped nor vetoed: the window stays alive, only hidden.
    m_closeRequested();
}
