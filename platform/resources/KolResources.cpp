/*
 * Finds embedded PNG resources by name in the generated table and decodes them, then builds the
 * file URL of the info page beside the executable. KolBitmap and KolIcon both go through KolImage,
 * so an unknown name or damaged data asserts once there and comes back as an invalid object.
 */
#include "KolResources.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>

#include <cstring>

#include "KolResourceTable.h"

namespace {

const KolResourceEntry* Find(const wxString& name)
{
    // Compares UTF-8 bytes exactly, so the match is case-sensitive; with duplicate names the first
    // entry wins.
    const wxScopedCharBuffer utf8 = name.utf8_str();
    for (std::size_t i = 0; i < kKolResourceCount; ++i) {
        if (std::strcmp(kKolResources[i].name, utf8.data()) == 0) {
            return &kKolResources[i];
        }
    }
    return nullptr;
}

}  // namespace

bool KolHasResource(const wxString& name)
{
    return Find(name) != nullptr;
}

wxImage KolImage(const wxString& name, int size)
{
    const KolResourceEntry* entry = Find(name);
    wxCHECK_MSG(entry, wxImage(), "unknown image resource \"" + name + "\"");
    wxCHECK_MSG(size == -1 || size > 0, wxImage(), "bad image size");

    // Registers the PNG handler on first use, so decoding works without any earlier handler setup.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
        wxImage::AddHandler(new wxPNGHandler);
    }

    wxMemoryInputStream in(entry->data, entry->size);
    wxImage image(in, wxBITMAP_TYPE_PNG);
    wxCHECK_MSG(image.IsOk(), wxImage(), "damaged image resource \"" + name + "\"");
    // A 48x32 image asked for at size 16 becomes 16x16, since both sides are set to size.
    if (size > 0 && (image.GetWidth() != size || image.GetHeight() != size)) {
        image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    }
    return image;
}

wxBitmap KolBitmap(const wxString& name, int size)
{
    const wxImage image = KolImage(name, size);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIcon KolIcon(const wxString& name, int size)
{
    wxIcon icon;
    const wxBitmap bitmap = KolBitmap(name, size);
    if (bitmap.IsOk()) {
        icon.CopyFromBitmap(bitmap);
    }
    return icon;
}

wxString KolInfoPageUrl()
{
    wxFileName page(wxStandardPaths::Get().GetExecutablePath());
    // Keeps the executable's directory and replaces only its file name.
    page.SetFullName("kol7702-info.html");
    return wxFileSystem::FileNameToURL(page);
}
