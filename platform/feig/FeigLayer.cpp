// The FEIG calls over a COM port. Ports and readers live in two handle tables
// behind one lock; a reader keeps the frames of its last exchange for the
// protocol trace.
#include "FeigApi.h"
#include "FeigFrame.h"
#include "FeigTesting.h"
#include "SerialLine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The versions this layer answers with: those the program requires.
const char kFeIscVersion[] = "05.07.07";
const char kFeComVersion[] = "02.08.04";
const char kFeUsbVersion[] = "03.03.05";
const size_t kVersionRoom = 16;

// After an exchange without a good answer the line must be quiet this long
// before the next request: longer than a reader takes to start an answer and
// than the gaps inside one at 38400 baud. A line that never falls quiet
// holds the request no longer than the limit.
const int kQuietMs = 100;
const int kQuietLimitMs = 300;
std::atomic<int> g_quietMs{kQuietMs};
std::atomic<int> g_settleMs{-1};  // negative: the port's answer wait

struct Port
{
    kol::SerialLine line;
    int timeoutMs = 1000;
    kol::AnswerGuard guard;  // a late answer is never taken for a later request
};

struct Reader
{
    int port = 0;
    std::vector<uint8_t> lastSent;
    std::vector<uint8_t> lastReceived;
};

struct State
{
    std::mutex mutex;
    std::map<int, std::unique_ptr<Port>> ports;
    std::map<int, Reader> readers;
    int nextPort = 1;
    int nextReader = 1;
    std::string versionOverride[3];
    bool overridden[3] = {false, false, false};
};

State& Layer()
{
    static State state;
    return state;
}

int ReportVersion(kol::feig::Library library, const char* own, char* out)
{
    if (out == nullptr)
        return FEIG_ERR_BAD_ARGUMENT;
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    int i = static_cast<int>(library);
    const char* text = s.overridden[i] ? s.versionOverride[i].c_str() : own;
    std::snprintf(out, kVersionRoom, "%s", text);
    return 0;
}

