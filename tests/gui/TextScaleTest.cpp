// The program's own texts at the desktop's text scale (GNOME's Large Text is
// 1.25, GDK_DPI_SCALE): every text the Data Monitor status line or another
// fixed field can show lies whole inside its field, as a screen reader reports
// the characters' places, and every page is laid out whole. Each scale runs in
// a process of its own, since GTK reads the scale once, at its start.
#include "GuiTest.h"
#include "LayoutCheck.h"
#include "MainFrameUnderTest.h"

#include "MonitorCommands.h"
#include "MonitorReport.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using guitest::Pump;

namespace {

constexpr const char* kChildVariable = "KOL_TEXT_SCALE_CHILD";

class ScaledFrame : public MainFrameUnderTest
{
public:
    using CMainFrame::m_startDateField;
    using CMainFrame::m_statusField;
};

// Where the field's text lies on the screen, from its first character's left
// edge to its last character's right edge, as the accessibility layer has it.
wxRect TextExtents(wxTextCtrl* field)
{
    AtkObject* accessible = gtk_widget_get_accessible(static_cast<GtkWidget*>(field->GetHandle()));
    if (!ATK_IS_TEXT(accessible))
        return {};
    AtkText* text = ATK_TEXT(accessible);
    const int count = atk_text_get_character_count(text);
    if (count <= 0)
        return {};
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0, x1 = 0, y1 = 0, w1 = 0, h1 = 0;
    atk_text_get_character_extents(text, 0, &x0, &y0, &w0, &h0, ATK_XY_SCREEN);
    atk_text_get_character_extents(text, count - 1, &x1, &y1, &w1, &h1, ATK_XY_SCREEN);
    return wxRect(x0, y0, x1 + w1 - x0, h0);
}

// Shows each text in the field and reports those not whole inside it.
void ExpectTextsWhole(wxTextCtrl* field, const std::vector<wxString>& texts)
{
    const wxRect inside = field->GetScreenRect();
    for (const wxString& text : texts) {
        field->SetValue(text);
        Pump(20);
        const wxRect shown = TextExtents(field);
        EXPECT_TRUE(shown.width > 0 && shown.x >= inside.x && shown.GetRight() <= inside.GetRight())
            << "\"" << text.utf8_string() << "\" lies at x " << shown.x << ".." << shown.GetRight() << ", the field at "
            << inside.x << ".." << inside.GetRight();
    }
}

class TextScaleTest : public testing::TestWithParam<const char*>
{
protected:
    // In the child: the checks at the scale GTK started with.
    static void CheckAtThisScale(double scale)
    {
        // The scale took: fonts are measured at the scaled resolution.
        const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
        ASSERT_NEAR(resolution, 96.0 * scale, 1.0) << "GDK_DPI_SCALE " << scale << " did not take";

        ScaledFrame* frame = new ScaledFrame;
        frame->Show();
        Pump(300);
        const char* pages[] = {"Tag Inventory", "Data Monitor", "Results", "Graphic"};
        for (int page = 0; page < 4; ++page) {
            frame->m_notebook->SetSelection(page);
            frame->Raise();
            Pump(200);
            for (const std::string& problem : guitest::LayoutProblems(frame))
                ADD_FAILURE() << pages[page] << ": " << problem;
            if (page == 1) {
                std::vector<wxString> texts;
                for (const std::string& text : monitor::StatusLineTexts())
                    texts.push_back(text);
                ExpectTextsWhole(frame->m_statusField, texts);
            }
            if (page == 3) {
                TagStatus dated;
                dated.startDate = 0;
                ExpectTextsWhole(frame->m_startDateField,
                                 {monitor::kNoReader, monitor::kGraphReading, monitor::GraphStartDateText(-1, dated),
                                  monitor::GraphStartDateText(0, dated), monitor::GraphStartDateText(1, dated)});
            }
        }
        guitest::Screenshot(frame, wxString::Format("text-scale-%g-graphic", scale));
        frame->m_notebook->SetSelection(1);
        frame->m_statusField->SetValue("Started with Count: 511 Batt error");
        Pump(200);
        guitest::Screenshot(frame, wxString::Format("text-scale-%g-data-monitor", scale));
        frame->Destroy();
        Pump(100);
    }
};

TEST_P(TextScaleTest, ProgramTextsShowWhole)
{
    const double scale = std::atof(GetParam());
    if (std::getenv(kChildVariable)) {
        CheckAtThisScale(scale);
        return;
    }
    // This very case again, in a process of its own at the scale.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string("env GDK_DPI_SCALE=") + GetParam() + " " + kChildVariable + "=1 '" + self +
                                "' --gtest_filter=" + info->test_suite_name() + "." + info->name() + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, n);
    const int status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Scales, TextScaleTest, testing::Values("1", "1.25", "1.5"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return "x" + name;
                         });

}  // namespace
