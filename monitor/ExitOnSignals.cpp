#include "ExitOnSignals.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

ExitOnSignals* ExitOnSignals::ms_active = nullptr;
int ExitOnSignals::ms_pipe[2] = {-1, -1};

ExitOnSignals::ExitOnSignals()
{
    ms_active = this;
    Register();
    m_again.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CloseWhenFree(); });
    if (::pipe2(ms_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        ms_pipe[0] = ms_pipe[1] = -1;
        return;
    }
    m_source.reset(wxEventLoopBase::AddSourceForFD(ms_pipe[0], this, wxEVENT_SOURCE_INPUT));
    struct sigaction action = {};
    action.sa_handler = &ExitOnSignals::Note;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the reader's port go on where they were.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
}

ExitOnSignals::~ExitOnSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    m_source.reset();
    for (int& fd : ms_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (ms_active == this)
        ms_active = nullptr;
}

void ExitOnSignals::Note(int signal)
{
    // Only what a signal handler may do: one write, errno kept. A full pipe
    // already holds a request.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (ms_pipe[1] >= 0)
        (void)!::write(ms_pipe[1], &number, 1);
    errno = saved;
}

void ExitOnSignals::OnReadWaiting()
{
    unsigned char numbers[64];
    bool any = false;
    ssize_t n;
    while ((n = ::read(ms_pipe[0], numbers, sizeof numbers)) > 0)
        any = true;
    if (!any)
        return;
    m_requested = true;
    CloseWhenFree();
    // The pipe is no window event: without a wake-up the loop would sleep
    // on with the closed window waiting for its deletion.
    wxWakeUpIdle();
}

int ExitOnSignals::Enter(wxDialog* dialog)
{
    m_modal.push_back(dialog);
    // A box that opens on the way out (a failure met by the command the
    // signal waited for) is dismissed too, once its window is there.
    if (m_requested)
        m_again.StartOnce(50);
    return wxID_NONE;
}

void ExitOnSignals::Exit(wxDialog* dialog)
{
    m_modal.erase(std::remove(m_modal.begin(), m_modal.end(), dialog), m_modal.end());
    // The handler that showed the dialog still runs: the window is closed
    // once it has returned.
    if (m_requested && m_modal.empty())
        wxTheApp->CallAfter([] {
            if (ms_active)
                ms_active->CloseWhenFree();
        });
}

void ExitOnSignals::CloseWhenFree()
{
    if (!m_modal.empty()) {
        // Each open dialog is dismissed as its close box would; the window
        // follows when the last one has gone (Exit).
        const std::vector<wxDialog*> open = m_modal;
        for (auto dialog = open.rbegin(); dialog != open.rend(); ++dialog)
            Dismiss(*dialog);
        m_again.StartOnce(200);
        return;
    }
    CloseMainWindows();
}

void ExitOnSignals::Dismiss(wxDialog* dialog)
{
    // GTK's own dialogs (message boxes, the file chooser) run a loop of
    // their own that only their response ends; Close() does nothing there.
    GtkWidget* widget = dialog->GetHandle();
    if (widget && GTK_IS_DIALOG(widget))
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
    else
        dialog->Close();
}

// The main window is the one without a parent; closing it takes the console
// with it. A close during a command that talks to the tag is carried out
// when the command has ended.
void ExitOnSignals::CloseMainWindows()
{
    std::vector<wxWindow*> windows;
    for (wxWindow* window : wxTopLevelWindows) {
        if (!window->GetParent() && !window->IsBeingDeleted())
            windows.push_back(window);
    }
    if (windows.empty() && wxTheApp) {
        wxTheApp->ExitMainLoop();
        return;
    }
    for (wxWindow* window : windows)
        window->Close();
}
