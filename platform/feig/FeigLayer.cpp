// The FEIG calls over a COM port. Ports and readers live in two handle tables
// behind one lock; a reader keeps the frames of its last exchange for the
// protocol trace.
#include "FeigApi.h"
#include "FeigFrame.h"
#include "FeigInStep.h"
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

// After an exchange without a whole, checked answer, or when bytes came that
// no request waited for, the line is out of step: before the next request
// the layer asks for the reader information, whose answer no other request
// gets, and drops everything until it came. A reader that answers in order
// has then answered everything asked before. The wait for that answer ends
// when nothing at all came for one answer wait (a silent reader), and after
// about three answer waits at most (a late answer, then the query's own).
const int kInStepWaits = 3;
std::atomic<int> g_inStepLimitMs{-1};   // negative: kInStepWaits answer waits
std::atomic<int> g_inStepSilentMs{-1};  // negative: one answer wait
const uint8_t kInStepCommand = 0x66;
const uint8_t kInStepMode = 0;
const size_t kReaderInfoBytes = 11;  // mode 0: SW-REV ... TX-BUF

using Clock = kol::SerialLine::Clock;

struct Port
{
    kol::SerialLine line;
    int timeoutMs = 1000;
    // Doubts, the resync queries still owed an answer, the operation's
    // slowest answer.
    kol::AnswerGuard guard;
    bool echoes = false;        // the line hands back our own requests (RS-485 adapters)
    uint8_t busAddress = 0xFF;  // of the last request
    Clock::time_point lastAnswer{};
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

// Keeps what crossed the line in this call for the protocol trace, as far as
// FEIG_MAX_DATA.
void Record(std::vector<uint8_t>& trace, const uint8_t* bytes, size_t n)
{
    n = std::min(n, FEIG_MAX_DATA - std::min<size_t>(trace.size(), FEIG_MAX_DATA));
    trace.insert(trace.end(), bytes, bytes + n);
}

// Whether a status-0 answer has the length and content its request asks
// for: the frame's direction and the request it belongs to, as far as the
// answer can tell.
bool FitsRequest(uint8_t command, const uint8_t* data, size_t length, const kol::feig::Answer& a)
{
    switch (command) {
    case 0x66: return length == 1 && data[0] == 0 ? a.length >= kReaderInfoBytes : a.length > 0;
    case 0x63:
    case 0x6A:
    case 0x81:
    case 0x83: return a.length == 0;
    case 0xB0:
        if (length == 0)
            return false;
        switch (data[0]) {
        case 0x01: return a.length >= 1;  // the number of data sets first
        case 0x24: return a.length == 0;
        case 0x23: {
            // DB-N blocks of one tag word, each behind its security status.
            const size_t n = data[length - 1];
            return a.length == 2 + 3 * n && a.data[0] == n && a.data[1] == 2;
        }
        default: return true;
        }
    default: return true;
    }
}

// Reads one frame by its length field before the deadline. 0, or
// FEIG_ERR_NO_ANSWER / FEIG_ERR_FRAME with what came in `frame`.
// Line ends and fill a reader sends between its frames go to the trace
// only: none of them begins an answer to the requests this layer sends
// (no such answer is 10 or 13 bytes long).
int ReadFrame(Port& port, Clock::time_point deadline, std::vector<uint8_t>& frame, std::vector<uint8_t>& trace)
{
    frame.assign(1, 0);
    size_t got = 0;
    do {
        if (port.line.ReadExact(frame.data(), 1, deadline, got) != kol::SerialResult::Ok) {
            frame.clear();
            return FEIG_ERR_NO_ANSWER;
        }
        if (kol::AnswerGuard::IsPadding(frame[0]))
            Record(trace, frame.data(), 1);
    } while (kol::AnswerGuard::IsPadding(frame[0]));
    size_t total;
    if (frame[0] == 0x02) {
        frame.resize(3);
        if (port.line.ReadExact(frame.data() + 1, 2, deadline, got) != kol::SerialResult::Ok) {
            frame.resize(1 + got);
            return FEIG_ERR_NO_ANSWER;
        }
        total = (static_cast<size_t>(frame[1]) << 8) | frame[2];
    } else {
        total = frame[0];
    }
    if (total < frame.size() + 4) {
        // Too short to hold address, command and CRC: take no more.
        return FEIG_ERR_FRAME;
    }
    const size_t have = frame.size();
    frame.resize(total);
    port.line.ReadExact(frame.data() + have, total - have, deadline, got);
    frame.resize(have + got);
    return have + got == total ? 0 : FEIG_ERR_NO_ANSWER;
}

// Reads and drops what is waiting now; the number of bytes other than line
// ends and fill.
size_t DropWaiting(Port& port, Reader& reader)
{
    size_t unasked = 0;
    uint8_t scrap[256];
    for (;;) {
        size_t got = 0;
        if (port.line.Read(scrap, sizeof scrap, got) != kol::SerialResult::Ok || got == 0)
            return unasked;
        Record(reader.lastReceived, scrap, got);
        unasked += static_cast<size_t>(
            std::count_if(scrap, scrap + got, [](uint8_t b) { return !kol::AnswerGuard::IsPadding(b); }));
    }
}

// Where in `in`, from `from` on, a whole reader-information answer with its
// CRC lies that is not `query` handed back; npos when none. `from` moves
// past the bytes that cannot begin one any more.
size_t FindInStepAnswer(const std::vector<uint8_t>& in, size_t& from, const std::vector<uint8_t>& query)
{
    bool waiting = false;  // a start whose frame is not all there yet
    for (size_t i = from; i < in.size(); ++i) {
        const size_t total = in[i];
        if (total >= 6 && i + total > in.size()) {
            waiting = true;
            continue;
        }
        if (!waiting)
            from = i + 1;
        if (total < 6 || in[i + 2] != kInStepCommand)
            continue;
        const std::vector<uint8_t> frame(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + total));
        kol::feig::Answer a;
        if (frame != query && kol::feig::ParseAnswer(frame, a) == 0)
            return i;
    }
    return std::string::npos;
}

