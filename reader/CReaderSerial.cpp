// The serial links of the program's own: opening and closing the SCEMTEC,
// METRATEC and HARTING ports and the framed exchange of each family. Every
// exchange traces what goes over the wire and leaves the answer in m_buffer.
//
// The readers answer strictly in order, and their answers carry nothing that
// ties them to a request. So after any doubt (no whole, checked answer, or
// bytes no request waited for) the link brings the line back in step before
// its next request: it sends a version request, whose answer no other
// request gets, and drops everything until that answer has come.
#include "CReaderFamily.h"

#include <algorithm>
#include <cstring>

#include "SerialPort.h"

namespace {

const uint8_t kStx = 0x02;
const uint8_t kEtx = 0x03;
const uint8_t kCr = 0x0D;
const size_t kMetratecAnswerRoom = 512;
const size_t kKorvanetAnswerRoom = 512;
// A Korvanet answer as the HARTING callers read it: two preamble bytes, the
// start byte, destination, source, echo, status, data, CRC low and high, end.
const size_t kKorvanetPreamble = 2;
const size_t kKorvanetShortest = 10;
const uint8_t kTagRecord = 0x41;
const uint8_t kBlockRead = 0x83;
const uint8_t kVersion = 0x02;
const uint8_t kAck = 0x06;
const uint8_t kWorstGoodStatus = 0x10;
// SCEMTEC read answer layout: ACK, STX, five echo characters, the flag, data,
// ETX, BCC.
const size_t kScemtecEcho = 2;
const size_t kScemtecEchoed = 4;
const size_t kScemtecFlag = 7;
const size_t kScemtecFrame = 10;
// HARTING read answer without its data: preamble, start, addresses, echo,
// status, a zero byte, the data count, CRC and end.
const size_t kKorvanetReadFrame = 12;

bool Contains(const uint8_t* bytes, size_t length, const char* text)
{
    const size_t n = std::strlen(text);
    for (size_t i = 0; i + n <= length; ++i) {
        if (std::memcmp(bytes + i, text, n) == 0)
            return true;
    }
    return false;
}

// A SCEMTEC answer is whole when it runs from its first byte (ACK or NAK)
// and STX to ETX and the BCC, which is the XOR of STX through ETX.
bool ScemtecAnswerWhole(const uint8_t* b, size_t n)
{
    if (n < 4 || b[1] != kStx || b[n - 2] != kEtx)
        return false;
    uint8_t bcc = 0;
    for (size_t i = 1; i + 1 < n; ++i)
        bcc ^= b[i];
    return bcc == b[n - 1];
}

bool IsHexDigit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The value of a METRATEC answer of n bytes: -1 for an error answer, bad
// when it is not one line ended by its only CR or, where the request asks
// for hexDigits digits, not exactly those; else n.
int MetratecAnswerValue(const uint8_t* b, size_t n, size_t hexDigits)
{
    if (b[n - 1] != kCr || std::memchr(b, kCr, n - 1) != nullptr)
        return READER_BAD_ANSWER;
    // Error answers, judged only on bytes that arrived.
    const bool errorLetter = std::strchr("HNITRP", b[0]) != nullptr && b[0] != 0;
    const bool fl = n >= 2 && b[0] == 'F' && b[1] == 'L';
    const bool cer = n >= 3 && b[0] == 'C' && b[1] == 'E' && b[2] == 'R';
    const bool ace = n >= 4 && b[0] == 'A' && b[1] == 'C' && b[2] == 'E' && b[3] == kCr;
    if (errorLetter || fl || cer || ace)
        return -1;
    if (hexDigits > 0 && (n - 1 != hexDigits || !std::all_of(b, b + hexDigits, IsHexDigit)))
        return READER_BAD_ANSWER;
    return static_cast<int>(n);
}

// An unstuffed HARTING answer of n bytes is whole when it is one frame with
// its preamble, the right CRC, from the device asked (any device answers
// the broadcast address 0) and echoing the command; a block read may be
// answered by a tag record.
bool KorvanetAnswerWhole(const uint8_t* b, size_t n, uint8_t device, uint8_t command)
{
    if (n < kKorvanetShortest || b[0] != korvanet::kPreamble || b[1] != korvanet::kPreamble ||
        b[2] != korvanet::kStart || b[n - 1] != korvanet::kEnd)
        return false;
    const size_t crcAt = n - 3;
    const uint8_t* frame = b + kKorvanetPreamble;
    if (korvanet::Crc16(frame, crcAt - kKorvanetPreamble) != (b[crcAt] | b[crcAt + 1] << 8))
        return false;
    if (device != 0 && frame[2] != device)
        return false;
    return frame[3] == command || (command == kBlockRead && frame[3] == kTagRecord);
}

}  // namespace

