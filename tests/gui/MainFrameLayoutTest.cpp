// The main window's generated base: every binding of its event table reached
// with real input, controls that must not be bound, and the texts, tool ids
// and settings that the handlers and the operator rely on.
#include "GuiTest.h"
#include "WindowTest.h"

#include "wxMainFrame.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <map>
#include <string>
#include <vector>

using guitest::Click;
using guitest::ClickTool;
using guitest::Key;
using guitest::Pump;
using guitest::Screenshot;
using guitest::WaitFor;

namespace {

// Records which handler ran for which control, and lets nothing go on (so
// "Exit" and the close box leave the window standing).
class RecordingFrame : public wxMainFrame
{
public:
    // The frame has no parent and a fixed 640x543 size. Each test gets it from the fixture.
    RecordingFrame() : wxMainFrame(nullptr, wxID_ANY, "App Name", wxDefaultPosition, wxSize(640, 543)) {}

    // Each handler run is captured as its name, the event's object and the event's type.
    struct Call
    {
        std::string handler;
        wxObject* source;
        wxEventType type;
    };
    // Entries are kept in the order the handlers ran. Tests clear the list before each input so
    // they see only that input's effect.
    std::vector<Call> calls;

    // A null source or wxEVT_NULL acts as a wildcard. For example, Ran("OnValueFocus", field)
    // matches either a focus gain or a focus loss of that field.
    bool Ran(const std::string& handler, wxObject* source = nullptr, wxEventType type = wxEVT_NULL) const
    {
        for (const Call& c : calls)
            if (c.handler == handler && (!source || c.source == source) && (type == wxEVT_NULL || c.type == type))
                return true;
        return false;
    }

    using wxMainFrame::m_alarmField;
    using wxMainFrame::m_averageField;
    using wxMainFrame::m_connectMenuItem;
    using wxMainFrame::m_consoleMenuItem;
    using wxMainFrame::m_continuousCheck;
    using wxMainFrame::m_epcField;
    using wxMainFrame::m_exitMenuItem;
    using wxMainFrame::m_getGraphicButton;
    using wxMainFrame::m_getResultsButton;
    using wxMainFrame::m_getStatusButton;
    using wxMainFrame::m_graphicPage;
    using wxMainFrame::m_hardResetCheck;
    using wxMainFrame::m_intervalField;
    using wxMainFrame::m_inventoryButton;
    using wxMainFrame::m_inventoryPage;
    using wxMainFrame::m_limitHighField;
    using wxMainFrame::m_limitLowField;
    using wxMainFrame::m_loadPresetButton;
    using wxMainFrame::m_logModeRadio;
    using wxMainFrame::m_monitorPage;
    using wxMainFrame::m_notebook;
    using wxMainFrame::m_plot;
    using wxMainFrame::m_readerDefaultButton;
    using wxMainFrame::m_readMonitorButton;
    using wxMainFrame::m_resultsPage;
    using wxMainFrame::m_resultsText;
    using wxMainFrame::m_saveToFileButton;
    using wxMainFrame::m_savePresetButton;
    using wxMainFrame::m_startDateField;
    using wxMainFrame::m_startMonitorButton;
    using wxMainFrame::m_startupField;
    using wxMainFrame::m_statusBar;
    using wxMainFrame::m_statusField;
    using wxMainFrame::m_stopMonitorButton;
    using wxMainFrame::m_tidField;
    using wxMainFrame::m_toolBar;
    using wxMainFrame::m_aboutMenuItem;
    using wxMainFrame::m_historyMenuItem;

protected:
    // Every override records and returns without Skip, except OnValueFocus. Menu commands and
    // close requests therefore get no further processing.
    void Record(const char* name, wxEvent& e) { calls.push_back({name, e.GetEventObject(), e.GetEventType()}); }
    void OnClose(wxCloseEvent& e) override { Record("OnClose", e); }
    void OnConnect(wxCommandEvent& e) override { Record("OnConnect", e); }
    void OnExit(wxCommandEvent& e) override { Record("OnExit", e); }
    void OnConsole(wxCommandEvent& e) override { Record("OnConsole", e); }
    void OnHistory(wxCommandEvent& e) override { Record("OnHistory", e); }
    void OnAbout(wxCommandEvent& e) override { Record("OnAbout", e); }
    void OnPageChanged(wxFlatNotebookEvent& e) override { Record("OnPageChanged", e); }
    void OnInventory(wxCommandEvent& e) override { Record("OnInventory", e); }
    void OnReaderDefault(wxCommandEvent& e) override { Record("OnReaderDefault", e); }
    void OnGetMonitorStatus(wxCommandEvent& e) override { Record("OnGetMonitorStatus", e); }
    void OnLogMode(wxCommandEvent& e) override { Record("OnLogMode", e); }
    // This is the one handler that passes its event on; the rest consume theirs.
    void OnValueFocus(wxFocusEvent& e) override
    {
        Record("OnValueFocus", e);
        e.Skip();  // the native control still needs the focus change
    }
    void OnStartMonitor(wxCommandEvent& e) override { Record("OnStartMonitor", e); }
    void OnStopMonitor(wxCommandEvent& e) override { Record("OnStopMonitor", e); }
    void OnReadMonitorData(wxCommandEvent& e) override { Record("OnReadMonitorData", e); }
    void OnSaveMonitorData(wxCommandEvent& e) override { Record("OnSaveMonitorData", e); }
    void OnLoadPreset(wxCommandEvent& e) override { Record("OnLoadPreset", e); }
    void OnSavePreset(wxCommandEvent& e) override { Record("OnSavePreset", e); }
    void OnGetMonitorResults(wxCommandEvent& e) override { Record("OnGetMonitorResults", e); }
    void OnGetMonitorGraphic(wxCommandEvent& e) override { Record("OnGetMonitorGraphic", e); }
};

class MainFrameLayoutTest : public guitest::WindowTest<RecordingFrame>
{
protected:
    void SetUp() override
    {
        // The base setup runs first because it creates m_frame, which the check below reads.
        WindowTest::SetUp();
        // Building the notebook selected its first page without a handler.
        EXPECT_TRUE(m_frame->calls.empty());
    }

