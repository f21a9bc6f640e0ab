// METRATEC readers: text command lines ended by CR, answers one line each.
#include "CReaderFamily.h"

#include <cstdio>
#include <cstring>

namespace {

// Every answer line ends at this byte; LineLength stops there, so the CR itself never reaches the
// formatted text or the hex parser.
const uint8_t kCr = 0x0D;

}  // namespace

// Sends one command line; returns the exchange's result.
static int SendLine(CReader& reader, const char* command, size_t hexDigits = 0)
{
    // The length comes from strlen, so only the command's characters are handed over, without the
    // terminating NUL; hexDigits is passed on unchanged and is 0 when the caller gives none.
    return reader.MetratecExchange(command, static_cast<int>(std::strlen(command)), hexDigits);
}

// Characters of the answer before its first CR.
static size_t LineLength(const uint8_t* answer, int received)
{
    // Callers pass only a positive count. An answer "OK\r" with 3 bytes received gives 2; an
    // answer with no CR gives the whole received count.
    size_t n = 0;
    while (n < static_cast<size_t>(received) && answer[n] != kCr)
        ++n;
    return n;
}

bool CReader::ProbeMetratec(int port)
{
    m_fecomPort = OpenMetratecPort(port);
    if (m_fecomPort != 0)
        return false;
    m_vendor = VENDOR_METRATEC;
    // m_feiscReader holds the byte count of the answer to REV, and the search below runs over only
    // that many bytes.
    m_feiscReader = SendLine(*this, "REV");
    if (m_feiscReader <= 0) {
        CloseMetratecPort();
        return false;
    }
    // "DESKID_UHF" wholly inside the bytes received.
    bool found = false;
    // The loop stops 10 bytes before the end, so the whole name must have arrived: with 12 bytes
    // received, only starts 0 to 2 are tried. Checking 'D' first skips most memcmp calls.
    for (int i = 0; i + 10 <= m_feiscReader && !found; ++i)
        found = m_buffer[i] == 'D' && std::memcmp(m_buffer + i, "DESKID_UHF", 10) == 0;
    if (!found) {
        CloseMetratecPort();
        return false;
    }
    PrintText("Connected Reader: DeskID UHF\n");
    m_connected = true;
    SelectDescriptor(0xA1);
    return true;
}

void CReader::DisconnectMetratec()
{
    CloseMetratecPort();
}

int CReader::InventoryMetratec(char* text, size_t room)
{
    int r = SendLine(*this, "INV SSL");
    if (r <= 0)
        return Unanswered(r);
    // Only an answer that begins "E2" counts as a tag line; any other answer returns its byte
    // count, which Inventory treats as a failure to retry.
    if (r < 2 || m_buffer[0] != 'E' || m_buffer[1] != '2')
        return r;
    FormatCrText(text, room, m_buffer, LineLength(m_buffer, r));
    // Because of the check above, this is always the character 'E'.
    m_tagHandle = m_buffer[0];
    return 0;
}

int CReader::ReadTidMetratec(char* text, size_t room)
{
    // Two TID words are asked for, and each word is four hex digits of the answer, hence 8.
    int r = SendLine(*this, "RDT SSL TID 0 2", 8);
    if (r <= 0)
        return Unanswered(r);
    // Unlike the inventory, the answer's content is not checked: whatever line came back is
    // formatted and 0 is returned.
    FormatCrText(text, room, m_buffer, LineLength(m_buffer, r));
    return 0;
}

void CReader::MetratecBankBegin(int bank)
{
    SendLine(*this, "SRI ON");
    // Bank 0 is RES, 1 is EPC, 2 is TID, and any other number is USR. ReadChunkMetratec and
    // WriteWordMetratec ignore their bank argument and use this name.
    const char* name = bank == 0 ? "RES" : bank == 1 ? "EPC" : bank == 2 ? "TID" : "USR";
    // Four bytes copy the three letters and the terminating NUL, so m_bankName stays a C string
    // for the %3s formats.
    std::memcpy(m_bankName, name, 4);
}

void CReader::MetratecBankEnd()
{
    // RF that RfOnMetratec switched on stays on; only RF that MetratecBankBegin switched on is
    // turned off again.
    if (!m_metratecRfOn)
        SendLine(*this, "SRI OFF");
}

int CReader::ChunkWordsMetratec() const
{
    // ReadBank splits longer reads at this size: 40 words become a chunk of 32 and a chunk of 8.
    return 32;
}

int CReader::ReadChunkMetratec(uint32_t* words, size_t room, int, int wordAddress, int wordCount)
{
    char command[48];
    // Address and count are sent as hex: address 32 and count 8 of the user bank give "RDT SSL USR
    // 20 8".
    std::snprintf(command, sizeof command, "RDT SSL %3s %X %X", m_bankName, static_cast<unsigned>(wordAddress),
                  static_cast<unsigned>(wordCount));
    // Four hex digits are expected for each word; a negative count expects none.
    int r = SendLine(*this, command, 4 * static_cast<size_t>(wordCount > 0 ? wordCount : 0));
    if (r <= 0)
        return Unanswered(r);
    HexWordsToWords(words, room, reinterpret_cast<const char*>(m_buffer), LineLength(m_buffer, r),
                    static_cast<size_t>(r));
    return 0;
}

int CReader::WriteWordMetratec(int, int wordAddress, uint16_t value)
{
    char command[48];
    // The value always takes four hex digits: 0x1A is sent as "001A".
    std::snprintf(command, sizeof command, "WDT SSL %3s %X %04X", m_bankName, static_cast<unsigned>(wordAddress),
                  static_cast<unsigned>(value));
    int r = SendLine(*this, command);
    if (r <= 0)
        return Unanswered(r);
    // Only an answer starting "OK" is a success; any other answer returns its byte count, and
    // WriteBank tries again.
    return r >= 2 && m_buffer[0] == 'O' && m_buffer[1] == 'K' ? 0 : r;
}

void CReader::ResetMetratec()
{
    SendLine(*this, "RST");
    // The two lines are sent in this order, and neither answer is checked.
    SendLine(*this, "MOD STD ETSI");
}

int CReader::RfOffMetratec()
{
    int r = SendLine(*this, "SRI OFF");
    if (r <= 0)
        return Unanswered(r);
    // The flag changes only after an answer arrives, and MetratecBankEnd reads it to decide
    // whether RF goes off after a bank operation.
    m_metratecRfOn = false;
    return 0;
}

int CReader::RfOnMetratec()
{
    int r = SendLine(*this, "SRI ON");
    if (r <= 0)
        return Unanswered(r);
    m_metratecRfOn = true;
    return 0;
}

const CReader::FamilyDriver CReader::MetratecDriver = {
    VENDOR_METRATEC,
    COMMON_COM_PORTS,
    false,
    &CReader::ProbeMetratec,
    &CReader::DisconnectMetratec,
    &CReader::InventoryMetratec,
    &CReader::ReadTidMetratec,
    nullptr,
    &CReader::ChunkWordsMetratec,
    &CReader::ReadChunkMetratec,
    &CReader::WriteWordMetratec,
    &CReader::MetratecBankBegin,
    &CReader::MetratecBankEnd,
    &CReader::ResetMetratec,
    nullptr,
    &CReader::RfOffMetratec,
    &CReader::RfOnMetratec,
    &CReader::TriggerOnWithoutRequest,
    &CReader::TriggerOnWithoutRequest,
    &CReader::ConfirmQuietMetratec,
};