int CReader::OpenSerialPort(wxSerialPort*& field, int port, int baud, const char* powerOffMessage)
{
    wxSerialPortSettings settings;
    settings.baud = static_cast<unsigned long>(baud);
    settings.parity = wxSERIAL_PARITY_NONE;
    settings.dataBits = 8;
    settings.stopBits = 1;
    settings.rtscts = false;
    settings.xonxoff = false;
    field = new wxSerialPort();
    m_answerGuard.Reset();
    m_result = field->Open(port, settings);
    if (m_result >= 0)
        return m_result;
    if (m_result == wxSERIAL_ERR_SETTINGS)
        PrintText(powerOffMessage);
    delete field;
    field = nullptr;
    return m_result;
}

void CReader::CloseSerialPort(wxSerialPort*& field)
{
    if (!field)
        return;
    field->Close();
    delete field;
    field = nullptr;
}

int CReader::OpenScemtecPort(int port)
{
    return OpenSerialPort(m_scemtecPort, port, 230400, "SIH900 power off\n");
}

int CReader::OpenHartingPort(int port)
{
    return OpenSerialPort(m_hartingPort, port, 115200, "RF800 power off\n");
}

int CReader::OpenMetratecPort(int port)
{
    return OpenSerialPort(m_metratecPort, port, 460800, "DeskID power off\n");
}

void CReader::CloseScemtecPort()
{
    CloseSerialPort(m_scemtecPort);
}

void CReader::CloseHartingPort()
{
    CloseSerialPort(m_hartingPort);
}

void CReader::CloseMetratecPort()
{
    CloseSerialPort(m_metratecPort);
}

struct CReader::SerialLink
{
    wxSerialPort* CReader::*port;
    int ReaderTimings::*settleMs;  // null: no pause after a write
    uint8_t eos;                   // the answer's terminator
    size_t eosPos;                 // 2: one check byte follows it
    size_t answerRoom;
    void (CReader::*traceTx)(const uint8_t* bytes, size_t length);
    void (CReader::*traceRx)(const uint8_t* bytes, size_t length);
    size_t (CReader::*resyncRequest)(uint8_t* frame, size_t room);
    // Where the resync answer ends in what came; 0 while it has not come.
    size_t (CReader::*resyncEnd)(const uint8_t* bytes, size_t length);
};

const CReader::SerialLink CReader::ScemtecLink = {
    &CReader::m_scemtecPort,
    &ReaderTimings::scemtecSettleMs,
    kEtx,
    2,
    BUFFER_ROOM,
    &CReader::TraceScemtecTx,
    &CReader::TraceScemtecRx,
    &CReader::ScemtecResyncRequest,
    &CReader::ScemtecResyncEnd,
};

const CReader::SerialLink CReader::MetratecLink = {
    &CReader::m_metratecPort,
    &ReaderTimings::metratecSettleMs,
    kCr,
    1,
    kMetratecAnswerRoom,
    &CReader::TraceMetratecTx,
    &CReader::TraceMetratecRx,
    &CReader::MetratecResyncRequest,
    &CReader::MetratecResyncEnd,
};