// Writes a whole frame within the answer wait and keeps it for the trace.
bool Send(Port& port, Reader& reader, const std::vector<uint8_t>& frame)
{
    size_t put = 0;
    if (port.line.WriteAll(frame.data(), frame.size(), kol::SerialLine::After(port.timeoutMs), put) !=
        kol::SerialResult::Ok)
        return false;
    Record(reader.lastSent, frame.data(), frame.size());
    return true;
}

// Brings the line back in step (see kInStepWaits): true once the answers
// to every query still owed one have come, and nothing after them. A query
// answered, then one answer wait without a byte, forgives the older queries
// still owed (the reader lost them).
bool BringInStep(Port& port, Reader& reader, uint8_t busAddress)
{
    DropWaiting(port, reader);
    const std::vector<uint8_t> query = kol::feig::BuildRequest(busAddress, kInStepCommand, &kInStepMode, 1);
    if (!Send(port, reader, query))
        return false;
    port.guard.ResyncSent();
    const int limitMs = g_inStepLimitMs.load();
    const int silentMs = g_inStepSilentMs.load();
    const auto silence = std::chrono::milliseconds(silentMs < 0 ? port.timeoutMs : silentMs);
    const auto limit = Clock::now() + std::chrono::milliseconds(limitMs < 0 ? kInStepWaits * port.timeoutMs : limitMs);
    auto lastByte = Clock::now();
    bool answered = false;
    std::vector<uint8_t> in;
    size_t from = 0;
    for (;;) {
        uint8_t chunk[256];
        size_t got = 0;
        if (port.line.Read(chunk, sizeof chunk, got) != kol::SerialResult::Ok)
            return false;
        if (got > 0) {
            Record(reader.lastReceived, chunk, got);
            in.insert(in.end(), chunk, chunk + got);
            lastByte = Clock::now();
            for (size_t at; (at = FindInStepAnswer(in, from, query)) != std::string::npos;) {
                port.guard.ResyncAnswered();
                answered = true;
                from = at + in[at];
            }
            if (answered && port.guard.ResyncsOwed() == 0)
                return from == in.size();
            continue;
        }
        const auto quietEnd = lastByte + silence;
        if (Clock::now() >= quietEnd && answered) {
            port.guard.ResyncsLost();
            return from == in.size();
        }
        const int left = kol::SerialLine::MsLeft(std::min(quietEnd, limit));
        if (left == 0 || port.line.WaitReadable(left) == kol::SerialResult::Io)
            return false;
    }
}

