// What a screen reader is told, read through GTK's accessibility objects
// (ATK), from which AT-SPI serves it: every gauge, picture, plot and text
// field has a name, labels and units point at the field beside them and at
// no other control, and the status bar's role and text are there.
#include "GuiTest.h"
#include "MainFrameUnderTest.h"

#include "CAboutDialog.h"
#include "CConnectDialog.h"
#include "CHistoryDialog.h"

#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

using guitest::Pump;

namespace {

// The object a screen reader meets for the window: a multi-line text's is
// its scrolled text view's.
AtkObject* Accessible(wxWindow* window)
{
    // The wx handle is the GTK widget itself. For a scrolled window, the accessible object is
    // taken from the child inside it, because a screen reader reads the text view there and not
    // the frame around it. A scrolled window with no child keeps its own object.
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (GTK_IS_SCROLLED_WINDOW(widget) && gtk_bin_get_child(GTK_BIN(widget)))
        widget = gtk_bin_get_child(GTK_BIN(widget));
    // gtk_widget_get_accessible hands back an object the widget keeps, so callers never unref it.
    return gtk_widget_get_accessible(widget);
}

std::string Name(wxWindow* window)
{
    // A missing name comes back as null and is turned into an empty string, which lets tests
    // compare against text and lets Unnamed test emptiness.
    const char* name = atk_object_get_name(Accessible(window));
    return name ? name : "";
}

// The targets of the window's relation of `type`.
std::vector<AtkObject*> Targets(wxWindow* window, AtkRelationType type)
{
    std::vector<AtkObject*> targets;
    // The relation set comes with a reference that is dropped below. The target pointers are
    // copied out without references of their own and are only compared by the tests.
    AtkRelationSet* set = atk_object_ref_relation_set(Accessible(window));
    // A null set, or no relation of this type, yields an empty vector. The tests use that to
    // assert that a control labels or describes nothing.
    if (AtkRelation* relation = set ? atk_relation_set_get_relation_by_type(set, type) : nullptr) {
        GPtrArray* array = atk_relation_get_target(relation);
        for (guint i = 0; i < array->len; ++i)
            targets.push_back(ATK_OBJECT(g_ptr_array_index(array, i)));
    }
    if (set)
        g_object_unref(set);
    return targets;
}

// Every gauge, picture, plot and text field below `top` that has no name.
std::vector<std::string> Unnamed(wxWindow* top)
{
    std::vector<std::string> unnamed;
    for (wxWindow* child : top->GetChildren()) {
        // Only these four classes are checked. Any other control is skipped even when it has no
        // name.
        const bool needsName = dynamic_cast<wxGauge*>(child) || dynamic_cast<wxStaticBitmap*>(child) ||
                               dynamic_cast<wxTextCtrl*>(child) || dynamic_cast<wxPlotCtrl*>(child);
        if (needsName && Name(child).empty())
            unnamed.push_back((wxString(child->GetClassInfo()->GetClassName()) + " in " + child->GetParent()->GetName())
                                  .utf8_string());
        // The recursion reaches every descendant, including those under a control that was itself
        // reported. `top` itself is never checked.
        const std::vector<std::string> below = Unnamed(child);
        unnamed.insert(unnamed.end(), below.begin(), below.end());
    }
    return unnamed;
}

// The radio buttons below `object` in the order a screen reader walks them:
// their names and left edges on the screen.
void Radios(AtkObject* object, std::vector<std::string>& names, std::vector<int>& lefts)
{
    if (atk_object_get_role(object) == ATK_ROLE_RADIO_BUTTON) {
        names.push_back(atk_object_get_name(object) ? atk_object_get_name(object) : "");
        gint x = -1, y = -1, width = 0, height = 0;
        // Screen coordinates are asked for so that buttons in different containers compare on one
        // axis. x starts at -1, so a component that reports nothing sorts first.
        atk_component_get_extents(ATK_COMPONENT(object), &x, &y, &width, &height, ATK_XY_SCREEN);
        lefts.push_back(x);
    }
    // Children are walked in ATK's own order, so the push order is the reading order. Each child
    // reference is dropped after the recursion into it.
    for (int i = 0; i < atk_object_get_n_accessible_children(object); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        if (!child)
            continue;
        Radios(child, names, lefts);
        g_object_unref(child);
    }
}

// Lifts the dialog's protected members into public view so the tests can reach them.
class AboutUnderTest : public CAboutDialog
{
public:
    using CAboutDialog::CAboutDialog;
    using CAboutDialog::m_makerLine;
    using CAboutDialog::m_makerLink;
};

// Makes the frame's protected controls public for the tests below; the rest are reached through
// MainFrameUnderTest.
class A11yFrame : public MainFrameUnderTest
{
public:
    using CMainFrame::m_alarmField;
    using CMainFrame::m_alarmLabel;
    using CMainFrame::m_alarmUnit;
    using CMainFrame::m_averageField;
    using CMainFrame::m_averageLabel;
    using CMainFrame::m_averageUnit;
    using CMainFrame::m_epcField;
    using CMainFrame::m_intervalField;
    using CMainFrame::m_intervalLabel;
    using CMainFrame::m_intervalUnit;
    using CMainFrame::m_limitHighField;
    using CMainFrame::m_limitHighLabel;
    using CMainFrame::m_limitHighUnit;
    using CMainFrame::m_limitLowField;
    using CMainFrame::m_limitLowLabel;
    using CMainFrame::m_limitLowUnit;
    using CMainFrame::m_plot;
    using CMainFrame::m_resultsText;
    using CMainFrame::m_startDateField;
    using CMainFrame::m_startMonitorButton;
    using CMainFrame::m_startupField;
    using CMainFrame::m_startupLabel;
    using CMainFrame::m_startupUnit;
    using CMainFrame::m_statusField;
};

class AccessibilityTest : public testing::Test
{
protected:
    // Showing the frame and pumping events lets GTK realize the widgets before any accessible
    // object is queried.
    void SetUp() override
    {
        m_frame = new A11yFrame;
        m_frame->Show();
        Pump(300);
    }
    void TearDown() override
    {
        // Destroy on a top-level window only schedules deletion, and the pump lets it finish
        // before the next test builds a new frame.
        m_frame->Destroy();
        Pump(100);
    }

