/*
 * Starts signal handling before the main window is created and shown, and ends it again when the
 * application exits.
 */
#include "app.h"

#include "CMainFrame.h"
#include "ExitOnSignals.h"

#include <wx/log.h>

app::app() = default;
app::~app() = default;

bool app::OnInit()
{
    wxLogDebug("Application Started");
    m_exitOnSignals = std::make_unique<ExitOnSignals>();
    CMainFrame* frame = new CMainFrame(nullptr);
    frame->Show(true);
    return true;
}

int app::OnExit()
{
    // Restores the signals' previous handlers and closes the pipe.
    m_exitOnSignals.reset();
    return 0;
}
