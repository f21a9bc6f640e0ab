// Shared pieces of the command exports: the context, the request builder,
// the two error layers, and the record fills.
#ifndef KORVANET_COMMANDS_H
#define KORVANET_COMMANDS_H

#include "BusContext.h"
#include "Korvanet.h"
#include "ResultCode.h"

#include <string.h>

#include <cstdint>
#include <initializer_list>

namespace korvanet {

// The one bus context, built when the library loads. Only an export that
// passed the gate may use it.
CBusContext& Context();

// Every export enters through the gate. Once the library is being unloaded
// or the process ends, the gate stays shut: the export then returns its
// failure value and touches nothing. The context is released only while no
// thread is inside (see LibraryApp.cpp).
class ExportGate
{
public:
    ExportGate() noexcept;
    ~ExportGate();
    ExportGate(const ExportGate&) = delete;
    ExportGate& operator=(const ExportGate&) = delete;

    bool Open() const { return m_open; }

private:
    bool m_open;
};

// A request body: destination, own address, command, then data. Wiped when
// it goes out of scope. A device address or a byte value outside 0 to 255
// raises the too-long code (the argument code) before anything is sent.
class Request
{
public:
    Request(int device, uint8_t command, int tooLongCode);
    ~Request() { explicit_bzero(m_bytes, sizeof m_bytes); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    Request& Byte(int value);
    // Caller bytes: a negative length, or a null pointer with a positive
    // length, or more than a frame holds, raises the too-long code.
    Request& Bytes(const uint8_t* data, int n);
    // The answer commands taken besides none: by default only the echo of
    // the request's own command.
    Request& Accept(std::initializer_list<uint8_t> commands);
    // One transaction; the request is wiped afterwards.
    Answer Send(bool* sent = nullptr);

private:
    uint8_t m_bytes[kFrameCapacity];
    int m_length = 0;
    int m_tooLong;
    uint8_t m_accepted[4] = {};
    int m_acceptedCount = 0;
};

// 0 for a status below 0x20, else -(3000 + status).
inline int StatusResult(uint8_t status)
{
    return status < 0x20 ? 0 : QRT_ERR_STATUS_BASE - status;
}

// Raises the status result when it is a failure.
inline void CheckStatus(const Answer& a)
{
    const int r = StatusResult(a.bytes[4]);
    if (r != 0)
        Fail(r);
}

// Every command body first refuses a switch of transport left half done.
inline void CheckTransport()
{
    if (Context().transport.load() == TRANSPORT_NONE)
        Fail(QRT_ERR_NO_TRANSPORT);
}

// Runs a command body with its two error layers: an unexpected exception in
// the body gives bodyCode, one in the export layer exportCode.
// A shut gate gives -1003: the library's transports are going away.
template <typename Body> int RunCommand(int bodyCode, int exportCode, Body body)
{
    const ExportGate gate;
    if (!gate.Open())
        return QRT_ERR_NO_TRANSPORT;
    try {
        try {
            return body();
        } catch (const ResultCode&) {
            throw;
        } catch (...) {
            Fail(bodyCode);
        }
    } catch (const ResultCode& r) {
        return r.code;
    } catch (...) {
        return exportCode;
    }
}

// An export without a handler of its own: nothing may leave the library
// (not even a failed lock), so any exception gives `failed`, and so does a
// shut gate.
template <typename Body> int NoThrow(int failed, Body body) noexcept
{
    const ExportGate gate;
    if (!gate.Open())
        return failed;
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <typename Body> int RunGroup1(Body body)
{
    return RunCommand(QRT_ERR_GROUP1, QRT_ERR_GROUP1_EXCEPTION, body);
}

template <typename Body> int RunGroup2(Body body)
{
    return RunCommand(QRT_ERR_GROUP2, QRT_ERR_GROUP2_EXCEPTION, body);
}

// AnswerData from answer byte `from` on; raises failCode when the data do
// not fit the record.
void FillAnswerData(const Answer& a, int from, AnswerData* out, int failCode);

// DeviceInfo from answer bytes 5 to 14; raises failCode on a short answer.
void FillDeviceInfo(const Answer& a, DeviceInfo* out, int failCode);

// Event record from an answer or a queued frame of `length` bytes, by its
// type byte. false when the bytes do not hold what they announce (nothing
// is written then).
bool ParseEvent(const uint8_t* q, int length, BusEvent* out);

}  // namespace korvanet

#endif
