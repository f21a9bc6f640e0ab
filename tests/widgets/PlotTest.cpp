/*
 * Checks the plot control as the graph page configures it. The tests cover curves added as data
 * objects, the view fitted to them, drawing off screen into a bitmap, zooming by dragging and
 * resetting by clicks, room taken by axis labels, optional decorations, and refusal of views that
 * cannot be drawn. Pixel checks read an image of Render's output. They judge a pixel by how much
 * of a curve colour it blends over the white background, so smoothed line edges still count. The
 * fixture applies the graph page's settings before each test.
 */
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "WxTestEnv.h"
#include "wxPlotCtrl.h"

namespace {

wxGenericPen NamedPen(const char* colour, int width)
{
    // A solid pen of the given width, in a colour taken from the wx colour database by name.
    return wxGenericPen(wxPen(wxTheColourDatabase->Find(colour), width, wxPENSTYLE_SOLID));
}

// Adds a curve the way the graph page does: one data object per curve,
// handed over to the plot.
void AddLine(wxPlotCtrl* plot, std::initializer_list<wxPoint2DDouble> points, const char* colour, int width)
{
    // One fresh data object per curve, handed to the plot by AddCurve below.
    wxPlotData* data = new wxPlotData;
    // Sized to exactly the number of points. An ASSERT in a void helper returns only from the
    // helper, and the test goes on with a failure recorded.
    ASSERT_TRUE(data->Create(static_cast<int>(points.size()), true));
    int i = 0;
    for (const auto& p : points) {
        data->SetValue(i++, p.m_x, p.m_y);
    }
    data->SetPen(wxPLOTPEN_NORMAL, NamedPen(colour, width));
    // The two false arguments are the same ones the graph page passes.
    ASSERT_TRUE(plot->AddCurve(data, false, false));
}

class PlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Plot", wxPoint(40, 40), wxSize(600, 420));
        plot = new wxPlotCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxPLOTCTRL_DEFAULT, "wxPlotCtrl");
        // The settings of the graph page.
        plot->SetDrawSymbols(false);
        plot->SetDrawLines(true);
        plot->SetDrawSpline(false);
        plot->SetDrawGrid(true);
        // Dragging over the plot area zooms, marked by a rectangle; the drag test relies on this
        // setting.
        plot->SetAreaMouseFunction(wxPLOTCTRL_MOUSE_ZOOM, false);
        plot->SetAreaMouseMarker(wxPLOTCTRL_MARKER_RECT);
        plot->SetCrossHairCursor(false);
        // Both axis fonts use the system's normal size, so label room does not depend on a fixed
        // point size.
        const int normal = wxNORMAL_FONT->GetPointSize();
        plot->SetAxisFont(
            wxFont(normal, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial"));
        plot->SetAxisLabelFont(
            wxFont(normal, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
        plot->SetShowXAxis(true);
        plot->SetShowXAxisLabel(true);
        plot->SetXAxisLabel("Intervall in min");
        plot->SetShowYAxis(true);
        plot->SetShowYAxisLabel(true);
        plot->SetYAxisLabel(wxString::FromUTF8("Temperature in °C"));
        plot->SetShowPlotTitle(false);
        plot->SetPlotTitle("Title");
        plot->SetShowKey(false);
        plot->SetKeyPosition(wxPoint(100, 100), true);
        frame->Show();
        ASSERT_TRUE(kol_test::WaitFor([&] { return plot->IsShownOnScreen(); }));
        kol_test::Pump(150);
    }
    void TearDown() override
    {
        frame->Destroy();
        kol_test::Pump(50);
    }

    // The control drawn off screen at its client size.
    wxImage Rendered()
    {
        // Drawn at the control's client size, so client coordinates from PlotToClient and
        // GetPlotAreaRect index the image directly.
        const wxSize size = plot->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            // The DC lives in its own scope, so the bitmap is deselected from it before
            // ConvertToImage reads the bitmap.
            wxMemoryDC dc(bitmap);
            plot->Render(dc);
        }
        return bitmap.ConvertToImage();
    }

    // How much of `colour` a pixel holds when the colour is drawn
    // smoothed over the white background: 0 (none) to 1 (pure colour), or
    // -1 when the pixel is no blend of the two (text, grid, other curves).
    static double Coverage(const wxImage& image, int x, int y, const wxColour& colour)
    {
        // For each channel, a = (255 - p) / (255 - c) is the share of the colour needed to darken
        // white to p. Channels where the colour is 255 carry no share and must stay near white, at
        // 235 or above. The channel shares must agree within 0.05. Example with pure red: the
        // pixel (255, 128, 128) gives about 0.498 twice, so the result is 0.498. The pixel (255,
        // 128, 200) gives 0.498 and 0.216, so the result is -1.
        const int p[3] = {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
        const int c[3] = {colour.Red(), colour.Green(), colour.Blue()};
        double lo = 1.0, hi = 0.0;
        for (int i = 0; i < 3; ++i) {
            if (c[i] == 255) {
                if (p[i] < 235) {
                    return -1.0;
                }
                continue;
            }
            const double a = (255.0 - p[i]) / (255.0 - c[i]);
            lo = std::min(lo, a);
            hi = std::max(hi, a);
        }
        return hi - lo > 0.05 ? -1.0 : (lo + hi) / 2;
    }

    static bool Holds(const wxImage& image, int x, int y, const wxColour& colour)
    {
        // 0.35 leaves out the faint outer fringe of smoothing, which could come from a line drawn
        // a pixel or two away.
        return Coverage(image, x, y, colour) >= 0.35;
    }

    // Whether a pixel of `colour` lies within `radius` of the point.
    static bool ColourNear(const wxImage& image, const wxPoint& at, const wxColour& colour, int radius = 2)
    {
        // Tests a (2r+1) by (2r+1) square clipped to the image; the default radius of 2 checks up
        // to 25 pixels.
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int x = at.x + dx, y = at.y + dy;
                if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() && Holds(image, x, y, colour)) {
                    return true;
                }
            }
        }
        return false;
    }

    static int CountColour(const wxImage& image, const wxRect& where, const wxColour& colour)
    {
        int n = 0;
        // GetBottom and GetRight are inclusive, so every pixel of the rectangle is tested.
        for (int y = where.y; y <= where.GetBottom(); ++y) {
            for (int x = where.x; x <= where.GetRight(); ++x) {
                n += Holds(image, x, y, colour) ? 1 : 0;
            }
        }
        return n;
    }

    void ExpectViewNear(const wxRect2DDouble& a, const wxRect2DDouble& b, double tolerance)
    {
        EXPECT_NEAR(a.m_x, b.m_x, tolerance);
        EXPECT_NEAR(a.m_y, b.m_y, tolerance);
        EXPECT_NEAR(a.m_width, b.m_width, tolerance);
        EXPECT_NEAR(a.m_height, b.m_height, tolerance);
    }

    // The graph page's outband picture: log and both limits.
    void AddOutbandCurves()
    {
        // Log x runs from 0 to 4 and y from 4.5 to 9.5, with limits at 2 and 12. All curves
        // together span x 0 to 4 and y 2 to 12.
        AddLine(plot, {{0, 4.5}, {1, 6.0}, {4, 9.5}}, "DARK GREEN", 2);
        AddLine(plot, {{0, 2.0}, {4, 2.0}}, "BLUE", 1);
        AddLine(plot, {{0, 12.0}, {4, 12.0}}, "RED", 1);
    }

    wxFrame* frame = nullptr;
    wxPlotCtrl* plot = nullptr;
};

}  // namespace

