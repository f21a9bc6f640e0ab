/*
 * Provides one wx application for the whole test binary through a gtest environment registered
 * during static initialisation. SetUp starts wx, runs OnInit, loads the image handlers and
 * installs OnAssert. g_expectedAsserts is the state shared between OnAssert and ExpectAsserts: -1
 * turns each wx assert into a test failure, while 0 or more counts the asserts instead. Pump and
 * WaitFor drive the event loop by yielding. RunModal uses a timer inside the modal loop to run a
 * test action once the dialog is on screen.
 */
#include "WxTestEnv.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>

namespace {

int g_expectedAsserts = -1;  // -1: asserts fail the test

void OnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    if (g_expectedAsserts >= 0) {
        ++g_expectedAsserts;
        return;
    }
    // The failure is reported at the file and line of the wx assert, not at the test's own code.
    ADD_FAILURE_AT(file.utf8_str().data(), line) << "wx assert in " << func << ": " << cond << " " << msg;
}

class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Static storage keeps name and argv valid after SetUp returns.
        static char name[] = "kol_widgets_test";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new TestApp);
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
        ASSERT_TRUE(wxTheApp->CallOnInit());
        wxInitAllImageHandlers();
        // Installed last, so asserts raised while wx is still starting reach the default handler,
        // not this counter.
        wxSetAssertHandler(OnAssert);
    }
    void TearDown() override
    {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
};

// gtest takes ownership of the environment and runs SetUp before the first test and TearDown after
// the last.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

namespace kol_test {

void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // do-while yields at least once, even when ms is zero or negative.
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

bool WaitFor(const std::function<bool()>& done, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // done is tested before the deadline, so a condition that already holds returns true without
    // pumping. Each wait slice is 10 ms, so the limit can be overshot by about one slice.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Pump(10);
    }
    return true;
}

int RunModal(wxDialog* dialog, const std::function<void()>& action)
{
    bool acted = false;
    wxTimer timer;
    // Fires every 20 ms inside ShowModal's loop and waits until the dialog is both modal and
    // shown. The acted flag, together with Stop, makes the action run once even though Pump inside
    // this handler keeps delivering events.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (acted || !dialog->IsModal() || !dialog->IsShownOnScreen()) {
            return;
        }
        acted = true;
        timer.Stop();
        Pump(100);  // let the window manager side settle before real input
        action();
        // If the action leaves the dialog open for 3 seconds, EndModal(-1) makes ShowModal return
        // -1.
        if (dialog->IsModal() && !WaitFor([&] { return !dialog->IsModal(); }, 3000)) {
            dialog->EndModal(-1);
        }
    });
    timer.Start(20);
    const int code = dialog->ShowModal();
    timer.Stop();
    return code;
}

bool SaveScreenshot(wxWindow* window, const wxString& name)
{
    wxString dir;
    if (!wxGetEnv("KOL_ARTIFACTS", &dir) || dir.empty()) {
        dir = KOL_ARTIFACTS_DEFAULT;
    }
    if (!wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        ADD_FAILURE() << "cannot create " << dir;
        return false;
    }
    // Raising, repainting and pumping first lets the window draw its current contents before they
    // are copied from the screen.
    window->Raise();
    window->Refresh();
    window->Update();
    Pump(200);

    const wxSize size = window->GetSize();
    wxBitmap shot(size.x, size.y, 24);
    {
        wxWindowDC source(window);
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
    }
    const wxString path = wxFileName(dir, name + ".png").GetFullPath();
    if (!shot.SaveFile(path, wxBITMAP_TYPE_PNG)) {
        ADD_FAILURE() << "cannot save " << path;
        return false;
    }
    return true;
}

void ClickAt(wxWindow* window, const wxPoint& client, int button)
{
    wxUIActionSimulator sim;
    // The simulator works in screen coordinates, and the pumps let the move and then the click be
    // delivered before returning.
    sim.MouseMove(window->ClientToScreen(client));
    Pump(50);
    sim.MouseClick(button);
    Pump(100);
}

ExpectAsserts::ExpectAsserts()
{
    g_expectedAsserts = 0;
}
ExpectAsserts::~ExpectAsserts()
{
    g_expectedAsserts = -1;
}
int ExpectAsserts::Count() const
{
    return g_expectedAsserts;
}

}  // namespace kol_test
