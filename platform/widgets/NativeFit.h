// What GTK's own widgets need beyond the sizes a layout gives them. The
// layout's sizes hold wherever GTK can draw a control whole in them; where
// its widget needs more (an entry's frame and padding, a button's minimum
// height), the control gets that, and the window grows to fit its sizer.
#ifndef PLATFORM_WIDGETS_NATIVEFIT_H
#define PLATFORM_WIDGETS_NATIVEFIT_H

#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <vector>

// The least size in which GTK draws the control whole (after its font is set).
// Sound for buttons and text fields from their creation on; a label's size
// follows its font only once the window is on screen.
wxSize NativeMinSize(wxWindow* control);

// Raises the control's minimum size to NativeMinSize, where its given or best
// size is less. For controls whose content keeps its size (buttons with a
// fixed label, text fields).
void KeepWhole(wxWindow* control);

// KeepWhole for a single-line field that must show `chars` characters.
void KeepWholeForChars(wxTextCtrl* field, int chars);

// KeepWhole for a single-line field that shows texts of the program's: it
// is at least as wide as the widest of them in its own font (the text scale
// included) with the entry's frame and padding.
void KeepWholeForTexts(wxTextCtrl* field, const std::vector<wxString>& texts);

// GTK's theme draws a progress bar as a thin line in the middle of its box;
// this draws the gauge's bar at the gauge's own minimum height instead. The
// gauge's range and value are untouched.
void FillGaugeHeight(wxGauge* gauge);

// Grows the window to what its sizer needs and keeps it from being made
// smaller than that; a larger given size stays.
void GrowToFit(wxTopLevelWindow* window);

// Gives the window its sizer, lays it out, grows it to fit (GrowToFit) and
// centres it on the screen: the last step of building a window.
void FinishLayout(wxTopLevelWindow* window, wxSizer* sizer);

#endif
