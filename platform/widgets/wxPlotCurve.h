// Curves of the plot control: wxPlotCurve holds the pens, wxPlotData the
// points (x/y pairs of doubles).
#pragma once

#include <wx/geometry.h>

#include <vector>

#include "wxGenericPen.h"

enum wxPlotPen_Type
{
    wxPLOTPEN_NORMAL,    // the curve as drawn normally
    wxPLOTPEN_ACTIVE,    // the curve while it is the plot's active curve
    wxPLOTPEN_SELECTED,  // kept for the pen set; the plot has no point selection
    wxPLOTPEN_MAXTYPE
};

class wxPlotCurve
{
public:
    wxPlotCurve();
    virtual ~wxPlotCurve() = default;

    virtual int GetCount() const = 0;
    virtual double GetXValue(int index) const = 0;
    virtual double GetYValue(int index) const = 0;
    virtual wxPlotCurve* Clone() const = 0;

    bool IsOk() const { return GetCount() > 0; }

    // Smallest rectangle holding every point; an empty rectangle at 0,0 for
    // a curve without points.
    wxRect2DDouble GetBoundingRect() const;

    void SetPen(wxPlotPen_Type type, const wxGenericPen& pen);
    const wxGenericPen& GetPen(wxPlotPen_Type type) const;

    static wxGenericPen GetDefaultPen(wxPlotPen_Type type);

private:
    wxGenericPen m_pens[wxPLOTPEN_MAXTYPE];
};

class wxPlotData : public wxPlotCurve
{
public:
    wxPlotData() = default;
    explicit wxPlotData(int points, bool zero = true) { Create(points, zero); }

    // A fresh curve of `points` points at (0, 0); the pens stay. The points
    // are always zero-filled, `zero` is kept for the callers' signature.
    bool Create(int points, bool zero = true);
    void Destroy()
    {
        m_x.clear();
        m_y.clear();
    }

    int GetCount() const override { return static_cast<int>(m_x.size()); }
    double GetXValue(int index) const override;
    double GetYValue(int index) const override;
    wxPlotCurve* Clone() const override { return new wxPlotData(*this); }

    void SetValue(int index, double x, double y);

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
};
