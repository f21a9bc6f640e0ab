// A two-dimensional line plot drawn with wxDC: curves with their pens over a
// grid, axes with ticks and labels, an optional title and key. The view fits
// itself to the curves when one is added; dragging a rectangle with the left
// button zooms into it, a right click or a double click returns to the full
// view of all curves.
#pragma once

#include <wx/font.h>
#include <wx/geometry.h>
#include <wx/window.h>

#include <memory>
#include <vector>

#include "wxPlotCurve.h"

enum wxPlotCtrlMouse_Type
{
    wxPLOTCTRL_MOUSE_NOTHING,  // dragging in the plot area does nothing
    wxPLOTCTRL_MOUSE_ZOOM      // dragging a rectangle zooms into it
};

enum wxPlotCtrlMarker_Type
{
    wxPLOTCTRL_MARKER_NONE,  // nothing is drawn while dragging
    wxPLOTCTRL_MARKER_RECT   // the dragged rectangle is drawn
};

// Window style of a plot created with default flags.
constexpr long wxPLOTCTRL_DEFAULT = 0;

class wxPlotCtrl : public wxWindow
{
public:
    wxPlotCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxPLOTCTRL_DEFAULT,
               const wxString& name = "wxPlotCtrl");
    ~wxPlotCtrl() override;

    // The plot takes the mouse only, so keyboard navigation passes it by.
    bool AcceptsFocus() const override { return false; }

    // Curves. The plot sends no events (nothing listens to them), so every
    // send_event flag is accepted and has no effect.

    // Takes ownership of the curve in every case; a null curve or one
    // without points is refused (and deleted). With select the new curve
    // becomes the active one, drawn with its active pen.
    bool AddCurve(wxPlotCurve* curve, bool select = true, bool send_event = false);
    // Adds a copy of the curve.
    bool AddCurve(const wxPlotCurve& curve, bool select = true, bool send_event = false);
    // Deletes curve `index`, or every curve for -1.
    bool DeleteCurve(int index, bool send_event = false);
    int GetCurveCount() const { return static_cast<int>(m_curves.size()); }
    wxPlotCurve* GetCurve(int index) const;
    int GetActiveIndex() const { return m_activeIndex; }

    // On by default: adding a curve fits the view to all curves.
    void SetFitPlotOnNewCurve(bool fit) { m_fitOnNewCurve = fit; }
    bool GetFitPlotOnNewCurve() const { return m_fitOnNewCurve; }

    // The view: the rectangle of plot coordinates shown in the area.
    wxRect2DDouble GetViewRect() const { return m_view; }
    bool SetViewRect(const wxRect2DDouble& view);
    // The full view: all curves with a small margin above and below, or a
    // default range when there is no curve.
    void FitToCurves();
    // Bounding rectangle of all curves (empty at 0,0 without curves).
    wxRect2DDouble GetCurveBoundingRect() const;

    // The data area in client coordinates, and conversions between client
    // and plot coordinates, for the current client size.
    wxRect GetPlotAreaRect() const;
    wxPoint2DDouble ClientToPlot(const wxPoint& pt) const;
    wxPoint PlotToClient(const wxPoint2DDouble& pt) const;

    // Draws the whole control at its client size onto any DC.
    void Render(wxDC& dc);

    // Drawing settings.
    void SetDrawSymbols(bool draw);
    bool GetDrawSymbols() const { return m_drawSymbols; }
    void SetDrawLines(bool draw);
    bool GetDrawLines() const { return m_drawLines; }
    void SetDrawSpline(bool draw);
    bool GetDrawSpline() const { return m_drawSpline; }
    void SetDrawGrid(bool draw);
    bool GetDrawGrid() const { return m_drawGrid; }

    // Mouse settings.
    void SetAreaMouseFunction(wxPlotCtrlMouse_Type func, bool send_event = false);
    wxPlotCtrlMouse_Type GetAreaMouseFunction() const { return m_mouseFunction; }
    void SetAreaMouseMarker(wxPlotCtrlMarker_Type marker);
    wxPlotCtrlMarker_Type GetAreaMouseMarker() const { return m_mouseMarker; }
    void SetCrossHairCursor(bool crossHair);
    bool GetCrossHairCursor() const { return m_crossHair; }

    // Axes, labels, title and key.
    void SetAxisFont(const wxFont& font);
    const wxFont& GetAxisFont() const { return m_axisFont; }
    void SetAxisLabelFont(const wxFont& font);
    const wxFont& GetAxisLabelFont() const { return m_axisLabelFont; }
    void SetShowXAxis(bool show);
    bool GetShowXAxis() const { return m_showXAxis; }
    void SetShowXAxisLabel(bool show);
    bool GetShowXAxisLabel() const { return m_showXAxisLabel; }
    void SetXAxisLabel(const wxString& label);
    const wxString& GetXAxisLabel() const { return m_xAxisLabel; }
    void SetShowYAxis(bool show);
    bool GetShowYAxis() const { return m_showYAxis; }
    void SetShowYAxisLabel(bool show);
    bool GetShowYAxisLabel() const { return m_showYAxisLabel; }
    void SetYAxisLabel(const wxString& label);
    const wxString& GetYAxisLabel() const { return m_yAxisLabel; }
    void SetShowPlotTitle(bool show);
    bool GetShowPlotTitle() const { return m_showTitle; }
    void SetPlotTitle(const wxString& title);
    const wxString& GetPlotTitle() const { return m_title; }
    void SetPlotTitleFont(const wxFont& font);
    const wxFont& GetPlotTitleFont() const { return m_titleFont; }
    void SetShowKey(bool show);
    bool GetShowKey() const { return m_showKey; }
    // Position of the key's top left corner in per cent of the area; with
    // stay_inside the key is moved so that it lies wholly in the area.
    void SetKeyPosition(const wxPoint& percent, bool stay_inside = true);
    wxPoint GetKeyPosition() const { return m_keyPosition; }
    bool GetKeyInside() const { return m_keyInside; }

