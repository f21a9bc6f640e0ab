/*
 * A plot control that owns a list of curves, maps a view rectangle in data units onto a plot area
 * in pixels, and repaints everything in one pass. Each paint recomputes the layout from the client
 * size and fonts: vertical margins first, then y ticks, whose widest label sets the left margin,
 * then x ticks. It draws the grid, the curves clipped to the area, the frame, axes, title, key,
 * crosshair and rubber band in that order. Setters and curve changes only store state and request
 * a repaint. In zoom mode a left drag inside the area captures the mouse and, on release, becomes
 * the new view; a double click or a right click fits the view back to the curves.
 */
#include "wxPlotCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTickLength = 5;
constexpr int kGap = 4;
constexpr int kMinTickSpacingX = 70;  // pixels between x ticks, at least
constexpr int kMinTickSpacingY = 35;
constexpr int kMinZoomPixels = 4;  // a smaller drag is a click, not a zoom
// Used when there are no curves or when no valid fitted view exists: 0 to 10 on both axes.
const wxRect2DDouble kDefaultView(0.0, 0.0, 10.0, 10.0);

bool Finite(double v)
{
    return std::isfinite(v);
}

// Finite, not empty, and not so narrow beside its values that doubles can
// no longer tell the ticks apart.
bool ValidView(const wxRect2DDouble& r)
{
    // The far edges are checked too, because two finite values can still overflow: an x of 1e308
    // with a width of 1e308 ends at infinity.
    if (!(Finite(r.m_x) && Finite(r.m_y) && Finite(r.m_width) && Finite(r.m_height) && Finite(r.m_x + r.m_width) &&
          Finite(r.m_y + r.m_height))) {
        return false;
    }
    const double xs = std::max(std::fabs(r.m_x), std::fabs(r.m_x + r.m_width));
    const double ys = std::max(std::fabs(r.m_y), std::fabs(r.m_y + r.m_height));
    // The size must exceed a millionth of a millionth of the largest coordinate magnitude, so a
    // view near x = 1e6 needs a width above 1e-6.
    return r.m_width > 0.0 && r.m_height > 0.0 && r.m_width > xs * 1e-12 && r.m_height > ys * 1e-12;
}

// Clips the segment to the rectangle (Liang-Barsky); false when nothing of
// it is inside. Works in doubles, so far-away points cannot overflow.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top, double right, double bottom)
{
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    // The four passes handle the left, right, top and bottom edges, narrowing the visible
    // parameter range [t0, t1] of x0 + t*dx. For (-10,5)-(10,5) inside 0..10, the left edge gives
    // t0 = 0.5, the right edge gives t1 = 1, and the result is (0,5)-(10,5).
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to an edge is either wholly outside that edge (q < 0) or not limited
        // by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1) {
                return false;
            }
            t0 = std::max(t0, t);
        } else {
            if (t < t0) {
                return false;
            }
            t1 = std::min(t1, t);
        }
    }
    // The start is saved because x0 and y0 are overwritten before the end point is computed from
    // them.
    const double ox = x0, oy = y0;
    x0 = ox + t0 * dx;
    y0 = oy + t0 * dy;
    x1 = ox + t1 * dx;
    y1 = oy + t1 * dy;
    return true;
}

wxFont DefaultFont(bool bold)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (bold) {
        font.SetWeight(wxFONTWEIGHT_BOLD);
    }
    return font;
}

}  // namespace

