// The application object: creates and shows the main window.
#ifndef MONITOR_APP_H
#define MONITOR_APP_H

#include <wx/app.h>

class app : public wxApp
{
public:
    bool OnInit() override;
    int OnExit() override;
};

#endif