TEST_F(PlotTest, CurvesKeepTheirPointsAndPens)
{
    AddOutbandCurves();
    ASSERT_EQ(plot->GetCurveCount(), 3);
    const wxPlotCurve* log = plot->GetCurve(0);
    ASSERT_EQ(log->GetCount(), 3);
    const double xs[] = {0, 1, 4}, ys[] = {4.5, 6.0, 9.5};
    for (int i = 0; i < 3; ++i) {
        // Exact equality, because the stored values must come back unchanged.
        EXPECT_EQ(log->GetXValue(i), xs[i]);
        EXPECT_EQ(log->GetYValue(i), ys[i]);
    }
    const struct
    {
        int curve;
        const char* colour;
        int width;
    } pens[] = {{0, "DARK GREEN", 2}, {1, "BLUE", 1}, {2, "RED", 1}};
    for (const auto& p : pens) {
        const wxGenericPen& pen = plot->GetCurve(p.curve)->GetPen(wxPLOTPEN_NORMAL);
        EXPECT_EQ(pen.GetColour(), wxTheColourDatabase->Find(p.colour)) << p.colour;
        EXPECT_EQ(pen.GetWidth(), p.width);
        EXPECT_EQ(pen.GetStyle(), wxPENSTYLE_SOLID);
        // The other pens keep their defaults.
        EXPECT_EQ(plot->GetCurve(p.curve)->GetPen(wxPLOTPEN_ACTIVE), wxPlotCurve::GetDefaultPen(wxPLOTPEN_ACTIVE));
    }
    EXPECT_EQ(plot->GetActiveIndex(), -1);  // added unselected
}