    // Selects a page by clicking its tab.
    bool ClickTab(int page)
    {
        // The tab strip is scanned in 4-pixel steps over its top 60 rows until HitTest reports the
        // wanted tab. The click lands 6 pixels right and 4 pixels down from the first hit point.
        // The result is false when no point hits the tab, or when the selection has not changed
        // within 2 s.
        wxFlatNotebook* nb = m_frame->m_notebook;
        for (int y = 2; y < 60; y += 4)
            for (int x = 2; x < nb->GetSize().x; x += 4)
                if (nb->HitTest(wxPoint(x, y)) == page) {
                    wxUIActionSimulator input;
                    input.MouseMove(nb->ClientToScreen(wxPoint(x + 6, y + 4)));
                    // The move is pumped before the click so the pointer is over the tab when the
                    // button goes down.
                    Pump(50);
                    input.MouseClick();
                    return WaitFor([&] { return nb->GetSelection() == page; }, 2000);
                }
        return false;
    }
};

TEST_F(MainFrameLayoutTest, MenusToolsAndAcceleratorsReachTheirHandlers)
{
    RecordingFrame* f = m_frame;
    // Each row pairs one real input with the handler it must reach and the command id of that
    // route.
    const struct
    {
        const char* input;
        std::function<void()> act;
        const char* handler;
        int id;
    } rows[] = {
        {"menu File > Connect Reader",
         [f] {
             Key(f, 'f', wxMOD_ALT);
             Key(f, 'c');
         },
         "OnConnect", f->m_connectMenuItem->GetId()},
        {"menu File > Exit",
         [f] {
             Key(f, 'f', wxMOD_ALT);
             Key(f, 'x');
         },
         "OnExit", f->m_exitMenuItem->GetId()},
        {"Alt+F4", [f] { Key(f, WXK_F4, wxMOD_ALT); }, "OnExit", f->m_exitMenuItem->GetId()},
        {"menu Options > Reader Console",
         [f] {
             Key(f, 'o', wxMOD_ALT);
             Key(f, 'c');
         },
         "OnConsole", f->m_consoleMenuItem->GetId()},
        {"menu Help > History",
         [f] {
             Key(f, 'h', wxMOD_ALT);
             Key(f, 'h');
         },
         "OnHistory", f->m_historyMenuItem->GetId()},
        {"F2", [f] { Key(f, WXK_F2); }, "OnHistory", f->m_historyMenuItem->GetId()},
        {"menu Help > About",
         [f] {
             Key(f, 'h', wxMOD_ALT);
             Key(f, 'a');
         },
         "OnAbout", f->m_aboutMenuItem->GetId()},
        {"F1", [f] { Key(f, WXK_F1); }, "OnAbout", f->m_aboutMenuItem->GetId()},
        {"tool 1000", [f] { ClickTool(f->m_toolBar, 1000); }, "OnConnect", 1000},
        {"tool 1001", [f] { ClickTool(f->m_toolBar, 1001); }, "OnConsole", 1001},
        {"tool 1002", [f] { ClickTool(f->m_toolBar, 1002); }, "OnAbout", 1002},
        {"tool 1003", [f] { ClickTool(f->m_toolBar, 1003); }, "OnExit", 1003},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        f->calls.clear();
        // Raising and pumping puts keyboard focus back on the frame after the previous row, so Alt
        // mnemonics and accelerators go to its menu bar.
        f->Raise();
        Pump(50);
        row.act();
        // ASSERT stops at the first input that reached nothing within 2 s, so the later checks
        // never index an empty list.
        ASSERT_TRUE(WaitFor([&] { return !f->calls.empty(); }, 2000));
        EXPECT_EQ(f->calls.size(), 1u);
        EXPECT_EQ(f->calls[0].handler, row.handler);
        // Tool clicks and accelerators are expected to arrive as menu-selection commands, the same
        // as menu items.
        EXPECT_EQ(f->calls[0].type, wxEVT_COMMAND_MENU_SELECTED);
    }

    f->calls.clear();
    // OnClose only records, so the window stays up after the close request.
    f->Close();
    EXPECT_TRUE(f->Ran("OnClose"));
}

TEST_F(MainFrameLayoutTest, ControlsReachTheirHandlers)
{
    RecordingFrame* f = m_frame;
    const struct
    {
        int page;
        wxWindow* button;
        const char* handler;
    } buttons[] = {
        {0, f->m_inventoryButton, "OnInventory"},          {0, f->m_readerDefaultButton, "OnReaderDefault"},
        {1, f->m_getStatusButton, "OnGetMonitorStatus"},   {1, f->m_startMonitorButton, "OnStartMonitor"},
        {1, f->m_stopMonitorButton, "OnStopMonitor"},      {1, f->m_readMonitorButton, "OnReadMonitorData"},
        {1, f->m_saveToFileButton, "OnSaveMonitorData"},   {1, f->m_loadPresetButton, "OnLoadPreset"},
        {1, f->m_savePresetButton, "OnSavePreset"},        {2, f->m_getResultsButton, "OnGetMonitorResults"},
        {3, f->m_getGraphicButton, "OnGetMonitorGraphic"},
    };
    // The first page is selected after SetUp. Because the rows are grouped by ascending page, each
    // tab is clicked only once.
    int page = 0;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.handler);
        if (b.page != page) {
            f->calls.clear();
            ASSERT_TRUE(ClickTab(b.page));
            // The page change is confirmed through its handler before any button on the new page
            // is clicked.
            ASSERT_TRUE(WaitFor([&] { return f->Ran("OnPageChanged"); }, 2000));
            page = b.page;
        }
        f->calls.clear();
        Click(b.button);
        // Filtering on the button keeps a page-change or focus record from satisfying the wait.
        ASSERT_TRUE(WaitFor([&] { return f->Ran(b.handler, b.button); }, 2000));
        EXPECT_EQ(f->calls.size(), 1u);
    }

    // Check boxes run no handler.
    for (auto [tab, box] : {std::pair<int, wxWindow*>{2, f->m_hardResetCheck}, {0, f->m_continuousCheck}}) {
        ASSERT_TRUE(ClickTab(tab));
        Pump(100);
        f->calls.clear();
        Click(box);
        Pump(200);
        // This relies on the box starting unchecked: a checked box proves the click landed, so an
        // empty record means no handler ran rather than a miss.
        EXPECT_TRUE(static_cast<wxCheckBox*>(box)->GetValue()) << "the click missed the box";
        // Gtest builds the message only when the check fails, so calls[0] exists whenever it is
        // read.
        EXPECT_TRUE(f->calls.empty()) << f->calls[0].handler;
    }
}

