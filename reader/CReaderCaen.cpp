// CAEN readers, reached through the CAEN reader library.
#include "CReaderFamily.h"

#include "CaenApi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The same protocol value is passed to CaenOpen through a pointer and then applied again with
// CaenSetProtocol; ResetCaen reapplies it to an open reader.
const int kAirProtocol = CAEN_PROTOCOL_EPC_C1G2;
// RF on sets the power the readers work at; RF off sets 0.
const int kWorkingPowerMw = 500;

// Each known reader's first six model characters, the byte handed to SelectDescriptor, and the
// console line printed when that reader connects.
struct CaenModel
{
    const char* prefix;
    uint8_t model;
    const char* line;
};

const CaenModel kModels[] = {
    {"A828EU", 0x99, "Connected Reader: CAEN A828EU\n"},
    {"A829EU", 0x9A, "Connected Reader: CAEN A829EU\n"},
};

}  // namespace

// Builds the serial address in m_caenAddress (port 3 gives "COM3:115200:N:8:1"). Returns 0 or the
// layer's code, and keeps the same value in m_result.
int CReader::OpenCaenReader(int port)
{
    std::snprintf(m_caenAddress, sizeof m_caenAddress, "COM%d:115200:N:8:1", port);
    int protocol = kAirProtocol;
    m_result = CaenOpen(CAEN_PORT_RS232, m_caenAddress, &m_caenHandle, &protocol);
    if (m_result != 0) {
        if (m_result == -2)
            PrintText("CAEN power off\n");
        return m_result;
    }
    // A reader that opens but refuses the protocol is closed here, so a failed probe leaves no
    // open handle.
    m_result = CaenSetProtocol(m_caenHandle, kAirProtocol);
    if (m_result != 0) {
        // Leave the port free for the next family's probe.
        CaenClose(m_caenHandle);
        return m_result;
    }
    // Any record owned from an earlier open is freed before a new one replaces it. m_caenTag then
    // points at the new record, so reads have one to use before any inventory has found a tag.
    delete m_caenOwnTag;
    m_caenOwnTag = new CaenTagRecord();
    m_caenTag = m_caenOwnTag;
    return m_result;
}

void CReader::CloseCaenReader()
{
    // m_caenTag is cleared together with the owned record, so that no later read uses a record the
    // layer has already freed.
    m_result = CaenClose(m_caenHandle);
    // A record of the layer is only borrowed: the layer frees it at the close.
    delete m_caenOwnTag;
    m_caenOwnTag = nullptr;
    m_caenTag = nullptr;
}

// The open result is kept in m_fecomPort: 0 means the port is open. Model and serial start zeroed,
// and their last byte is forced to a terminator before printing. An unknown model or a failed info
// call closes the reader and reports false.
bool CReader::ProbeCaen(int port)
{
    m_fecomPort = OpenCaenReader(port);
    if (m_fecomPort != 0)
        return false;
    m_vendor = VENDOR_CAEN;
    char model[CAEN_TEXT_ROOM] = {};
    char serial[CAEN_TEXT_ROOM] = {};
    m_result = CaenReaderInfo(m_caenHandle, model, serial);
    if (m_result != 0) {
        CloseCaenReader();
        return false;
    }
    model[sizeof model - 1] = '\0';
    serial[sizeof serial - 1] = '\0';
    m_feiscReader = 1;
    Print("CAEN Model: %s\n", model);
    Print("CAEN Serial Number: %s\n", serial);
    for (const CaenModel& known : kModels) {
        // Only the first six characters are compared, so "A828EU" followed by any suffix selects
        // the first row.
        if (std::strncmp(model, known.prefix, 6) == 0) {
            PrintText(known.line);
            m_connected = true;
            SelectDescriptor(known.model);
            return true;
        }
    }
    CloseCaenReader();
    return false;
}

void CReader::DisconnectCaen()
{
    CloseCaenReader();
}

int CReader::InventoryCaen(char* text, size_t room)
{
    // The layer's records are borrowed; only a found tag replaces the one
    // the reads use.
    CaenTagRecord* found = nullptr;
    // A zero count or a null record ends the inventory with -1 and leaves m_caenTag unchanged.
    int count = 0;
    m_result = CaenInventory(m_caenHandle, nullptr, &found, &count);
    if (m_result != 0)
        return m_result;
    if (count <= 0 || found == nullptr)
        return m_result = -1;
    m_caenTag = found;
    // The reported length is clamped to the id field: for example, 40 against a 12-byte id formats
    // 12 bytes, and a negative length formats none.
    size_t length = static_cast<size_t>(std::clamp<int>(found->length, 0, static_cast<int>(sizeof found->id)));
    FormatHexBytes(text, room, found->id, length, sizeof found->id);
    Print("CAEN Rx: %s\n", text != nullptr && room > 0 ? text : "");
    return 0;
}