TEST_F(PlotTest, DeleteAllCurvesEmptiesThePlot)
{
    AddOutbandCurves();
    // Index -1 deletes every curve.
    EXPECT_TRUE(plot->DeleteCurve(-1, false));
    EXPECT_EQ(plot->GetCurveCount(), 0);
    // The graph page can fill it again right away.
    AddLine(plot, {{10, 20}, {25, 21}}, "DARK GREEN", 2);
    EXPECT_EQ(plot->GetCurveCount(), 1);
}

TEST_F(PlotTest, BadCurveCallsAreRefused)
{
    AddLine(plot, {{0, 1}, {1, 2}}, "RED", 1);
    // Set up before the bad calls; the final check requires its Count to reach at least 6.
    kol_test::ExpectAsserts asserts;
    EXPECT_FALSE(plot->DeleteCurve(1));
    EXPECT_FALSE(plot->DeleteCurve(-2));
    // A data object with no points is refused.
    EXPECT_FALSE(plot->AddCurve(new wxPlotData));  // no points
    EXPECT_FALSE(plot->AddCurve(nullptr));
    EXPECT_EQ(plot->GetCurve(5), nullptr);
    wxPlotData data;
    EXPECT_FALSE(data.Create(0));
    data.Create(2);
    data.SetValue(2, 1.0, 1.0);  // past the end: ignored
    EXPECT_EQ(data.GetCount(), 2);
    EXPECT_EQ(plot->GetCurveCount(), 1);
    EXPECT_GE(asserts.Count(), 6);
}