bool ParseDecimal(const char* text, long low, long high, long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

// One request/answer exchange on a port: 0 for a whole answer with the
// right CRC and the command's echo.
int ExchangeOn(Port& port, Reader& reader, uint8_t busAddress, uint8_t command, const uint8_t* data, size_t length,
               std::vector<uint8_t>& frame, kol::feig::Answer& answer)
{
    std::vector<uint8_t> request = kol::feig::BuildRequest(busAddress, command, data, length);
    const int settleMs = g_settleMs.load();
    port.guard.BeforeRequest(port.line, g_quietMs.load(), kQuietLimitMs,
                             settleMs < 0 ? port.timeoutMs : std::min(settleMs, port.timeoutMs));
    size_t put = 0;
    if (port.line.WriteAll(request.data(), request.size(), kol::SerialLine::After(port.timeoutMs), put) !=
        kol::SerialResult::Ok)
        return FEIG_ERR_PORT_IO;
    reader.lastSent = request;

    auto deadline = kol::SerialLine::After(port.timeoutMs);
    frame.assign(1, 0);
    size_t got = 0;
    if (port.line.ReadExact(frame.data(), 1, deadline, got) != kol::SerialResult::Ok) {
        frame.clear();
        return FEIG_ERR_NO_ANSWER;
    }
    size_t total;
    if (frame[0] == 0x02) {
        frame.resize(3);
        if (port.line.ReadExact(frame.data() + 1, 2, deadline, got) != kol::SerialResult::Ok) {
            frame.resize(1 + got);
            reader.lastReceived = frame;
            return FEIG_ERR_NO_ANSWER;
        }
        total = (static_cast<size_t>(frame[1]) << 8) | frame[2];
    } else {
        total = frame[0];
    }
    if (total < frame.size() + 5) {
        // Too short to hold address, command, status and CRC: take no more.
        reader.lastReceived = frame;
        return FEIG_ERR_FRAME;
    }
    size_t have = frame.size();
    frame.resize(total);
    port.line.ReadExact(frame.data() + have, total - have, deadline, got);
    frame.resize(have + got);
    reader.lastReceived = frame;
    if (have + got != total)
        return FEIG_ERR_NO_ANSWER;
    int rc = kol::feig::ParseAnswer(frame, answer);
    if (rc != 0)
        return rc;
    if (answer.command != command)
        return FEIG_ERR_FRAME;
    return 0;
}

// One request/answer exchange on the reader's port. Caller holds the lock.
int Exchange(Reader& reader, uint8_t busAddress, uint8_t command, const uint8_t* data, size_t length,
             std::vector<uint8_t>& frame, kol::feig::Answer& answer)
{
    reader.lastSent.clear();
    reader.lastReceived.clear();
    State& s = Layer();
    auto it = s.ports.find(reader.port);
    if (it == s.ports.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    Port& port = *it->second;
    const int rc = ExchangeOn(port, reader, busAddress, command, data, length, frame, answer);
    if (rc == 0)
        port.guard.Answered();
    else
        port.guard.Failed();
    return rc;
}

// Runs one command for a reader handle; `answer` is valid while `frame` lives.
int Command(int readerHandle, uint8_t busAddress, uint8_t command, const uint8_t* data, size_t length,
            std::vector<uint8_t>& frame, kol::feig::Answer& answer)
{
    State& s = Layer();
    auto it = s.readers.find(readerHandle);
    if (it == s.readers.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    return Exchange(it->second, busAddress, command, data, length, frame, answer);
}

// The last frame sent to or received from a reader, as far as FEIG_MAX_DATA.
int CopyProtocol(int reader, std::vector<uint8_t> Reader::*which, unsigned char* out, int dataFormat)
{
    if (out == nullptr || dataFormat != 0)
        return FEIG_ERR_BAD_ARGUMENT;
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.readers.find(reader);
    if (it == s.readers.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    const std::vector<uint8_t>& bytes = it->second.*which;
    size_t n = std::min<size_t>(bytes.size(), FEIG_MAX_DATA);
    if (n > 0)
        std::memcpy(out, bytes.data(), n);
    return static_cast<int>(n);
}

// A command whose answer carries only its status.
int StatusCommand(int reader, unsigned char busAddress, uint8_t command, const uint8_t* data, size_t length)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<uint8_t> frame;
    kol::feig::Answer a;
    const int rc = Command(reader, busAddress, command, data, length, frame, a);
    return rc != 0 ? rc : a.status;
}

}  // namespace

namespace kol::feig {

void OverrideVersion(Library library, const char* text)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    int i = static_cast<int>(library);
    s.overridden[i] = text != nullptr;
    s.versionOverride[i] = text != nullptr ? text : "";
}

void SetQuietWait(int ms)
{
    g_quietMs = ms < 0 ? kQuietMs : ms;
}

void SetSettleWait(int ms)
{
    g_settleMs = ms < 0 ? -1 : ms;
}

}  // namespace kol::feig

extern "C" {

int FEISC_GetDLLVersion(char* version)
{
    return ReportVersion(kol::feig::Library::FeIsc, kFeIscVersion, version);
}

int FECOM_GetDLLVersion(char* version)
{
    return ReportVersion(kol::feig::Library::FeCom, kFeComVersion, version);
}

int FEUSB_GetDLLVersion(char* version)
{
    return ReportVersion(kol::feig::Library::FeUsb, kFeUsbVersion, version);
}

int FECOM_OpenPort(const char* portNumber)
{
    long number;
    if (!ParseDecimal(portNumber, 1, 255, number))
        return FEIG_ERR_BAD_ARGUMENT;
    auto port = std::make_unique<Port>();
    kol::SerialSettings settings;
    settings.baud = 38400;
    settings.dataBits = 8;
    settings.parity = kol::Parity::Even;
    settings.stopBits = 1;
    kol::SerialResult rc = port->line.Open(static_cast<int>(number), settings);
    if (rc == kol::SerialResult::NoSuchPort)
        return FEIG_ERR_NO_PORT;
    if (rc != kol::SerialResult::Ok)
        return FEIG_ERR_PORT_OPEN;
    port->line.DiscardInput();
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    int handle = s.nextPort++;
    s.ports[handle] = std::move(port);
    return handle;
}

int FECOM_SetPortPara(int port, const char* name, const char* value)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.ports.find(port);
    if (it == s.ports.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    if (name == nullptr || value == nullptr)
        return FEIG_ERR_BAD_ARGUMENT;
    Port& p = *it->second;
    kol::SerialSettings settings = p.line.Settings();
    long number;
    if (std::strcmp(name, "Baud") == 0) {
        if (!ParseDecimal(value, 1, INT_MAX, number))
            return FEIG_ERR_BAD_ARGUMENT;
        settings.baud = static_cast<unsigned long>(number);
    } else if (std::strcmp(name, "Frame") == 0) {
        if (!kol::ParseFrameText(value, settings))
            return FEIG_ERR_BAD_ARGUMENT;
    } else if (std::strcmp(name, "Timeout") == 0) {
        if (!ParseDecimal(value, 1, 600000, number))
            return FEIG_ERR_BAD_ARGUMENT;
        p.timeoutMs = static_cast<int>(number);
        return 0;
    } else {
        return FEIG_ERR_BAD_ARGUMENT;
    }
    return p.line.Apply(settings) == kol::SerialResult::Ok ? 0 : FEIG_ERR_BAD_ARGUMENT;
}

int FECOM_ClosePort(int port)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.ports.find(port);
    if (it == s.ports.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    s.ports.erase(it);
    return 0;
}

int FEUSB_ScanAndOpen(int, const char*)
{
    return FEIG_ERR_NO_DEVICE;
}

int FEUSB_CloseDevice(int)
{
    return FEIG_ERR_UNKNOWN_HANDLE;
}

int FEISC_NewReader(int portOrDevice)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.ports.find(portOrDevice) == s.ports.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    int handle = s.nextReader++;
    s.readers[handle].port = portOrDevice;
    return handle;
}

int FEISC_DeleteReader(int reader)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.readers.erase(reader) == 1 ? 0 : FEIG_ERR_UNKNOWN_HANDLE;
}

