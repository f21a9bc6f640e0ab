/*
 * Checks the flat notebook set up the way the main window uses it. A frame adds four captioned
 * panels, lays the notebook out in a sizer, and records each page-changed event together with the
 * selection the notebook reports inside the handler. Tests drive the notebook by clicks placed
 * through HitTest, by SetSelection in code, and by a native notebook nested on a page, then
 * compare the recorded events. The fixture shows the frame and lets it settle before each test,
 * and destroys it after.
 */
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <vector>

#include "WxTestEnv.h"
#include "wxFlatNotebook.h"

namespace {

// Captions in page order; index i here is the caption of page i.
const char* const kCaptions[] = {"Tag Inventory", "Data Monitor", "Results", "Graphic"};

struct Seen
{
    int eventSelection;
    int eventOldSelection;
    // When this equals eventSelection, the selection had already changed by the time the event was
    // delivered.
    int notebookSelection;  // what the notebook reports inside the handler
};

// A frame that holds the notebook the way the main window does and records
// the page-changed events it receives.
class Frame : public wxFrame
{
public:
    Frame() : wxFrame(nullptr, wxID_ANY, "Notebook", wxPoint(50, 50), wxSize(640, 400))
    {
        notebook = new wxFlatNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxFNB_VC8 | wxFNB_NO_X_BUTTON | wxFNB_TABS_BORDER_SIMPLE, "Flat Notebook");
        // Zero customize options; the style test expects GetCustomizeOptions to report exactly
        // this.
        notebook->SetCustomizeOptions(0);
        for (size_t i = 0; i < 4; ++i) {
            pages.push_back(new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxSUNKEN_BORDER | wxTAB_TRAVERSAL, "panel"));
            // The third argument selects only the first page as it is added.
            notebook->AddPage(pages.back(), kCaptions[i], i == 0);
        }
        wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
        box->Add(notebook, 1, wxEXPAND, 5);
        SetSizer(box);
        Layout();
        // Connected after the pages, as the main window does.
        notebook->Connect(wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED, wxFlatNotebookEventHandler(Frame::OnPageChanged),
                          nullptr, this);
    }
    ~Frame() override
    {
        // Matches the Connect in the constructor, with the same event type, handler and sink.
        notebook->Disconnect(wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED, wxFlatNotebookEventHandler(Frame::OnPageChanged),
                             nullptr, this);
    }

    void OnPageChanged(wxFlatNotebookEvent& event)
    {
        seen.push_back({event.GetSelection(), event.GetOldSelection(), notebook->GetSelection()});
    }

    // Client point of the middle of tab `index`, found through HitTest.
    bool TabPoint(int index, wxPoint* at) const
    {
        const wxSize size = notebook->GetClientSize();
        for (int y = 2; y < 60 && y < size.y; y += 2) {
            int first = -1, last = -1;
            for (int x = 0; x < size.x; x += 2) {
                if (notebook->HitTest(wxPoint(x, y)) == index) {
                    if (first < 0) {
                        first = x;
                    }
                    last = x;
                }
            }
            if (first >= 0) {
                *at = wxPoint((first + last) / 2, y + 6);
                return notebook->HitTest(*at) == index;
            }
        }
        return false;
    }

    wxFlatNotebook* notebook;
    std::vector<wxPanel*> pages;
    // Appended by OnPageChanged; tests clear it before the action whose events they count.
    std::vector<Seen> seen;
};

class FlatNotebookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new Frame;
        frame->Show();
        ASSERT_TRUE(kol_test::WaitFor([&] { return frame->IsShownOnScreen(); }));
        // Gives the shown frame time to settle before tests hit-test or click its tabs.
        kol_test::Pump(200);
    }
    void TearDown() override
    {
        frame->Destroy();
        kol_test::Pump(50);
    }
    Frame* frame = nullptr;
};

}  // namespace

TEST_F(FlatNotebookTest, BuildingSelectsTheFirstPageWithoutAnEvent)
{
    EXPECT_EQ(frame->notebook->GetSelection(), 0);
    EXPECT_EQ(frame->notebook->GetPageCount(), 4u);
    // Empty because the page-changed handler was connected after the first page was selected.
    EXPECT_TRUE(frame->seen.empty());
    EXPECT_EQ(frame->notebook->GetName(), "Flat Notebook");
}

