// SCEMTEC readers: text commands in STX/ETX frames, answers checked at fixed
// positions (ACK first, then 'y' or '0'), data as four hex digits a word.
#include "CReaderFamily.h"

#include <cstdio>
#include <cstring>

namespace {

const uint8_t kAck = 0x06;
// Answer layout: ACK, STX, five echo characters, the flag, data, ETX, BCC.
const int kFlagByte = 7;
const int kDataByte = 8;
const int kFrameBytes = 10;

}  // namespace

bool CReader::ProbeScemtec(int port)
{
    m_fecomPort = OpenScemtecPort(port);
    if (m_fecomPort != 0)
        return false;
    m_vendor = VENDOR_SCEMTEC;
    int n = CopyCommand(m_buffer, sizeof m_buffer, "1001", 5);
    m_feiscReader = ScemtecExchange(reinterpret_cast<const char*>(m_buffer), n);
    if (m_feiscReader <= 0) {
        CloseScemtecPort();
        return false;
    }
    // "SIHX" wholly inside the bytes received.
    bool found = false;
    for (int i = 0; i + 4 <= m_feiscReader && !found; ++i)
        found = m_buffer[i] == 'S' && std::memcmp(m_buffer + i, "SIHX", 4) == 0;
    if (!found) {
        CloseScemtecPort();
        return false;
    }
    PrintText("Connected Reader: SIHX\n");
    m_connected = true;
    SelectDescriptor(0x67);
    return true;
}

void CReader::DisconnectScemtec()
{
    int n = CopyCommand(m_buffer, sizeof m_buffer, "1000", 5);
    ScemtecExchange(reinterpret_cast<const char*>(m_buffer), n);
    CloseScemtecPort();
}

// Sends a command and applies the read test: 0 when the answer is an ACK
// with 'y' at its flag byte, else the answer length (no answer: no reply).
int CReader::ScemtecAckAttempt(const char* command, size_t flagByte, size_t dataDigits)
{
    int n = CopyCommand(m_buffer, sizeof m_buffer, command, std::strlen(command) + 1);
    int received = ScemtecExchange(reinterpret_cast<const char*>(m_buffer), n, true, dataDigits);
    if (received <= 0)
        return Unanswered(received);
    const char flag = flagByte == kFlagByte ? 'y' : '0';
    if (static_cast<size_t>(received) <= flagByte || m_buffer[0] != kAck || m_buffer[flagByte] != flag)
        return received;
    return 0;
}

// The hex characters of a read answer: from byte 8, length - 10 of them.
static size_t ScemtecDataLength(int received)
{
    return received > kFrameBytes ? static_cast<size_t>(received - kFrameBytes) : 0;
}

// A read whose data become text, four hex digits an item.
int CReader::ScemtecTextAttempt(const char* command, char* text, size_t room)
{
    int r = ScemtecAckAttempt(command, kFlagByte);
    if (r != 0)
        return r;
    const size_t received = static_cast<size_t>(m_result);
    FormatHexQuads(text, room, reinterpret_cast<const char*>(m_buffer + kDataByte), ScemtecDataLength(m_result),
                   received - kDataByte);
    return 0;
}

int CReader::InventoryScemtec(char* text, size_t room)
{
    return ScemtecTextAttempt("4F38n1000106", text, room);
}

int CReader::ReadTidScemtec(char* text, size_t room)
{
    return ScemtecTextAttempt("4F38n2000001", text, room);
}

int CReader::ChunkWordsScemtec() const
{
    return 8;
}

int CReader::ReadChunkScemtec(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount)
{
    char command[32];
    std::snprintf(command, sizeof command, "4F38n%1X%04X%02X", static_cast<unsigned>(bank),
                  static_cast<unsigned>(wordAddress), static_cast<unsigned>(wordCount - 1));
    // Fewer words than asked for: an answer to another request.
    int r = ScemtecAckAttempt(command, kFlagByte, 4 * static_cast<size_t>(wordCount > 0 ? wordCount : 0));
    if (r != 0)
        return r;
    const size_t received = static_cast<size_t>(m_result);
    HexWordsToWords(words, room, reinterpret_cast<const char*>(m_buffer + kDataByte), ScemtecDataLength(m_result),
                    received - kDataByte);
    return 0;
}

int CReader::WriteWordScemtec(int bank, int wordAddress, uint16_t value)
{
    char command[32];
    std::snprintf(command, sizeof command, "5F38n%1X%04X%04X", static_cast<unsigned>(bank),
                  static_cast<unsigned>(wordAddress), static_cast<unsigned>(value));
    return ScemtecAckAttempt(command, 6);
}

void CReader::ResetScemtec()
{
    int n = CopyCommand(m_buffer, sizeof m_buffer, "1001", 5);
    ScemtecExchange(reinterpret_cast<const char*>(m_buffer), n);
}

int CReader::RfOffScemtec()
{
    return ScemtecAckAttempt("F00000", kFlagByte);
}

int CReader::RfOnScemtec()
{
    return ScemtecAckAttempt("F00001", kFlagByte);
}

const CReader::FamilyDriver CReader::ScemtecDriver = {
    VENDOR_SCEMTEC,
    45,
    false,
    &CReader::ProbeScemtec,
    &CReader::DisconnectScemtec,
    &CReader::InventoryScemtec,
    &CReader::ReadTidScemtec,
    nullptr,
    &CReader::ChunkWordsScemtec,
    &CReader::ReadChunkScemtec,
    &CReader::WriteWordScemtec,
    nullptr,
    nullptr,
    &CReader::ResetScemtec,
    nullptr,
    &CReader::RfOffScemtec,
    &CReader::RfOnScemtec,
    &CReader::TriggerOnWithoutRequest,
    &CReader::TriggerOnWithoutRequest,
    &CReader::ConfirmQuietScemtec,
};