int FEISC_0x66_ReaderInfo(int reader, unsigned char busAddress, unsigned char mode, unsigned char* answer,
                          int dataFormat)
{
    if (answer == nullptr || dataFormat != 0)
        return FEIG_ERR_BAD_ARGUMENT;
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<uint8_t> frame;
    kol::feig::Answer a;
    int rc = Command(reader, busAddress, 0x66, &mode, 1, frame, a);
    if (rc != 0)
        return rc;
    size_t n = std::min<size_t>(a.length, FEIG_MAX_DATA);
    if (n > 0)
        std::memmove(answer, a.data, n);
    return a.status;
}

int FEISC_0xB0_ISOCmd(int reader, unsigned char busAddress, const unsigned char* request, int requestLength,
                      unsigned char* answer, int* answerLength, int dataFormat)
{
    if (request == nullptr || answer == nullptr || answerLength == nullptr || dataFormat != 0 || requestLength < 1 ||
        requestLength > FEIG_MAX_DATA)
        return FEIG_ERR_BAD_ARGUMENT;
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The answer may land in the request's own buffer: send a copy.
    std::vector<uint8_t> requestCopy(request, request + requestLength);
    std::vector<uint8_t> frame;
    kol::feig::Answer a;
    int rc = Command(reader, busAddress, 0xB0, requestCopy.data(), requestCopy.size(), frame, a);
    if (rc != 0)
        return rc;
    size_t n = std::min<size_t>(a.length, FEIG_MAX_DATA);
    if (n > 0)
        std::memmove(answer, a.data, n);
    *answerLength = static_cast<int>(n);
    return a.status;
}

int FEISC_0x63_CPUReset(int reader, unsigned char busAddress)
{
    return StatusCommand(reader, busAddress, 0x63, nullptr, 0);
}

int FEISC_0x6A_RFOnOff(int reader, unsigned char busAddress, unsigned char flags)
{
    return StatusCommand(reader, busAddress, 0x6A, &flags, 1);
}

int FEISC_0x81_WriteConfBlock(int reader, unsigned char busAddress, unsigned char block, const unsigned char* data,
                              int dataFormat)
{
    if (data == nullptr || dataFormat != 0)
        return FEIG_ERR_BAD_ARGUMENT;
    uint8_t request[15];
    request[0] = block;
    std::memcpy(request + 1, data, 14);
    return StatusCommand(reader, busAddress, 0x81, request, sizeof request);
}

int FEISC_0x83_ResetConfBlock(int reader, unsigned char busAddress, unsigned char mode)
{
    return StatusCommand(reader, busAddress, 0x83, &mode, 1);
}

int FEISC_GetLastSendProt(int reader, unsigned char* protocol, int dataFormat)
{
    return CopyProtocol(reader, &Reader::lastSent, protocol, dataFormat);
}

int FEISC_GetLastRecProt(int reader, unsigned char* protocol, int dataFormat)
{
    return CopyProtocol(reader, &Reader::lastReceived, protocol, dataFormat);
}

}  // extern "C"
