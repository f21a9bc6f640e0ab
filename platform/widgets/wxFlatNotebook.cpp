#include "wxFlatNotebook.h"

wxDEFINE_EVENT(wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED, wxFlatNotebookEvent);

namespace {

// The low 16 bits of a window style belong to the class; the flat bits mean
// other things to wxNotebook (0x100 would be fixed-width tabs), so only the
// generic window bits are passed on, with the tabs on top.
long NativeStyle(long style)
{
    return (style & ~0xFFFFL) | wxNB_TOP;
}

}  // namespace

wxFlatNotebook::wxFlatNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name)
    : wxNotebook(parent, id, pos, size, NativeStyle(style), name), m_flatStyle(style)
{
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &wxFlatNotebook::OnNativePageChanged, this);
}

int wxFlatNotebook::GetPageIndex(wxWindow* page) const
{
    return page ? FindPage(page) : wxNOT_FOUND;
}

void wxFlatNotebook::OnNativePageChanged(wxBookCtrlEvent& event)
{
    // A notebook on one of the pages sends its own events up through us.
    if (event.GetEventObject() != this) {
        event.Skip();
        return;
    }
    wxFlatNotebookEvent changed(wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED, GetId(), event.GetSelection(),
                                event.GetOldSelection());
    changed.SetEventObject(this);
    HandleWindowEvent(changed);
}
