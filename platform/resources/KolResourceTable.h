// The table of embedded images that the build generates.
#pragma once

#include <cstddef>

struct KolResourceEntry
{
    const char* name;           // file name without ".png"
    const unsigned char* data;  // the PNG file's bytes
    std::size_t size;
};

extern const KolResourceEntry kKolResources[];
extern const std::size_t kKolResourceCount;
