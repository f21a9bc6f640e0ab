// The reader console's trace: running, paused with held-back text, resumed
// and cleared, driven through its own tools with real clicks.
#include "GuiTest.h"
#include "MainFrameUnderTest.h"

#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <string>
#include <vector>

using guitest::ClickTool;
using guitest::Pump;
using guitest::Screenshot;

namespace {

// Each test gets a freshly shown main window with its console switched on, raised and emptied.
// m_frame is a weak reference, so TearDown destroys the window only if it still exists.
class ConsoleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new MainFrameUnderTest;
        m_frame->Show();
        m_frame->SetConsoleState(true);
        m_console = m_frame->m_console;
        m_console->Raise();
        Pump(300);
        // Dropping whatever the window wrote at startup lets every case compare against the exact
        // text its own steps produce.
        ConsoleText(m_console)->Clear();
    }

    void TearDown() override
    {
        if (m_frame)
            m_frame->Destroy();
        Pump(100);
    }

    // One step of a scenario: "+text" adds text, "pause" and "resume" click
    // the Start / Stop Updating tool, "clear" clicks Clear Console.
    void Run(const std::vector<std::string>& steps)
    {
        wxToolBar* tools = m_console->GetToolBar();
        for (const std::string& step : steps) {
            // A step that is neither "+text" nor one of the three tool names is ignored.
            if (step[0] == '+') {
                m_console->AddText(wxString::FromUTF8(step.substr(1)));
            } else if (step == "pause" || step == "resume") {
                ASSERT_TRUE(ClickTool(tools, CConsole::ID_TOOL_PAUSE));
                // After the click, the pause tool's toggle state must read pressed for "pause" and
                // released for "resume", so a click that missed or toggled the wrong way stops the
                // scenario.
                ASSERT_EQ(tools->GetToolState(CConsole::ID_TOOL_PAUSE), step == "pause");
            } else if (step == "clear") {
                ASSERT_TRUE(ClickTool(tools, CConsole::ID_TOOL_CLEAR));
            }
        }
        // Lets the text and clicks reach the control before the caller reads its value.
        Pump(50);
    }

    wxWeakRef<MainFrameUnderTest> m_frame;
    CConsole* m_console = nullptr;
};

TEST_F(ConsoleTest, TraceFollowsPauseResumeAndClear)
{
    const struct
    {
        const char* name;
        std::vector<std::string> steps;
        const char* shown;
    } cases[] = {
        {"running text appears as given", {"+one\n", "+two", "+ three\n"}, "one\ntwo three\n"},
        {"paused text is held back", {"+a\n", "pause", "+b\n", "+c\n"}, "a\n"},
        {"resume appends the held text in arrival order", {"+a\n", "pause", "+b\n", "+c\n", "resume"}, "a\nb\nc\n"},
        {"a second pause shows only its own text",
         {"+a\n", "pause", "+b\n", "resume", "+c\n", "pause", "+d\n", "resume"},
         "a\nb\nc\nd\n"},
        {"clear while paused drops shown and held text", {"+a\n", "pause", "+b\n", "clear", "+c\n", "resume"}, "c\n"},
        {"clear keeps the paused state", {"pause", "clear", "+x\n"}, ""},
        {"text after resume goes straight in", {"pause", "+a\n", "resume", "+b\n"}, "a\nb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to a running, empty console.
        if (m_console->GetToolBar()->GetToolState(CConsole::ID_TOOL_PAUSE))
            Run({"resume"});
        Run({"clear"});
        Run(c.steps);
        EXPECT_EQ(ConsoleText(m_console)->GetValue(), wxString::FromUTF8(c.shown));
    }
}

TEST_F(ConsoleTest, EightBitTextKeepsItsCharacters)
{
    // The reader layer converts its bytes as ISO-8859-1 before they arrive.
    const char bytes[] = "25.0\260C\n";
    // The single byte above 127 is converted as ISO-8859-1. It must come out as the two-byte UTF-8
    // form in the check below, so no byte is dropped or misread along the way.
    m_console->AddText(wxString(bytes, wxConvISO8859_1));
    EXPECT_EQ(ConsoleText(m_console)->GetValue(), wxString::FromUTF8("25.0\302\260C\n"));
}

TEST_F(ConsoleTest, TraceIsBlueFixedPitch)
{
    m_console->AddText("line\n");
    wxTextAttr style;
    // Position 1 lies inside the first line added, where the trace style must apply.
    ASSERT_TRUE(ConsoleText(m_console)->GetStyle(1, style));
    EXPECT_EQ(style.GetTextColour(), wxColour("BLUE"));
    EXPECT_EQ(style.GetFont().GetFamily(), wxFONTFAMILY_TELETYPE);
    EXPECT_EQ(style.GetFont().GetPointSize(), 8);
    Screenshot(m_console, "reader-console-trace");
}

}  // namespace