int CReader::ReadTidCaen(char* text, size_t room)
{
    // Reads 4 bytes from byte 0 of bank 2, using whichever record m_caenTag holds: the owned one,
    // or the last tag found.
    m_result = CaenReadData(m_caenHandle, m_caenTag, 2, 0, 4, m_buffer);
    if (m_result != 0)
        return m_result;
    FormatHexBytes(text, room, m_buffer, 4, sizeof m_buffer);
    Print("CAEN Rx: %s\n", text != nullptr && room > 0 ? text : "");
    return 0;
}

int CReader::ChunkWordsCaen() const
{
    // A bank read is split into chunks of 32 words, which ReadChunkCaen asks for in bytes.
    return 32;
}

int CReader::ReadChunkCaen(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount)
{
    // The layer counts bytes, while callers count words. For example, wordAddress 5 and wordCount
    // 32 become byte address 10 and 64 bytes, which pair back into 32 big-endian words.
    int count = wordCount * 2;
    m_result = CaenReadData(m_caenHandle, m_caenTag, static_cast<short>(bank), static_cast<short>(wordAddress * 2),
                            static_cast<short>(count), m_buffer);
    if (m_result != 0)
        return m_result;
    PrintText("CAEN Rx: ");
    for (int i = 0; i < count; ++i)
        Print("%02X ", m_buffer[i]);
    PrintText("\n");
    BytesToWordsBE(words, room, m_buffer, static_cast<size_t>(count), sizeof m_buffer);
    return 0;
}

int CReader::WriteWordCaen(int bank, int wordAddress, uint16_t value)
{
    // The word is sent high byte first: 0x1234 goes out as 12 34.
    const unsigned char data[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value & 0xFF)};
    m_result =
        CaenWriteData(m_caenHandle, m_caenTag, static_cast<short>(bank), static_cast<short>(wordAddress * 2), 2, data);
    if (m_result == 0)
        Print("CAEN Tx: %02X %02X\n", data[0], data[1]);
    return m_result;
}

void CReader::ResetCaen()
{
    // The result is ignored and m_result is left unchanged.
    CaenSetProtocol(m_caenHandle, kAirProtocol);
}

int CReader::RfOffCaen()
{
    // A power of 0 switches the carrier off; RfOnCaen restores kWorkingPowerMw.
    m_result = CaenRfPower(m_caenHandle, 0);
    if (m_result == 0)
        PrintText("CAEN Rx: Power Off\n");
    return m_result;
}

int CReader::RfOnCaen()
{
    m_result = CaenRfPower(m_caenHandle, kWorkingPowerMw);
    if (m_result == 0)
        PrintText("CAEN Rx: Power On\n");
    return m_result;
}

// Every answer carries its request's id and the layer reads until its own:
// an answer still in flight can never be taken for a later request, so the
// closing quiet wait would buy nothing, and the layer has no doubts to
// report.
int CReader::ConfirmQuietCaen()
{
    // The doubt is read before OperationDone clears the guard. A doubt raised during this
    // operation is therefore reported once, as out of step, and the next operation starts clear.
    const int result = m_answerGuard.OperationInDoubt() ? READER_OUT_OF_STEP : 0;
    m_answerGuard.OperationDone();
    return result;
}

// The null entries mean the EPC is read as a bank, nothing runs around bank operations, and no
// trigger-off request is sent. Both trigger-on entries use the shared function.
const CReader::FamilyDriver CReader::CaenDriver = {
    VENDOR_CAEN,
    COMMON_COM_PORTS,
    false,
    &CReader::ProbeCaen,
    &CReader::DisconnectCaen,
    &CReader::InventoryCaen,
    &CReader::ReadTidCaen,
    nullptr,
    &CReader::ChunkWordsCaen,
    &CReader::ReadChunkCaen,
    &CReader::WriteWordCaen,
    nullptr,
    nullptr,
    &CReader::ResetCaen,
    nullptr,
    &CReader::RfOffCaen,
    &CReader::RfOnCaen,
    &CReader::TriggerOnWithoutRequest,
    &CReader::TriggerOnWithoutRequest,
    &CReader::ConfirmQuietCaen,
};
