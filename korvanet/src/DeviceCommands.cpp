// Device and bus commands: addressing, modes, baud rate, polling, outputs,
// timers, timestamp and routing.
#include "Commands.h"

#include "Tables.h"

#include <cstring>
#include <initializer_list>

using namespace korvanet;

namespace {

// Byte 3 of every answer echoes the command byte. Any other value ends the command by throwing the
// given code, which is QRT_ERR_SEND unless the caller picks another.
void CheckEcho(const Answer& a, uint8_t command, int code = QRT_ERR_SEND)
{
    if (a.bytes[3] != command)
        Fail(code);
}

// Sends the command with each value of data appended as one byte, checks the echo, and turns the
// status byte at position 4 into the export's result. An empty list sends the bare command.
int SimpleCommand(int device, uint8_t command, std::initializer_list<int> data)
{
    Request r(device, command, QRT_ERR_GROUP1_ARGUMENT);
    for (int b : data)
        r.Byte(b);
    const Answer a = r.Send();
    CheckEcho(a, command);
    return StatusResult(a.bytes[4]);
}

// A null output record fails as a group-1 argument error before anything is sent.
template <typename T> void NeedRecord(const T* record)
{
    if (!record)
        Fail(QRT_ERR_GROUP1_ARGUMENT);
}

}  // namespace

