// Step display and the seams that the monitor commands and the read-out share.
#include "CMainFrame.h"

#include "MonitorCommands.h"

#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <thread>

void CMainFrame::ShowStep(const wxString& text)
{
    m_statusField->SetValue(text);
    Update();
    // Paint only: no input is taken while the command runs.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

void CMainFrame::SetGauge(int value)
{
    const int range = m_monitorGauge->GetRange();
    m_monitorGauge->SetValue(std::clamp(value, 0, range));
}

wxString CMainFrame::AskFilePathWithDialog(const wxString& message, const wxString& defaultName,
                                           const wxString& wildcard, long style)
{
    return wxFileSelector(message, ".", defaultName, wxEmptyString, wildcard, style, this);
}

void CMainFrame::SleepMilliseconds(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t CMainFrame::SystemClockSeconds()
{
    return monitor::SystemSecondsSince1970();
}