wxPlotCtrl::wxPlotCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name)
    : m_view(kDefaultView), m_axisFont(DefaultFont(false)), m_axisLabelFont(DefaultFont(true)),
      m_titleFont(DefaultFont(true))
{
    // Painted whole by Render, so the toolkit need not erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A full repaint on resize is needed because the margins, ticks and area all depend on the
    // whole client size.
    Create(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name);

    Bind(wxEVT_PAINT, &wxPlotCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &wxPlotCtrl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &wxPlotCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &wxPlotCtrl::OnLeftUp, this);
    Bind(wxEVT_MOTION, &wxPlotCtrl::OnMotion, this);
    // A double click and a right click both fit the view back to the curves.
    Bind(wxEVT_LEFT_DCLICK, &wxPlotCtrl::OnFullView, this);
    Bind(wxEVT_RIGHT_DOWN, &wxPlotCtrl::OnFullView, this);
    Bind(wxEVT_LEAVE_WINDOW, &wxPlotCtrl::OnLeaveWindow, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxPlotCtrl::OnCaptureLost, this);
}

wxPlotCtrl::~wxPlotCtrl()
{
    // A drag still in progress holds the mouse, and the capture must not outlive the window.
    if (HasCapture()) {
        ReleaseMouse();
    }
}

// ---------------------------------------------------------------- curves

bool wxPlotCtrl::AddCurve(wxPlotCurve* curve, bool select, bool /*send_event*/)
{
    // Ownership is taken before the check, so a null curve or a curve with no points is deleted
    // and false is returned rather than leaked.
    std::unique_ptr<wxPlotCurve> owned(curve);
    wxCHECK_MSG(owned && owned->IsOk(), false, "a curve needs at least one point");
    m_curves.push_back(std::move(owned));
    if (select) {
        // The new curve is the last one, so selecting it makes it the active curve.
        m_activeIndex = GetCurveCount() - 1;
    }
    if (m_fitOnNewCurve) {
        FitToCurves();
    }
    Refresh(false);
    return true;
}

bool wxPlotCtrl::AddCurve(const wxPlotCurve& curve, bool select, bool send_event)
{
    // The clone, not the caller's curve, is owned and stored.
    return AddCurve(curve.Clone(), select, send_event);
}

bool wxPlotCtrl::DeleteCurve(int index, bool /*send_event*/)
{
    // An index of -1 removes every curve.
    if (index == -1) {
        m_curves.clear();
        m_activeIndex = -1;
    } else {
        wxCHECK_MSG(index >= 0 && index < GetCurveCount(), false, "curve index out of range");
        m_curves.erase(m_curves.begin() + index);
        // The active index keeps following the same curve: with curve 3 active, deleting curve 1
        // makes it 2. Deleting the active curve leaves none active.
        if (m_activeIndex == index) {
            m_activeIndex = -1;
        } else if (m_activeIndex > index) {
            --m_activeIndex;
        }
    }
    if (m_curves.empty()) {
        // Only an empty list resets the view; otherwise the current view stays.
        m_view = kDefaultView;
    }
    Refresh(false);
    return true;
}

wxPlotCurve* wxPlotCtrl::GetCurve(int index) const
{
    wxCHECK_MSG(index >= 0 && index < GetCurveCount(), nullptr, "curve index out of range");
    return m_curves[static_cast<size_t>(index)].get();
}

// ------------------------------------------------------------------ view

