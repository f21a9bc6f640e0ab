// Values read in GTK's default theme and in its dark variant: in every field
// and label that shows a value, the text's strongest pixel stands out from
// the background by a contrast of at least 3:1 (read back from the screen).
// The colours the program fixes (white and grey fields, the About dialog's
// white, blue traces) meet the theme's own colours here.
#include "GuiTest.h"
#include "MainFrameUnderTest.h"

#include "CAboutDialog.h"
#include "CConnectDialog.h"
#include "CHistoryDialog.h"
#include "FixedColours.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using guitest::Click;
using guitest::FindByLabel;
using guitest::Pump;

namespace {

// One reading for the report: a label, the contrast found and the colour that gave it.
struct Measured
{
    // Label printed in the report and in a failing expectation.
    std::string what;
    // Zero when there was no picture, 1 when every pixel has the background's colour.
    double contrast;
    // The strongest pixel's colour, or the background's when nothing stands out from it.
    wxColour text;
};

// The pixel of `image` that differs most from its commonest colour (the
// background), and its contrast.
Measured StrongestPixel(const std::string& what, const wxImage& image)
{
    // A missing picture reads as contrast 0, which fails the 3:1 check.
    if (!image.IsOk())
        return {what, 0, wxNullColour};
    std::map<unsigned long, int> counts;
    const unsigned char* p = image.GetData();
    const size_t pixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    // wxImage data holds three bytes (red, green, blue) per pixel, so the pointer steps by 3.
    for (size_t i = 0; i < pixels; ++i, p += 3)
        ++counts[(p[0] << 16) | (p[1] << 8) | p[2]];
    const auto colour = [](unsigned long rgb) { return wxColour(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF); };
    // On a tie in counts, max_element keeps the first maximum, which is the lowest packed colour
    // because the map is ordered by key.
    const unsigned long bg =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // Starting at contrast 1 with the background itself means only a colour that strictly beats it
    // is taken.
    Measured best{what, 1, colour(bg)};
    for (const auto& c : counts) {
        const double contrast = ContrastRatio(colour(bg), colour(c.first));
        if (contrast > best.contrast)
            best = {what, contrast, colour(c.first)};
    }
    return best;
}

// The text control under parent whose current value equals value, as FindChild picks it.
wxTextCtrl* FieldShowing(wxWindow* parent, const wxString& value)
{
    return guitest::FindChild<wxTextCtrl>(parent, [&value](wxTextCtrl* t) { return t->GetValue() == value; });
}

class ThemeContrast : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        GtkSettings* settings = gtk_settings_get_default();
        // Keeps the current theme name (a string GTK hands over, freed in TearDown) and dark
        // preference, so each case can restore them.
        g_object_get(settings, "gtk-theme-name", &m_themeBefore, "gtk-application-prefer-dark-theme", &m_darkBefore,
                     nullptr);
        // As GTK_THEME=Adwaita:dark (or plain Adwaita) would start it.
        g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", GetParam(), nullptr);
        // Lets GTK apply the new theme before any window is shown.
        Pump(200);
    }

    void TearDown() override
    {
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", m_themeBefore, "gtk-application-prefer-dark-theme",
                     m_darkBefore, nullptr);
        g_free(m_themeBefore);
        Pump(100);
    }

    // One picture of the window's top-level window serves the measures that
    // follow, until the next one.
    void Shoot(wxWindow* window)
    {
        wxWindow* top = wxGetTopLevelParent(window);
        top->Raise();
        Pump(200);
        m_shotRect = top->GetScreenRect();
        // The whole top-level window is captured once, so later Measure calls cut pieces out of
        // this one picture.
        m_shot = guitest::ScreenImage(m_shotRect);
    }

    // The window's part of the last picture, less a margin for its frame.
    const Measured& Measure(const std::string& what, wxWindow* window, int margin = 4)
    {
        // Example: a field at screen (100, 200) sized 50x20, with the shot at (90, 180), deflates
        // to (104, 204, 42, 12) and is offset to (14, 24, 42, 12) inside the shot.
        wxRect r = window->GetScreenRect().Deflate(margin);
        r.Offset(-m_shotRect.GetPosition());
        // A part that falls outside the picture is measured as an empty image, so it fails with
        // contrast 0.
        const bool inside = m_shot.IsOk() && wxRect(m_shot.GetSize()).Contains(r);
        m_measured.push_back(StrongestPixel(what, inside ? m_shot.GetSubImage(r) : wxImage()));
        // The reference points into m_measured and is only good until the next Measure call.
        return m_measured.back();
    }

    void ExpectReadable()
    {
        for (const Measured& m : m_measured) {
            // Every reading must reach 3:1, and each one is also printed with its theme so the
            // values show in the log.
            EXPECT_GE(m.contrast, 3.0) << m.what;
            std::printf("%-5s %-40s %5.2f:1\n", GetParam() ? "dark" : "light", m.what.c_str(), m.contrast);
        }
    }

    gchar* m_themeBefore = nullptr;
    gboolean m_darkBefore = FALSE;
    std::vector<Measured> m_measured;
    wxImage m_shot;
    wxRect m_shotRect;
};