TEST_F(PlotTest, AddingACurveFitsTheViewToAllCurves)
{
    // Expected bounds accumulate. The first log spans x 10 to 55 and y 19 to 22, giving width 45
    // and height 3. The limit then widens this to x 0 to 55 and y -5 to 22, giving width 55 and
    // height 27.
    const struct
    {
        const char* what;
        std::initializer_list<wxPoint2DDouble> points;
        wxRect2DDouble bounds;  // of all curves so far
    } steps[] = {
        {"continuous log", {{10, 20.5}, {25, 22.0}, {40, 19.0}, {55, 21.0}}, {10, 19.0, 45, 3.0}},
        {"limit far below", {{0, -5.0}, {55, -5.0}}, {0, -5.0, 55, 27.0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        AddLine(plot, s.points, "DARK GREEN", 2);
        const wxRect2DDouble view = plot->GetViewRect();
        // x exactly the curves' range, y with a small margin on both sides.
        EXPECT_DOUBLE_EQ(view.m_x, s.bounds.m_x);
        EXPECT_DOUBLE_EQ(view.m_width, s.bounds.m_width);
        EXPECT_LT(view.m_y, s.bounds.m_y);
        EXPECT_GT(view.m_y + view.m_height, s.bounds.m_y + s.bounds.m_height);
        // The margin stays small: for bounds 27 high, the view must be taller than 27 but under
        // 33.75.
        EXPECT_LT(view.m_height, s.bounds.m_height * 1.25);
    }
}

TEST_F(PlotTest, DegenerateCurvesStillGetAView)
{
    const struct
    {
        const char* what;
        std::initializer_list<wxPoint2DDouble> points;
    } cases[] = {
        {"one point", {{5, 21.0}}},
        {"flat line", {{0, 0}, {10, 0}}},
        {"vertical line", {{3, 1}, {3, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the curve of the case before, so each view fits only this case's points.
        plot->DeleteCurve(-1);
        AddLine(plot, c.points, "RED", 1);
        const wxRect2DDouble view = plot->GetViewRect();
        EXPECT_GT(view.m_width, 0.0);
        EXPECT_GT(view.m_height, 0.0);
        for (const auto& p : c.points) {
            EXPECT_TRUE(view.m_x <= p.m_x && p.m_x <= view.m_x + view.m_width);
            EXPECT_TRUE(view.m_y <= p.m_y && p.m_y <= view.m_y + view.m_height);
        }
        // Drawn where the view puts it.
        const wxImage image = Rendered();
        const wxPoint2DDouble& first = *c.points.begin();
        // The first point's client position must hold red within 3 pixels, so the fitted view and
        // the drawing agree.
        EXPECT_TRUE(ColourNear(image, plot->PlotToClient(first), *wxRED, 3));
    }
}

TEST_F(PlotTest, CurvesAreDrawnWithTheirPens)
{
    AddOutbandCurves();
    const wxImage image = Rendered();
    const wxColour green = wxTheColourDatabase->Find("DARK GREEN");
    // On the log's segments, and on both limit lines.
    EXPECT_TRUE(ColourNear(image, plot->PlotToClient({0.5, 5.25}), green));
    EXPECT_TRUE(ColourNear(image, plot->PlotToClient({2.5, 7.75}), green));
    EXPECT_TRUE(ColourNear(image, plot->PlotToClient({2.0, 2.0}), *wxBLUE, 1));
    EXPECT_TRUE(ColourNear(image, plot->PlotToClient({2.0, 12.0}), *wxRED, 1));
    // Away from the lines there is none of their colour.
    EXPECT_FALSE(ColourNear(image, plot->PlotToClient({3.0, 5.0}), green, 3));
    // Nothing of the curves lies outside the data area: without them the
    // same view draws the same pixels there.
    const wxRect2DDouble view = plot->GetViewRect();
    plot->DeleteCurve(-1);
    // Restoring the same view keeps the axes and grid identical, so the two images can differ only
    // where curves were drawn.
    ASSERT_TRUE(plot->SetViewRect(view));
    const wxImage bare = Rendered();
    const wxRect area = plot->GetPlotAreaRect();
    int differ = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            // Only pixels outside the data area are compared; any difference there would be curve
            // drawing that spilled over the area's edge.
            if (!area.Contains(x, y) &&
                (image.GetRed(x, y) != bare.GetRed(x, y) || image.GetGreen(x, y) != bare.GetGreen(x, y) ||
                 image.GetBlue(x, y) != bare.GetBlue(x, y))) {
                ++differ;
            }
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(CountColour(image, area, green), 0);
    // Green inside the area must come from the curves, not from the grid or the axes.
    EXPECT_EQ(CountColour(bare, area, green), 0);
}

TEST_F(PlotTest, ZoomedFarInALineIsClippedExactly)
{
    // A steep line whose ends lie far outside the view: drawn through the
    // view's centre, with no overflow of pixel coordinates.
    AddLine(plot, {{0, 0}, {1e9, 1e9}}, "RED", 1);
    // A view 2 units wide on the diagonal y = x. With a few hundred pixels across those 2 units,
    // the line's ends map around 1e11 pixels away, far past the range of int pixel coordinates.
    ASSERT_TRUE(plot->SetViewRect(wxRect2DDouble(5e8 - 1, 5e8 - 1, 2, 2)));
    const wxImage image = Rendered();
    EXPECT_TRUE(ColourNear(image, plot->PlotToClient({5e8, 5e8}), *wxRED, 2));
    EXPECT_TRUE(ColourNear(image, plot->PlotToClient({5e8 + 0.9, 5e8 + 0.9}), *wxRED, 2));
    // This point lies 1 unit off the diagonal, about a quarter of the view away, so no red may
    // appear near it.
    EXPECT_FALSE(ColourNear(image, plot->PlotToClient({5e8 + 0.5, 5e8 - 0.5}), *wxRED, 3));
}

TEST_F(PlotTest, DraggingARectangleZoomsAndRightClickShowsAllAgain)
{
    AddOutbandCurves();
    const wxRect2DDouble full = plot->GetViewRect();
    const wxRect area = plot->GetPlotAreaRect();
    // p1 is a quarter of the way into the area on both axes; p2 is half across and three quarters
    // down.
    const wxPoint p1(area.x + area.width / 4, area.y + area.height / 4);
    const wxPoint p2(area.x + area.width / 2, area.y + area.height * 3 / 4);
    const struct
    {
        const char* what;
        wxPoint from, to;
    } drags[] = {{"down and right", p1, p2}, {"up and left", p2, p1}};

    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        // Computed under the full view; each pass resets to full at its end, so both drag
        // directions must give the same rectangle.
        const wxPoint2DDouble a = plot->ClientToPlot(p1), b = plot->ClientToPlot(p2);
        wxUIActionSimulator sim;
        sim.MouseMove(plot->ClientToScreen(d.from));
        kol_test::Pump(50);
        sim.MouseDown();
        kol_test::Pump(50);
        for (int step = 1; step <= 5; ++step) {
            // Five moves, each a fifth of the way, so the control sees a drag rather than a jump.
            sim.MouseMove(plot->ClientToScreen(d.from + (d.to - d.from) * step / 5));
            kol_test::Pump(20);
        }
        if (d.from == p1) {
            kol_test::SaveScreenshot(frame, "plot_zoom_rectangle");
        }
        sim.MouseUp();
        kol_test::WaitFor([&] { return plot->GetViewRect() != full; }, 3000);

        // The view is the dragged rectangle, to a pixel or two.
        const wxRect2DDouble zoomed = plot->GetViewRect();
        // Two pixels' worth of plot units on each axis, taken from the full view's scale.
        const double px = full.m_width / area.width * 2, py = full.m_height / area.height * 2;
        EXPECT_NEAR(zoomed.m_x, a.m_x, px);
        EXPECT_NEAR(zoomed.m_x + zoomed.m_width, b.m_x, px);
        // Screen y grows downward while plot y grows upward, so the lower point p2 gives the
        // bottom of the view and p1 gives the top.
        EXPECT_NEAR(zoomed.m_y, b.m_y, py);
        EXPECT_NEAR(zoomed.m_y + zoomed.m_height, a.m_y, py);
        if (d.from == p1) {
            kol_test::SaveScreenshot(frame, "plot_zoomed");
        }

        // A right click inside the area must bring back exactly the full view.
        kol_test::ClickAt(plot, wxPoint(area.x + area.width / 2, area.y + area.height / 2), wxMOUSE_BTN_RIGHT);
        kol_test::WaitFor([&] { return plot->GetViewRect() == full; }, 3000);
        ExpectViewNear(plot->GetViewRect(), full, 1e-9);
    }
}

TEST_F(PlotTest, AClickIsNoZoomAndDoubleClickShowsAll)
{
    AddOutbandCurves();
    const wxRect2DDouble full = plot->GetViewRect();
    const wxRect area = plot->GetPlotAreaRect();
    kol_test::ClickAt(plot, wxPoint(area.x + area.width / 2, area.y + area.height / 2));
    ExpectViewNear(plot->GetViewRect(), full, 1e-9);

    // A small, arbitrary view, so the double click has a visible change to undo.
    ASSERT_TRUE(plot->SetViewRect(wxRect2DDouble(1, 3, 1, 1)));
    wxUIActionSimulator sim;
    sim.MouseMove(plot->ClientToScreen(wxPoint(area.x + 30, area.y + 30)));
    kol_test::Pump(50);
    sim.MouseDblClick();
    kol_test::WaitFor([&] { return plot->GetViewRect() == full; }, 3000);
    ExpectViewNear(plot->GetViewRect(), full, 1e-9);
}

TEST_F(PlotTest, AxisLabelsTakeTheirRoom)
{
    AddOutbandCurves();
    const wxRect withLabels = plot->GetPlotAreaRect();
    plot->SetShowXAxisLabel(false);
    plot->SetShowYAxisLabel(false);
    const wxRect without = plot->GetPlotAreaRect();
    // Hiding both labels must enlarge the data area in both directions, since each label takes
    // room from it.
    EXPECT_GT(without.height, withLabels.height);
    EXPECT_GT(without.width, withLabels.width);
    plot->SetShowXAxisLabel(true);
    plot->SetShowYAxisLabel(true);
    kol_test::SaveScreenshot(frame, "plot");
}

TEST_F(PlotTest, OptionalDecorationsChangeTheDrawing)
{
    // Off on the graph page, but each setting has to reach the drawing.
    AddOutbandCurves();
    const wxImage base = Rendered();
    const struct
    {
        const char* what;
        std::function<void(bool)> set;  // true: the setting other than the page's
    } options[] = {
        {"symbols", [&](bool on) { plot->SetDrawSymbols(on); }},
        {"spline", [&](bool on) { plot->SetDrawSpline(on); }},
        {"no grid", [&](bool on) { plot->SetDrawGrid(!on); }},
        {"title", [&](bool on) { plot->SetShowPlotTitle(on); }},
        {"key", [&](bool on) { plot->SetShowKey(on); }},
        {"no lines", [&](bool on) { plot->SetDrawLines(!on); }},
        {"no x axis", [&](bool on) { plot->SetShowXAxis(!on); }},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.what);
        // Each option is switched away from the page's setting, drawn, and switched back. The
        // changed image must differ from the base image, and the restored image must match it byte
        // for byte, width times height times 3 RGB bytes.
        o.set(true);
        const wxImage changed = Rendered();
        o.set(false);
        EXPECT_NE(
            std::memcmp(changed.GetData(), base.GetData(), static_cast<size_t>(base.GetWidth()) * base.GetHeight() * 3),
            0);
        const wxImage back = Rendered();
        EXPECT_EQ(
            std::memcmp(back.GetData(), base.GetData(), static_cast<size_t>(base.GetWidth()) * base.GetHeight() * 3),
            0);
    }
}

TEST_F(PlotTest, ViewsThatCannotBeDrawnAreRefused)
{
    AddOutbandCurves();
    const wxRect2DDouble full = plot->GetViewRect();
    // HUGE_VAL is positive infinity for double.
    const double nan = std::nan(""), inf = HUGE_VAL;
    const wxRect2DDouble bad[] = {
        {0, 0, 0, 1},                                             // no width
        {0, 0, 1, -1},                                            // negative height
        {nan, 0, 1, 1},    {0, 0, inf, 1}, {1e308, 0, 1e308, 1},  // right edge overflows
        {1e6, 0, 1e-9, 1},                                        // narrower than doubles resolve there
    };
    for (const auto& v : bad) {
        EXPECT_FALSE(plot->SetViewRect(v)) << v.m_x << " " << v.m_y << " " << v.m_width << " " << v.m_height;
        // Tolerance 0: a refused view must leave the earlier view exactly as it was.
        ExpectViewNear(plot->GetViewRect(), full, 0.0);
    }
    // The image still draws.
    EXPECT_TRUE(Rendered().IsOk());
}
