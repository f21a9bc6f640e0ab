// Keys the program's dialogs answer beyond the toolkit's own.
#ifndef WINDOWS_DIALOGKEYS_H
#define WINDOWS_DIALOGKEYS_H

#include <wx/dialog.h>

// Escape takes the close box's path: the dialog's close handler runs and
// ends it as the close box would. The toolkit's own Escape handling only
// presses a Cancel (or OK) button with the standard id, which these dialogs
// do not have.
void CloseOnEscape(wxDialog* dialog);

#endif
