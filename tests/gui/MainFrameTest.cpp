// The main window as the operator meets it: start-up state, the menus, tools
// and accelerators reaching their commands with real input, the console
// state, leaving the program, and the FEIG library check at start-up.
#include "ExpectBox.h"
#include "GuiTest.h"
#include "MainFrameUnderTest.h"
#include "WindowTest.h"

#include "CAboutDialog.h"
#include "CConnectDialog.h"
#include "CHistoryDialog.h"
#include "FeigTesting.h"
#include "KolResources.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using guitest::Click;
using guitest::ClickTool;
using guitest::DriveModal;
using guitest::FindByLabel;
using guitest::Key;
using guitest::Pump;
using guitest::SameImage;
using guitest::Screenshot;
using guitest::WaitFor;

namespace {

// Runs the code; any modal dialog it shows fails the test.
void ExpectNoDialog(const std::function<void()>& code)
{
    wxTestingModalHook hook(__FILE__, __LINE__);
    code();
    hook.CheckUnmetExpectations();
}

wxBitmap ToolBitmap(wxToolBar* bar, int id)
{
    return bar->FindById(id)->GetNormalBitmap();
}

using Act = std::function<void(MainFrameUnderTest*)>;

// One way the operator gives a command: its name and the input itself.
struct Input
{
    const char* name;
    Act act;
};

// A menu item through the keyboard: Alt with the menu's mnemonic, then the
// item's mnemonic.
Act MenuKeys(int menu, int item)
{
    return [menu, item](MainFrameUnderTest* f) {
        Key(f, menu, wxMOD_ALT);
        Key(f, item);
    };
}

// A click on the tool bar's tool with this id.
Act Tool(int id)
{
    return [id](MainFrameUnderTest* f) { EXPECT_TRUE(ClickTool(f->m_toolBar, id)); };
}

class MainFrameTest : public guitest::WindowTest<MainFrameUnderTest>
{
protected:
    bool ConsoleShown()
    {
        return m_frame->m_console->IsShown() && m_frame->m_consoleMenuItem->IsChecked() &&
               m_frame->m_toolBar->GetToolState(CMainFrame::ID_TOOL_CONSOLE) &&
               SameImage(ToolBitmap(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONSOLE), KolBitmap("ICO_CONSOLE_ON", 32));
    }

    bool ConsoleHidden()
    {
        return !m_frame->m_console->IsShown() && !m_frame->m_consoleMenuItem->IsChecked() &&
               !m_frame->m_toolBar->GetToolState(CMainFrame::ID_TOOL_CONSOLE) &&
               SameImage(ToolBitmap(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONSOLE), KolBitmap("ICO_CONSOLE_OFF", 32));
    }
};

TEST_F(MainFrameTest, StartsDisconnectedWithConsoleHidden)
{
    EXPECT_EQ(m_frame->GetTitle(), "KOL7702 Data Monitor 1.7");
    EXPECT_EQ(m_frame->m_statusBar->GetFieldsCount(), 2);
    EXPECT_EQ(m_frame->m_statusBar->GetStatusText(0), "No Reader Connected");
    EXPECT_EQ(m_frame->m_statusBar->GetStatusText(1), wxGetOsDescription());
    EXPECT_EQ(m_frame->m_notebook->GetSelection(), 0);
    EXPECT_EQ(m_frame->m_notebook->GetPageText(0), "Tag Inventory");
    EXPECT_FALSE(m_frame->m_inventoryButton->IsEnabled());
    EXPECT_FALSE(m_frame->m_readerDefaultButton->IsEnabled());
    EXPECT_FALSE(m_frame->m_connected);
    EXPECT_TRUE(m_frame->m_connectMenuItem->IsEnabled());
    EXPECT_FALSE(m_frame->m_connectMenuItem->IsChecked());
    EXPECT_FALSE(m_frame->m_toolBar->GetToolState(CMainFrame::ID_TOOL_CONNECT));
    EXPECT_TRUE(
        SameImage(ToolBitmap(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONNECT), KolBitmap("ICO_CONNECT_OFF", 32)));
    EXPECT_FALSE(
        SameImage(ToolBitmap(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONNECT), KolBitmap("ICO_CONNECT_ON", 32)));
    EXPECT_TRUE(ConsoleHidden());
    EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), 0);
    EXPECT_EQ(m_frame->m_inventoryGauge->GetValue(), 0);
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 0);
    EXPECT_TRUE(SameImage(m_frame->m_epcIcon->GetBitmap(), KolBitmap("ICO_INVENTORY_SEARCH", 32)));
    EXPECT_TRUE(SameImage(m_frame->m_tidIcon->GetBitmap(), KolBitmap("ICO_INVENTORY_SEARCH", 32)));
    Screenshot(m_frame, "main-window");
}