const CReader::SerialLink CReader::HartingLink = {
    &CReader::m_hartingPort,
    nullptr,
    korvanet::kEnd,
    1,
    kKorvanetAnswerRoom,
    &CReader::TraceKorvanet,
    &CReader::TraceKorvanet,
    &CReader::HartingResyncRequest,
    &CReader::HartingResyncEnd,
};

void CReader::TraceScemtec(const char* prefix, const uint8_t* bytes, size_t length)
{
    // Room for the trace inside one console line with its prefix.
    const size_t traceRoom = sizeof m_message - std::strlen(prefix) - 2;
    const size_t n = std::min(length, sizeof m_trace);
    std::memcpy(m_trace, bytes, n);
    FormatControlChars(m_trace, traceRoom, n);
    Print("%s%s\n", prefix, m_trace);
}

void CReader::TraceScemtecTx(const uint8_t* bytes, size_t length)
{
    TraceScemtec("TX >> ", bytes, length);
}

void CReader::TraceScemtecRx(const uint8_t* bytes, size_t length)
{
    TraceScemtec("Rx << ", bytes, length);
}

void CReader::TraceMetratec(const char* prefix, const uint8_t* bytes, size_t length)
{
    // Room for the trace inside one console line with its prefix.
    char trace[TEXT_ROOM];
    FormatCrText(trace, sizeof m_message - std::strlen(prefix) - 1, bytes, length);
    Print("%s%s\n", prefix, trace);
}

void CReader::TraceMetratecTx(const uint8_t* bytes, size_t length)
{
    TraceMetratec("Tx> ", bytes, length);
}

void CReader::TraceMetratecRx(const uint8_t* bytes, size_t length)
{
    if (length > 0)
        TraceMetratec("Rx> ", bytes, length);
}

void CReader::TraceKorvanet(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return;
    const size_t traceRoom = sizeof m_message - 1;
    TraceBytesLine(bytes, length < traceRoom ? length : traceRoom);
}

size_t CReader::ScemtecResyncRequest(uint8_t* frame, size_t room)
{
    static const uint8_t kRequest[] = {kStx, '1', '0', '0', '1', kEtx, kStx ^ kEtx ^ '1' ^ '0' ^ '0' ^ '1'};
    const size_t n = std::min(room, sizeof kRequest);
    std::memcpy(frame, kRequest, n);
    return n;
}

size_t CReader::MetratecResyncRequest(uint8_t* frame, size_t room)
{
    static const uint8_t kRequest[] = {'R', 'E', 'V', kCr};
    const size_t n = std::min(room, sizeof kRequest);
    std::memcpy(frame, kRequest, n);
    return n;
}

size_t CReader::HartingResyncRequest(uint8_t* frame, size_t room)
{
    const uint8_t body[] = {static_cast<uint8_t>(m_deviceAddress & 0xFF), static_cast<uint8_t>(m_pcAddress & 0xFF),
                            kVersion};
    return korvanet::BuildFrame(body, sizeof body, frame, room);
}

// The version text: a whole frame holding the reader's name, which no data,
// status or echo answer can hold.
size_t CReader::ScemtecResyncEnd(const uint8_t* b, size_t n)
{
    for (size_t s = 0; s + 1 < n; ++s) {
        if (b[s + 1] != kStx)
            continue;
        const void* etx = std::memchr(b + s + 2, kEtx, n - s - 2);
        if (!etx)
            return 0;
        const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(etx) - b) + 2;
        if (end > n)
            return 0;
        if (ScemtecAnswerWhole(b + s, end - s) && Contains(b + s, end - s, "SIHX"))
            return end;
    }
    return 0;
}

// The revision line, which holds the reader's name.
size_t CReader::MetratecResyncEnd(const uint8_t* b, size_t n)
{
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != kCr)
            continue;
        if (Contains(b + start, i - start, "DESKID_UHF"))
            return i + 1;
        start = i + 1;
    }
    return 0;
}

