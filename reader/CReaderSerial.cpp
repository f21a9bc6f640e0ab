// The serial links of the program's own: opening and closing the SCEMTEC,
// METRATEC and HARTING ports and the framed exchange of each family. Every
// exchange traces what goes over the wire and leaves the answer in m_buffer.
#include "CReader.h"

#include <cstring>

#include "SerialPort.h"

namespace {

const uint8_t kStx = 0x02;
const uint8_t kEtx = 0x03;
const uint8_t kCr = 0x0D;
const size_t kMetratecAnswerRoom = 512;
const size_t kKorvanetAnswerRoom = 512;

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
        m_scemtecPort->DiscardInput();
        m_scemtecPort->Writev(frame, frameLength, static_cast<unsigned>(m_timing.writeTimeoutMs));
        Sleep(m_timing.scemtecSettleMs);
        received = m_scemtecPort->ReadvUntil(m_buffer, sizeof m_buffer, m_timing.replyTimeoutMs, kEtx, 2);
        if (received < 0)
            received = 0;
    }
    m_result = received;

    std::memcpy(m_trace, m_buffer, static_cast<size_t>(received));
    FormatControlChars(m_trace, traceRoom, static_cast<size_t>(received));
    Print("Rx << %s\n", m_trace);
    return received;
}

int CReader::MetratecExchange(const char* command, int length)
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
        m_metratecPort->DiscardInput();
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
        // Error answers, judged only on bytes that arrived.
        const uint8_t* b = m_buffer;
        const bool errorLetter = std::strchr("HNITRP", b[0]) != nullptr && b[0] != 0;
        const bool fl = received >= 2 && b[0] == 'F' && b[1] == 'L';
        const bool cer = received >= 3 && b[0] == 'C' && b[1] == 'E' && b[2] == 'R';
        const bool ace = received >= 4 && b[0] == 'A' && b[1] == 'C' && b[2] == 'E' && b[3] == kCr;
        if (errorLetter || fl || cer || ace)
            m_result = -1;
    }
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
        m_hartingPort->DiscardInput();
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
    }
    m_result = received;
    return received;
}