// One request/answer exchange on a port in step: 0 for a whole answer with
// the right CRC, no damaged byte, the command's echo and, with status 0, the
// length and content the request asks for. A frame that is the request
// itself, handed back by the line, is no answer; where the request's answer
// could look the same (RF off), only once the line was seen doing it.
int ExchangeOn(Port& port, Reader& reader, const std::vector<uint8_t>& request, uint8_t command, const uint8_t* data,
               size_t length, std::vector<uint8_t>& frame, kol::feig::Answer& answer)
{
    const uint64_t damage = port.line.Damaged();
    if (!Send(port, reader, request))
        return FEIG_ERR_PORT_IO;
    port.guard.RequestSent();
    const auto deadline = kol::SerialLine::After(port.timeoutMs);
    for (;;) {
        const int rc = ReadFrame(port, deadline, frame, reader.lastReceived);
        Record(reader.lastReceived, frame.data(), frame.size());
        if (rc != 0)
            return rc;
        if (frame != request)
            break;
        kol::feig::Answer own;
        const bool couldAnswer =
            kol::feig::ParseAnswer(frame, own) == 0 && own.status == 0 && FitsRequest(command, data, length, own);
        if (couldAnswer && !port.echoes)
            break;
        port.echoes = true;
    }
    if (port.line.Damaged() != damage)
        return FEIG_ERR_FRAME;
    const int rc = kol::feig::ParseAnswer(frame, answer);
    if (rc != 0)
        return rc;
    if (answer.command != command || (answer.status == 0 && !FitsRequest(command, data, length, answer)))
        return FEIG_ERR_FRAME;
    port.guard.AnswerTaken();
    port.lastAnswer = Clock::now();
    return 0;
}

// One request/answer exchange on the reader's port. Caller holds the lock.
// Bytes found waiting before the request put the last answer taken in
// doubt; the line is brought back in step first.
int Exchange(Reader& reader, uint8_t busAddress, uint8_t command, const uint8_t* data, size_t length,
             std::vector<uint8_t>& frame, kol::feig::Answer& answer)
{
    reader.lastSent.clear();
    reader.lastReceived.clear();
    frame.clear();
    State& s = Layer();
    auto it = s.ports.find(reader.port);
    if (it == s.ports.end())
        return FEIG_ERR_UNKNOWN_HANDLE;
    Port& port = *it->second;
    port.busAddress = busAddress;
    if (!port.guard.InDoubt() && DropWaiting(port, reader) > 0)
        port.guard.Doubt();
    if (port.guard.InDoubt()) {
        if (!BringInStep(port, reader, busAddress))
            return FEIG_ERR_NO_ANSWER;
        port.guard.InStep();
    }
    const std::vector<uint8_t> request = kol::feig::BuildRequest(busAddress, command, data, length);
    const int rc = ExchangeOn(port, reader, request, command, data, length, frame, answer);
    if (rc != 0)
        port.guard.Doubt();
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

void SetResyncWait(int ms)
{
    g_inStepLimitMs = ms < 0 ? -1 : ms;
}

void SetResyncFirstByteWait(int ms)
{
    g_inStepSilentMs = ms < 0 ? -1 : ms;
}

namespace {

// The port of a reader handle, or null. Caller holds the lock.
Port* PortOf(State& s, int readerHandle, Reader*& reader)
{
    auto r = s.readers.find(readerHandle);
    if (r == s.readers.end())
        return nullptr;
    auto it = s.ports.find(r->second.port);
    if (it == s.ports.end())
        return nullptr;
    reader = &r->second;
    return it->second.get();
}

}  // namespace

int ConfirmQuiet(int readerHandle)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    Reader* reader = nullptr;
    Port* p = PortOf(s, readerHandle, reader);
    if (p == nullptr)
        return FEIG_ERR_UNKNOWN_HANDLE;
    Port& port = *p;
    if (!port.guard.InDoubt()) {
        // A reader in order hands over an answer still in flight within one
        // of its answer times after the last; the margin keeps the
        // scheduler out of it.
        const auto until = port.lastAnswer + std::chrono::milliseconds(port.guard.QuietWaitMs());
        for (;;) {
            uint8_t scrap[256];
            size_t got = 0;
            const bool failed = port.line.Read(scrap, sizeof scrap, got) != kol::SerialResult::Ok;
            if (failed || std::any_of(scrap, scrap + got, [](uint8_t b) { return !kol::AnswerGuard::IsPadding(b); })) {
                port.guard.Doubt();
                break;
            }
            if (got > 0)
                continue;
            const int left = kol::SerialLine::MsLeft(until);
            if (left == 0 || port.line.WaitReadable(left) == kol::SerialResult::Io)
                break;
        }
    }
    port.guard.OperationDone();
    if (!port.guard.InDoubt())
        return 0;
    // The next operation starts in step.
    reader->lastSent.clear();
    reader->lastReceived.clear();
    if (BringInStep(port, *reader, port.busAddress))
        port.guard.InStep();
    return FEIG_ERR_FRAME;
}

unsigned Doubts(int readerHandle)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    Reader* reader = nullptr;
    const Port* port = PortOf(s, readerHandle, reader);
    return port != nullptr ? port->guard.Doubts() : 0;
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
