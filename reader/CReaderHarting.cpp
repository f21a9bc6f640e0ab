// HARTING readers: Korvanet bus frames over the program's own serial link.
// Answers are read at fixed positions of the unstuffed frame, the two
// preamble bytes included: 5 echo or record type, 6 status, 7 on data.
#include "CReaderFamily.h"

#include <cstring>

namespace {

const uint8_t kTagRecord = 0x41;
const uint8_t kWorstGoodStatus = 0x10;
// CRC low, CRC high and the end byte follow the last data byte.
const int kFrameTail = 3;

}  // namespace

// Where the answer's data end: before the CRC and the end byte.
static size_t DataEnd(int received)
{
    return received > kFrameTail ? static_cast<size_t>(received - kFrameTail) : 0;
}

// Bytes of the answer from position start up to its data end.
static size_t DataFrom(int received, size_t start)
{
    size_t end = DataEnd(received);
    return end > start ? end - start : 0;
}

int CReader::HartingExchangeHex(const char* hexText)
{
    uint8_t payload[64];
    int n = HexTextToBytes(payload, sizeof payload, hexText, std::strlen(hexText) + 1);
    return KorvanetExchange(payload, n);
}

// A request whose answer passes on its status byte alone.
int CReader::HartingStatusAttempt(const char* hexText)
{
    int r = HartingExchangeHex(hexText);
    if (r <= 0)
        return Unanswered(r);
    return r >= 7 && m_buffer[6] <= kWorstGoodStatus ? 0 : r;
}

bool CReader::ProbeHarting(int port)
{
    m_fecomPort = OpenHartingPort(port);
    if (m_fecomPort != 0)
        return false;
    m_vendor = VENDOR_HARTING;
    m_feiscReader = HartingExchangeHex("02");
    if (m_feiscReader <= 0) {
        CloseHartingPort();
        return false;
    }
    // The device-type pair 0x72 0x20 of the version answer.
    if (m_feiscReader < 13 || m_buffer[11] != 'r' || m_buffer[12] != ' ') {
        CloseHartingPort();
        return false;
    }
    PrintText("Connected Reader: QRT500 V1.13 (865MHz)\n");
    m_connected = true;
    SelectDescriptor(0x88);
    return true;
}

void CReader::DisconnectHarting()
{
    CloseHartingPort();
}

int CReader::InventoryHarting(char* text, size_t room)
{
    int r = HartingExchangeHex("83 06 10 42 00 00 00 00 00 00 00 00 00 00 00 00");
    if (r <= 0)
        return Unanswered(r);
    if (r < 6 || m_buffer[5] != kTagRecord)
        return r;
    // The identifier's length byte and the identifier, as far as they came.
    const size_t k = static_cast<size_t>(r) > 13 ? m_buffer[13] : 0;
    FormatHexBytes(text, room, m_buffer + 13, k + 1, DataFrom(r, 13));
    if (k > 0 && DataEnd(r) > 14)
        m_tagHandle = m_buffer[14];
    return 0;
}

// Reads byteCount bytes of a bank from the tag of the current handle. 0 for
// a good status, with the data count at byte 8 and the data from byte 9 of
// the answer (m_result bytes long); otherwise the attempt's value.
int CReader::HartingReadAttempt(int bank, int byteAddress, int byteCount)
{
    uint8_t payload[9];
    HexTextToBytes(payload, sizeof payload, "88 10 01 35 10 00 00 00 00", 27);
    payload[3] = static_cast<uint8_t>(m_tagHandle & 0xFF);
    payload[5] = static_cast<uint8_t>(byteAddress & 0xFF);
    payload[6] = static_cast<uint8_t>((byteAddress >> 8) & 0xFF);
    payload[7] = static_cast<uint8_t>(bank & 0xFF);
    payload[8] = static_cast<uint8_t>(byteCount & 0xFF);
    // Exactly the bytes asked for, announced at byte 8: any other count is
    // the answer to another request.
    int r = KorvanetExchange(payload, sizeof payload, byteCount);
    if (r <= 0)
        return Unanswered(r);
    return r >= 7 && m_buffer[6] <= kWorstGoodStatus ? 0 : r;
}