// A whole frame from the device asked that echoes the version command.
size_t CReader::HartingResyncEnd(const uint8_t* b, size_t n)
{
    for (size_t e = 0; e < n; ++e) {
        if (b[e] != korvanet::kEnd)
            continue;
        for (size_t s = e; s-- > 0;) {
            if (s + 2 < e && b[s] == korvanet::kPreamble && b[s + 1] == korvanet::kPreamble &&
                b[s + 2] == korvanet::kStart) {
                uint8_t frame[kKorvanetAnswerRoom];
                const size_t length = korvanet::UnstuffBytes(b + s, e + 1 - s, frame, sizeof frame);
                if (KorvanetAnswerWhole(frame, length, m_deviceAddress & 0xFF, kVersion))
                    return e + 1;
                break;
            }
        }
    }
    return 0;
}

int CReader::LinkAnswerWaitMs(const SerialLink& link) const
{
    return (link.settleMs ? m_timing.*link.settleMs : 0) + m_timing.replyTimeoutMs;
}

int CReader::Settle(int value, bool answer)
{
    if (answer)
        m_answerGuard.AnswerTaken();
    else
        m_answerGuard.Doubt();
    return value;
}

int CReader::KeepInStep(const SerialLink& link)
{
    wxSerialPort* port = this->*link.port;
    uint8_t waiting[BUFFER_ROOM];
    size_t length = 0;
    const auto readNow = [port](uint8_t* bytes, size_t room) { return static_cast<long>(port->Read(bytes, room)); };
    // Padding behind the last answer is dropped; anything else puts that
    // answer in doubt.
    if (kol::AnswerGuard::TakeWaiting(readNow, waiting, sizeof waiting, length) > 0) {
        (this->*link.traceRx)(waiting, length);
        m_answerGuard.Doubt();
    }
    return m_answerGuard.InDoubt() ? Resync(link) : 0;
}

int CReader::Resync(const SerialLink& link)
{
    wxSerialPort* port = this->*link.port;
    const int answerWait = LinkAnswerWaitMs(link);
    const kol::SerialLine::Deadline deadline = kol::SerialLine::After(m_timing.resyncAnswerWaits * answerWait);
    uint8_t request[64];
    const size_t requestLength = (this->*link.resyncRequest)(request, sizeof request);
    uint8_t seen[BUFFER_ROOM];
    bool heard = false;
    do {
        (this->*link.traceTx)(request, requestLength);
        port->Writev(request, requestLength, static_cast<unsigned>(m_timing.writeTimeoutMs));
        m_answerGuard.RequestSent();
        m_answerGuard.ResyncSent();
        // Everything the reader still owed comes before the answer to this
        // request, the answers to earlier resync requests included: drop it
        // all until that answer is there.
        size_t n = 0;
        size_t searched = 0;  // what came up to here holds no further resync answer
        bool answered = false;
        bool quiet = false;
        kol::SerialLine::Deadline quietEnd = kol::SerialLine::After(answerWait);
        for (;;) {
            if (n == sizeof seen) {
                // Keep the newer half: an answer may straddle the cut.
                const size_t drop = n / 2;
                std::memmove(seen, seen + drop, n - drop);
                n -= drop;
                searched = searched > drop ? searched - drop : 0;
            }
            const int got = port->Read(seen + n, sizeof seen - n);
            if (got < 0)
                break;
            if (got > 0) {
                n += static_cast<size_t>(got);
                quiet = false;
                quietEnd = kol::SerialLine::After(answerWait);
                for (size_t end; (end = (this->*link.resyncEnd)(seen + searched, n - searched)) > 0;) {
                    searched += end;
                    answered = true;
                    m_answerGuard.ResyncAnswered();
                    m_answerGuard.AnswerTaken();
                }
                if (answered && m_answerGuard.ResyncsOwed() == 0)
                    break;
                continue;
            }
            const int left = std::min(kol::SerialLine::MsLeft(deadline), kol::SerialLine::MsLeft(quietEnd));
            quiet = kol::SerialLine::MsLeft(quietEnd) == 0;
            if (left == 0 || port->WaitReadable(left) < 0)
                break;
        }
        (this->*link.traceRx)(seen, n);
        heard = heard || n > 0;
        if (!answered)
            break;
        // A resync answer came and then nothing for an answer wait: the
        // earlier resync requests still owed were lost on the way.
        if (quiet)
            m_answerGuard.ResyncsLost();
        if (m_answerGuard.ResyncsOwed() == 0 && std::all_of(seen + searched, seen + n, kol::AnswerGuard::IsPadding)) {
            m_answerGuard.InStep();
            return 0;
        }
    } while (kol::SerialLine::MsLeft(deadline) > 0);
    return heard ? READER_BAD_ANSWER : READER_NO_REPLY;
}

