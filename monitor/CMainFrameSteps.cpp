// Step display and the seams that the monitor commands and the read-out share.
#include "CMainFrame.h"

#include "ConfigFields.h"
#include "InputQueue.h"
#include "MonitorCommands.h"

#include <wx/dialog.h>
#include <wx/tglbtn.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

namespace {

// A click, a wheel turn, a key or what a control makes of them.
bool IsOperatorInput(const wxEvent& event)
{
    if (const auto* mouse = dynamic_cast<const wxMouseEvent*>(&event))
        return mouse->IsButton() || mouse->GetEventType() == wxEVT_MOUSEWHEEL;
    if (dynamic_cast<const wxKeyEvent*>(&event))
        return true;
    static const wxEventType kControlInput[] = {
        wxEVT_BUTTON,   wxEVT_TOGGLEBUTTON, wxEVT_CHECKBOX,       wxEVT_RADIOBOX,     wxEVT_RADIOBUTTON, wxEVT_CHOICE,
        wxEVT_COMBOBOX, wxEVT_MENU,         wxEVT_NAVIGATION_KEY, wxEVT_CONTEXT_MENU, wxEVT_TEXT_ENTER};
    return std::find(std::begin(kControlInput), std::end(kControlInput), event.GetEventType()) !=
           std::end(kControlInput);
}

// A box the command opened itself (a file dialog, a message) takes input.
bool InModalBox(const wxEvent& event)
{
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    const auto* dialog = window ? dynamic_cast<const wxDialog*>(wxGetTopLevelParent(window)) : nullptr;
    return dialog && dialog->IsModal();
}

}  // namespace

CMainFrame::BlockingCommand::BlockingCommand(CMainFrame* frame) : m_frame(frame)
{
    wxEvtHandler::AddFilter(this);
    // The round trip also puts the busy cursor on the screen before the
    // command blocks on the reader: until then it may wait in our buffer or
    // in the window system's queue.
    FetchPendingInput();
}

CMainFrame::BlockingCommand::~BlockingCommand()
{
    // What the operator clicked or typed while the window was frozen is
    // dropped here, while the filter still holds: run later it would act on a
    // state the operator never saw (a second Start Monitor, a Stop Monitor).
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        FetchPendingInput();
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    }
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
    if (IsOperatorInput(event) && !InModalBox(event))
        return Event_Processed;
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
