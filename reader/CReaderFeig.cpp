// FEIG readers, reached through the FEIG libraries.
#include "CReaderFamily.h"

#include "FeigApi.h"
#include "FeigInStep.h"

#include <cstdio>
#include <cstring>

namespace {

const unsigned char kBusAddress = 0xFF;
const unsigned char kConfigBlock = 5;
const size_t kReaderInfoBytes = 11;  // through the transmit buffer size

const char kAnticollisionOn[] = "00 04 00 00 00 00 00 00 00 00 02 04 00 00";
const char kAnticollisionOff[] = "00 00 00 00 00 00 00 00 00 00 00 00 00 00";

struct LibraryRequirement
{
    int (*query)(char* version);
    const char* required;
    const char* consoleLine;  // with the installed version
    const char* fileName;     // in the too-old line
};

const LibraryRequirement kRequirements[] = {
    {FEISC_GetDLLVersion, "05.07.07", "  FEISC.DLL %s", "FEISC.DLL"},
    {FECOM_GetDLLVersion, "02.08.04", "  FECOM.DLL %s", "FECOM.DLL"},
    {FEUSB_GetDLLVersion, "03.03.05", "  FEUSB.DLL %s", "FEUSB.DLL"},
};

// Three decimal parts a.b.c; false for any other text.
bool ParseVersion(const char* text, long parts[3])
{
    return std::sscanf(text, "%ld.%ld.%ld", &parts[0], &parts[1], &parts[2]) == 3 && parts[0] >= 0 && parts[1] >= 0 &&
           parts[2] >= 0;
}

// Compared part by part, so a part of 256 or more cannot spill into the next.
bool AtLeast(const long installed[3], const long required[3])
{
    for (int i = 0; i < 3; ++i) {
        if (installed[i] != required[i])
            return installed[i] > required[i];
    }
    return true;
}

// Appends to a terminated text without passing its room; a piece that does
// not fit is cut and the text stays terminated.
void Append(char* text, size_t room, const char* format, const char* value)
{
    if (text == nullptr || room == 0)
        return;
    size_t used = strnlen(text, room - 1);
    std::snprintf(text + used, room - used, format, value);
}

// Clamps a length the library reported to the buffer it refers to.
int32_t Clamp(int32_t length, size_t room)
{
    if (length < 0)
        return 0;
    return static_cast<size_t>(length) > room ? static_cast<int32_t>(room) : length;
}

// Appends " >>" or " <<" with the bytes as " %02X" items and a line feed,
// keeping whole items and the line feed within the room.
size_t AppendProtocolLine(char* text, size_t room, size_t used, const char* mark, const unsigned char* bytes, int count)
{
    static const char hex[] = "0123456789ABCDEF";
    if (room < used + 5)  // mark, line feed, terminator
        return used;
    std::memcpy(text + used, mark, 3);
    used += 3;
    for (int i = 0; i < count && used + 3 + 2 <= room; ++i) {
        text[used++] = ' ';
        text[used++] = hex[bytes[i] >> 4];
        text[used++] = hex[bytes[i] & 0x0F];
    }
    text[used++] = '\n';
    text[used] = '\0';
    return used;
}

}  // namespace

bool CReader::CheckLibraryVersions(char* text, size_t room)
{
    if (text != nullptr && room > 0)
        std::snprintf(text, room, "%s", "Required Library Versions\n");
    PrintText("Check Library Versions\n");
    bool verdict = true;
    for (const LibraryRequirement& library : kRequirements) {
        char version[16] = {};
        library.query(version);
        version[sizeof version - 1] = '\0';
        Print(library.consoleLine, version);
        long installed[3];
        long required[3];
        bool ok = ParseVersion(version, installed) && ParseVersion(library.required, required) &&
                  AtLeast(installed, required);
        if (ok) {
            PrintText(" - Ok\n");
        } else {
            verdict = false;
            Append(text, room, "  %s", library.fileName);
            Append(text, room, " %s\n", library.required);
            PrintText(" - Error\n");
        }
    }
    return verdict;
}

int CReader::FormatFeigProtocol(char* text, size_t room)
{
    if (text == nullptr || room == 0)
        return 0;
    text[0] = '\0';
    size_t used = 0;
    unsigned char protocol[FEIG_MAX_DATA];
    int n = Clamp(FEISC_GetLastSendProt(m_feiscReader, protocol, 0), sizeof protocol);
    if (n > 0)
        used = AppendProtocolLine(text, room, used, " >>", protocol, n);
    int m = Clamp(FEISC_GetLastRecProt(m_feiscReader, protocol, 0), sizeof protocol);
    if (m > 0)
        used = AppendProtocolLine(text, room, used, " <<", protocol, m);
    return static_cast<int>(used);
}