class ReadableFrame : public MainFrameUnderTest
{
public:
    using CMainFrame::m_limitHighField;
    using CMainFrame::m_limitLowField;
    using CMainFrame::m_monitorPage;
    using CMainFrame::m_startupField;
    using CMainFrame::m_statusField;
};

TEST_P(ThemeContrast, DataMonitorFieldsInBothLogModes)
{
    ReadableFrame* f = new ReadableFrame;
    f->Show();
    f->m_notebook->SetSelection(f->m_notebook->GetPageIndex(f->m_monitorPage));
    Pump(300);
    const char* modes[] = {"Continuous", "Outband"};
    for (int mode = 0; mode < 2; ++mode) {
        // SetSelection alone sends no event, so a radio-box event is built and processed to make
        // the frame's handler switch the log mode.
        f->m_logModeRadio->SetSelection(mode);
        wxCommandEvent event(wxEVT_RADIOBOX, f->m_logModeRadio->GetId());
        event.SetInt(mode);
        event.SetEventObject(f->m_logModeRadio);
        f->m_logModeRadio->ProcessWindowEvent(event);
        // The fields are filled after each mode switch, so each picture shows values in that mode.
        f->m_statusField->SetValue("Log State: 1 Count: 42");
        f->m_startupField->SetValue("0");
        f->m_limitHighField->SetValue("38.50");
        f->m_limitLowField->SetValue("-12.25");
        const std::string m = std::string(" (") + modes[mode] + ")";
        Shoot(f);
        Measure("status line" + m, f->m_statusField);
        Measure("Startup Time" + m, f->m_startupField);
        Measure("Temp Limit High" + m, f->m_limitHighField);
        Measure("Temp Limit Low" + m, f->m_limitLowField);
    }
    ExpectReadable();
    f->Destroy();
    Pump(100);
}

TEST_P(ThemeContrast, ConnectReaderAddressFieldsForEveryFieldState)
{
    ReadableFrame* f = new ReadableFrame;
    CConnectDialog* d = new CConnectDialog(f, f->m_reader);
    d->Show();
    Pump(300);
    // The address fields are found once, by the values they show on opening, and the same windows
    // are measured after each family click.
    wxWindow* fields[] = {FieldShowing(d, "063"), FieldShowing(d, "017")};
    ASSERT_TRUE(fields[0] && fields[1]);
    for (const char* family : {"Feig", "Harting"}) {
        Click(FindByLabel(d, family));
        Shoot(d);
        Measure(std::string("Device addr. (") + family + ")", fields[0]);
        Measure(std::string("PC addr. (") + family + ")", fields[1]);
    }
    // Measured from the last picture, taken after the Harting click.
    Measure("status text", FieldShowing(d, "Press Scan"));
    ExpectReadable();
    d->Destroy();
    f->Destroy();
    Pump(100);
}

TEST_P(ThemeContrast, AboutHistoryAndConsoleTexts)
{
    ReadableFrame* f = new ReadableFrame;
    CAboutDialog* about = new CAboutDialog(f);
    about->Show();
    Shoot(about);
    for (const char* label :
         {"KOL7702 Data Monitor", "Version 1.7", "Veltrix GmbH", "RFID sensor systems", "Product information"}) {
        wxWindow* w = FindByLabel(about, label);
        ASSERT_NE(w, nullptr) << label;
        // Margin 0, since these labels have no frame to cut away.
        Measure(std::string("About: ") + label, w, 0);
    }
    about->Destroy();

    CHistoryDialog* history = new CHistoryDialog(f);
    history->Show();
    Shoot(history);
    wxWindow* historyText = guitest::FindChild<wxTextCtrl>(history, [](wxTextCtrl*) { return true; });
    Measure("History text", historyText);
    history->Destroy();

    f->SetConsoleState(true);
    f->m_console->AddText("Read TID Bank\nTx: 02 41 30 30 03\nRx: 02 4F 4B 03\n");
    Shoot(f->m_console);
    // The trace keeps its blue.
    EXPECT_EQ(Measure("console trace", ConsoleText(f->m_console)).text, wxColour(0, 0, 255));
    ExpectReadable();
    f->Destroy();
    Pump(100);
}

// The false case is named Default and the true case Dark.
INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrast, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Default"; });

}  // namespace
