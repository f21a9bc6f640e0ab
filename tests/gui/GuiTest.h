// Shared helpers of the GUI suites: event pumping, real mouse and keyboard
// input through the X test extension, screenshots.
#ifndef TESTS_GUI_GUITEST_H
#define TESTS_GUI_GUITEST_H

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/toolbar.h>
#include <wx/window.h>

#include <functional>
#include <string>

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

// Real input from a process of its own (xdotool), so it can be made while
// this program's thread is held in a reader call: runs `xdotool` with
// `arguments` and waits for it; false when it failed. Safe on any thread.
bool XdoTool(const std::string& arguments);
// The name of the cursor the pointer shows now ("watch", "left_ptr"), as
// any X client sees it; empty when it has none. Safe on any thread.
std::string PointerCursorName();

// What the window system tells a top-level window, queued for GTK as the
// window system delivers it: the window gains or loses the focus, or is
// asked to close (a window manager's close button).
void WindowSystemFocus(wxWindow* topLevel, bool gained);
void WindowSystemClose(wxWindow* topLevel);

// While it lives, every modal dialog runs for real and `drive` runs inside
// its modal loop (and is expected to end it).
class DriveModal : public wxModalDialogHook
{
public:
    explicit DriveModal(std::function<void(wxDialog*)> drive);
    ~DriveModal() override;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_drive;
};

// The first window of type T below `parent` that `match` accepts.
template <class T> T* FindChild(wxWindow* parent, const std::function<bool(T*)>& match)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (T* t = dynamic_cast<T*>(child); t && match(t))
            return t;
        if (T* t = FindChild<T>(child, match))
            return t;
    }
    return nullptr;
}

// The first window below `parent` with this label.
inline wxWindow* FindByLabel(wxWindow* parent, const wxString& label)
{
    return FindChild<wxWindow>(parent, [&label](wxWindow* w) { return w->GetLabel() == label; });
}

// Saves what the window shows as <artifacts>/<name>.png, where artifacts is
// $KOL_ARTIFACTS or the build's artifacts folder.
void Screenshot(wxWindow* window, const wxString& name);

// Whether two bitmaps show the same pixels at the same size.
bool SameImage(const wxBitmap& a, const wxBitmap& b);

// What the screen shows inside `rect` (screen coordinates); an empty image
// when it cannot be read.
wxImage ScreenImage(const wxRect& rect);

}  // namespace guitest

#endif
