// A console that keeps everything the reader object writes, as the 8-bit
// bytes it was built from.
#ifndef TESTS_FEIG_CAEN_CONSOLE_H
#define TESTS_FEIG_CAEN_CONSOLE_H

#include "ConsoleSink.h"

#include <string>

class Console : public ConsoleSink
{
public:
    void AddText(const wxString& text) override
    {
        const auto bytes = text.To8BitData();
        all.append(bytes.data(), bytes.length());
    }
    std::string all;
};

#endif
