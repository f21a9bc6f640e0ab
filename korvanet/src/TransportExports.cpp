// Choosing, opening, closing and tuning the transport. These exports raise
// nothing and return 1 or 0 (or a value). Each that changes something works
// with the bus held, so it waits for a running transaction; those that
// open, close or switch a transport stop the listener first, so no other
// thread reads a descriptor while it is closed. The queries take no lock,
// and a TCP connect runs before the bus is taken.
#include "Commands.h"

#include <errno.h>

using namespace korvanet;

namespace {

void CloseTcpIfOpen(CBusContext& c)
{
    if (c.tcp.HasSocket())
        c.tcp.Close();
}

// body(context) with the bus held; 0 when the lock cannot be had.
template <typename Body> int WithBus(Body body)
{
    return NoThrow(0, [&] {
        CBusContext& c = Context();
        const BusHold hold = c.HoldBus();
        return body(c);
    });
}

// The same with the listener stopped first.
template <typename Body> int ChangeTransport(Body body)
{
    return WithBus([&](CBusContext& c) {
        c.StopListenerHeld();
        return body(c);
    });
}

}  // namespace

extern "C" {

KORVANET_API int KORVANET_CALL QRT_Open(int comPort, int baudRate)
{
    return ChangeTransport([&](CBusContext& c) {
        c.comPort.Close();
        c.transport.store(TRANSPORT_NONE);
        (void)c.radio.CloseRadio(c.radio.radioNumber);
        CloseTcpIfOpen(c);
        if (!c.comPort.Open(comPort, baudRate, c.timings.openReadTimeoutMs))
            return 0;
        c.LineOpened();
        c.transport.store(TRANSPORT_COM);
        return 1;
    });
}

KORVANET_API int KORVANET_CALL QRT_Close(void)
{
    return ChangeTransport([](CBusContext& c) { return c.comPort.Close(); });
}

KORVANET_API int KORVANET_CALL QRT_IsOpen(void)
{
    return NoThrow(0, [] { return Context().comPort.IsOpen() ? 1 : 0; });
}

KORVANET_API int KORVANET_CALL QRT_ModeSet(int baudRate)
{
    return WithBus([&](CBusContext& c) { return c.comPort.SetBaud(baudRate); });
}

KORVANET_API int KORVANET_CALL QRT_getTimeout(void)
{
    return NoThrow(0, [] { return Context().serialTimeoutMs.load(); });
}

KORVANET_API int KORVANET_CALL QRT_setTimeout(int timeoutMs)
{
    return NoThrow(0, [&] { return Context().SetSerialTimeout(timeoutMs); });
}

KORVANET_API int KORVANET_CALL QRT_OpenNetwork(const char* host, int port)
{
    return NoThrow(0, [&] {
        CBusContext& c = Context();
        // The name lookup and the connect (up to the connect limit) run
        // without the bus: the others keep the transport meanwhile. A
        // standing connection must be closed first; then nothing connects.
        const int fd = c.tcp.Connected() ? -1 : CTcpLink::Connect(host, port, c.timings.tcpConnectMs);
        return ChangeTransport([&](CBusContext&) {
            c.transport.store(TRANSPORT_NONE);
            (void)c.radio.CloseRadio(c.radio.radioNumber);
            c.comPort.Close();
            if (!c.tcp.Adopt(fd))
                return 0;
            c.LineOpened();
            c.transport.store(TRANSPORT_TCP);
            return 1;
        });
    });
}

KORVANET_API int KORVANET_CALL QRT_CloseNetwork(void)
{
    return ChangeTransport([](CBusContext& c) { return c.tcp.Close(); });
}

KORVANET_API int KORVANET_CALL QRT_selRadio(int radio)
{
    return ChangeTransport([&](CBusContext& c) {
        c.transport.store(TRANSPORT_NONE);
        c.comPort.Close();
        CloseTcpIfOpen(c);
        c.radio.radioNumber = radio;
        if (c.radio.SelRadio(radio) != 0)
            return 0;
        c.LineOpened();
        c.transport.store(TRANSPORT_RADIO);
        return 1;
    });
}

KORVANET_API int KORVANET_CALL QRT_closeRadio(void)
{
    return ChangeTransport([](CBusContext& c) { return c.radio.CloseRadio(c.radio.radioNumber) == 0 ? 1 : 0; });
}

KORVANET_API int KORVANET_CALL QRT_attachedRadios(void)
{
    return NoThrow(QRT_ERR_RADIO, [] {
        int32_t count = 0;
        const int rc = Context().radio.AttachedRadios(&count);
        return rc == QRT_ERR_RADIO ? QRT_ERR_RADIO : count;
    });
}

KORVANET_API int KORVANET_CALL QRT_getSourceAddress(void)
{
    return NoThrow(0, [] { return static_cast<int>(Context().ownAddress.load()); });
}

KORVANET_API int KORVANET_CALL QRT_setSourceAddress(int address)
{
    return NoThrow(0, [&] {
        const uint8_t own = static_cast<uint8_t>(address);
        Context().ownAddress.store(own);
        return static_cast<int>(own);
    });
}

}  // extern "C"
