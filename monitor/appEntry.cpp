// The program's entry point, kept apart so that test programs can link the
// windows without it.
#include "app.h"

wxIMPLEMENT_APP(app);
