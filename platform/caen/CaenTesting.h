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
    // After an answer to another request was dropped, how much longer the
    // command waits for its own at most; negative: the rest of its wait.
    // Replays whose answers mostly carry other ids keep it short.
    int afterDroppedMs = -1;
};

// The layer's own waits.
AnswerWaits DefaultAnswerWaits();
// Applies to requests sent from now on, on every connection.
void SetAnswerWaits(const AnswerWaits& waits);

}  // namespace kol::caen

#endif
