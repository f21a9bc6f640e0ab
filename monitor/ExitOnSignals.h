// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in the terminal) end the
// program the way its Exit command does: the main window is closed, so the
// reader is disconnected and its port given back. The signal only wakes the
// event loop; the window is closed from there, once a command that talks to
// the tag has ended and no modal dialog is open any more. Open dialogs and
// message boxes are dismissed as their close box would (No, Cancel).
#ifndef MONITOR_EXITONSIGNALS_H
#define MONITOR_EXITONSIGNALS_H

#include <wx/evtloopsrc.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <csignal>
#include <memory>
#include <vector>

class wxDialog;

class ExitOnSignals : public wxModalDialogHook, private wxEventLoopSourceHandler
{
public:
    // Handles the three signals from now on, for the application that runs.
    ExitOnSignals();
    // Gives the signals back to their default action.
    ~ExitOnSignals() override;
    ExitOnSignals(const ExitOnSignals&) = delete;
    ExitOnSignals& operator=(const ExitOnSignals&) = delete;

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    // The signal handler: writes the signal's number into the pipe.
    static void Note(int signal);
    // The pipe's read end is readable: called from the event loop.
    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}
    void CloseWhenFree();
    static void Dismiss(wxDialog* dialog);
    static void CloseMainWindows();

    static ExitOnSignals* ms_active;
    // Read and write end of the pipe from the handler to the loop.
    static int ms_pipe[2];
    std::unique_ptr<wxEventLoopSource> m_source;
    struct sigaction m_previous[3] = {};
    // Modal dialogs open now, innermost last.
    std::vector<wxDialog*> m_modal;
    bool m_requested = false;
    // Dismisses again what is still open: a box opened after the signal,
    // or one whose window did not exist yet when it came.
    wxTimer m_again;
};

#endif