int CReader::LinkExchange(const SerialLink& link, const uint8_t* frame, size_t frameLength, bool& unasked)
{
    unasked = false;
    wxSerialPort* port = this->*link.port;
    if (port) {
        const int inStep = KeepInStep(link);
        if (inStep != 0)
            return inStep;
    }
    (this->*link.traceTx)(frame, frameLength);
    int received = 0;
    size_t end = 0;
    bool damaged = false;
    if (port) {
        const uint64_t damagedBefore = port->Line().Damaged();
        port->Writev(frame, frameLength, static_cast<unsigned>(m_timing.writeTimeoutMs));
        m_answerGuard.RequestSent();
        if (link.settleMs)
            Sleep(m_timing.*link.settleMs);
        received =
            port->ReadvUntil(m_buffer, link.answerRoom, m_timing.replyTimeoutMs, link.eos, link.eosPos, &end, true);
        if (received < 0)
            received = 0;
        // A byte received with a framing or parity error, or a break.
        damaged = port->Line().Damaged() != damagedBefore;
    }
    (this->*link.traceRx)(m_buffer, static_cast<size_t>(received));
    if (end == 0)
        return received;
    unasked = damaged || !std::all_of(m_buffer + end, m_buffer + received, kol::AnswerGuard::IsPadding);
    return static_cast<int>(end);
}

int CReader::ConfirmQuietOn(const SerialLink& link)
{
    wxSerialPort* port = this->*link.port;
    int result = 0;
    if (m_answerGuard.OperationInDoubt()) {
        result = READER_OUT_OF_STEP;
    } else if (port) {
        uint8_t got[BUFFER_ROOM];
        size_t length = 0;
        const auto readNow = [port](uint8_t* bytes, size_t room) { return static_cast<long>(port->Read(bytes, room)); };
        const auto waitReadable = [port](int ms) { return port->WaitReadable(ms) >= 0; };
        if (!m_answerGuard.ConfirmQuiet(readNow, waitReadable, got, sizeof got, length)) {
            (this->*link.traceRx)(got, length);
            result = READER_OUT_OF_STEP;
        }
    }
    m_answerGuard.OperationDone();
    return result;
}

int CReader::ConfirmQuietScemtec()
{
    return ConfirmQuietOn(ScemtecLink);
}

int CReader::ConfirmQuietMetratec()
{
    return ConfirmQuietOn(MetratecLink);
}

int CReader::ConfirmQuietHarting()
{
    return ConfirmQuietOn(HartingLink);
}

