// Test hooks of the FEIG layer. The first replaces the version text one of
// the three *_GetDLLVersion calls reports, so the program's version check can
// be run against old, new and unreadable versions. nullptr restores the
// layer's own.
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

// Bringing a port back in step waits for the answer to its query at most
// about three answer waits; tests and fuzz replays that fail many exchanges
// on purpose may hold it to ms instead. Negative restores the layer's own.
void SetResyncWait(int ms);
// Of that, the wait for the first byte after the query (a silent reader):
// the port's answer wait, or ms. Negative restores the answer wait.
void SetResyncFirstByteWait(int ms);

}  // namespace kol::feig

#endif
