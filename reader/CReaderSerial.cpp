// The serial links of the program's own: opening and closing the SCEMTEC,
// METRATEC and HARTING ports and the framed exchange of each family. Every
// exchange traces what goes over the wire and leaves the answer in m_buffer.
#include "CReader.h"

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

int CReader::ScemtecExchange(const char* command, int length)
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

    // Room for the trace inside one console line with its prefix.
    const size_t traceRoom = sizeof m_message - std::strlen("TX >> \n");
    std::memcpy(m_trace, frame, frameLength);
    FormatControlChars(m_trace, traceRoom, frameLength);
    Print("TX >> %s\n", m_trace);

    int received = 0;
    if (m_scemtecPort) {
        m_scemtecPort->BeforeRequest(m_answerGuard, m_timing.scemtecQuietMs, m_timing.quietLimitMs,
                                     m_timing.scemtecSettleMs + m_timing.replyTimeoutMs);
        m_scemtecPort->Writev(frame, frameLength, static_cast<unsigned>(m_timing.writeTimeoutMs));
        Sleep(m_timing.scemtecSettleMs);
        received = m_scemtecPort->ReadvUntil(m_buffer, sizeof m_buffer, m_timing.replyTimeoutMs, kEtx, 2);
        if (received < 0)
            received = 0;
    }

    std::memcpy(m_trace, m_buffer, static_cast<size_t>(received));
    FormatControlChars(m_trace, traceRoom, static_cast<size_t>(received));
    Print("Rx << %s\n", m_trace);
    m_result =
        received > 0 && !ScemtecAnswerWhole(m_buffer, static_cast<size_t>(received)) ? READER_BAD_ANSWER : received;
    if (m_result > 0)
        m_answerGuard.Answered();
    else
        m_answerGuard.Failed();
    return m_result;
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

    char trace[TEXT_ROOM];
    FormatCrText(trace, sizeof m_message - std::strlen("Tx> \n"), frame, frameLength);
    Print("Tx> %s\n", trace);

    int received = 0;
    if (m_metratecPort) {
        m_metratecPort->BeforeRequest(m_answerGuard, m_timing.metratecQuietMs, m_timing.quietLimitMs,
                                      m_timing.metratecSettleMs + m_timing.replyTimeoutMs);
        m_metratecPort->Writev(frame, frameLength, static_cast<unsigned>(m_timing.writeTimeoutMs));
        Sleep(m_timing.metratecSettleMs);
        received = m_metratecPort->ReadvUntil(m_buffer, kMetratecAnswerRoom, m_timing.replyTimeoutMs, kCr, 1);
        if (received < 0)
            received = 0;
    }
    m_result = received;
    if (received > 0) {
        FormatCrText(trace, sizeof m_message - std::strlen("Rx> \n"), m_buffer, static_cast<size_t>(received));
        Print("Rx> %s\n", trace);
        m_result = MetratecAnswerValue(m_buffer, static_cast<size_t>(received), hexDigits);
    }
    if (m_result > 0)
        m_answerGuard.Answered();
    else
        m_answerGuard.Failed();
    return m_result;
}

int CReader::KorvanetExchange(const uint8_t* payload, int length)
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

    const size_t traceRoom = sizeof m_message - 1;
    TraceBytesLine(frame, frameLength < traceRoom ? frameLength : traceRoom);

    int received = 0;
    if (m_hartingPort) {
        m_hartingPort->BeforeRequest(m_answerGuard, m_timing.hartingQuietMs, m_timing.quietLimitMs,
                                     m_timing.replyTimeoutMs);
        m_hartingPort->Writev(frame, frameLength, static_cast<unsigned>(m_timing.writeTimeoutMs));
        received = m_hartingPort->ReadvUntil(m_buffer, kKorvanetAnswerRoom, m_timing.replyTimeoutMs, korvanet::kEnd, 1);
        if (received < 0)
            received = 0;
    }
    if (received > 0) {
        TraceBytesLine(m_buffer, static_cast<size_t>(received));
        // The trace shows the wire; the callers read the unstuffed answer as
        // it arrived, preamble and CRC included, at fixed positions.
        const size_t wire = static_cast<size_t>(received);
        received = static_cast<int>(korvanet::UnstuffBytes(m_buffer, wire, m_buffer, wire));
        const uint8_t command = n > 0 ? payload[0] : 0;
        if (!KorvanetAnswerWhole(m_buffer, static_cast<size_t>(received), m_deviceAddress & 0xFF, command))
            received = READER_BAD_ANSWER;
    }
    m_result = received;
    if (m_result > 0)
        m_answerGuard.Answered();
    else
        m_answerGuard.Failed();
    return received;
}

void CReader::RejectAnswer()
{
    m_answerGuard.Failed();
}
