/*
 * Picks black or white text for a fixed background by comparing contrast ratios from sRGB relative
 * luminance, and sets both colours together.
 */
#include "FixedColours.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of an sRGB colour, 0 for black to 1 for white.
double Luminance(const wxColour& c)
{
    const auto linear = [](unsigned char channel) {
        const double v = channel / 255.0;
        // Undoes the sRGB gamma curve: low values are linear, the rest follow the power curve.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.Red()) + 0.7152 * linear(c.Green()) + 0.0722 * linear(c.Blue());
}

}  // namespace

double ContrastRatio(const wxColour& a, const wxColour& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 offset keeps the ratio finite: black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour TextColourOn(const wxColour& background)
{
    return ContrastRatio(background, *wxBLACK) >= ContrastRatio(background, *wxWHITE) ? *wxBLACK : *wxWHITE;
}

void SetFixedBackground(wxWindow* window, const wxColour& background)
{
    window->SetBackgroundColour(background);
    window->SetForegroundColour(TextColourOn(background));
}