int CReader::ScemtecExchange(const char* command, int length, bool echo, size_t dataDigits)
{
    // The frame is built aside: callers pass the command inside m_buffer.
    uint8_t frame[BUFFER_ROOM];
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n > sizeof frame - 3)
        n = sizeof frame - 3;
    uint8_t bcc = kStx ^ kEtx;
    frame[0] = kStx;
    for (size_t i = 0; i < n; ++i) {
        frame[1 + i] = static_cast<uint8_t>(command[i]);
        bcc ^= frame[1 + i];
    }
    frame[1 + n] = kEtx;
    frame[2 + n] = bcc;
    const size_t frameLength = n + 3;
    std::memcpy(m_buffer, frame, frameLength);
    m_length = static_cast<int32_t>(frameLength);

    bool unasked = false;
    const int received = LinkExchange(ScemtecLink, frame, frameLength, unasked);
    if (received <= 0)
        return m_result = Settle(received, false);
    const size_t got = static_cast<size_t>(received);
    bool fits = !unasked && ScemtecAnswerWhole(m_buffer, got);
    // The command's first four characters come back in every answer but a
    // NAK; data are only judged where the reader says it read them.
    if (fits && echo && got >= kScemtecEcho + kScemtecEchoed + 2)
        fits = n >= kScemtecEchoed && std::memcmp(m_buffer + kScemtecEcho, frame + 1, kScemtecEchoed) == 0;
    if (fits && dataDigits > 0 && m_buffer[0] == kAck && got > kScemtecFlag && m_buffer[kScemtecFlag] == 'y')
        fits = got >= kScemtecFrame + dataDigits &&
               std::all_of(m_buffer + kScemtecFlag + 1, m_buffer + got - 2, IsHexDigit);
    return m_result = Settle(fits ? received : READER_BAD_ANSWER, fits);
}

int CReader::MetratecExchange(const char* command, int length, size_t hexDigits)
{
    uint8_t frame[BUFFER_ROOM];
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n > sizeof frame - 1)
        n = sizeof frame - 1;
    std::memcpy(frame, command, n);
    frame[n] = kCr;
    const size_t frameLength = n + 1;

    bool unasked = false;
    const int received = LinkExchange(MetratecLink, frame, frameLength, unasked);
    if (received <= 0)
        return m_result = Settle(received, false);
    const int value =
        unasked ? READER_BAD_ANSWER : MetratecAnswerValue(m_buffer, static_cast<size_t>(received), hexDigits);
    // An error answer (-1) is the reader's answer to this request.
    return m_result = Settle(value, value > 0 || value == -1);
}

int CReader::KorvanetExchange(const uint8_t* payload, int length, int dataBytes)
{
    // The frame and the answer live in the reader's own 2048-byte buffers,
    // not in the library's 255-byte ones. Worst case every body byte is
    // escaped: preamble, start, 2 x body, end.
    uint8_t frame[BUFFER_ROOM];
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t maxPayload = (sizeof frame - 4) / 2 - 4;
    if (n > maxPayload)
        n = maxPayload;
    uint8_t body[BUFFER_ROOM];
    size_t bodyLength = 0;
    body[bodyLength++] = static_cast<uint8_t>(m_deviceAddress & 0xFF);
    body[bodyLength++] = static_cast<uint8_t>(m_pcAddress & 0xFF);
    std::memcpy(body + bodyLength, payload, n);
    bodyLength += n;
    const size_t frameLength = korvanet::BuildFrame(body, bodyLength, frame, sizeof frame, &m_crc);

    bool unasked = false;
    int received = LinkExchange(HartingLink, frame, frameLength, unasked);
    if (received <= 0)
        return m_result = Settle(received, false);
    // The callers read the unstuffed answer as it arrived, preamble and CRC
    // included, at fixed positions.
    const size_t wire = static_cast<size_t>(received);
    const size_t got = korvanet::UnstuffBytes(m_buffer, wire, m_buffer, wire);
    const uint8_t command = n > 0 ? payload[0] : 0;
    bool fits = !unasked && KorvanetAnswerWhole(m_buffer, got, m_deviceAddress & 0xFF, command);
    // A good status announces exactly the bytes asked for.
    if (fits && dataBytes >= 0 && m_buffer[6] <= kWorstGoodStatus)
        fits = got == kKorvanetReadFrame + static_cast<size_t>(dataBytes) && m_buffer[8] == dataBytes;
    return m_result = Settle(fits ? static_cast<int>(got) : READER_BAD_ANSWER, fits);
}