TEST_F(MainFrameLayoutTest, LogModeAndFieldFocusReachTheirHandlers)
{
    RecordingFrame* f = m_frame;
    ASSERT_TRUE(ClickTab(1));
    Pump(100);

    // The second choice sits in the right half of the box.
    f->calls.clear();
    const wxRect radio = f->m_logModeRadio->GetScreenRect();
    wxUIActionSimulator input;
    // For example, a 200x60 box at (100,300) is clicked at (230,340).
    input.MouseMove(radio.x + radio.width * 3 / 4 - 20, radio.y + radio.height * 2 / 3);
    Pump(50);
    input.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return f->Ran("OnLogMode", f->m_logModeRadio); }, 2000));
    EXPECT_EQ(f->m_logModeRadio->GetSelection(), 1);

    // Focus moving from field to field: each gains, then loses.
    wxTextCtrl* fields[] = {f->m_startupField,  f->m_intervalField, f->m_limitHighField,
                            f->m_limitLowField, f->m_averageField,  f->m_alarmField};
    // Focus starts on the unbound status field, so the first bound field's gain is not preceded by
    // a bound loss.
    Click(f->m_statusField);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        f->calls.clear();
        Click(fields[i]);
        // EXPECT rather than ASSERT lets the remaining fields still be checked after one miss.
        EXPECT_TRUE(WaitFor([&] { return f->Ran("OnValueFocus", fields[i], wxEVT_SET_FOCUS); }, 2000));
        if (i > 0) {
            // The list was cleared just before this click, so a recorded loss of the previous
            // field came from this focus move.
            EXPECT_TRUE(f->Ran("OnValueFocus", fields[i - 1], wxEVT_KILL_FOCUS));
        }
    }
    f->calls.clear();
    Click(f->m_statusField);
    // Moving focus to the unbound status field must still report the last field's loss, and
    // nothing for the status field itself.
    EXPECT_TRUE(WaitFor([&] { return f->Ran("OnValueFocus", fields[5], wxEVT_KILL_FOCUS); }, 2000));
    EXPECT_FALSE(f->Ran("OnValueFocus", f->m_statusField)) << "the status field is not bound";

    // The report text of "Results" shares the handler.
    ASSERT_TRUE(ClickTab(2));
    f->calls.clear();
    // The read-only report text can still take focus. The following button click takes the focus
    // away again.
    Click(f->m_resultsText);
    EXPECT_TRUE(WaitFor([&] { return f->Ran("OnValueFocus", f->m_resultsText, wxEVT_SET_FOCUS); }, 2000));
    f->calls.clear();
    Click(f->m_getResultsButton);
    EXPECT_TRUE(WaitFor([&] { return f->Ran("OnValueFocus", f->m_resultsText, wxEVT_KILL_FOCUS); }, 2000));
}

