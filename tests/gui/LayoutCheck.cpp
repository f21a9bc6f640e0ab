/*
 * Walks a shown window tree and collects one readable line per layout fault. LayoutProblems starts
 * the walk only when the top window is showing. Walk first compares each sizer's minimum size with
 * its window's client size. Then, for each shown child that a sizer places, it checks that the
 * child fits inside its parent, is not smaller than NeededSize, and does not overlap a sibling.
 * NeededSize asks GTK for the widget's minimum and, for an entry, measures its Pango text plus
 * padding and border. Describe and Text only format the messages.
 */
#include "LayoutCheck.h"

#include <wx/bookctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include <algorithm>

namespace guitest {

namespace {

// The control is named by the first non-empty text among its label, tool tip, text-field value and
// window name. For example, a button with no label and tip "x" gives its class name followed by
// "x".
std::string Describe(wxWindow* w)
{
    wxString text = w->GetLabel();
    if (text.empty())
        text = w->GetToolTipText();
    if (text.empty())
        if (auto* field = dynamic_cast<wxTextCtrl*>(w))
            text = field->GetValue();
    if (text.empty())
        text = w->GetName();
    return wxString::Format("%s \"%s\"", w->GetClassInfo()->GetClassName(), text).utf8_string();
}

std::string Text(const wxSize& s)
{
    return wxString::Format("%dx%d", s.x, s.y).utf8_string();
}

std::string Text(const wxRect& r)
{
    return wxString::Format("%dx%d at (%d,%d)", r.width, r.height, r.x, r.y).utf8_string();
}

// A page of a book control counts as shown only while it is selected: the
// toolkit gives the other pages no room.
bool Showing(wxWindow* w)
{
    // This is checked for children and for the top window alike; a false result keeps Walk out of
    // the whole subtree.
    if (!w->IsShown())
        return false;
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(w->GetParent()))
        return book->GetCurrentPage() == w;
    return true;
}

void Walk(wxWindow* w, std::vector<std::string>& out)
{
    // A fault is reported when either axis is short. For example, client 300x200 against a sizer
    // minimum of 320x180 is reported because x is short.
    if (wxSizer* sizer = w->GetSizer()) {
        const wxSize need = sizer->GetMinSize();
        const wxSize room = w->GetClientSize();
        if (room.x < need.x || room.y < need.y)
            out.push_back(Describe(w) + ": client area " + Text(room) + ", its sizer needs " + Text(need));
    }

    std::vector<wxWindow*> placed;
    // The rectangle is anchored at (0,0) because a child's GetRect is relative to its parent's
    // client area.
    const wxRect client(w->GetClientSize());
    for (wxWindow* child : w->GetChildren()) {
        // Owned top-level windows are separate windows. Hidden children and unselected book pages
        // are skipped together with their subtrees, because Walk is not called for them.
        if (child->IsTopLevel() || !Showing(child))
            continue;
        // Only sizer-placed children are checked and compared for overlap. Children positioned by
        // hand are still walked for their own descendants.
        if (child->GetContainingSizer()) {
            placed.push_back(child);
            const wxRect r = child->GetRect();
            if (!client.Contains(r))
                out.push_back(Describe(child) + ": " + Text(r) + " lies outside its parent's client area " +
                              Text(client.GetSize()));
            const wxSize need = NeededSize(child);
            if (r.width < need.x || r.height < need.y)
                out.push_back(Describe(child) + ": " + Text(r.GetSize()) + " is smaller than its best size " +
                              Text(need));
        }
        Walk(child, out);
    }
    // Every pair is tested once, because j starts after i. Each overlap therefore yields one line,
    // naming both rectangles.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
            if (placed[i]->GetRect().Intersects(placed[j]->GetRect()))
                out.push_back(Describe(placed[i]) + " " + Text(placed[i]->GetRect()) + " overlaps " +
                              Describe(placed[j]) + " " + Text(placed[j]->GetRect()));
}

}  // namespace

wxSize NeededSize(wxWindow* control)
{
    GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
    wxSize native;
    // A null natural-size pointer means only GTK's minimum is taken.
    gtk_widget_get_preferred_width(widget, &native.x, nullptr);
    gtk_widget_get_preferred_height(widget, &native.y, nullptr);
    // Each axis takes the larger of the two sizes. For example, a best size of 80x30 and a native
    // size of 90x25 give 90x30.
    if (!GTK_IS_ENTRY(widget)) {
        wxSize need = control->GetBestSize();
        need.IncTo(native);
        return need;
    }
    // The toolkit's own best size of a text field is unreliable here (its
    // height counts the text twice once the field has been shown): GTK's
    // minimum, and the room the text it holds takes in the entry's font.
    PangoRectangle text;
    // The ink extents are skipped; the logical rectangle's width is what the text occupies,
    // excluding the entry's frame.
    pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(widget)), nullptr, &text);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GtkBorder padding, border;
    gtk_style_context_get_padding(style, gtk_style_context_get_state(style), &padding);
    gtk_style_context_get_border(style, gtk_style_context_get_state(style), &border);
    const int frame = padding.left + padding.right + border.left + border.right;
    // Only the width grows with the text; the height stays GTK's minimum. For example, native 150,
    // text 200 and frame 12 give a width of 212.
    return wxSize(std::max(native.x, text.width + frame), native.y);
}

std::vector<std::string> LayoutProblems(wxWindow* top)
{
    std::vector<std::string> out;
    if (Showing(top))
        Walk(top, out);
    return out;
}

}  // namespace guitest