extern "C" {

KORVANET_API int KORVANET_CALL QRT_getActive(int device, DeviceInfo* info)
{
    return RunGroup1([&] {
        CheckTransport();
        NeedRecord(info);
        // Command 0x03 carries no data. The status is checked before FillDeviceInfo reads the
        // answer into info.
        const Answer a = Request(device, 0x03, QRT_ERR_GROUP1_ARGUMENT).Send();
        CheckStatus(a);
        FillDeviceInfo(a, info, QRT_ERR_GROUP1);
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_setAddress(int serialNumber, int deviceType, int newAddress)
{
    return RunGroup1([&] {
        CheckTransport();
        const int code = DeviceTypeCode(deviceType);
        if (code < 0)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        // The cast keeps the bit pattern, so a negative serial number is sent as its unsigned
        // value.
        const uint32_t serial = static_cast<uint32_t>(serialNumber);
        // The request goes to device 0 and carries the serial number and device-type code in its
        // data.
        Request r(0, 0x04, QRT_ERR_GROUP1_ARGUMENT);
        // The serial goes out low byte first: 0x12345678 is sent as 0x78 0x56 0x34 0x12.
        r.Byte(serial & 0xFF).Byte((serial >> 8) & 0xFF).Byte((serial >> 16) & 0xFF).Byte(serial >> 24);
        // The type code is followed by 0x20, the same pair DeviceTypeIndex accepts, and then the
        // new address.
        r.Byte(code).Byte(0x20).Byte(newAddress);
        const Answer a = r.Send();
        CheckEcho(a, 0x04, QRT_ERR_GROUP1);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_Mode(int device, int mode)
{
    return RunGroup1([&] {
        CheckTransport();
        static const int kModes[] = {0x01, 0x02, 0x07, 0x08, 0x09};
        if (mode < 1 || mode > 5)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        // Modes 1..5 pick entry mode-1, so mode 3 sends command 0x0A with the data byte 0x07.
        return SimpleCommand(device, 0x0A, {kModes[mode - 1]});
    });
}

KORVANET_API int KORVANET_CALL QRT_BaudRateChange(int device, int rateCode)
{
    return RunGroup1([&] {
        CheckTransport();
        static const int kCodes[] = {0x01, 0x02, 0x04, 0x06, 0x0C};
        static const int kMultipliers[] = {1, 2, 4, 6, 12};
        // rateCode picks both the code byte sent and the new local rate of 9600 times the
        // multiplier. For example, rateCode 3 sends 0x06 and switches the port to 57600.
        if (rateCode < 0 || rateCode > 4)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        CBusContext& c = Context();
        // RestoreTimeout's destructor puts the saved timeout back on every way out, including a
        // throw from either send.
        const int saved = c.serialTimeoutMs;
        struct RestoreTimeout
        {
            CBusContext& c;
            int ms;
            ~RestoreTimeout()
            {
                try {
                    c.SetSerialTimeout(ms);
                } catch (...) {  // only a failed lock: the port keeps the short wait
                }
            }
        } restore{c, saved};
        // The shorter wait bounds how long the first send blocks when no answer comes.
        c.SetSerialTimeout(c.timings.baudChangeTimeoutMs);

        auto send = [&] {
            Request r(device, 0x0A, QRT_ERR_GROUP1_ARGUMENT);
            r.Byte(0x03).Byte(kCodes[rateCode]);
            return r.Send();
        };
        // Only a missing answer is tolerated. Any other failure ends the command with the port
        // still at the old rate.
        try {
            (void)send();  // the answer at the old rate does not matter
        } catch (const ResultCode& rc) {
            if (rc.code != QRT_ERR_NO_ANSWER)
                throw;
        }
        {
            // The bus is held while the rate changes, so no other transaction uses the port
            // meanwhile.
            const BusHold hold = c.HoldBus();
            (void)c.comPort.SetBaud(9600 * kMultipliers[rateCode]);
        }
        // The second send goes out at the new rate, and only its answer decides the result.
        const Answer a = send();
        CheckEcho(a, 0x0A);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_MessageSwitch(int device, int format)
{
    return RunGroup1([&] {
        CheckTransport();
        if (format != 1 && format != 2)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        // Format 1 sends the sub byte 0x04 followed by 0x41; format 2 sends 0x04 followed by 0x40.
        return SimpleCommand(device, 0x0A, {0x04, format == 1 ? 0x41 : 0x40});
    });
}

KORVANET_API int KORVANET_CALL QRT_Polling(int device, BusEvent* event)
{
    return RunGroup1([&] {
        CheckTransport();
        NeedRecord(event);
        // Accept lists the command bytes the answer may echo. ParseEvent then reads whichever came
        // back, and a frame it rejects fails as QRT_ERR_GROUP1.
        const Answer a = Request(device, 0x0B, QRT_ERR_GROUP1_ARGUMENT).Accept({0x0B, 0x41, 0x40, 0x0D}).Send();
        CheckStatus(a);
        if (!ParseEvent(a.bytes, a.length, event))
            Fail(QRT_ERR_GROUP1);
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_ResetStatus(int device)
{
    return RunGroup1([&] {
        CheckTransport();
        return SimpleCommand(device, 0x0E, {});
    });
}

KORVANET_API int KORVANET_CALL QRT_setOutputs(int device, int time, int out1, int out2, int out3, int out4, int out5,
                                              int out6, int out7, int out8)
{
    return RunGroup1([&] {
        CheckTransport();
        if (time < -1 || time > 254)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        // Time -1 goes out as 0x00 and time 0 as 0xFF, so 1..254 pass unchanged and neither
        // special byte can stand for a real duration.
        const int timeByte = time == -1 ? 0x00 : time == 0 ? 0xFF : time;
        // Outputs 3 and 4 sit on bits 0x08 and 0x04: the device wires them so.
        const int outputs[8] = {out1, out2, out3, out4, out5, out6, out7, out8};
        static const int kBits[8] = {0x01, 0x02, 0x08, 0x04, 0x10, 0x20, 0x40, 0x80};
        // Any output whose low byte is nonzero sets its bit. For example, out1=1 and out3=1 give
        // 0x01|0x08 = 0x09, while a value of 256 counts as off.
        int bits = 0;
        for (int i = 0; i < 8; ++i)
            if (outputs[i] & 0xFF)
                bits |= kBits[i];
        return SimpleCommand(device, 0x0F, {timeByte, bits});
    });
}

KORVANET_API int KORVANET_CALL QRT_setTimer(int device, int timer, int time)
{
    // A group-1 body whose export answers unexpected failures like a tag command.
    return RunCommand(QRT_ERR_GROUP1, QRT_ERR_GROUP2_EXCEPTION, [&] {
        CheckTransport();
        if (timer < 0 || timer > 4 || time < -1 || time > 60000)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        // Times go out low byte first: 1000 becomes 0xE8 0x03 and 60000 becomes 0x60 0xEA. Times 0
        // and -1 take the reserved pairs 0xFF 0xFF and 0x00 0x00, which the range check keeps any
        // real time from producing.
        int low, high;
        if (time == 0) {
            low = high = 0xFF;
        } else if (time == -1) {
            low = high = 0x00;
        } else {
            low = time & 0xFF;
            high = (time >> 8) & 0xFF;
        }
        // The data is the timer number followed by the two time bytes.
        return SimpleCommand(device, 0x13, {timer, low, high});
    });
}

KORVANET_API int KORVANET_CALL QRT_HiresTimestamp(int device, AnswerData* answer)
{
    return RunCommand(QRT_ERR_GROUP1, QRT_ERR_GROUP2_EXCEPTION, [&] {
        CheckTransport();
        NeedRecord(answer);
        // Command 0x34 carries no data. After the echo and status checks, the data from byte 5
        // goes into answer.
        const Answer a = Request(device, 0x34, QRT_ERR_GROUP1_ARGUMENT).Send();
        CheckEcho(a, 0x34);
        CheckStatus(a);
        FillAnswerData(a, 5, answer, QRT_ERR_GROUP1);
        // The status byte that CheckStatus accepted is returned as it is, rather than 0.
        return static_cast<int>(a.bytes[4]);
    });
}

// The routing changes wait for a running transaction.
KORVANET_API int KORVANET_CALL QRT_RoutingON(const uint8_t* route, int count)
{
    // Only a one-byte route is taken; any other count or a null route returns 0 without touching
    // the context.
    if (count != 1 || !route)
        return 0;
    return NoThrow(0, [&] {
        CBusContext& c = Context();
        // Holding the bus makes the route change wait for a running transaction, so no frame is
        // sent with a half-updated route.
        const BusHold hold = c.HoldBus();
        c.route[0] = route[0];
        c.routeLength = 1;
        c.routingOn = true;
        return 1;
    });
}

KORVANET_API int KORVANET_CALL QRT_RoutingOFF(void)
{
    return NoThrow(0, [] {
        CBusContext& c = Context();
        const BusHold hold = c.HoldBus();
        // Only the length and the flag are cleared; the stored route byte stays.
        c.routeLength = 0;
        c.routingOn = false;
        return 1;
    });
}

}  // extern "C"