TEST_F(MainFrameLayoutTest, TextsIdsAndSettings)
{
    RecordingFrame* f = m_frame;
    const struct
    {
        wxMenuItem* item;
        const char* text;
        bool check;
    } items[] = {
        {f->m_connectMenuItem, "&Connect Reader", true}, {f->m_exitMenuItem, "E&xit\tAlt+F4", false},
        {f->m_consoleMenuItem, "Reader &Console", true}, {f->m_historyMenuItem, "&History\tF2", false},
        {f->m_aboutMenuItem, "&About\tF1", false},
    };
    for (const auto& i : items) {
        // The label is compared with its mnemonic ampersand and its tab-separated accelerator, as
        // the rows spell them.
        EXPECT_EQ(i.item->GetItemLabel(), i.text);
        EXPECT_EQ(i.item->IsCheckable(), i.check) << i.text;
    }
    const wxMenuBar* bar = f->GetMenuBar();
    // ASSERT guards the three label lookups by index.
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Options");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");

    const struct
    {
        int id;
        const char* help;
        wxItemKind kind;
    } tools[] = {
        {1000, "Connect Reader", wxITEM_CHECK},
        {1001, "Reader Console", wxITEM_CHECK},
        {1002, "About (F1)", wxITEM_NORMAL},
        {1003, "Exit (Alt+F4)", wxITEM_NORMAL},
    };
    for (const auto& t : tools) {
        // FindById gives null for an absent id; ASSERT stops before the tool is dereferenced.
        const wxToolBarToolBase* tool = f->m_toolBar->FindById(t.id);
        ASSERT_NE(tool, nullptr) << t.id;
        EXPECT_EQ(tool->GetShortHelp(), t.help);
        EXPECT_EQ(tool->GetKind(), t.kind);
    }
    // The count covers separators as well as tools.
    EXPECT_EQ(f->m_toolBar->GetToolsCount(), 6u) << "four tools and two separators";
    EXPECT_EQ(f->m_statusBar->GetFieldsCount(), 2);

    const char* pages[] = {"Tag Inventory", "Data Monitor", "Results", "Graphic"};
    // ASSERT guards the four GetPageText calls below.
    ASSERT_EQ(f->m_notebook->GetPageCount(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(f->m_notebook->GetPageText(i), pages[i]);
    // The style is compared as a whole number, so any change to its flags shows here.
    EXPECT_EQ(f->m_notebook->GetFlatStyle(), 0x10C);
    EXPECT_EQ(f->m_notebook->GetCustomizeOptions(), 0);

    const struct
    {
        wxWindow* control;
        const char* label;
        wxSize size;
        int points;
        bool bold;
        const char* tip;
    } controls[] = {
        {f->m_inventoryButton, "Inventory", {140, 40}, 12, true, "reader inventory command"},
        {f->m_epcField, "", {400, -1}, 12, true, "EPC of inventoried Tag"},
        {f->m_tidField, "", {400, -1}, 12, true, "TID of inventoried Tag"},
        {f->m_getStatusButton, "Get Monitor Status", {125, 30}, 8, true, "read data from TID addr. 0x02"},
        {f->m_statusField, "", {200, -1}, 8, true, "monitor status display "},
        {f->m_startupField, "", {80, -1}, 8, true, "time before monitoring is starting TID addr. 0x0B"},
        {f->m_alarmField, "", {80, -1}, 8, true, "set alarm if LogCount greater value TID addr. 0x09"},
        {f->m_startMonitorButton,
         "Start Monitor",
         {120, 30},
         8,
         true,
         "write all configurations to TID and start monitoring process"},
        {f->m_readMonitorButton,
         "Read Monitor Data",
         {125, 30},
         8,
         true,
         "read configurations and monitored data from RESERVED, TID, EPC, USER"},
        {f->m_loadPresetButton, "Load Preset", {-1, -1}, 8, false, ""},
        {f->m_getResultsButton, "Get Monitor Results", {140, 30}, 8, true, "results of data from monitor"},
        {f->m_getGraphicButton,
         "Get Monitor Graphic",
         {140, 30},
         8,
         true,
         "get graphical results directly from EEPROM"},
        {f->m_startDateField, "", {200, -1}, 8, true, "Date of start monitoring from EEPROM"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.tip);
        // Rows with an empty label are text fields, whose label check is skipped.
        if (*c.label) {
            EXPECT_EQ(c.control->GetLabel(), c.label);
        }
        // The given size is the least: GTK's widget may need more.
        if (c.size != wxSize(-1, -1)) {
            const wxSize min = c.control->GetMinSize();
            EXPECT_GE(min.x, c.size.x);
            if (c.size.y > 0) {
                EXPECT_GE(min.y, c.size.y);
            }
        }
        const wxFont font = c.control->GetFont();
        EXPECT_EQ(font.GetPointSize(), c.points);
        // Weight is reduced to bold or not, so other non-bold weights all count as not bold.
        EXPECT_EQ(font.GetWeight() == wxFONTWEIGHT_BOLD, c.bold);
        EXPECT_EQ(font.GetFaceName(), "Arial");
        EXPECT_EQ(c.control->GetToolTipText(), c.tip);
    }
    // Both configuration-entry styles; only the first field lacks Enter.
    EXPECT_FALSE(f->m_startupField->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_TRUE(f->m_intervalField->HasFlag(wxTE_PROCESS_ENTER));
    // The EPC field and the results text are display-only; the configuration fields accept typing.
    EXPECT_FALSE(f->m_epcField->IsEditable());
    EXPECT_TRUE(f->m_startupField->IsEditable());
    EXPECT_FALSE(f->m_resultsText->IsEditable());
    EXPECT_TRUE(f->m_resultsText->IsMultiLine());

    // Each page is selected by a real tab click and given time to draw before it is captured.
    for (int page = 0; page < 4; ++page) {
        ASSERT_TRUE(ClickTab(page));
        Pump(200);
        Screenshot(f, wxString::Format("main-window-page-%d", page + 1));
    }
}

}  // namespace
