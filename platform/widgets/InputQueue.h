// The window system's queue of input for the program.
#ifndef PLATFORM_WIDGETS_INPUTQUEUE_H
#define PLATFORM_WIDGETS_INPUTQUEUE_H

// A round trip to the window system: afterwards every event it produced for
// the program before the call is in the program's own queue, where the next
// dispatch finds it, and every request the program made before the call
// (a cursor change, say) has been carried out.
void FetchPendingInput();

#endif
