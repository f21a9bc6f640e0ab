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

// How long the line must be quiet before the request that follows an
// exchange without a good answer, on every port; tests that fail many
// exchanges on purpose may shorten it. Negative restores the layer's own.
void SetQuietWait(int ms);
// The first quiet wait after a failed exchange whose repeat was well answered
// lasts out the port's answer wait counted from that request; tests may
// hold it to ms instead. Negative restores the port's answer wait.
void SetSettleWait(int ms);

}  // namespace kol::feig

#endif
