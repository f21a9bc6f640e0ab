// Colours that the program fixes on a window come in pairs. A theme picks
// the other colour of the pair for its own background or its own text, so a
// dark theme's light text on a fixed white field, or fixed black text on a
// dark theme's field, cannot be read.
#ifndef PLATFORM_WIDGETS_FIXEDCOLOURS_H
#define PLATFORM_WIDGETS_FIXEDCOLOURS_H

#include <wx/colour.h>
#include <wx/window.h>

// How far two colours stand apart, from 1 (the same) to 21 (black and
// white), by their relative luminance as sRGB colours.
double ContrastRatio(const wxColour& a, const wxColour& b);

// Black or white, whichever stands out more on `background`.
wxColour TextColourOn(const wxColour& background);

// Gives the window `background` and, with it, a text colour that reads on it.
void SetFixedBackground(wxWindow* window, const wxColour& background);

#endif