wxRect2DDouble wxPlotCtrl::GetCurveBoundingRect() const
{
    // Points with a non-finite coordinate are skipped. If no finite point exists, the result is an
    // empty rectangle at the origin. Points (1,2) and (3,-1) give x from 1, y from -1, width 2 and
    // height 3.
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& curve : m_curves) {
        for (int i = 0; i < curve->GetCount(); ++i) {
            const double x = curve->GetXValue(i), y = curve->GetYValue(i);
            if (!Finite(x) || !Finite(y)) {
                continue;
            }
            if (!any) {
                x0 = x1 = x;
                y0 = y1 = y;
                any = true;
            } else {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    return wxRect2DDouble(x0, y0, x1 - x0, y1 - y0);
}

bool wxPlotCtrl::SetViewRect(const wxRect2DDouble& view)
{
    // An invalid view is refused and the current one is kept.
    if (!ValidView(view)) {
        return false;
    }
    m_view = view;
    Refresh(false);
    return true;
}

void wxPlotCtrl::FitToCurves()
{
    if (m_curves.empty()) {
        SetViewRect(kDefaultView);
        return;
    }
    wxRect2DDouble r = GetCurveBoundingRect();
    // A single x or y value still gets a range around it.
    if (!(r.m_width > 0.0)) {
        const double pad = r.m_x != 0.0 ? std::fabs(r.m_x) * 0.1 : 1.0;
        r.m_x -= pad;
        r.m_width = 2.0 * pad;
    }
    if (r.m_height > 0.0) {
        // A real height gets a 5% margin on each side, so y from 0 to 100 becomes -5 to 105.
        const double pad = r.m_height * 0.05;
        r.m_y -= pad;
        r.m_height += 2.0 * pad;
    } else {
        const double pad = r.m_y != 0.0 ? std::fabs(r.m_y) * 0.1 : 1.0;
        r.m_y -= pad;
        r.m_height = 2.0 * pad;
    }
    // The padded rectangle can still fail ValidView, for example when it overflows, and then the
    // default view is used.
    if (!SetViewRect(r)) {
        SetViewRect(kDefaultView);
    }
}

wxRect wxPlotCtrl::GetPlotAreaRect() const
{
    // The whole layout is recomputed from the current fonts and client size on every call.
    return ComputeLayout(GetClientSize()).area;
}

wxPoint2DDouble wxPlotCtrl::ToPixel(const wxRect& area, double x, double y) const
{
    // The view's left edge maps to area.x and its right edge to the area's last pixel column; y is
    // flipped so larger values go up. With area.x = 50, width 201 and a view of 0..10, x = 5 lands
    // on pixel 150. The floor of 1 keeps ClientToPlot from dividing by zero on a tiny area.
    const double w = std::max(1, area.width - 1);
    const double h = std::max(1, area.height - 1);
    return wxPoint2DDouble(area.x + (x - m_view.m_x) / m_view.m_width * w,
                           area.y + h - (y - m_view.m_y) / m_view.m_height * h);
}

wxPoint2DDouble wxPlotCtrl::ClientToPlot(const wxPoint& pt) const
{
    const wxRect area = GetPlotAreaRect();
    const double w = std::max(1, area.width - 1);
    const double h = std::max(1, area.height - 1);
    // The exact inverse of ToPixel, for the same area and view.
    return wxPoint2DDouble(m_view.m_x + (pt.x - area.x) / w * m_view.m_width,
                           m_view.m_y + (area.y + h - pt.y) / h * m_view.m_height);
}

wxPoint wxPlotCtrl::PlotToClient(const wxPoint2DDouble& pt) const
{
    const wxPoint2DDouble p = ToPixel(GetPlotAreaRect(), pt.m_x, pt.m_y);
    return wxPoint(static_cast<int>(std::lround(p.m_x)), static_cast<int>(std::lround(p.m_y)));
}

// -------------------------------------------------------------- settings

void wxPlotCtrl::SetDrawSymbols(bool draw)
{
    m_drawSymbols = draw;
    Refresh(false);
}
void wxPlotCtrl::SetDrawLines(bool draw)
{
    m_drawLines = draw;
    Refresh(false);
}
void wxPlotCtrl::SetDrawSpline(bool draw)
{
    m_drawSpline = draw;
    Refresh(false);
}
void wxPlotCtrl::SetDrawGrid(bool draw)
{
    m_drawGrid = draw;
    Refresh(false);
}

void wxPlotCtrl::SetAreaMouseFunction(wxPlotCtrlMouse_Type func, bool /*send_event*/)
{
    m_mouseFunction = func;
    // Leaving zoom mode ends any drag in progress and releases the mouse.
    if (func != wxPLOTCTRL_MOUSE_ZOOM) {
        EndDrag();
    }
}

void wxPlotCtrl::SetAreaMouseMarker(wxPlotCtrlMarker_Type marker)
{
    m_mouseMarker = marker;
    Refresh(false);
}
void wxPlotCtrl::SetCrossHairCursor(bool crossHair)
{
    m_crossHair = crossHair;
    Refresh(false);
}
void wxPlotCtrl::SetAxisFont(const wxFont& font)
{
    m_axisFont = font;
    Refresh(false);
}
void wxPlotCtrl::SetAxisLabelFont(const wxFont& font)
{
    m_axisLabelFont = font;
    Refresh(false);
}
void wxPlotCtrl::SetShowXAxis(bool show)
{
    m_showXAxis = show;
    Refresh(false);
}
void wxPlotCtrl::SetShowXAxisLabel(bool show)
{
    m_showXAxisLabel = show;
    Refresh(false);
}
void wxPlotCtrl::SetXAxisLabel(const wxString& label)
{
    m_xAxisLabel = label;
    Refresh(false);
}
void wxPlotCtrl::SetShowYAxis(bool show)
{
    m_showYAxis = show;
    Refresh(false);
}
void wxPlotCtrl::SetShowYAxisLabel(bool show)
{
    m_showYAxisLabel = show;
    Refresh(false);
}
void wxPlotCtrl::SetYAxisLabel(const wxString& label)
{
    m_yAxisLabel = label;
    Refresh(false);
}
void wxPlotCtrl::SetShowPlotTitle(bool show)
{
    m_showTitle = show;
    Refresh(false);
}
void wxPlotCtrl::SetPlotTitle(const wxString& title)
{
    m_title = title;
    Refresh(false);
}
void wxPlotCtrl::SetPlotTitleFont(const wxFont& font)
{
    m_titleFont = font;
    Refresh(false);
}
void wxPlotCtrl::SetShowKey(bool show)
{
    m_showKey = show;
    Refresh(false);
}

void wxPlotCtrl::SetKeyPosition(const wxPoint& percent, bool stay_inside)
{
    // The position is a percentage of the plot area; stay_inside makes DrawKey clamp the key box
    // into the area.
    m_keyPosition = percent;
    m_keyInside = stay_inside;
    Refresh(false);
}

wxSize wxPlotCtrl::DoGetBestSize() const
{
    return wxSize(320, 240);
}

// ---------------------------------------------------------------- layout

wxSize wxPlotCtrl::TextSize(const wxString& text, const wxFont& font) const
{
    int w = 0, h = 0;
    // An empty text is measured as "0", so it keeps a line height but has zero width.
    GetTextExtent(text.empty() ? wxString("0") : text, &w, &h, nullptr, nullptr, &font);
    return wxSize(text.empty() ? 0 : w, h);
}

wxPlotCtrl::Ticks wxPlotCtrl::MakeTicks(double lo, double hi, int pixels, int minSpacing)
{
    Ticks ticks;
    const double range = hi - lo;
    // An empty, reversed or non-finite range yields no ticks.
    if (!Finite(range) || !(range > 0.0)) {
        return ticks;
    }
    // The step is 1, 2 or 5 times a power of ten, no smaller than the range divided by the tick
    // count that fits at the minimum spacing; at least 2 is assumed. For 0..10 over 300 pixels at
    // 70 each: most = 4, raw = 2.5, norm = 2.5, step = 5, giving ticks 0, 5 and 10.
    const int most = std::max(2, pixels / minSpacing);
    const double raw = range / most;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 5.0 ? 5.0 : 10.0) * magnitude;
    if (!Finite(step) || !(step > 0.0)) {
        return ticks;
    }
    // The small tolerances keep a bound that is a multiple of the step, apart from rounding error,
    // as a tick.
    const double first = std::ceil(lo / step - 1e-9);
    for (int k = 0; k <= most + 1; ++k) {
        double v = (first + k) * step;
        if (v > hi + step * 1e-9) {
            break;
        }
        if (std::fabs(v) < step * 1e-9) {
            v = 0.0;  // no "-0"
        }
        ticks.values.push_back(v);
    }
    // Decimals are just enough for the step: 0.5 needs 1 and 0.05 needs 2, capped at 15.
    ticks.decimals = step >= 1.0 ? 0 : std::min(15, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return ticks;
}

wxString wxPlotCtrl::TickText(double value, int decimals)
{
    return wxString::Format("%.*f", decimals, value);
}

wxPlotCtrl::Layout wxPlotCtrl::ComputeLayout(const wxSize& client) const
{
    Layout layout;
    const int tickTextH = TextSize("0", m_axisFont).y;
    const int labelH = TextSize("Xg", m_axisLabelFont).y;

    // The vertical margins come first because the y ticks need the area's height. Their widest
    // label then sets the left margin, which fixes the width available for the x ticks.
    int top = 10;
    if (m_showTitle && !m_title.empty()) {
        top += TextSize(m_title, m_titleFont).y + kGap;
    }
    int bottom = kGap;
    if (m_showXAxis) {
        bottom += kTickLength + kGap + tickTextH;
    }
    if (m_showXAxisLabel && !m_xAxisLabel.empty()) {
        bottom += kGap + labelH;
    }
    // The floor of 1 keeps the area non-empty when the client is smaller than its margins.
    const int height = std::max(1, client.y - top - bottom);
    layout.yTicks = MakeTicks(m_view.m_y, m_view.m_y + m_view.m_height, height, kMinTickSpacingY);

    int left = kGap;
    if (m_showYAxisLabel && !m_yAxisLabel.empty()) {
        left += labelH + kGap;  // drawn turned by 90 degrees
    }
    if (m_showYAxis) {
        int widest = 0;
        for (double v : layout.yTicks.values) {
            widest = std::max(widest, TextSize(TickText(v, layout.yTicks.decimals), m_axisFont).x);
        }
        left += widest + kGap + kTickLength;
    }
    const int right = 20;  // room for the last x tick text
    const int width = std::max(1, client.x - left - right);
    layout.xTicks = MakeTicks(m_view.m_x, m_view.m_x + m_view.m_width, width, kMinTickSpacingX);
    layout.area = wxRect(left, top, width, height);
    return layout;
}

// --------------------------------------------------------------- drawing

void wxPlotCtrl::Render(wxDC& dc)
{
    const wxSize client = GetClientSize();
    const Layout layout = ComputeLayout(client);
    const wxRect& area = layout.area;

    dc.SetBackground(*wxWHITE_BRUSH);
    // With the paint background style nothing else erases, so each render starts from plain white.
    dc.Clear();

    if (m_drawGrid) {
        DrawGrid(dc, layout);
    }
    // The curves go over the grid and under the frame, axes, key, crosshair and band.
    DrawCurves(dc, area);

    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(area);
    DrawAxes(dc, layout);

    if (m_showTitle && !m_title.empty()) {
        dc.SetFont(m_titleFont);
        dc.SetTextForeground(*wxBLACK);
        const wxSize ts = dc.GetTextExtent(m_title);
        dc.DrawText(m_title, area.x + (area.width - ts.x) / 2, 5);
    }
    if (m_showKey) {
        DrawKey(dc, area);
    }
    if (m_crossHair && m_mouseInside && area.Contains(m_mousePos)) {
        dc.SetPen(wxPen(wxColour(128, 128, 128), 1, wxPENSTYLE_DOT));
        dc.DrawLine(area.x, m_mousePos.y, area.GetRight(), m_mousePos.y);
        dc.DrawLine(m_mousePos.x, area.y, m_mousePos.x, area.GetBottom());
    }
    if (m_dragging && m_mouseMarker == wxPLOTCTRL_MARKER_RECT) {
        // The band is cut to the plot area, as it will be on release.
        const wxRect band = wxRect(m_dragStart, m_dragNow).Intersect(area);
        dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(band);
    }
}

void wxPlotCtrl::DrawGrid(wxDC& dc, const Layout& layout) const
{
    const wxRect& area = layout.area;
    dc.SetPen(wxPen(wxColour(215, 215, 215), 1));
    for (double v : layout.xTicks.values) {
        // Only the x coordinate is used, so the y value passed is arbitrary.
        const int x = static_cast<int>(std::lround(ToPixel(area, v, 0).m_x));
        dc.DrawLine(x, area.y, x, area.GetBottom());
    }
    for (double v : layout.yTicks.values) {
        const int y = static_cast<int>(std::lround(ToPixel(area, 0, v).m_y));
        dc.DrawLine(area.x, y, area.GetRight(), y);
    }
}

void wxPlotCtrl::DrawCurves(wxDC& dc, const wxRect& area) const
{
    // The clipper limits drawing to the plot area until it goes out of scope at the end of this
    // function.
    wxDCClipper clip(dc, area);
    // Segments are clipped a little outside the area, so thick pens still
    // reach the border; the DC clipper cuts the rest.
    const double left = area.x - 10.0, top = area.y - 10.0;
    const double right = area.GetRight() + 10.0, bottom = area.GetBottom() + 10.0;

    for (int c = 0; c < GetCurveCount(); ++c) {
        const wxPlotCurve& curve = *m_curves[static_cast<size_t>(c)];
        // The active curve is drawn with its active pen, every other curve with its normal pen.
        const wxGenericPen& pen = curve.GetPen(c == m_activeIndex ? wxPLOTPEN_ACTIVE : wxPLOTPEN_NORMAL);
        dc.SetPen(pen.GetPen());
        dc.SetBrush(*wxTRANSPARENT_BRUSH);

        const int n = curve.GetCount();
        std::vector<wxPoint2DDouble> px;
        px.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            px.push_back(ToPixel(area, curve.GetXValue(i), curve.GetYValue(i)));
        }

        bool splined = false;
        if (m_drawLines && m_drawSpline && n >= 3) {
            // A spline through far-away points cannot be clipped exactly;
            // such curves are drawn as lines instead.
            std::vector<wxPoint> pts;
            for (const auto& p : px) {
                if (!Finite(p.m_x) || !Finite(p.m_y) || std::fabs(p.m_x) > 30000 || std::fabs(p.m_y) > 30000) {
                    // One unusable point drops the spline for the whole curve, which is then drawn
                    // as clipped lines.
                    pts.clear();
                    break;
                }
                pts.emplace_back(static_cast<int>(std::lround(p.m_x)), static_cast<int>(std::lround(p.m_y)));
            }
            if (!pts.empty()) {
                dc.DrawSpline(static_cast<int>(pts.size()), pts.data());
                splined = true;
            }
        }
        if (m_drawLines && !splined) {
            for (int i = 0; i + 1 < n; ++i) {
                double x0 = px[i].m_x, y0 = px[i].m_y, x1 = px[i + 1].m_x, y1 = px[i + 1].m_y;
                // A segment with a non-finite end is skipped, so such a point leaves a gap in the
                // line.
                if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1)) {
                    continue;
                }
                if (ClipSegment(x0, y0, x1, y1, left, top, right, bottom)) {
                    dc.DrawLine(static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                                static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)));
                }
            }
        }
        // A lone point would vanish without a symbol.
        if (m_drawSymbols || (m_drawLines && n == 1)) {
            for (const auto& p : px) {
                // Symbols are drawn with a radius of 3 and only within the padded clip bounds,
                // never at far-away coordinates.
                if (Finite(p.m_x) && Finite(p.m_y) && p.m_x >= left && p.m_x <= right && p.m_y >= top &&
                    p.m_y <= bottom) {
                    dc.DrawCircle(static_cast<int>(std::lround(p.m_x)), static_cast<int>(std::lround(p.m_y)), 3);
                }
            }
        }
    }
}

