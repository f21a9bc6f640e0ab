// Calls of the FEIG layer beyond the maker's: keeping an operation's answers
// in step with its requests on a reader's port.
#ifndef PLATFORM_FEIGINSTEP_H
#define PLATFORM_FEIGINSTEP_H

namespace kol::feig {

// Before an operation (several exchanges: a bank read, a write sequence)
// reports success. 0 when the line is in step and then stays quiet for 1.25
// x the slowest answer since the last call + 1 ms, counted from the last
// answer. Otherwise FEIG_ERR_FRAME, after the line was brought back in step:
// an answer may have been shifted. Doubts before the last exchange are the
// caller's to watch (Doubts()). Starts the next operation either way.
int ConfirmQuiet(int reader);
// Doubts on the reader's port so far (an exchange without a whole, checked
// answer, or bytes no request waited for): a caller that sees the count
// move while it took several answers fetches them again.
unsigned Doubts(int reader);

}  // namespace kol::feig

#endif
