/*
 * Test helpers that drive the wxWidgets GTK application the way a user would, and let the test
 * check the result afterwards. They pump the event loop, wait for conditions, move the pointer and
 * type with wxUIActionSimulator, and post native GDK focus and close events. They also run a
 * function from inside a dialog's modal loop, compare bitmaps and grab parts of the screen through
 * external tools. Every input helper pumps events after acting, so the handlers have run before
 * the caller inspects state. Pump and WaitFor share PumpOnce, which yields, processes pending and
 * idle events, then sleeps 5 ms.
 */
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace guitest {

namespace {

void PutNativeEvent(wxWindow* topLevel, GdkEventType type, bool focusIn)
{
    GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(topLevel->GetHandle()));
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference to the window; gdk_event_free below releases it after
    // gdk_event_put has queued a copy.
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    if (type == GDK_FOCUS_CHANGE)
        event->focus_change.in = focusIn;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gdk_event_put(event);
    gdk_event_free(event);
}

void PumpOnce()
{
    // Passing true avoids an error when a yield is already in progress, since helpers may run from
    // inside handlers.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    // The short sleep keeps WaitFor and Pump from spinning the CPU while a simulator or timer
    // works.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

void Pump(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The do-while runs at least one pass, so Pump(0) still processes pending events once.
    do {
        PumpOnce();
    } while (std::chrono::steady_clock::now() < until);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested once more after the last pump before a timeout is reported, and a
    // condition that already holds returns true at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        PumpOnce();
    }
    return true;
}

void WindowSystemFocus(wxWindow* topLevel, bool gained)
{
    PutNativeEvent(topLevel, GDK_FOCUS_CHANGE, gained);
}

void WindowSystemClose(wxWindow* topLevel)
{
    PutNativeEvent(topLevel, GDK_DELETE, false);
}

bool XdoTool(const std::string& arguments)
{
    // True only when the command exits with status 0; its output is discarded.
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string PointerCursorName()
{
    // A connection of its own: the toolkit's belongs to the main thread.
    Display* display = XOpenDisplay(nullptr);
    // An empty name means there is no display or the cursor image carries no name.
    if (!display)
        return {};
    std::string name;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        if (image->name)
            name = image->name;
        XFree(image);
    }
    XCloseDisplay(display);
    return name;
}

void Click(wxWindow* window)
{
    wxUIActionSimulator input;
    // The centre of the window on screen; e.g. at (100,200) with size 80x30 the click lands at
    // (140,215).
    input.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
    Pump(50);
    input.MouseClick();
    Pump(100);
}

bool ClickTool(wxToolBar* toolBar, int id)
{
    // The toolkit cannot tell where a tool lies on this platform, but it
    // reports the tool the pointer enters: sweep the bar until it is ours.
    int entered = wxID_NONE;
    auto onEnter = [&entered](wxCommandEvent& event) {
        entered = event.GetSelection();
        event.Skip();
    };
    toolBar->Bind(wxEVT_TOOL_ENTER, onEnter);
    wxUIActionSimulator input;
    const wxSize size = toolBar->GetClientSize();
    bool found = false;
    // Steps of 4 px along the middle row, each pumped so wxEVT_TOOL_ENTER can arrive; a 200 px
    // wide bar takes at most 50 moves (x = 2 … 198).
    for (int x = 2; x < size.x && !found; x += 4) {
        input.MouseMove(toolBar->ClientToScreen(wxPoint(x, size.y / 2)));
        Pump(15);
        found = entered == id;
    }
    toolBar->Unbind(wxEVT_TOOL_ENTER, onEnter);
    if (!found)
        return false;
    // A little further in, away from the tool's edge.
    const wxPoint at = wxGetMousePosition() + wxPoint(6, 0);
    input.MouseMove(at);
    Pump(30);
    input.MouseClick();
    Pump(100);
    return true;
}

void Key(wxWindow* over, int keyCode, int modifiers)
{
    wxUIActionSimulator input;
    input.MouseMove(over->GetScreenRect().GetPosition() + wxPoint(over->GetSize().x / 2, 10));
    Pump(50);
    input.Char(keyCode, modifiers);
    Pump(150);
}

DriveModal::DriveModal(std::function<void(wxDialog*)> drive) : m_drive(std::move(drive))
{
    Register();
}

DriveModal::~DriveModal()
{
    Unregister();
}

// Runs for each dialog shown modally while this object lives. Returning wxID_NONE lets ShowModal
// proceed normally. CallAfter runs drive from inside the modal loop, after 200 ms of pumping, and
// copies of drive and dialog keep the call free of this object.
int DriveModal::Enter(wxDialog* dialog)
{
    auto drive = m_drive;
    wxTheApp->CallAfter([drive, dialog] {
        Pump(200);
        drive(dialog);
    });
    return wxID_NONE;
}

namespace {

bool GrabScreen(const wxRect& r, const wxString& path)
{
    const wxString command =
        wxString::Format("import -window root -crop %dx%d+%d+%d +repage \"%s\"", r.width, r.height, r.x, r.y, path);
    wxArrayString output, errors;
    // ImageMagick's import crops the root window; +repage drops the offset left in the file. A
    // failure is recorded as a non-fatal test failure.
    if (wxExecute(command, output, errors, wxEXEC_SYNC | wxEXEC_NODISABLE) == 0)
        return true;
    ADD_FAILURE() << "screenshot failed: " << command;
    return false;
}

}  // namespace

bool SameImage(const wxBitmap& a, const wxBitmap& b)
{
    const wxImage ia = a.ConvertToImage();
    const wxImage ib = b.ConvertToImage();
    if (!ia.IsOk() || !ib.IsOk() || ia.GetSize() != ib.GetSize())
        return false;
    // Only the RGB data is compared, 3 bytes per pixel, so alpha is ignored; a 128x128 icon
    // compares 49152 bytes.
    const size_t bytes = static_cast<size_t>(ia.GetWidth()) * ia.GetHeight() * 3;
    return std::equal(ia.GetData(), ia.GetData() + bytes, ib.GetData());
}

wxImage ScreenImage(const wxRect& rect)
{
    // CreateTempFileName leaves an empty file at base; the picture is written beside it with .png
    // added, and both are removed. A failed grab returns an image that is not OK.
    const wxString base = wxFileName::CreateTempFileName("kol-screen");
    const wxString path = base + ".png";
    wxImage image;
    if (GrabScreen(rect, path))
        image.LoadFile(path, wxBITMAP_TYPE_PNG);
    wxRemoveFile(path);
    wxRemoveFile(base);
    return image;
}

void Screenshot(wxWindow* window, const wxString& name)
{
    wxString folder;
    // An empty KOL_ARTIFACTS counts as unset and falls back to the build-time folder.
    if (!wxGetEnv("KOL_ARTIFACTS", &folder) || folder.empty())
        folder = KOL_BUILD_ARTIFACTS;
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Raising, repainting and pumping put the window on top and drawn before the screen is
    // grabbed.
    window->Raise();
    window->Update();
    Pump(300);
    GrabScreen(window->GetScreenRect(), folder + "/" + name + ".png");
}

}  // namespace guitest
