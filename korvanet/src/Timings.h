// The fixed waits of the bus context (CBusContext::timings). The defaults are
// the library's own; tests that link the library's objects may change them,
// the shared library offers no way to.
#ifndef KORVANET_TIMINGS_H
#define KORVANET_TIMINGS_H

namespace korvanet {

struct Timings
{
    int openReadTimeoutMs = 3000;  // per-byte read wait of a newly opened COM port
    int drainQuietMs = 20;         // silence that ends the COM drain before a write
    int unsettledQuietMs = 100;    // the same after a transaction without a good answer
    int drainDeadlineMs = 300;     // the COM line must fall quiet within this
    int tcpQuietMs = 10;           // a TCP block ends after this much silence
    int tcpWaitSlices = 1000;      // a TCP receive waits this many slices for the first byte
    int tcpSliceMs = 10;
    int radioReceiveMs = 300;      // the radio receive gives up after this
    int baudChangeTimeoutMs = 60;  // serial timeout while the baud rate changes
    int listenerSleepMs = 200;     // listener pause between passes with nothing pending
    int listenerSliceMs = 10;      // listener reads re-check the run flag this often
};

}  // namespace korvanet

#endif