TEST_F(FlatNotebookTest, FlatStyleBitsStayOffTheNativeNotebook)
{
    wxFlatNotebook* nb = frame->notebook;
    EXPECT_EQ(nb->GetFlatStyle(), 0x10C);
    EXPECT_EQ(nb->GetCustomizeOptions(), 0);
    // 0x100 would be fixed-width tabs and the other bits other native
    // options; the tabs stay on top.
    EXPECT_EQ(nb->GetWindowStyleFlag() & 0xFFFF, wxNB_TOP);
}

TEST_F(FlatNotebookTest, PageIndexOfEachPageWindow)
{
    wxFlatNotebook* nb = frame->notebook;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(nb->GetPageIndex(frame->pages[static_cast<size_t>(i)]), i);
        EXPECT_EQ(nb->GetPageText(static_cast<size_t>(i)), kCaptions[i]);
    }
    // A panel that belongs to the frame but is no page, and a null pointer, both give wxNOT_FOUND.
    wxPanel stranger(frame);
    EXPECT_EQ(nb->GetPageIndex(&stranger), wxNOT_FOUND);
    EXPECT_EQ(nb->GetPageIndex(nullptr), wxNOT_FOUND);
}

TEST_F(FlatNotebookTest, ClickingATabFiresOneEventAfterTheSelectionChanged)
{
    const struct
    {
        int tab;
        int expectedOld;
    } clicks[] = {{3, 0}, {1, 3}, {1, -2 /* same tab: no event */}, {0, 1}};

    for (const auto& c : clicks) {
        SCOPED_TRACE(c.tab);
        wxPoint at;
        ASSERT_TRUE(frame->TabPoint(c.tab, &at));
        // Cleared per click so only the events of this click are counted.
        frame->seen.clear();
        kol_test::ClickAt(frame->notebook, at);
        kol_test::WaitFor([&] { return frame->notebook->GetSelection() == c.tab; });
        // The extra pump lets any late or duplicate event arrive, so the exactly-one check below
        // would catch it.
        kol_test::Pump(100);
        EXPECT_EQ(frame->notebook->GetSelection(), c.tab);
        if (c.expectedOld == -2) {
            EXPECT_TRUE(frame->seen.empty());
            continue;
        }
        ASSERT_EQ(frame->seen.size(), 1u);
        EXPECT_EQ(frame->seen[0].eventSelection, c.tab);
        EXPECT_EQ(frame->seen[0].eventOldSelection, c.expectedOld);
        EXPECT_EQ(frame->seen[0].notebookSelection, c.tab);
    }
    kol_test::SaveScreenshot(frame, "flat_notebook");
}

TEST_F(FlatNotebookTest, SelectingInCodeFiresTheEventToo)
{
    // Unlike building, a SetSelection after the handler is connected must report the change from 0
    // to 2.
    frame->notebook->SetSelection(2);
    kol_test::Pump(50);
    ASSERT_EQ(frame->seen.size(), 1u);
    EXPECT_EQ(frame->seen[0].eventSelection, 2);
    EXPECT_EQ(frame->seen[0].eventOldSelection, 0);
    EXPECT_EQ(frame->seen[0].notebookSelection, 2);
}

TEST_F(FlatNotebookTest, ANotebookOnAPageDoesNotFireTheOuterEvent)
{
    // A native notebook on the first page. Changing its page must neither be recorded by the outer
    // handler nor move the outer selection.
    wxNotebook* inner = new wxNotebook(frame->pages[0], wxID_ANY, wxPoint(10, 10), wxSize(300, 150));
    inner->AddPage(new wxPanel(inner), "a", true);
    inner->AddPage(new wxPanel(inner), "b");
    frame->seen.clear();
    inner->SetSelection(1);
    kol_test::Pump(50);
    EXPECT_TRUE(frame->seen.empty());
    EXPECT_EQ(frame->notebook->GetSelection(), 0);
}
