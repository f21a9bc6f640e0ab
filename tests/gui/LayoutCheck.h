// A window's laid-out controls checked the way an operator sees them: every
// visible control that a sizer places lies whole inside its parent's client
// area, clear of its siblings, and no smaller than the toolkit's best size
// for it; every window with a sizer is at least as large as that sizer needs.
#ifndef TESTS_GUI_LAYOUTCHECK_H
#define TESTS_GUI_LAYOUTCHECK_H

#include <wx/window.h>

#include <string>
#include <vector>

namespace guitest {

// One line per fault, naming the control by its class and label (or name)
// and giving the sizes involved; empty when the window is laid out whole.
// Hidden windows and everything below them are skipped.
std::vector<std::string> LayoutProblems(wxWindow* top);

// The size a control needs to show itself whole: the toolkit's best size,
// and GTK's minimum for its widget; for a single-line text field, GTK's
// minimum and the room its current text needs.
wxSize NeededSize(wxWindow* control);

}  // namespace guitest

#endif
