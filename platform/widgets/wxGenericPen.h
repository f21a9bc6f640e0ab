// A pen kept as plain values (colour, width, style), so curves can hold and
// compare their pens without a display connection.
#pragma once

#include <wx/colour.h>
#include <wx/pen.h>

class wxGenericPen
{
public:
    wxGenericPen() = default;
    wxGenericPen(const wxPen& pen)  // not explicit: a wxPen is a valid pen argument
        : m_colour(pen.IsOk() ? pen.GetColour() : *wxBLACK), m_width(pen.IsOk() ? pen.GetWidth() : 1),
          m_style(pen.IsOk() ? pen.GetStyle() : wxPENSTYLE_SOLID)
    {}
    wxGenericPen(const wxColour& colour, int width = 1, wxPenStyle style = wxPENSTYLE_SOLID)
        : m_colour(colour), m_width(width), m_style(style)
    {}

    wxPen GetPen() const { return wxPen(m_colour, m_width, m_style); }
    const wxColour& GetColour() const { return m_colour; }
    int GetWidth() const { return m_width; }
    wxPenStyle GetStyle() const { return m_style; }

    void SetColour(const wxColour& colour) { m_colour = colour; }
    void SetWidth(int width) { m_width = width; }
    void SetStyle(wxPenStyle style) { m_style = style; }

    bool operator==(const wxGenericPen& other) const
    {
        return m_colour == other.m_colour && m_width == other.m_width && m_style == other.m_style;
    }
    bool operator!=(const wxGenericPen& other) const { return !(*this == other); }

private:
    wxColour m_colour{0, 0, 0};
    int m_width = 1;
    wxPenStyle m_style = wxPENSTYLE_SOLID;
};