void wxPlotCtrl::DrawAxes(wxDC& dc, const Layout& layout) const
{
    const wxRect& area = layout.area;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(m_axisFont);
    // Measured in the axis font as in ComputeLayout, so the x label lands below the tick text.
    const int tickTextH = dc.GetTextExtent("0").y;

    if (m_showXAxis) {
        for (double v : layout.xTicks.values) {
            const int x = static_cast<int>(std::lround(ToPixel(area, v, 0).m_x));
            dc.DrawLine(x, area.GetBottom(), x, area.GetBottom() + kTickLength);
            const wxString text = TickText(v, layout.xTicks.decimals);
            const wxSize ts = dc.GetTextExtent(text);
            dc.DrawText(text, x - ts.x / 2, area.GetBottom() + kTickLength + kGap);
        }
    }
    // The leftmost tick text is tracked so the y label sits clear of the widest label.
    int yTextLeft = area.x;
    if (m_showYAxis) {
        for (double v : layout.yTicks.values) {
            const int y = static_cast<int>(std::lround(ToPixel(area, 0, v).m_y));
            dc.DrawLine(area.x - kTickLength, y, area.x, y);
            const wxString text = TickText(v, layout.yTicks.decimals);
            const wxSize ts = dc.GetTextExtent(text);
            const int x = area.x - kTickLength - kGap - ts.x;
            yTextLeft = std::min(yTextLeft, x);
            dc.DrawText(text, x, y - ts.y / 2);
        }
    }

    dc.SetFont(m_axisLabelFont);
    if (m_showXAxisLabel && !m_xAxisLabel.empty()) {
        const wxSize ts = dc.GetTextExtent(m_xAxisLabel);
        int y = area.GetBottom() + kGap;
        if (m_showXAxis) {
            y += kTickLength + kGap + tickTextH;
        }
        dc.DrawText(m_xAxisLabel, area.x + (area.width - ts.x) / 2, y);
    }
    if (m_showYAxisLabel && !m_yAxisLabel.empty()) {
        const wxSize ts = dc.GetTextExtent(m_yAxisLabel);
        // Turned by 90 degrees: reads bottom to top, its top at the left.
        const int x = (m_showYAxis ? yTextLeft : area.x) - kGap - ts.y;
        // The given point is the text's start, which after turning by 90 degrees is its bottom
        // end, so area.y + (height + text width) / 2 centres it vertically; x is kept from going
        // off the left edge.
        dc.DrawRotatedText(m_yAxisLabel, std::max(0, x), area.y + (area.height + ts.x) / 2, 90.0);
    }
}

