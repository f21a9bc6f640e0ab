// Support for the GUI suites: a wx application for the whole test binary,
// an assert handler that fails the running test, event pumping, modal runs
// and screenshots.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include <functional>

namespace kol_test {

// Lets the toolkit deliver pending events for about `ms` milliseconds.
void Pump(int ms = 50);

// Pumps events until `done` holds; false when it never did within the
// generous safety limit (which only stops a broken test from hanging).
bool WaitFor(const std::function<bool()>& done, int limitMs = 10000);

// Runs `dialog` modally; once it is on screen, `action` runs inside the
// modal loop. A dialog still open after the action is ended with -1 so a
// broken test cannot hang. Returns ShowModal's code.
int RunModal(wxDialog* dialog, const std::function<void()>& action);

// Saves what the top-level window `window` shows as <artifacts>/<name>.png.
// The folder is $KOL_ARTIFACTS, else the build folder's artifacts/.
bool SaveScreenshot(wxWindow* window, const wxString& name);

// Real input: moves the mouse to a client point of `window` and clicks.
void ClickAt(wxWindow* window, const wxPoint& client, int button = wxMOUSE_BTN_LEFT);

// While alive, wx asserts are counted instead of failing the test.
class ExpectAsserts
{
public:
    ExpectAsserts();
    ~ExpectAsserts();
    int Count() const;
};

}  // namespace kol_test
