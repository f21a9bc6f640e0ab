// The fixed waits of the bus context (CBusContext::timings). The defaults are
// the library's own; tests that link the library's objects may change them,
// the shared library offers no way to.
#ifndef KORVANET_TIMINGS_H
#define KORVANET_TIMINGS_H

namespace korvanet {

struct Timings
{
    int openReadTimeoutMs = 3000;  // per-byte read wait of a newly opened COM port
    int drainQuietMs = 20;         // COM silence after each answer (its tail)
    int unsettledQuietMs = 100;    // COM silence after the answer to the version query that resyncs
    int drainDeadlineMs = 300;     // a tail ends this long past its due end on a line never quiet
    int tcpConnectMs = 20000;      // a TCP connect gives up after this
    int tcpAnswerMs = 10000;       // a TCP receive waits this long for the first byte
    int tcpQuietMs = 10;           // TCP and radio silence after each answer (its tail)
    int radioReceiveMs = 300;      // the radio answer wait
    int baudChangeTimeoutMs = 60;  // serial timeout while the baud rate changes
    int listenerSleepMs = 200;     // listener pause between passes with nothing pending
    int listenerSliceMs = 10;      // the listener looks at its run flag at least this often
};

}  // namespace korvanet

#endif
