// The application object: creates and shows the main window.
#ifndef MONITOR_APP_H
#define MONITOR_APP_H

#include <wx/app.h>

#include <memory>

class ExitOnSignals;

class app : public wxApp
{
public:
    app();
    ~app() override;
    bool OnInit() override;
    int OnExit() override;

private:
    std::unique_ptr<ExitOnSignals> m_exitOnSignals;
};

#endif
