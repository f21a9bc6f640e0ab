// Test hook of the CAEN layer: how long it waits for an answer. The open's
// presence check and the commands on an open connection wait separately, so
// tests can shorten either without waiting out the reader's real times.
#ifndef PLATFORM_CAENTESTING_H
#define PLATFORM_CAENTESTING_H

namespace kol::caen {

struct AnswerWaits
{
    int presenceMs;  // the open's question to a port that may hold no reader
    int commandMs;   // every command once the reader has answered
    // No longer waited for: answers are taken by their id, whatever came
    // before them. Kept for the callers that still set it.
    int quietMs = 50;
};

// The layer's own waits.
AnswerWaits DefaultAnswerWaits();
// Applies to requests sent from now on, on every connection.
void SetAnswerWaits(const AnswerWaits& waits);

}  // namespace kol::caen

#endif
