/*
 * Syncs with the default GDK display on GTK; elsewhere does nothing.
 */
#include "InputQueue.h"

#ifdef __WXGTK__
#include <gdk/gdk.h>
#endif

void FetchPendingInput()
{
#ifdef __WXGTK__
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_sync(display);
#endif
}