// The Graphic page with the keyboard alone: Tab passes the plot by, which
// takes no keys.
TEST_F(MainFrameTest, TabPassesThePlotBy)
{
    MainFrameUnderTest* f = m_frame;
    f->m_notebook->SetSelection(3);
    Pump(200);
    f->m_getGraphicButton->SetFocus();
    Pump(100);
    ASSERT_EQ(wxWindow::FindFocus(), f->m_getGraphicButton);
    std::vector<wxWindow*> visited;
    for (int i = 0; i < 6; ++i) {
        Key(f->m_getGraphicButton, WXK_TAB);
        visited.push_back(wxWindow::FindFocus());
    }
    EXPECT_EQ(std::count(visited.begin(), visited.end(), f->m_plot), 0) << "the plot is a Tab stop";
    EXPECT_GT(std::count(visited.begin(), visited.end(), f->m_getGraphicButton), 0) << "Tab went nowhere";
}

// The toolkit's own boxes, such as its error log, carry the program's name
// rather than one made from the file name.
TEST_F(MainFrameTest, ToolkitBoxesCarryTheProgramName)
{
    EXPECT_EQ(wxTheApp->GetAppDisplayName(), "KOL7702 Data Monitor");
    wxLogGui boxes;
    wxLog* before = wxLog::SetActiveTarget(&boxes);
    wxLogError("disk full");
    wxTEST_DIALOG(wxLog::FlushActive(),
                  ExpectBox("disk full", "KOL7702 Data Monitor Error", wxOK | wxICON_ERROR, wxID_OK));
    wxLog::SetActiveTarget(before);
}

TEST_F(MainFrameTest, HoveringToolsAndMenusLeavesStatusFields)
{
    const wxString field0 = m_frame->m_statusBar->GetStatusText(0);
    const wxString field1 = m_frame->m_statusBar->GetStatusText(1);
    wxUIActionSimulator input;
    const wxSize bar = m_frame->m_toolBar->GetClientSize();
    for (int x = 5; x < bar.x && x < 200; x += 20) {
        input.MouseMove(m_frame->m_toolBar->ClientToScreen(wxPoint(x, bar.y / 2)));
        Pump(60);
        ASSERT_EQ(m_frame->m_statusBar->GetStatusText(0), field0);
        ASSERT_EQ(m_frame->m_statusBar->GetStatusText(1), field1);
    }
    // Opening a menu with the keyboard highlights its first item.
    Key(m_frame, 'f', wxMOD_ALT);
    EXPECT_EQ(m_frame->m_statusBar->GetStatusText(0), field0);
    EXPECT_EQ(m_frame->m_statusBar->GetStatusText(1), field1);
    Key(m_frame, WXK_ESCAPE);
}

TEST_F(MainFrameTest, ConsoleMenuItemAndToolShowAndHideTheConsole)
{
    const Input inputs[] = {
        {"menu Options > Reader Console", MenuKeys('o', 'c')},
        {"tool Reader Console", Tool(CMainFrame::ID_TOOL_CONSOLE)},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        in.act(m_frame);
        EXPECT_TRUE(WaitFor([&] { return ConsoleShown(); }, 3000));
        m_frame->Raise();
        Pump(100);
        in.act(m_frame);
        EXPECT_TRUE(WaitFor([&] { return ConsoleHidden(); }, 3000));
    }
}

TEST_F(MainFrameTest, ConsoleCloseBoxHidesItAndKeepsItsText)
{
    CConsole* console = m_frame->m_console;
    ASSERT_TRUE(ClickTool(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONSOLE));
    ASSERT_TRUE(WaitFor([&] { return ConsoleShown(); }, 3000));
    console->AddText("before close\n");
    Screenshot(console, "reader-console");

    // What the window manager's close box sends.
    console->Close();
    Pump(100);
    EXPECT_TRUE(ConsoleHidden());
    console->AddText("while hidden\n");

    Key(m_frame, 'o', wxMOD_ALT);
    Key(m_frame, 'c');
    ASSERT_TRUE(WaitFor([&] { return ConsoleShown(); }, 3000));
    EXPECT_EQ(m_frame->m_console, console) << "the console was made anew";
    EXPECT_TRUE(ConsoleText(console)->GetValue().EndsWith("before close\nwhile hidden\n"));
}

