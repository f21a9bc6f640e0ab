#include "FixedColours.h"

#include <cmath>

namespace {

// Relative luminance of an sRGB colour, 0 for black to 1 for white.
double Luminance(const wxColour& c)
{
    const auto linear = [](unsigned char channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.Red()) + 0.7152 * linear(c.Green()) + 0.0722 * linear(c.Blue());
}

}  // namespace

wxColour TextColourOn(const wxColour& background)
{
    // Black and white stand out equally where (L + 0.05)^2 = 1.05 x 0.05.
    const double l = Luminance(background);
    return (l + 0.05) * (l + 0.05) > 1.05 * 0.05 ? *wxBLACK : *wxWHITE;
}

void SetFixedBackground(wxWindow* window, const wxColour& background)
{
    window->SetBackgroundColour(background);
    window->SetForegroundColour(TextColourOn(background));
}