void wxPlotCtrl::DrawKey(wxDC& dc, const wxRect& area) const
{
    if (m_curves.empty()) {
        return;
    }
    dc.SetFont(m_axisFont);
    // Rows are two pixels taller than the text so the key's lines do not touch.
    const int lineH = dc.GetTextExtent("Curve 0").y + 2;
    int textW = 0;
    for (int c = 0; c < GetCurveCount(); ++c) {
        textW = std::max(textW, dc.GetTextExtent(wxString::Format("Curve %d", c + 1)).x);
    }
    // 30 pixels hold the pen sample and its gap, plus the widest name and an 8-pixel margin; the
    // height adds 3 pixels above and below the rows.
    const wxSize box(30 + textW + 8, lineH * GetCurveCount() + 6);
    // A key position of (50, 0) on an area at x = 60 with width 400 puts the box's left edge at
    // 260.
    wxPoint at(area.x + area.width * m_keyPosition.x / 100, area.y + area.height * m_keyPosition.y / 100);
    if (m_keyInside) {
        // The box is clamped into the area; a box larger than the area starts at the area's top
        // left.
        at.x = std::max(area.x, std::min(at.x, area.GetRight() - box.x));
        at.y = std::max(area.y, std::min(at.y, area.GetBottom() - box.y));
    }
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(wxRect(at, box));
    dc.SetTextForeground(*wxBLACK);
    for (int c = 0; c < GetCurveCount(); ++c) {
        const int y = at.y + 3 + c * lineH;
        const wxPlotCurve& curve = *m_curves[static_cast<size_t>(c)];
        dc.SetPen(curve.GetPen(c == m_activeIndex ? wxPLOTPEN_ACTIVE : wxPLOTPEN_NORMAL).GetPen());
        dc.DrawLine(at.x + 4, y + lineH / 2, at.x + 26, y + lineH / 2);
        dc.DrawText(wxString::Format("Curve %d", c + 1), at.x + 30, y);
    }
}

