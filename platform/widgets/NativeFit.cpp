/*
 * Adjusts wxWidgets controls under GTK so that GTK can draw each one whole. It reaches the GTK
 * widget behind a control, asks GTK for its preferred size, and raises the wx minimum size
 * wherever that is larger. Text fields get extra width for a number of characters or for a list of
 * texts. Gauges get a CSS rule that makes the bar fill their minimum height. Top-level windows are
 * grown to their sizer's minimum right away and again after each show, and FinishLayout runs these
 * window steps in a fixed order.
 */
#include "NativeFit.h"

#include <wx/sizer.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

namespace {

GtkWidget* Native(wxWindow* control)
{
    return static_cast<GtkWidget*>(control->GetHandle());
}

// Clears only the height part of the size request while GTK measures, then restores it, so the
// result is the height the theme and CSS need rather than one the caller forced.
int NaturalHeightWithoutRequest(GtkWidget* widget)
{
    int requestWidth = -1, requestHeight = -1;
    gtk_widget_get_size_request(widget, &requestWidth, &requestHeight);
    gtk_widget_set_size_request(widget, requestWidth, -1);
    int height = 0;
    gtk_widget_get_preferred_height(widget, &height, nullptr);
    gtk_widget_set_size_request(widget, requestWidth, requestHeight);
    return height;
}

void SetBarHeight(GtkCssProvider* css, int height)
{
    char rule[128];
    std::snprintf(rule, sizeof rule, "progressbar trough, progressbar progress { min-height: %dpx; }", height);
    // Loading data into a provider replaces whatever rule it held before, so the second call in
    // FillGaugeHeight overrides the first.
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
}

void FitToSizer(wxTopLevelWindow* window)
{
    wxSizer* sizer = window->GetSizer();
    if (!sizer)
        return;
    const wxSize need = sizer->GetMinSize();
    // The minimum client size stops the user shrinking the window below the sizer's need. Each
    // axis grows only when it is short: a client of 300x200 with a need of 250x260 becomes
    // 300x260.
    window->SetMinClientSize(need);
    const wxSize client = window->GetClientSize();
    if (client.x < need.x || client.y < need.y)
        window->SetClientSize(wxSize(std::max(client.x, need.x), std::max(client.y, need.y)));
}

}  // namespace

wxSize NativeMinSize(wxWindow* control)
{
    GtkWidget* widget = Native(control);
    // With no widget this returns (-1,-1), which KeepWhole's per-axis max then ignores.
    if (!widget)
        return wxDefaultSize;
    int width = 0, height = 0;
    gtk_widget_get_preferred_width(widget, &width, nullptr);
    gtk_widget_get_preferred_height(widget, &height, nullptr);
    return wxSize(width, height);
}

void KeepWhole(wxWindow* control)
{
    const wxSize given = control->GetEffectiveMinSize();
    const wxSize native = NativeMinSize(control);
    control->SetMinSize(wxSize(std::max(given.x, native.x), std::max(given.y, native.y)));
}

void KeepWholeForChars(wxTextCtrl* field, int chars)
{
    if (GtkWidget* widget = Native(field); widget && GTK_IS_ENTRY(widget))
        gtk_entry_set_width_chars(GTK_ENTRY(widget), chars);
    KeepWhole(field);
}

void KeepWholeForTexts(wxTextCtrl* field, const std::vector<wxString>& texts)
{
    KeepWhole(field);
    GtkWidget* widget = Native(field);
    if (!widget)
        return;
    int widest = 0;
    for (const wxString& text : texts)
        widest = std::max(widest, field->GetTextExtent(text).x);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    const GtkStateFlags state = gtk_style_context_get_state(style);
    GtkBorder padding{}, border{};
    gtk_style_context_get_padding(style, state, &padding);
    gtk_style_context_get_border(style, state, &border);
    // Two pixels more for the caret GTK keeps room for at the end.
    const int need = widest + padding.left + padding.right + border.left + border.right + 2;
    const wxSize min = field->GetMinSize();
    if (need > min.x)
        field->SetMinSize(wxSize(need, min.y));
}

void FillGaugeHeight(wxGauge* gauge)
{
    GtkWidget* bar = Native(gauge);
    const int height = gauge->GetMinSize().y;
    if (!bar || !GTK_IS_PROGRESS_BAR(bar) || height <= 0)
        return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The theme's borders and padding come on top of the bar's own height:
    // measured once, they are taken off so the whole bar fills the gauge.
    SetBarHeight(css, height);
    // The frame is whatever the theme adds around the CSS height. For a gauge minimum of 20 and a
    // measured natural height of 26, the frame is 6 and the bar becomes 14, so the whole bar is
    // 20; the bar never drops below 1 pixel.
    const int frame = NaturalHeightWithoutRequest(bar) - height;
    if (frame > 0)
        SetBarHeight(css, std::max(1, height - frame));
    // The style context keeps the provider it was given, so only this function's own reference is
    // dropped.
    g_object_unref(css);
}

void GrowToFit(wxTopLevelWindow* window)
{
    FitToSizer(window);
    // GTK applies a label's font only once the window is on screen, and the
    // sizer may then need more: the window is fitted again after each show.
    window->Bind(wxEVT_SHOW, [window](wxShowEvent& event) {
        // Other handlers still see the show event.
        event.Skip();
        if (event.IsShown())
            window->CallAfter([window] { FitToSizer(window); });
    });
}

void FinishLayout(wxTopLevelWindow* window, wxSizer* sizer)
{
    window->SetSizer(sizer);
    window->Layout();
    GrowToFit(window);
    // Centring comes after growing, so the final size is the one that gets centred.
    window->Centre(wxBOTH);
}
