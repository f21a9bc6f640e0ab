#include "app.h"

#include "CMainFrame.h"

#include <wx/log.h>

bool app::OnInit()
{
    wxLogDebug("Application Started");
    CMainFrame* frame = new CMainFrame(nullptr);
    frame->Show(true);
    return true;
}

int app::OnExit()
{
    return 0;
}
