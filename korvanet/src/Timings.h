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
    int tcpConnectMs = 20000;      // a TCP connect gives up after this
    int tcpAnswerMs = 10000;       // a TCP receive waits this long for the first byte
    int tcpQuietMs = 10;           // a TCP block ends after this much silence
    int radioReceiveMs = 300;      // the radio receive gives up after this
    int baudChangeTimeoutMs = 60;  // serial timeout while the baud rate changes
    int listenerSleepMs = 200;     // listener pause between passes with nothing pending
    int listenerSliceMs = 10;      // the listener looks at its run flag at least this often
};

}  // namespace korvanet

#endif