// The protocol trace of the last FEIG step, as one console text.
static void TraceFeigStep(CReader& reader)
{
    int n = reader.FormatFeigProtocol(reader.m_message, sizeof reader.m_message);
    reader.EmitMessage(static_cast<size_t>(n));
}

// The layer brings its line back in step itself; its doubts reach the
// reader's guard, so that a bank read starts again and an operation that
// took answers before a doubt is not confirmed.
static void ForwardFeigDoubts(CReader& reader, unsigned before)
{
    if (kol::feig::Doubts(reader.m_feiscReader) != before)
        reader.m_answerGuard.Doubt();
}

void CReader::SetAnticollision(bool on)
{
    PrintText(on ? "Enable Anticollision\n" : "Disable Anticollision\n");
    const char* block = on ? kAnticollisionOn : kAnticollisionOff;
    HexTextToBytes(m_buffer, sizeof m_buffer, block, std::strlen(block) + 1);
    FEISC_0x81_WriteConfBlock(m_feiscReader, kBusAddress, kConfigBlock, m_buffer, 0);
    TraceFeigStep(*this);
}

void CReader::SetRfOutput(int antenna)
{
    unsigned char flags = 0;
    if (antenna > 0) {
        Print("RF Output Antenna %d\n", antenna);
        flags = static_cast<unsigned char>(antenna & 0xFF);
    } else {
        PrintText("RF Output Off\n");
    }
    FEISC_0x6A_RFOnOff(m_feiscReader, kBusAddress, flags);
    TraceFeigStep(*this);
}

void CReader::ResetConfigEeprom()
{
    PrintText("Reset Config EEROM\n");
    FEISC_0x83_ResetConfBlock(m_feiscReader, kBusAddress, 0xC0);
    TraceFeigStep(*this);
}

void CReader::ResetConfigRam()
{
    PrintText("Reset Config RAM\n");
    FEISC_0x83_ResetConfBlock(m_feiscReader, kBusAddress, 0x40);
    TraceFeigStep(*this);
}

// Asks the reader on the open link for its information and connects when
// its type is in the table; true when connected.
bool CReader::IdentifyFeig()
{
    // A short answer leaves the bytes it lacks at 0: type 0 is no reader.
    std::memset(m_buffer, 0, kReaderInfoBytes);
    m_result = FEISC_0x66_ReaderInfo(m_feiscReader, kBusAddress, 0, m_buffer, 0);
    if (m_result != 0)
        return false;
    TraceFeigStep(*this);
    if (SelectDescriptor(m_buffer[4]) == 0)
        return false;
    Print("Connected Reader: %s\n", m_descriptor.name);
    Print("  Rx-Buffer: %d\n", m_buffer[7] << 8 | m_buffer[8]);
    Print("  Tx-Buffer: %d\n", m_buffer[9] << 8 | m_buffer[10]);
    m_connected = true;
    return true;
}

bool CReader::ProbeFeigCom(int port)
{
    char name[16];
    std::snprintf(name, sizeof name, "%02d", port);
    m_fecomPort = FECOM_OpenPort(name);
    if (m_fecomPort <= 0)
        return false;
    FECOM_SetPortPara(m_fecomPort, "Baud", "38400");
    FECOM_SetPortPara(m_fecomPort, "Frame", "8E1");
    FECOM_SetPortPara(m_fecomPort, "Timeout", "1000");
    m_feiscReader = FEISC_NewReader(m_fecomPort);
    if (m_feiscReader <= 0) {
        FECOM_ClosePort(m_fecomPort);
        return false;
    }
    m_vendor = VENDOR_FEIG;
    if (IdentifyFeig()) {
        m_feigOverCom = 1;
        return true;
    }
    FEISC_DeleteReader(m_feiscReader);
    FECOM_ClosePort(m_fecomPort);
    return false;
}

bool CReader::ProbeFeigUsb(int index)
{
    m_feusbDevice = FEUSB_ScanAndOpen(index == 1 ? 1 : 2, nullptr);
    if (m_feusbDevice <= 0)
        return false;
    m_feiscReader = FEISC_NewReader(m_feusbDevice);
    m_vendor = VENDOR_FEIG;
    if (m_feiscReader <= 0) {
        FEUSB_CloseDevice(m_feusbDevice);
        return false;
    }
    if (IdentifyFeig())
        return true;
    FEISC_DeleteReader(m_feiscReader);
    FEUSB_CloseDevice(m_feusbDevice);
    return false;
}

void CReader::DisconnectFeig()
{
    if (m_feiscReader > 0)
        FEISC_DeleteReader(m_feiscReader);
    if (m_fecomPort > 0)
        FECOM_ClosePort(m_fecomPort);
    if (m_feusbDevice > 0)
        FEUSB_CloseDevice(m_feusbDevice);
}