protected:
    wxSize DoGetBestSize() const override;

private:
    struct Ticks
    {
        std::vector<double> values;
        int decimals = 0;
    };
    struct Layout
    {
        wxRect area;
        Ticks xTicks;
        Ticks yTicks;
    };

    Layout ComputeLayout(const wxSize& client) const;
    static Ticks MakeTicks(double lo, double hi, int pixels, int minSpacing);
    static wxString TickText(double value, int decimals);
    wxSize TextSize(const wxString& text, const wxFont& font) const;
    wxPoint2DDouble ToPixel(const wxRect& area, double x, double y) const;

    void DrawGrid(wxDC& dc, const Layout& layout) const;
    void DrawCurves(wxDC& dc, const wxRect& area) const;
    void DrawAxes(wxDC& dc, const Layout& layout) const;
    void DrawKey(wxDC& dc, const wxRect& area) const;

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnFullView(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();

    std::vector<std::unique_ptr<wxPlotCurve>> m_curves;
    int m_activeIndex = -1;
    bool m_fitOnNewCurve = true;
    wxRect2DDouble m_view;

    bool m_drawSymbols = false;
    bool m_drawLines = true;
    bool m_drawSpline = false;
    bool m_drawGrid = true;
    wxPlotCtrlMouse_Type m_mouseFunction = wxPLOTCTRL_MOUSE_ZOOM;
    wxPlotCtrlMarker_Type m_mouseMarker = wxPLOTCTRL_MARKER_RECT;
    bool m_crossHair = false;

    wxFont m_axisFont;
    wxFont m_axisLabelFont;
    wxFont m_titleFont;
    bool m_showXAxis = true;
    bool m_showXAxisLabel = true;
    bool m_showYAxis = true;
    bool m_showYAxisLabel = true;
    bool m_showTitle = false;
    bool m_showKey = false;
    wxString m_xAxisLabel = "X";
    wxString m_yAxisLabel = "Y";
    wxString m_title;
    wxPoint m_keyPosition{100, 100};
    bool m_keyInside = true;

    bool m_dragging = false;
    wxPoint m_dragStart;
    wxPoint m_dragNow;
    bool m_mouseInside = false;
    wxPoint m_mousePos;
};