int CReader::ReadTidHarting(char* text, size_t room)
{
    int r = HartingReadAttempt(2, 0, 4);
    if (r != 0)
        return r;
    const size_t count = static_cast<size_t>(m_result) > 8 ? m_buffer[8] : 0;
    FormatHexBytes(text, room, m_buffer + 9, count, DataFrom(m_result, 9));
    return 0;
}

int CReader::ReadEpcHarting(uint32_t* words, size_t room)
{
    int r = HartingExchangeHex("83 08 10 40 00 00 00 00 00 00 00 00 00 00 00 00");
    if (r <= 0)
        return Unanswered(r);
    if (r < 6 || m_buffer[5] != kTagRecord)
        return r;
    // Block data follow the identifier: byte 19 + its length (33 for the
    // sensor tag's 14 bytes).
    const size_t start = 19 + (static_cast<size_t>(r) > 13 ? m_buffer[13] : 0);
    const size_t available = DataFrom(r, start);
    BytesToWordsBE(words, room < 8 ? room : 8, m_buffer + (start < sizeof m_buffer ? start : 0), 16, available);
    return 0;
}

int CReader::ChunkWordsHarting() const
{
    return 8;
}

int CReader::ReadChunkHarting(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount)
{
    int r = HartingReadAttempt(bank, 2 * wordAddress, 2 * wordCount);
    if (r != 0)
        return r;
    const size_t count = static_cast<size_t>(m_result) > 8 ? m_buffer[8] : 0;
    BytesToWordsBE(words, room, m_buffer + 9, count, DataFrom(m_result, 9));
    return 0;
}

int CReader::WriteWordHarting(int bank, int wordAddress, uint16_t value)
{
    const int byteAddress = 2 * wordAddress;
    uint8_t payload[11];
    HexTextToBytes(payload, sizeof payload, "88 10 01 35 11 00 00 00 02 00 00", 33);
    payload[3] = static_cast<uint8_t>(m_tagHandle & 0xFF);
    payload[5] = static_cast<uint8_t>(byteAddress & 0xFF);
    payload[6] = static_cast<uint8_t>((byteAddress >> 8) & 0xFF);
    payload[7] = static_cast<uint8_t>(bank & 0xFF);
    payload[9] = static_cast<uint8_t>(value >> 8);
    payload[10] = static_cast<uint8_t>(value & 0xFF);
    int r = KorvanetExchange(payload, sizeof payload);
    if (r <= 0)
        return Unanswered(r);
    return r >= 7 && m_buffer[6] <= kWorstGoodStatus ? 0 : r;
}

void CReader::ResetHarting()
{
    HartingExchangeHex("01");
    HartingExchangeHex("81 FF");
}

int CReader::TriggerOffHarting()
{
    return HartingStatusAttempt("85 00");
}

int CReader::RfOffHarting()
{
    return HartingStatusAttempt("81 00");
}

int CReader::RfOnHarting()
{
    return HartingStatusAttempt("81 FF");
}

int CReader::TriggerOnHarting()
{
    return HartingStatusAttempt("85 FF");
}

int CReader::TriggerOnWaitHarting()
{
    int r = TriggerOnHarting();
    Sleep(m_timing.hartingTriggerWaitMs);
    return r;
}

const CReader::FamilyDriver CReader::HartingDriver = {
    VENDOR_HARTING,
    COMMON_COM_PORTS,
    true,
    &CReader::ProbeHarting,
    &CReader::DisconnectHarting,
    &CReader::InventoryHarting,
    &CReader::ReadTidHarting,
    &CReader::ReadEpcHarting,
    &CReader::ChunkWordsHarting,
    &CReader::ReadChunkHarting,
    &CReader::WriteWordHarting,
    nullptr,
    nullptr,
    &CReader::ResetHarting,
    &CReader::TriggerOffHarting,
    &CReader::RfOffHarting,
    &CReader::RfOnHarting,
    &CReader::TriggerOnHarting,
    &CReader::TriggerOnWaitHarting,
    &CReader::ConfirmQuietHarting,
};
