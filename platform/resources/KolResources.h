// Named icons and bitmaps of the program, embedded as PNG at build time.
//
// Names are those of the windows: "APPICON", "ICO_CONNECT_ON", "BMP_VELTRIX_LOGO"
// and so on. A size of -1 gives the image at its own size; any other size
// gives a square image scaled to size x size (the icons are square). An
// unknown name is a programming error: it asserts and gives an invalid object.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/string.h>

bool KolHasResource(const wxString& name);
wxImage KolImage(const wxString& name, int size = -1);
wxBitmap KolBitmap(const wxString& name, int size = -1);
wxIcon KolIcon(const wxString& name, int size = -1);

// URL of the product information page that lies beside the program
// (a file: URL); the About dialog links to it.
wxString KolInfoPageUrl();
