// Test hook of the FEIG layer: replaces the version text one of the three
// *_GetDLLVersion calls reports, so the program's version check can be run
// against old, new and unreadable versions. nullptr restores the layer's own.
#ifndef PLATFORM_FEIGTESTING_H
#define PLATFORM_FEIGTESTING_H

namespace kol::feig {

enum class Library
{
    FeIsc,
    FeCom,
    FeUsb
};

void OverrideVersion(Library library, const char* text);

}  // namespace kol::feig

#endif