// ---------------------------------------------------------------- events

void wxPlotCtrl::OnPaint(wxPaintEvent&)
{
    // The buffered DC renders into a buffer and copies it to the window when the paint DC goes out
    // of scope.
    wxAutoBufferedPaintDC dc(this);
    Render(dc);
}

void wxPlotCtrl::OnSize(wxSizeEvent& event)
{
    // The whole control is repainted because the layout depends on its size; skipping lets the
    // default size handling run as well.
    Refresh(false);
    event.Skip();
}

void wxPlotCtrl::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();  // lets the control take the focus
    // Drags start only in zoom mode and only inside the plot area.
    if (m_mouseFunction != wxPLOTCTRL_MOUSE_ZOOM || !GetPlotAreaRect().Contains(event.GetPosition())) {
        return;
    }
    m_dragging = true;
    m_dragStart = m_dragNow = event.GetPosition();
    // Capture keeps the button release coming here even if it happens outside the window.
    if (!HasCapture()) {
        CaptureMouse();
    }
}

void wxPlotCtrl::OnLeftUp(wxMouseEvent& event)
{
    if (!m_dragging) {
        event.Skip();
        return;
    }
    m_dragNow = event.GetPosition();
    const wxRect band = wxRect(m_dragStart, m_dragNow).Intersect(GetPlotAreaRect());
    EndDrag();
    // A band under 4 pixels in either direction counts as a click and leaves the view unchanged.
    if (band.width < kMinZoomPixels || band.height < kMinZoomPixels) {
        return;
    }
    const wxPoint2DDouble a = ClientToPlot(band.GetTopLeft());
    const wxPoint2DDouble b = ClientToPlot(band.GetBottomRight());
    // The band's corners map to opposite data corners (screen y is flipped), so min and fabs give
    // a rectangle with positive size.
    SetViewRect(wxRect2DDouble(std::min(a.m_x, b.m_x), std::min(a.m_y, b.m_y), std::fabs(b.m_x - a.m_x),
                               std::fabs(b.m_y - a.m_y)));
}

