// Where the reader layer writes its console lines. The reader console window
// implements it; tests capture the exact text through it.
#ifndef READER_CONSOLESINK_H
#define READER_CONSOLESINK_H

#include <wx/string.h>

class ConsoleSink
{
public:
    virtual ~ConsoleSink() = default;
    virtual void AddText(const wxString& text) = 0;
};

#endif
