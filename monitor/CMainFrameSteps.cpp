// Step display and the seams that the monitor commands and the read-out share.
#include "CMainFrame.h"

#include "ConfigFields.h"
#include "MonitorCommands.h"

#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

CMainFrame::BlockingCommand::BlockingCommand(CMainFrame* frame) : m_frame(frame)
{
    wxEvtHandler::AddFilter(this);
}

CMainFrame::BlockingCommand::~BlockingCommand()
{
    wxEvtHandler::RemoveFilter(this);
    if (m_closeRequested)
        m_frame->Close();
}

int CMainFrame::BlockingCommand::FilterEvent(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_CLOSE_WINDOW && event.GetEventObject() == m_frame) {
        m_closeRequested = true;
        return Event_Processed;
    }
    wxTimer* inventory = m_frame->m_inventoryTimer.Get();
    if (type == wxEVT_TIMER && &static_cast<wxTimerEvent&>(event).GetTimer() == inventory) {
        inventory->StartOnce(inventory->GetInterval());
        return Event_Processed;
    }
    if (type == wxEVT_SET_FOCUS || type == wxEVT_KILL_FOCUS) {
        for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i)
            if (event.GetEventObject() == m_frame->ConfigField(i))
                return Event_Ignore;
        if (event.GetEventObject() == m_frame->m_resultsText)
            return Event_Ignore;
    }
    return Event_Skip;
}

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
    wxFileDialog dialog(this, message, ".", defaultName, wildcard, style);
    if (dialog.ShowModal() != wxID_OK)
        return wxString();
    // GetPath() is empty for a name that is not UTF-8 (a folder named by an
    // older tool, a Latin-1 locale); the chooser itself holds the bytes, and
    // the file-name conversion keeps them.
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.GetHandle());
    using GtkText = std::unique_ptr<gchar, decltype(&g_free)>;
    const GtkText chosen(gtk_file_chooser_get_filename(chooser), &g_free);
    wxString path;
    if (chosen)
        path = wxString(chosen.get(), *wxConvFileName);
    if (path.empty()) {
        // A place with no local name (a network location of the chooser).
        const GtkText uri(gtk_file_chooser_get_uri(chooser), &g_free);
        wxMessageBox(monitor::FileMessage((style & wxFD_SAVE) ? monitor::kCannotWrite : monitor::kCannotRead,
                                          uri ? wxString::FromUTF8(uri.get()) : dialog.GetFilename(),
                                          "Not a file of this computer"),
                     message, wxOK | wxICON_ERROR, this);
    }
    return path;
}

void CMainFrame::SleepMilliseconds(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t CMainFrame::SystemClockSeconds()
{
    return monitor::SystemSecondsSince1970();
}
