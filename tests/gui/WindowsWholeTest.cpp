// Every window of the program as GTK shows it with its own theme and the
// installed fonts: each page of the main window, the console, Connect Reader,
// About and History show every control whole (a screenshot of each goes to
// the artifacts folder), expanding cells fill their column, gauges draw their
// bar at the layout's height, and picture-only tools carry accessible names.
#include "GuiTest.h"
#include "LayoutCheck.h"
#include "MainFrameUnderTest.h"

#include "CAboutDialog.h"
#include "CConnectDialog.h"
#include "CHistoryDialog.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>

#include <gtk/gtk.h>

#include <functional>
#include <vector>

using guitest::LayoutProblems;
using guitest::Pump;

namespace {

// Rows of the gauge's middle column that GTK painted in another colour than
// the page just above the gauge, read back from the screen; the gauge is full.
int PaintedBarRows(wxGauge* gauge)
{
    gauge->SetValue(gauge->GetRange());
    wxGetTopLevelParent(gauge)->Raise();
    Pump(500);
    const int margin = 3;
    const wxRect r = gauge->GetScreenRect().Inflate(0, margin);
    const wxImage image = guitest::ScreenImage(r);
    if (!image.IsOk())
        return -1;
    const int x = r.width / 2;
    int rows = 0;
    for (int y = margin; y < r.height - margin; ++y)
        if (image.GetRed(x, y) != image.GetRed(x, 0) || image.GetGreen(x, y) != image.GetGreen(x, 0) ||
            image.GetBlue(x, y) != image.GetBlue(x, 0))
            ++rows;
    return rows;
}

// The accessible names of the tool bar's buttons, in order.
std::vector<std::string> ToolNames(wxToolBar* toolBar)
{
    std::vector<std::string> names;
    GtkWidget* widget = static_cast<GtkWidget*>(toolBar->GetHandle());
    while (widget && !GTK_IS_TOOLBAR(widget) && GTK_IS_BIN(widget))
        widget = gtk_bin_get_child(GTK_BIN(widget));
    if (!widget || !GTK_IS_TOOLBAR(widget))
        return names;
    GtkToolbar* bar = GTK_TOOLBAR(widget);
    for (int i = 0; i < gtk_toolbar_get_n_items(bar); ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(bar, i);
        if (GTK_IS_SEPARATOR_TOOL_ITEM(item))
            continue;
        GtkWidget* button = gtk_bin_get_child(GTK_BIN(item));
        const char* name = atk_object_get_name(gtk_widget_get_accessible(button));
        names.push_back(name ? name : "");
    }
    return names;
}

// The cell's column in its flexible grid, less the cell's border.
int ColumnRoom(wxWindow* control)
{
    auto* grid = dynamic_cast<wxFlexGridSizer*>(control->GetContainingSizer());
    if (!grid)
        return -1;
    const wxSizerItemList& items = grid->GetChildren();
    int index = 0;
    for (wxSizerItem* item : items) {
        if (item->GetWindow() == control)
            return grid->GetColWidths()[index % grid->GetCols()] - 2 * item->GetBorder();
        ++index;
    }
    return -1;
}

class WindowsWholeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new MainFrameUnderTest;
        m_frame->Show();
        Pump(300);
    }
    void TearDown() override
    {
        m_frame->Destroy();
        Pump(100);
    }

    // Lays the window out, reports every fault and saves its picture.
    static void ExpectWhole(wxWindow* window, const char* name)
    {
        window->Raise();
        Pump(300);
        for (const std::string& problem : LayoutProblems(window))
            ADD_FAILURE() << name << ": " << problem;
        guitest::Screenshot(window, name);
    }

    MainFrameUnderTest* m_frame = nullptr;
};

TEST_F(WindowsWholeTest, MainWindowPages)
{
    const wxSize size = m_frame->GetSize();
    EXPECT_GE(size.x, 640);
    EXPECT_GE(size.y, 543);
    const char* names[] = {"whole-main-tag-inventory", "whole-main-data-monitor", "whole-main-results",
                           "whole-main-graphic"};
    for (int page = 0; page < 4; ++page) {
        m_frame->m_notebook->SetSelection(page);
        ExpectWhole(m_frame, names[page]);
    }
}

TEST_F(WindowsWholeTest, ConsoleAndDialogs)
{
    m_frame->SetConsoleState(true);
    ExpectWhole(m_frame->m_console, "whole-console");
    m_frame->SetConsoleState(false);

    const struct
    {
        const char* name;
        std::function<wxDialog*()> make;
    } dialogs[] = {
        {"whole-connect-reader", [this] { return new CConnectDialog(m_frame, m_frame->m_reader); }},
        {"whole-about", [this] { return new CAboutDialog(m_frame); }},
        {"whole-history", [this] { return new CHistoryDialog(m_frame); }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        wxDialog* dialog = d.make();
        dialog->Show();
        ExpectWhole(dialog, d.name);
        dialog->Destroy();
        Pump(100);
    }
}

}  // namespace

namespace {

TEST_F(WindowsWholeTest, ExpandingCellsFillTheirColumn)
{
    const struct
    {
        int page;
        wxWindow* control;
    } cells[] = {
        {0, m_frame->m_readerDefaultButton},
        {2, m_frame->m_getResultsButton},
        {3, m_frame->m_getGraphicButton},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.control->GetLabel().utf8_string());
        m_frame->m_notebook->SetSelection(c.page);
        Pump(200);
        EXPECT_EQ(c.control->GetSize().x, ColumnRoom(c.control));
    }
}

TEST_F(WindowsWholeTest, GaugesDrawTheirBarAtTheLayoutHeight)
{
    m_frame->m_notebook->SetSelection(0);
    Pump(200);
    EXPECT_GE(PaintedBarRows(m_frame->m_inventoryGauge), 18);
    m_frame->m_notebook->SetSelection(1);
    Pump(200);
    EXPECT_GE(PaintedBarRows(m_frame->m_monitorGauge), 18);

    CConnectDialog* dialog = new CConnectDialog(m_frame, m_frame->m_reader);
    dialog->Show();
    Pump(300);
    wxGauge* scan = guitest::FindChild<wxGauge>(dialog, [](wxGauge*) { return true; });
    ASSERT_NE(scan, nullptr);
    EXPECT_GE(PaintedBarRows(scan), 18);
    dialog->Destroy();
    Pump(100);
}

TEST_F(WindowsWholeTest, PictureToolsCarryAccessibleNames)
{
    EXPECT_EQ(ToolNames(m_frame->m_toolBar),
              (std::vector<std::string>{"Connect Reader", "Reader Console", "About", "Exit"}));
    wxToolBar* consoleTools = m_frame->m_console->GetToolBar();
    ASSERT_NE(consoleTools, nullptr);
    EXPECT_EQ(ToolNames(consoleTools), (std::vector<std::string>{"Start / Stop Updating", "Clear Console"}));
}

}  // namespace