// One ISO command: the request in m_buffer (m_length bytes), the answer back
// in m_buffer with its length, clamped to the buffer, in m_length.
static int FeigIso(CReader& reader, const char* hexRequest)
{
    reader.m_length =
        CReader::HexTextToBytes(reader.m_buffer, sizeof reader.m_buffer, hexRequest, std::strlen(hexRequest) + 1);
    const unsigned doubts = kol::feig::Doubts(reader.m_feiscReader);
    reader.m_result = FEISC_0xB0_ISOCmd(reader.m_feiscReader, kBusAddress, reader.m_buffer, reader.m_length,
                                        reader.m_buffer, &reader.m_length, 0);
    ForwardFeigDoubts(reader, doubts);
    reader.m_length = Clamp(reader.m_length, sizeof reader.m_buffer);
    if (reader.m_result == 0)
        TraceFeigStep(reader);
    return reader.m_result;
}

int CReader::InventoryFeig(char* text, size_t room)
{
    if (FeigIso(*this, "01 00") != 0)
        return m_result;
    size_t length = m_length > 4 ? static_cast<size_t>(m_length - 4) : 0;
    FormatHexWords(text, room, m_buffer + 4, length, sizeof m_buffer - 4);
    return 0;
}

int CReader::ReadTidFeig(char* text, size_t room)
{
    if (FeigIso(*this, "23 20 02 00 00 02") != 0)
        return m_result;
    size_t length = m_length > 2 ? static_cast<size_t>(m_length - 2) : 0;
    FormatHexGroups(text, room, m_buffer + 2, length, sizeof m_buffer - 2);
    return 0;
}

int CReader::ChunkWordsFeig() const
{
    return m_feigOverCom == 1 ? 7 : 64;
}

int CReader::ReadChunkFeig(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount)
{
    char request[32];
    std::snprintf(request, sizeof request, "23 20 %02X %02X %02X %02X", bank & 0xFF, (wordAddress >> 8) & 0xFF,
                  wordAddress & 0xFF, wordCount & 0xFF);
    // The layer takes only an answer that counts the blocks asked for.
    if (FeigIso(*this, request) != 0)
        return m_result;
    size_t length = static_cast<size_t>(m_length - 2);
    GroupsToWords(words, room, m_buffer + 2, length, sizeof m_buffer - 2);
    return 0;
}

int CReader::WriteWordFeig(int bank, int wordAddress, uint16_t value)
{
    char request[40];
    std::snprintf(request, sizeof request, "24 20 %02X %02X %02X 01 02 %02X %02X", bank & 0xFF,
                  (wordAddress >> 8) & 0xFF, wordAddress & 0xFF, value >> 8, value & 0xFF);
    return FeigIso(*this, request);
}

void CReader::ResetFeig()
{
    FEISC_0x63_CPUReset(m_feiscReader, kBusAddress);
    TraceFeigStep(*this);
}

// RF on or off; the trace follows a good attempt, after the wait if any.
int CReader::FeigRfAttempt(unsigned char flags, int waitMs)
{
    const unsigned doubts = kol::feig::Doubts(m_feiscReader);
    m_result = FEISC_0x6A_RFOnOff(m_feiscReader, kBusAddress, flags);
    ForwardFeigDoubts(*this, doubts);
    Sleep(waitMs);
    if (m_result == 0)
        TraceFeigStep(*this);
    return m_result;
}

int CReader::TriggerOffFeig()
{
    return FeigRfAttempt(0, 0);
}

int CReader::RfOffFeig()
{
    return FeigRfAttempt(0, 0);
}

int CReader::TriggerOnFeig()
{
    return FeigRfAttempt(1, 0);
}

int CReader::TriggerOnWaitFeig()
{
    return FeigRfAttempt(1, m_timing.feigTriggerWaitMs);
}

int CReader::ConfirmQuietFeig()
{
    int result = 0;
    if (m_answerGuard.OperationInDoubt()) {
        result = READER_OUT_OF_STEP;
    } else {
        const unsigned before = kol::feig::Doubts(m_feiscReader);
        if (kol::feig::ConfirmQuiet(m_feiscReader) != 0)
            result = READER_OUT_OF_STEP;
        ForwardFeigDoubts(*this, before);
    }
    m_answerGuard.OperationDone();
    return result;
}

const CReader::FamilyDriver CReader::FeigDriver = {
    VENDOR_FEIG,
    COMMON_COM_PORTS,
    false,
    &CReader::ProbeFeigCom,
    &CReader::DisconnectFeig,
    &CReader::InventoryFeig,
    &CReader::ReadTidFeig,
    nullptr,
    &CReader::ChunkWordsFeig,
    &CReader::ReadChunkFeig,
    &CReader::WriteWordFeig,
    nullptr,
    nullptr,
    &CReader::ResetFeig,
    &CReader::TriggerOffFeig,
    &CReader::RfOffFeig,
    nullptr,
    &CReader::TriggerOnFeig,
    &CReader::TriggerOnWaitFeig,
    &CReader::ConfirmQuietFeig,
};
