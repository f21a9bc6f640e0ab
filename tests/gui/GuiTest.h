// Shared helpers of the GUI suites: event pumping, real mouse and keyboard
// input through the X test extension, screenshots.
#ifndef TESTS_GUI_GUITEST_H
#define TESTS_GUI_GUITEST_H

#include <wx/string.h>
#include <wx/toolbar.h>
#include <wx/window.h>

#include <functional>

namespace guitest {

// Runs the toolkit's pending events, timers and idle work for about `ms`.
void Pump(int ms = 50);
// Pumps until `done` holds; false when `timeoutMs` passed first.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000);

// Real input: the pointer moves onto the window's centre and clicks.
void Click(wxWindow* window);
// Clicks the tool with `id`; false when the tool is not on the bar.
bool ClickTool(wxToolBar* toolBar, int id);
// Moves the pointer onto the window (keyboard focus follows the pointer
// on a display without a window manager), then types the key.
void Key(wxWindow* over, int keyCode, int modifiers = 0);

// Saves what the window shows as <artifacts>/<name>.png, where artifacts is
// $KOL_ARTIFACTS or the build's artifacts folder.
void Screenshot(wxWindow* window, const wxString& name);

} // namespace guitest

#endif
