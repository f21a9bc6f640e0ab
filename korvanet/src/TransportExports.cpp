// Choosing, opening, closing and tuning the transport. These exports raise
// nothing and return 1 or 0 (or a value).
#include "Commands.h"

#include <errno.h>

using namespace korvanet;

namespace {

void CloseTcpIfOpen(CBusContext &c)
{
    if (c.tcp.HasSocket())
        c.tcp.Close();
}

}  // namespace

extern "C" {

KORVANET_API int KORVANET_CALL QRT_Open(int comPort, int baudRate)
{
    CBusContext &c = Context();
    c.StopListener();
    c.comPort.Close();
    c.transport.store(TRANSPORT_NONE);
    (void)c.radio.CloseRadio(c.radio.radioNumber);
    CloseTcpIfOpen(c);
    if (!c.comPort.Open(comPort, baudRate, c.timings.openReadTimeoutMs))
        return 0;
    c.transport.store(TRANSPORT_COM);
    return 1;
}

KORVANET_API int KORVANET_CALL QRT_Close(void)
{
    CBusContext &c = Context();
    c.StopListener();
    return c.comPort.Close();
}

KORVANET_API int KORVANET_CALL QRT_IsOpen(void)
{
    return Context().comPort.IsOpen() ? 1 : 0;
}

KORVANET_API int KORVANET_CALL QRT_ModeSet(int baudRate)
{
    return Context().comPort.SetBaud(baudRate);
}

KORVANET_API int KORVANET_CALL QRT_getTimeout(void)
{
    return Context().serialTimeoutMs;
}

KORVANET_API int KORVANET_CALL QRT_setTimeout(int timeoutMs)
{
    return Context().SetSerialTimeout(timeoutMs);
}

KORVANET_API int KORVANET_CALL QRT_OpenNetwork(const char *host, int port)
{
    CBusContext &c = Context();
    c.StopListener();
    c.transport.store(TRANSPORT_NONE);
    (void)c.radio.CloseRadio(c.radio.radioNumber);
    c.comPort.Close();
    if (!c.tcp.Connect(host, port))
        return 0;
    c.transport.store(TRANSPORT_TCP);
    return 1;
}

KORVANET_API int KORVANET_CALL QRT_CloseNetwork(void)
{
    CBusContext &c = Context();
    c.StopListener();
    return c.tcp.Close();
}

KORVANET_API int KORVANET_CALL QRT_selRadio(int radio)
{
    CBusContext &c = Context();
    c.StopListener();
    c.transport.store(TRANSPORT_NONE);
    c.comPort.Close();
    CloseTcpIfOpen(c);
    c.radio.radioNumber = radio;
    if (c.radio.SelRadio(radio) != 0)
        return 0;
    c.transport.store(TRANSPORT_RADIO);
    return 1;
}

KORVANET_API int KORVANET_CALL QRT_closeRadio(void)
{
    CBusContext &c = Context();
    c.StopListener();
    return c.radio.CloseRadio(c.radio.radioNumber) == 0 ? 1 : 0;
}

KORVANET_API int KORVANET_CALL QRT_attachedRadios(void)
{
    int32_t count = 0;
    const int rc = Context().radio.AttachedRadios(&count);
    return rc == QRT_ERR_RADIO ? QRT_ERR_RADIO : count;
}

KORVANET_API int KORVANET_CALL QRT_getSourceAddress(void)
{
    return Context().ownAddress;
}

KORVANET_API int KORVANET_CALL QRT_setSourceAddress(int address)
{
    CBusContext &c = Context();
    c.ownAddress = static_cast<uint8_t>(address);
    return c.ownAddress;
}

}  // extern "C"