void wxPlotCtrl::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    m_mousePos = event.GetPosition();
    m_mouseInside = true;
    const bool inArea = GetPlotAreaRect().Contains(m_mousePos);
    // The magnifier shows only in zoom mode over the area; the null cursor restores the default.
    SetCursor(inArea && m_mouseFunction == wxPLOTCTRL_MOUSE_ZOOM ? wxCursor(wxCURSOR_MAGNIFIER) : wxNullCursor);
    // Repaints only when the band or the crosshair follows the mouse.
    if (m_dragging) {
        m_dragNow = m_mousePos;
        Refresh(false);
    } else if (m_crossHair) {
        Refresh(false);
    }
}

void wxPlotCtrl::OnFullView(wxMouseEvent& event)
{
    event.Skip();
    // Any drag is cancelled first, so its band does not outlive the fit.
    EndDrag();
    FitToCurves();
}

void wxPlotCtrl::OnLeaveWindow(wxMouseEvent& event)
{
    event.Skip();
    m_mouseInside = false;
    if (m_crossHair) {
        Refresh(false);
    }
}

void wxPlotCtrl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture is already gone, so only the drag state is dropped and the band cleared.
    m_dragging = false;
    Refresh(false);
}

void wxPlotCtrl::EndDrag()
{
    if (HasCapture()) {
        ReleaseMouse();
    }
    // Repaints only when a band was showing, so calling this outside a drag costs nothing.
    if (m_dragging) {
        m_dragging = false;
        Refresh(false);
    }
}
