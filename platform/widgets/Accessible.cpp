/*
 * Sets accessible names, roles and relations on the GTK widgets behind wxWidgets windows through
 * ATK. Native and Accessible find the widget a screen reader meets, stepping into a scrolled
 * window's child, and the functions do nothing when a widget or its accessible object is missing.
 * The status bar renames itself after each field update.
 */
#include "Accessible.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// The widget a screen reader meets: inside a scrolled window (a multi-line
// text) the scrolled child.
GtkWidget* Native(wxWindow* window)
{
    GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (widget && GTK_IS_SCROLLED_WINDOW(widget)) {
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)))
            widget = child;
    }
    return widget;
}

AtkObject* Accessible(wxWindow* window)
{
    GtkWidget* widget = Native(window);
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

wxString WithoutKeyHint(const wxString& help)
{
    // The last " (" counts, and only when the help ends with ")": "About (F1)" gives "About",
    // while "Save" or "A (b) c" stay as they are.
    const size_t open = help.rfind(" (");
    if (open == wxString::npos || !help.EndsWith(")"))
        return help;
    return help.Left(open);
}

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name)
{
    if (AtkObject* accessible = Accessible(window))
        atk_object_set_name(accessible, name.utf8_str());
}

void NameToolsByShortHelp(wxToolBar* toolBar)
{
    // The native tool bar may sit inside a box of wxWidgets' own.
    GtkWidget* widget = static_cast<GtkWidget*>(toolBar->GetHandle());
    // Steps down through single-child containers to the toolbar; anything else in the way leaves
    // the names unset.
    while (widget && !GTK_IS_TOOLBAR(widget) && GTK_IS_BIN(widget))
        widget = gtk_bin_get_child(GTK_BIN(widget));
    if (!widget || !GTK_IS_TOOLBAR(widget))
        return;
    GtkToolbar* bar = GTK_TOOLBAR(widget);
    // The native items stand in the tool bar's order, separators included.
    for (size_t pos = 0; pos < toolBar->GetToolsCount(); ++pos) {
        const wxToolBarToolBase* tool = toolBar->GetToolByPos(static_cast<int>(pos));
        // Only buttons without a label are named; a labelled tool is already named by its text.
        if (!tool || !tool->IsButton() || !tool->GetLabel().empty())
            continue;
        GtkToolItem* item = gtk_toolbar_get_nth_item(bar, static_cast<int>(pos));
        if (!item)
            continue;
        GtkWidget* button = gtk_bin_get_child(GTK_BIN(item));
        // The button inside the tool item gets the name when there is one, else the item itself.
        AtkObject* accessible = gtk_widget_get_accessible(button ? button : GTK_WIDGET(item));
        atk_object_set_name(accessible, WithoutKeyHint(tool->GetShortHelp()).utf8_str());
    }
}

void TieLabel(wxStaticText* label, wxWindow* control)
{
    GtkWidget* labelWidget = Native(label);
    AtkObject* labelAccessible = Accessible(label);
    AtkObject* controlAccessible = Accessible(control);
    if (!labelWidget || !labelAccessible || !controlAccessible)
        return;
    // With the control as mnemonic widget, the label's access key moves the focus to the control.
    if (GTK_IS_LABEL(labelWidget))
        gtk_label_set_mnemonic_widget(GTK_LABEL(labelWidget), Native(control));
    // Relations are set both ways so each side points to the other.
    atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, controlAccessible);
    atk_object_add_relationship(controlAccessible, ATK_RELATION_LABELLED_BY, labelAccessible);
    atk_object_set_name(controlAccessible, label->GetLabel().utf8_str());
}

void ExposeInScreenOrder(wxRadioBox* box)
{
    // The buttons sit in a grid inside the box's frame. A grid hands out its
    // children last attached first: attach them again from the last place on
    // the screen to the first.
    GtkWidget* widget = static_cast<GtkWidget*>(box->GetHandle());
    while (widget && !GTK_IS_GRID(widget) && GTK_IS_BIN(widget))
        widget = gtk_bin_get_child(GTK_BIN(widget));
    if (!widget || !GTK_IS_GRID(widget))
        return;
    struct Cell
    {
        GtkWidget* child;
        int left, top, width, height;
    };
    std::vector<Cell> cells;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item; item = item->next) {
        Cell cell{GTK_WIDGET(item->data), 0, 0, 1, 1};
        gtk_container_child_get(GTK_CONTAINER(widget), cell.child, "left-attach", &cell.left, "top-attach", &cell.top,
                                "width", &cell.width, "height", &cell.height, nullptr);
        cells.push_back(cell);
    }
    g_list_free(children);
    // Sorted last screen place first, by row then column: cells at (row 0, col 0), (0, 1) and (1,
    // 0) are attached as (1, 0), (0, 1), (0, 0), and the grid then hands them out row by row.
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return std::tie(a.top, a.left) > std::tie(b.top, b.left); });
    for (const Cell& cell : cells) {
        // Removing drops the grid's reference, which may be the last; the extra reference keeps
        // each button alive until it is attached again.
        g_object_ref(cell.child);
        gtk_container_remove(GTK_CONTAINER(widget), cell.child);
    }
    for (const Cell& cell : cells) {
        gtk_grid_attach(GTK_GRID(widget), cell.child, cell.left, cell.top, cell.width, cell.height);
        // Releases the reference taken before removing.
        g_object_unref(cell.child);
    }
}

void TieDescription(NoteText* note, wxWindow* control)
{
    AtkObject* noteAccessible = Accessible(note);
    AtkObject* controlAccessible = Accessible(control);
    if (!noteAccessible || !controlAccessible)
        return;
    atk_object_add_relationship(noteAccessible, ATK_RELATION_DESCRIPTION_FOR, controlAccessible);
    atk_object_add_relationship(controlAccessible, ATK_RELATION_DESCRIBED_BY, noteAccessible);
}

ReadableStatusBar::ReadableStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxStatusBar(parent, id, style, name)
{
    // Marks the bar with the status bar role for screen readers.
    if (AtkObject* accessible = Accessible(this))
        atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
}

void ReadableStatusBar::DoUpdateStatusText(int number)
{
    wxStatusBar::DoUpdateStatusText(number);
    wxString texts;
    for (int field = 0; field < GetFieldsCount(); ++field) {
        const wxString text = GetStatusText(field);
        // Empty fields are skipped: fields "Ready", "" and "COM3" give the name "Ready, COM3".
        if (text.empty())
            continue;
        if (!texts.empty())
            texts += ", ";
        texts += text;
    }
    SetAccessibleName(this, texts);
}
