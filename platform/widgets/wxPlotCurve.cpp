/*
 * Holds the pen set of every curve and the point storage of wxPlotData. The base constructor fills
 * every pen slot from GetDefaultPen, and GetBoundingRect works only through the virtual GetCount,
 * GetXValue and GetYValue, so it serves any subclass. wxPlotData keeps x and y in two vectors that
 * always have the same length. An out-of-range index or pen type fails a wxCHECK and falls back
 * (0.0, no change, or the normal pen) instead of touching memory.
 */
#include "wxPlotCurve.h"

#include <wx/debug.h>

#include <algorithm>

wxPlotCurve::wxPlotCurve()
{
    // The pens default to black for normal, blue for active and red for selected, each one pixel
    // wide.
    for (int i = 0; i < wxPLOTPEN_MAXTYPE; ++i) {
        m_pens[i] = GetDefaultPen(static_cast<wxPlotPen_Type>(i));
    }
}

wxGenericPen wxPlotCurve::GetDefaultPen(wxPlotPen_Type type)
{
    switch (type) {
    case wxPLOTPEN_ACTIVE: return wxGenericPen(wxColour(0, 0, 255), 1);
    case wxPLOTPEN_SELECTED: return wxGenericPen(wxColour(255, 0, 0), 1);
    default: return wxGenericPen(wxColour(0, 0, 0), 1);
    }
}

void wxPlotCurve::SetPen(wxPlotPen_Type type, const wxGenericPen& pen)
{
    wxCHECK_RET(type >= 0 && type < wxPLOTPEN_MAXTYPE, "invalid pen type");
    m_pens[type] = pen;
}

const wxGenericPen& wxPlotCurve::GetPen(wxPlotPen_Type type) const
{
    // An invalid type gets the normal pen, so callers always receive a usable reference.
    wxCHECK_MSG(type >= 0 && type < wxPLOTPEN_MAXTYPE, m_pens[wxPLOTPEN_NORMAL], "invalid pen type");
    return m_pens[type];
}

wxRect2DDouble wxPlotCurve::GetBoundingRect() const
{
    const int n = GetCount();
    if (n <= 0) {
        return wxRect2DDouble(0, 0, 0, 0);
    }
    // Seeding with point 0 and scanning from 1 means a single point gives a zero-size rectangle at
    // that point; for (1,5) and (3,2) the result is x 1, y 2, width 2, height 3.
    double x0 = GetXValue(0), x1 = x0, y0 = GetYValue(0), y1 = y0;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, GetXValue(i));
        x1 = std::max(x1, GetXValue(i));
        y0 = std::min(y0, GetYValue(i));
        y1 = std::max(y1, GetYValue(i));
    }
    return wxRect2DDouble(x0, y0, x1 - x0, y1 - y0);
}

bool wxPlotData::Create(int points, bool /*zero*/)
{
    // Destroy comes before the check, so a refused count (0 or negative) leaves the curve empty
    // rather than keeping its old points.
    Destroy();
    wxCHECK_MSG(points > 0, false, "a curve needs at least one point");
    // Both vectors get the same size, so GetCount, which reads only m_x, also bounds m_y.
    m_x.assign(static_cast<size_t>(points), 0.0);
    m_y.assign(static_cast<size_t>(points), 0.0);
    return true;
}

double wxPlotData::GetXValue(int index) const
{
    wxCHECK_MSG(index >= 0 && index < GetCount(), 0.0, "point index out of range");
    return m_x[static_cast<size_t>(index)];
}

double wxPlotData::GetYValue(int index) const
{
    wxCHECK_MSG(index >= 0 && index < GetCount(), 0.0, "point index out of range");
    return m_y[static_cast<size_t>(index)];
}

void wxPlotData::SetValue(int index, double x, double y)
{
    // An out-of-range index changes nothing.
    wxCHECK_RET(index >= 0 && index < GetCount(), "point index out of range");
    m_x[static_cast<size_t>(index)] = x;
    m_y[static_cast<size_t>(index)] = y;
}