    A11yFrame* m_frame = nullptr;
};

TEST_F(AccessibilityTest, ControlsWithoutTextOfTheirOwnAreNamed)
{
    A11yFrame* f = m_frame;
    const struct
    {
        wxWindow* window;
        const char* name;
    } named[] = {
        {f->m_inventoryGauge, "Inventory"},
        {f->m_epcIcon, "Tag EPC:"},
        {f->m_tidIcon, "Tag TID:"},
        {f->m_epcField, "Tag EPC:"},
        {f->m_statusField, "Data Monitor status"},
        {f->m_monitorGauge, "Data Monitor progress"},
        {f->m_resultsText, "Results"},
        {f->m_startDateField, "Start Date:"},
        {f->m_plot, "Graphic"},
    };
    for (const auto& n : named)
        EXPECT_EQ(Name(n.window), n.name);

    // The console is checked on its own as well as through the frame, and its text gets a name of
    // its own below.
    EXPECT_EQ(Unnamed(f), std::vector<std::string>{});
    EXPECT_EQ(Unnamed(f->m_console), std::vector<std::string>{});
    EXPECT_EQ(Name(ConsoleText(f->m_console)), "Reader Console");

    // Both dialogs are created but never shown. Their controls are still checked for names.
    CConnectDialog* connect = new CConnectDialog(f, f->m_reader);
    CHistoryDialog* history = new CHistoryDialog(f);
    EXPECT_EQ(Unnamed(connect), std::vector<std::string>{});
    EXPECT_EQ(Unnamed(history), std::vector<std::string>{});
    // The status field is found by the text it starts with. Its name must be different from that
    // text, while the picture carries that text as its name.
    wxWindow* status =
        guitest::FindChild<wxTextCtrl>(connect, [](wxTextCtrl* t) { return t->GetValue() == "Press Scan"; });
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(Name(status), "Connect Reader");
    wxWindow* picture = guitest::FindChild<wxStaticBitmap>(connect, [](wxStaticBitmap*) { return true; });
    EXPECT_EQ(Name(picture), "Press Scan");
    connect->Destroy();
    history->Destroy();
}

TEST_F(AccessibilityTest, LabelsAndUnitsPointAtTheirOwnField)
{
    A11yFrame* f = m_frame;
    const struct
    {
        wxStaticText* label;
        wxTextCtrl* field;
        wxStaticText* unit;
    } rows[] = {
        {f->m_startupLabel, f->m_startupField, f->m_startupUnit},
        {f->m_intervalLabel, f->m_intervalField, f->m_intervalUnit},
        {f->m_limitHighLabel, f->m_limitHighField, f->m_limitHighUnit},
        {f->m_limitLowLabel, f->m_limitLowField, f->m_limitLowUnit},
        {f->m_averageLabel, f->m_averageField, f->m_averageUnit},
        {f->m_alarmLabel, f->m_alarmField, f->m_alarmUnit},
    };
    for (const auto& row : rows) {
        // Each failure is tagged with the row's label text, so the failing row among the six can
        // be told apart.
        SCOPED_TRACE(row.label->GetLabel().utf8_string());
        AtkObject* field = Accessible(row.field);
        EXPECT_EQ(Name(row.field), row.label->GetLabel().utf8_string());
        // The link is checked in both directions, and each side must have exactly one target.
        EXPECT_EQ(Targets(row.label, ATK_RELATION_LABEL_FOR), std::vector<AtkObject*>{field});
        EXPECT_EQ(Targets(row.field, ATK_RELATION_LABELLED_BY), std::vector<AtkObject*>{Accessible(row.label)});
        // A unit describes its field and labels nothing.
        EXPECT_EQ(Targets(row.unit, ATK_RELATION_LABEL_FOR), std::vector<AtkObject*>{});
        // Description runs both ways as well: the unit describes the field, and the field is
        // described by that unit alone.
        EXPECT_EQ(Targets(row.unit, ATK_RELATION_DESCRIPTION_FOR), std::vector<AtkObject*>{field});
        EXPECT_EQ(Targets(row.field, ATK_RELATION_DESCRIBED_BY), std::vector<AtkObject*>{Accessible(row.unit)});
    }
    EXPECT_EQ(Name(f->m_startMonitorButton), "Start Monitor");
    // The button has text of its own, so it must carry no labelled-by relation at all.
    EXPECT_EQ(Targets(f->m_startMonitorButton, ATK_RELATION_LABELLED_BY), std::vector<AtkObject*>{});
}

// A text beside a control is not taken for its label where it names something
// else, and a group's buttons are read in the order they stand.
TEST_F(AccessibilityTest, NoStrayLabelsAndButtonsInScreenOrder)
{
    AboutUnderTest* about = new AboutUnderTest(m_frame);
    about->Show();
    Pump(200);
    EXPECT_EQ(Name(about->m_makerLink), "Product information");
    // Each stray label is reported by its name instead of as a bare size mismatch.
    for (AtkObject* label : Targets(about->m_makerLink, ATK_RELATION_LABELLED_BY))
        ADD_FAILURE() << "\"Product information\" is labelled by \"" << atk_object_get_name(label) << "\"";
    EXPECT_EQ(Targets(about->m_makerLine, ATK_RELATION_LABEL_FOR), std::vector<AtkObject*>{});
    about->Destroy();

    // Page 1 is selected and pumped so that the radio box is laid out and has real screen
    // positions.
    m_frame->m_notebook->SetSelection(1);
    Pump(200);
    std::vector<std::string> names;
    std::vector<int> lefts;
    Radios(Accessible(m_frame->m_logModeRadio), names, lefts);
    EXPECT_EQ(names, (std::vector<std::string>{"Continuous", "Outband"}));
    ASSERT_EQ(lefts.size(), 2u);
    // The first button read must stand to the left of the second.
    EXPECT_LT(lefts[0], lefts[1]) << "not read in screen order";
    // Still the box's own buttons.
    m_frame->m_logModeRadio->SetSelection(1);
    EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), 1);
}

TEST_F(AccessibilityTest, StatusBarTextIsReadable)
{
    AtkObject* bar = Accessible(m_frame->m_statusBar);
    EXPECT_EQ(atk_object_get_role(bar), ATK_ROLE_STATUSBAR);
    // Field 1 is read as it stands. The expected name is field 0's text, then ", ", then field 1's
    // text.
    const wxString os = m_frame->m_statusBar->GetStatusText(1);
    EXPECT_EQ(Name(m_frame->m_statusBar), ("No Reader Connected, " + os).utf8_string());
    // The accessible name must follow a change to field 0 and not keep its first value.
    m_frame->SetStatusText("SCEMTEC SIH900", 0);
    EXPECT_EQ(Name(m_frame->m_statusBar), ("SCEMTEC SIH900, " + os).utf8_string());
}

}  // namespace