// Each row shows one dialog through one input; wxTEST_DIALOG answers it, and
// a missing or different dialog fails the test.
TEST_F(MainFrameTest, HelpCommandsOpenTheirDialogs)
{
    const struct
    {
        Input input;
        bool about;
    } rows[] = {
        {{"F1", [](MainFrameUnderTest* f) { Key(f, WXK_F1); }}, true},
        {{"menu Help > About", MenuKeys('h', 'a')}, true},
        {{"tool About", Tool(CMainFrame::ID_TOOL_ABOUT)}, true},
        {{"F2", [](MainFrameUnderTest* f) { Key(f, WXK_F2); }}, false},
        {{"menu Help > History", MenuKeys('h', 'h')}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input.name);
        if (row.about) {
            wxTEST_DIALOG(row.input.act(m_frame), wxExpectDismissableModal<CAboutDialog>(wxID_OK));
        } else {
            wxTEST_DIALOG(row.input.act(m_frame), wxExpectDismissableModal<CHistoryDialog>(wxID_CLOSE));
        }
        Pump(100);
        EXPECT_TRUE(m_frame) << "a dialog's answer closed the main window";
    }
}

// Run for real: the dialogs end with their OK button and the main window
// goes on.
TEST_F(MainFrameTest, HelpDialogsRunModallyAndEndWithOk)
{
    const struct
    {
        const char* name;
        int key;
    } rows[] = {{"about-dialog", WXK_F1}, {"history-dialog", WXK_F2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool ran = false;
        DriveModal driver([&](wxDialog* d) {
            ran = true;
            Screenshot(d, row.name);
            wxWindow* ok = FindByLabel(d, "OK");
            ASSERT_NE(ok, nullptr);
            Click(ok);
        });
        Key(m_frame, row.key);
        EXPECT_TRUE(WaitFor([&] { return ran; }, 3000));
        Pump(200);
        ASSERT_TRUE(m_frame);
        for (wxWindow* w : wxTopLevelWindows)
            EXPECT_FALSE(dynamic_cast<wxDialog*>(w)) << "a dialog was left behind";
    }
}

// Presets and the report ask for their file over the main window, whichever
// window is active: the file dialog has it as parent, and GTK keeps the
// chooser on top of it. Each dialog is cancelled before it shows.
TEST_F(MainFrameTest, FileDialogsOpenOverTheMainWindow)
{
    struct Seen
    {
        wxString title;
        wxWindow* parent;
        GtkWindow* transientFor;
    };
    class CancelFileDialogs : public wxModalDialogHook
    {
    public:
        std::vector<Seen> seen;

    protected:
        int Enter(wxDialog* dialog) override
        {
            if (!dynamic_cast<wxFileDialog*>(dialog))
                return wxID_NONE;
            seen.push_back({static_cast<wxFileDialog*>(dialog)->GetMessage(), dialog->GetParent(),
                            gtk_window_get_transient_for(GTK_WINDOW(dialog->GetHandle()))});
            return wxID_CANCEL;
        }
        void Exit(wxDialog*) override {}
    };

    // "Save to File" asks only while a reader is connected. The console is
    // the active window: a dialog without a parent of its own would go to it.
    m_frame->m_connected = true;
    m_frame->SetConsoleState(true);
    guitest::WindowSystemFocus(m_frame.get(), false);
    guitest::WindowSystemFocus(m_frame->m_console, true);
    ConsoleText(m_frame->m_console)->SetFocus();
    Pump(200);
    ASSERT_EQ(wxGetTopLevelParent(wxGetActiveWindow()), m_frame->m_console);
    const struct
    {
        wxButton* button;
        const char* title;
    } rows[] = {
        {m_frame->m_loadPresetButton, "Load Preset Data"},
        {m_frame->m_savePresetButton, "Save Configuration Data"},
        {m_frame->m_saveToFileButton, "Save Monitor Data"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        CancelFileDialogs hook;
        hook.Register();
        wxCommandEvent click(wxEVT_BUTTON, row.button->GetId());
        click.SetEventObject(row.button);
        row.button->ProcessWindowEvent(click);
        hook.Unregister();
        ASSERT_EQ(hook.seen.size(), 1u);
        EXPECT_EQ(hook.seen[0].title, row.title);
        EXPECT_EQ(hook.seen[0].parent, m_frame.get());
        EXPECT_EQ(hook.seen[0].transientFor, GTK_WINDOW(m_frame->GetHandle()));
    }
}

// The connect command with no reader anywhere: the dialog opens; ending it
// without OK leaves the window disconnected.
TEST_F(MainFrameTest, ConnectCommandsOpenTheConnectDialog)
{
    const Input rows[] = {
        {"tool Connect Reader", Tool(CMainFrame::ID_TOOL_CONNECT)},
        {"menu File > Connect Reader", MenuKeys('f', 'c')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wxTEST_DIALOG(row.act(m_frame), wxExpectDismissableModal<CConnectDialog>(wxID_CLOSE));
        Pump(100);
        EXPECT_FALSE(m_frame->m_connected);
        EXPECT_FALSE(m_frame->m_connectMenuItem->IsChecked());
        EXPECT_FALSE(m_frame->m_toolBar->GetToolState(CMainFrame::ID_TOOL_CONNECT));
        EXPECT_EQ(m_frame->m_statusBar->GetStatusText(0), "No Reader Connected");
    }
}

// Every way out destroys the main window without a question.
TEST(MainFrameExit, EveryExitDestroysTheWindow)
{
    const Input rows[] = {
        {"tool Exit", Tool(CMainFrame::ID_TOOL_EXIT)},
        {"Alt+F4", [](MainFrameUnderTest* f) { Key(f, WXK_F4, wxMOD_ALT); }},
        {"menu File > Exit", MenuKeys('f', 'x')},
        {"close box", [](MainFrameUnderTest* f) { f->Close(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wxWeakRef<MainFrameUnderTest> frame(new MainFrameUnderTest);
        frame->Show();
        frame->Raise();
        Pump(300);
        // No dialog may appear on the way out.
        ExpectNoDialog([&] { row.act(frame); });
        EXPECT_TRUE(WaitFor([&] { return !frame; }, 3000));
        if (frame)
            frame->Destroy();
        Pump(50);
    }
}

// An outdated FEIG library: the box with the missing version appears before
// the window, and no reader can be connected in this run.
TEST(MainFrameLibraryCheck, OutdatedFeigLibraryBlocksConnecting)
{
    class ExpectVersionBox : public wxExpectModalBase<wxMessageDialog, ExpectVersionBox>
    {
    protected:
        int OnInvoked(wxMessageDialog* box) const override
        {
            EXPECT_EQ(box->GetMessage(), "Required Library Versions\n  FECOM.DLL 02.08.04\n");
            EXPECT_EQ(box->GetCaption(), "Check Library Versions");
            EXPECT_TRUE(box->GetMessageDialogStyle() & wxICON_ERROR);
            EXPECT_TRUE(box->GetMessageDialogStyle() & wxOK);
            EXPECT_EQ(box->GetParent(), nullptr);
            for (wxWindow* w : wxTopLevelWindows)
                EXPECT_FALSE(w->IsShown() && dynamic_cast<CMainFrame*>(w)) << "the main window is shown before the box";
            return wxID_OK;
        }
    };

    kol::feig::OverrideVersion(kol::feig::Library::FeCom, "02.08.03");
    MainFrameUnderTest* raw = nullptr;
    wxTEST_DIALOG(raw = new MainFrameUnderTest, ExpectVersionBox());
    kol::feig::OverrideVersion(kol::feig::Library::FeCom, nullptr);
    wxWeakRef<MainFrameUnderTest> frame(raw);
    frame->Show();
    frame->Raise();
    Pump(300);

    EXPECT_FALSE(frame->m_connectMenuItem->IsEnabled());
    EXPECT_FALSE(frame->m_toolBar->GetToolEnabled(CMainFrame::ID_TOOL_CONNECT));
    // Neither the tool nor the menu opens the dialog now.
    ExpectNoDialog([&] {
        ClickTool(frame->m_toolBar, CMainFrame::ID_TOOL_CONNECT);
        Key(frame, 'f', wxMOD_ALT);
        Key(frame, 'c');
        Key(frame, WXK_ESCAPE);
    });
    EXPECT_FALSE(frame->m_connected);
    EXPECT_TRUE(ConsoleText(frame->m_console)->GetValue().Contains("  FECOM.DLL 02.08.03 - Error\n"));
    frame->Destroy();
    Pump(100);
}

}  // namespace
