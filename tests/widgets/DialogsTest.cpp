/*
 * Checks the About and History dialogs on a real, shown parent frame. It covers their labels,
 * fonts, colours and logo, the styled history text, their shown size and centring, their window
 * flags and icon, and the codes that end each modal run. Small subclasses only open up the members
 * the tests read, and the About one records link openings instead of opening pages. Modal runs go
 * through kol_test::RunModal. Each callback here ends the dialog with Close or a click on OK, so
 * the run returns a code.
 */
#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/tokenzr.h>

#include <functional>
#include <memory>
#include <vector>

#include "CAboutDialog.h"
#include "CHistoryDialog.h"
#include "WxTestEnv.h"

namespace {

// Opens nothing; remembers the pages it was asked to open.
class TestAboutDialog : public CAboutDialog
{
public:
    using CAboutDialog::CAboutDialog;
    using CAboutDialog::m_logoBitmap;
    using CAboutDialog::m_makerLink;
    using CAboutDialog::m_nameLabel;
    using CAboutDialog::m_okButton;
    using CAboutDialog::m_versionLabel;
    // Every URL passed to OpenUrl, in call order; the logo test expects exactly one entry after
    // one click.
    std::vector<wxString> opened;

protected:
    // Takes the place of the real page opening so a test can see which link would be opened.
    // Returning true reports success to the dialog.
    bool OpenUrl(const wxString& url) override
    {
        opened.push_back(url);
        return true;
    }
};

// Adds no behaviour; it only makes the text control and the OK button readable from the tests.
class TestHistoryDialog : public CHistoryDialog
{
public:
    using CHistoryDialog::CHistoryDialog;
    using CHistoryDialog::m_historyText;
    using CHistoryDialog::m_okButton;
};

// Each test gets a fresh parent frame, so dialogs never share a parent with a window left over
// from another test.
class DialogTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE inside SetUp aborts the test when the frame never reaches the screen. Centring
    // checks and modal runs below need a shown parent.
    void SetUp() override
    {
        // Centred on the screen, as the main window is.
        parent = new wxFrame(nullptr, wxID_ANY, "Main", wxDefaultPosition, wxSize(640, 543));
        parent->Centre(wxBOTH);
        parent->Show();
        ASSERT_TRUE(kol_test::WaitFor([&] { return parent->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        // Destroy on a top-level window only schedules deletion, so the Pump after it gives the
        // frame time to go before the next test builds its own.
        parent->Destroy();
        kol_test::Pump(50);
    }

    // Compares centres on the display that holds the window, using that display's client area,
    // within 2 pixels for rounding. For example, a 340-wide dialog on an area starting at x 0 and
    // 1920 wide must have its middle near x 960.
    static void ExpectCentredOnScreen(wxWindow* w)
    {
        const wxRect screen = wxDisplay(w).GetClientArea();
        const wxRect r = w->GetScreenRect();
        EXPECT_NEAR(r.x + r.width / 2, screen.x + screen.width / 2, 2);
        EXPECT_NEAR(r.y + r.height / 2, screen.y + screen.height / 2, 2);
    }

    wxFrame* parent = nullptr;
};

// True only when point size, weight and underline all match; face name and colour are checked
// apart from this.
bool SameFont(const wxFont& f, int points, wxFontWeight weight, bool underlined)
{
    return f.GetPointSize() == points && f.GetWeight() == weight && f.GetUnderlined() == underlined;
}

}  // namespace

TEST_F(DialogTest, AboutShowsNameVersionLogoAndTheLink)
{
    TestAboutDialog dialog(parent);
    EXPECT_EQ(dialog.GetTitle(), "About");
    EXPECT_EQ(dialog.m_nameLabel->GetLabel(), "KOL7702 Data Monitor");
    EXPECT_EQ(dialog.m_versionLabel->GetLabel(), "Version 1.7");
    // The logo is expected at exactly this pixel size, so it is neither scaled nor cropped.
    EXPECT_EQ(dialog.m_logoBitmap->GetBitmap().GetSize(), wxSize(326, 144));
    EXPECT_EQ(dialog.GetBackgroundColour(), wxColour(255, 255, 255));
    // Both labels share one font and colour, so the same four checks run on each.
    for (wxStaticText* label : {dialog.m_nameLabel, dialog.m_versionLabel}) {
        EXPECT_TRUE(SameFont(label->GetFont(), 12, wxFONTWEIGHT_BOLD, false));
        EXPECT_EQ(label->GetFont().GetFaceName(), "Arial");
        EXPECT_EQ(label->GetForegroundColour(), wxColour(0, 0, 255));
    }
    EXPECT_EQ(dialog.GetFont().GetFaceName(), "Arial");
    EXPECT_EQ(dialog.m_okButton->GetLabel(), "OK");
    EXPECT_EQ(dialog.m_okButton->GetSize().y, 40);
    // The link leads to the information page beside the program.
    const wxFileName page = wxFileSystem::URLToFileName(dialog.m_makerLink->GetURL());
    // The link is turned into a local path, and that file must exist next to the program. The URL
    // is streamed into the failure message to show where it pointed.
    EXPECT_TRUE(page.FileExists()) << dialog.m_makerLink->GetURL();
}

TEST_F(DialogTest, HistoryTextInItsThreeStylesStartingAtTheTop)
{
    TestHistoryDialog dialog(parent);
    wxTextCtrl* text = dialog.m_historyText;
    EXPECT_EQ(dialog.GetTitle(), "History");
    // Insertion point 0 means the control opens at the first line rather than at the end of the
    // text put into it.
    EXPECT_EQ(text->GetInsertionPoint(), 0);

    // Passing '\0' as the escape character turns escaping off, so a backslash in the history text
    // cannot join two lines into one.
    const wxArrayString lines = wxSplit(text->GetValue(), '\n', '\0');
    ASSERT_EQ(lines.size(), 38u);  // 37 lines and the empty rest after the last line end
    EXPECT_EQ(lines.back(), "");

    const wxColour blue = wxTheColourDatabase->Find("BLUE");
    const wxColour black = wxTheColourDatabase->Find("BLACK");
    // Each row names a line index, its exact text and the style expected there. colour refers to
    // the blue and black locals above, which outlive the array.
    const struct
    {
        size_t line;
        const char* text;
        const wxColour& colour;
        int points;
        wxFontWeight weight;
        bool underlined;
    } cases[] = {
        {0, "KOL7702 Data Monitor - History", blue, 12, wxFONTWEIGHT_BOLD, true},
        {2, "Tested Reader", black, 10, wxFONTWEIGHT_BOLD, true},
        {4, "  FEIG MRU200", black, 10, wxFONTWEIGHT_NORMAL, false},
        {9, "  DRAVIK QRT500 V1.13 port", black, 10, wxFONTWEIGHT_NORMAL, false},
        {11, "Tested Reader DLL", black, 10, wxFONTWEIGHT_BOLD, true},
        {15, "  FEIG FEUSB 03.03.05", black, 10, wxFONTWEIGHT_NORMAL, false},
        {17, "Version v1.2", black, 10, wxFONTWEIGHT_BOLD, true},
        {19, "  Added FEIG Reader COM & USB support", black, 10, wxFONTWEIGHT_NORMAL, false},
        {30, "  Added Korvanet protocol for Dravik/Harting Reader COM via USB support", black, 10, wxFONTWEIGHT_NORMAL,
         false},
        {34, "  Added DRAVIK Reader DLL via USB support", black, 10, wxFONTWEIGHT_NORMAL, false},
        {36, "...on development...", black, 10, wxFONTWEIGHT_NORMAL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An ASSERT here ends the whole test, since indexing lines past the end would be out of
        // range.
        ASSERT_LT(c.line, lines.size());
        EXPECT_EQ(lines[c.line], wxString::FromUTF8(c.text));
        long start = 0;
        for (size_t i = 0; i < c.line; ++i) {
            start += static_cast<long>(lines[i].length()) + 1;
        }
        wxTextAttr attr;
        // The style is read at offset 2 rather than at the line start. On the indented lines this
        // is the first visible character after the two spaces, and on the others it lies inside
        // the text, off the boundary where a style run begins.
        ASSERT_TRUE(text->GetStyle(start + 2, attr));
        EXPECT_EQ(attr.GetTextColour(), c.colour);
        EXPECT_EQ(attr.GetFontSize(), c.points);
        EXPECT_EQ(attr.GetFontWeight(), c.weight);
        EXPECT_EQ(attr.GetFontUnderlined(), c.underlined);
    }
}

// Both dialogs go through the same checks; the table pairs each factory with its expected shown
// size and screenshot name.
TEST_F(DialogTest, BothDialogsOpenCentredOnTopWithTheirSizeAndIcon)
{
    const struct
    {
        const char* what;
        std::function<wxDialog*(wxWindow*)> make;
        wxSize size;
        const char* shot;
    } cases[] = {
        {"About", [](wxWindow* p) { return new TestAboutDialog(p); }, wxSize(340, 443), "about_dialog"},
        {"History", [](wxWindow* p) { return new TestHistoryDialog(p); }, wxSize(400, 600), "history_dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The factory returns a raw pointer. unique_ptr deletes the dialog at the end of each
        // iteration, after its modal run has ended.
        std::unique_ptr<wxDialog> dialog(c.make(parent));
        EXPECT_TRUE(dialog->HasFlag(wxSTAY_ON_TOP));
        EXPECT_TRUE(dialog->HasFlag(wxCLOSE_BOX));
        EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
        EXPECT_TRUE(dialog->GetIcon().IsOk());
        wxSize shown;
        // Size and position are read inside the callback, while the dialog is on screen. What
        // counts is the size after showing, not the size at construction.
        const int code = kol_test::RunModal(dialog.get(), [&] {
            shown = dialog->GetSize();
            ExpectCentredOnScreen(dialog.get());
            kol_test::SaveScreenshot(dialog.get(), c.shot);
            dialog->Close();
        });
        EXPECT_EQ(shown, c.size);
        // Ending with Close rather than OK must give wxID_CLOSE.
        EXPECT_EQ(code, wxID_CLOSE);
    }
}

TEST_F(DialogTest, OkAndTheCloseBoxEndWithTheirCodes)
{
    const struct
    {
        const char* what;
        std::function<wxDialog*(wxWindow*)> make;
        // Each ok getter casts to the type its own make built, so the static_cast matches the pair
        // in the same row.
        std::function<wxButton*(wxDialog*)> ok;
    } dialogs[] = {
        {"About", [](wxWindow* p) { return new TestAboutDialog(p); },
         [](wxDialog* d) { return static_cast<TestAboutDialog*>(d)->m_okButton; }},
        {"History", [](wxWindow* p) { return new TestHistoryDialog(p); },
         [](wxDialog* d) { return static_cast<TestHistoryDialog*>(d)->m_okButton; }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.what);
        {
            std::unique_ptr<wxDialog> dialog(d.make(parent));
            wxButton* ok = d.ok(dialog.get());
            // A real click in the middle of "OK".
            const int code = kol_test::RunModal(dialog.get(), [&] {
                // A click at the button's client centre goes through real mouse input rather than
                // a synthesized button event.
                kol_test::ClickAt(ok, wxPoint(ok->GetClientSize().x / 2, ok->GetClientSize().y / 2));
            });
            EXPECT_EQ(code, wxID_OK);
            // Also pins the raw number, so the check fails if a different id with another value
            // ever ends the dialog.
            EXPECT_EQ(code, 5100);
        }
        {
            std::unique_ptr<wxDialog> dialog(d.make(parent));
            // The close box sends the window's close event.
            const int code = kol_test::RunModal(dialog.get(), [&] { dialog->Close(); });
            EXPECT_EQ(code, wxID_CLOSE);
            // As above, the raw value is pinned next to the symbolic id.
            EXPECT_EQ(code, 5001);
        }
    }
}

TEST_F(DialogTest, ClickingTheLogoOpensTheLinkAndKeepsTheDialogOpen)
{
    TestAboutDialog dialog(parent);
    bool stillOpen = false;
    const int code = kol_test::RunModal(&dialog, [&] {
        wxStaticBitmap* logo = dialog.m_logoBitmap;
        kol_test::ClickAt(logo, wxPoint(logo->GetClientSize().x / 2, logo->GetClientSize().y / 2));
        // The wait result is not asserted here. The size check after the run reports a missing
        // link opening, and the 3000 ms cap keeps a failure from hanging the test.
        kol_test::WaitFor([&] { return !dialog.opened.empty(); }, 3000);
        // Read inside the run: once RunModal returns, the dialog is closed whatever the click did.
        stillOpen = dialog.IsModal() && dialog.IsShown();
        dialog.Close();
    });
    // One click must open the page exactly once; a second entry would mean the click was handled
    // twice.
    ASSERT_EQ(dialog.opened.size(), 1u);
    EXPECT_EQ(dialog.opened[0], dialog.m_makerLink->GetURL());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(code, wxID_CLOSE);
}

TEST_F(DialogTest, OneLineOpenersReturnTheDialogsCode)
{
    // What the Help commands use: create, run, delete.
    for (auto show : {&ShowAboutDialog, &ShowHistoryDialog}) {
        wxDialog* seen = nullptr;
        // show() blocks in its own modal loop, so the timer fires every 20 ms from inside that
        // loop to find and close the dialog it opened.
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                wxDialog* d = dynamic_cast<wxDialog*>(w);
                // The dialog is found among all top-level windows by being modal and having the
                // fixture's frame as parent.
                if (d && d->IsModal() && d->GetParent() == parent) {
                    seen = d;
                    // The timer stops before Close so the handler cannot run again against a
                    // dialog that is already closing.
                    timer.Stop();
                    d->Close();
                    return;
                }
            }
        });
        timer.Start(20);
        EXPECT_EQ(show(parent), wxID_CLOSE);
        timer.Stop();
        // seen proves that show() really ran a modal dialog under parent, instead of returning a
        // code without showing one.
        EXPECT_NE(seen, nullptr);
    }
}
