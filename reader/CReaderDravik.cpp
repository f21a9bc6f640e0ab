// Dravik readers, reached through the bound entry points of the Korvanet
// library. A missing library or entry point fails the step with -2.
#include "CReaderFamily.h"

#include <cstring>

namespace {

const int kTagType = 5;
const int kDravikBaud = 115200;
const int kMissingEntry = -2;

}  // namespace

int CReader::OpenDravikReader(int port)
{
    const KorvanetFunctions& f = m_korvanetFunctions;
    if (f.QRT_Open && (f.QRT_Open(port, kDravikBaud) & 0xFF) == 1)
        return m_result = 0;
    PrintText("KORVANET power off\n");
    return m_result = -2;
}

void CReader::CloseDravikReader()
{
    if (m_korvanetFunctions.QRT_Close)
        m_korvanetFunctions.QRT_Close();
}

bool CReader::ProbeDravik(int port)
{
    m_fecomPort = OpenDravikReader(port);
    if (m_fecomPort != 0)
        return false;
    m_vendor = VENDOR_DRAVIK;
    // A record left by an earlier probe must not pass for this reader.
    m_deviceInfo.deviceType = -1;
    const KorvanetFunctions& f = m_korvanetFunctions;
    m_feiscReader = f.QRT_getVersion ? f.QRT_getVersion(m_deviceAddress & 0xFF, 0, &m_deviceInfo) : kMissingEntry;
    m_result = m_feiscReader;
    if (m_feiscReader >= 0 && m_deviceInfo.deviceType == 3) {
        PrintText("Connected Reader: QRT500 V1.13 (865MHz)\n");
        m_connected = true;
        SelectDescriptor(0xB1);
        return true;
    }
    CloseDravikReader();
    return false;
}

void CReader::DisconnectDravik()
{
    CloseDravikReader();
}

// The data bytes a block read really delivered: two per block, at most what
// the record holds. A call that fills nothing delivers nothing.
static size_t DeliveredBytes(const TagRecord& record)
{
    size_t n = 2u * record.blockCount;
    return n < sizeof record.data ? n : sizeof record.data;
}

// Reads blocks of the tag into the reader's block record and traces the
// bytes delivered: 0 with their count in delivered, or the library's code.
static int ReadBlocks(CReader& reader, int blocks, int selector, size_t& delivered)
{
    const KorvanetFunctions& f = reader.m_korvanetFunctions;
    delivered = 0;
    if (!f.QRT_readBlock)
        return kMissingEntry;
    reader.m_blockRecord.blockCount = 0;
    int r = f.QRT_readBlock(reader.m_deviceAddress & 0xFF, blocks, kTagType, selector, reader.m_tagId,
                            sizeof reader.m_tagId, &reader.m_blockRecord);
    if (r < 0)
        return r;
    delivered = DeliveredBytes(reader.m_blockRecord);
    reader.TraceBytesLine(reader.m_blockRecord.data, delivered);
    return 0;
}

int CReader::InventoryDravik(char* text, size_t room)
{
    size_t delivered = 0;
    int r = ReadBlocks(*this, 7, 0x41, delivered);
    if (r != 0)
        return r;
    const uint8_t* data = m_blockRecord.data;
    // PC word and EPC: the EPC length bits 13 to 11 of the PC word.
    size_t epcBytes = delivered > 0 ? 2u * ((data[0] & 0x38u) >> 3) : 0;
    size_t n = epcBytes + 2 < delivered ? epcBytes + 2 : delivered;
    FormatHexBytes(text, room, data, n, delivered);
    return 0;
}

int CReader::ReadTidDravik(char* text, size_t room)
{
    size_t delivered = 0;
    int r = ReadBlocks(*this, 2, 0x80, delivered);
    if (r != 0)
        return r;
    FormatHexBytes(text, room, m_blockRecord.data, delivered, delivered);
    return 0;
}

int CReader::ReadEpcDravik(uint32_t* words, size_t room)
{
    size_t delivered = 0;
    int r = ReadBlocks(*this, 8, 0x40, delivered);
    if (r != 0)
        return r;
    // The EPC bank has cells 0 to 7.
    BytesToWordsBE(words, room < 8 ? room : 8, m_blockRecord.data, delivered, delivered);
    return 0;
}

int CReader::ChunkWordsDravik() const
{
    return 8;
}

int CReader::ReadChunkDravik(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount)
{
    const KorvanetFunctions& f = m_korvanetFunctions;
    if (!f.QRT_TagFunction)
        return kMissingEntry;
    const int byteAddress = 2 * wordAddress;
    const uint8_t request[5] = {0x10, static_cast<uint8_t>(byteAddress & 0xFF),
                                static_cast<uint8_t>((byteAddress >> 8) & 0xFF), static_cast<uint8_t>(bank & 0xFF),
                                static_cast<uint8_t>((2 * wordCount) & 0xFF)};
    // Only what this call's answer delivers counts.
    m_tagFunctionReply.length = 0;
    int r = f.QRT_TagFunction(m_deviceAddress & 0xFF, kTagType, sizeof m_tagId, m_tagId, sizeof request, request,
                              &m_tagFunctionReply);
    if (r < 0)
        return r;
    size_t length = m_tagFunctionReply.length;
    if (length > sizeof m_tagFunctionReply.data)
        length = sizeof m_tagFunctionReply.data;
    const uint8_t* data = m_tagFunctionReply.data;
    TraceBytesLine(data, length);
    if (length > 2)
        BytesToWordsBE(words, room, data + 2, length - 2, length - 2);
    return 0;
}

int CReader::WriteWordDravik(int bank, int wordAddress, uint16_t value)
{
    const KorvanetFunctions& f = m_korvanetFunctions;
    if (!f.QRT_writeBlock)
        return kMissingEntry;
    const int offset = bank == 0 ? 0 : bank == 1 ? 64 : bank == 2 ? 128 : 192;
    const int block = offset + wordAddress;
    // A block number past 255 would land in another bank.
    if (wordAddress < 0 || block > 255)
        return READER_NO_REQUEST;
    const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    int r = f.QRT_writeBlock(m_deviceAddress & 0xFF, 1, kTagType, block, 2, m_tagId, sizeof m_tagId, data);
    if (r < 0)
        return r;
    TraceBytesLine(data, sizeof data);
    return 0;
}

void CReader::ResetDravik()
{
    if (m_korvanetFunctions.QRT_Reset)
        m_korvanetFunctions.QRT_Reset(m_deviceAddress & 0xFF);
    PrintText("Reader Resetted\n");
}

// The trigger (mode 0 on, -1 off) and the carrier (off 0 or 1): 0 when the
// library accepted the switch.
static int SwitchTrigger(CReader& reader, int mode)
{
    const KorvanetFunctions& f = reader.m_korvanetFunctions;
    if (!f.QRT_Trigger)
        return kMissingEntry;
    int r = f.QRT_Trigger(reader.m_deviceAddress & 0xFF, mode, &reader.m_triggerReply);
    return r < 0 ? r : 0;
}

static int SwitchCarrier(CReader& reader, int off)
{
    const KorvanetFunctions& f = reader.m_korvanetFunctions;
    if (!f.QRT_OnOff_UHF_carrier)
        return kMissingEntry;
    int r = f.QRT_OnOff_UHF_carrier(reader.m_deviceAddress & 0xFF, off);
    return r < 0 ? r : 0;
}

int CReader::TriggerOffDravik()
{
    return SwitchTrigger(*this, -1);
}

int CReader::RfOffDravik()
{
    return SwitchCarrier(*this, 1);
}

int CReader::RfOnDravik()
{
    return SwitchCarrier(*this, 0);
}

int CReader::TriggerOnDravik()
{
    return SwitchTrigger(*this, 0);
}

int CReader::TriggerOnWaitDravik()
{
    int r = TriggerOnDravik();
    Sleep(m_timing.dravikTriggerWaitMs);
    return r;
}

const CReader::FamilyDriver CReader::DravikDriver = {
    VENDOR_DRAVIK,
    COMMON_COM_PORTS,
    true,
    &CReader::ProbeDravik,
    &CReader::DisconnectDravik,
    &CReader::InventoryDravik,
    &CReader::ReadTidDravik,
    &CReader::ReadEpcDravik,
    &CReader::ChunkWordsDravik,
    &CReader::ReadChunkDravik,
    &CReader::WriteWordDravik,
    nullptr,
    nullptr,
    &CReader::ResetDravik,
    &CReader::TriggerOffDravik,
    &CReader::RfOffDravik,
    &CReader::RfOnDravik,
    &CReader::TriggerOnDravik,
    &CReader::TriggerOnWaitDravik,
    // The library owns the line and keeps each call's answer in step itself;
    // its exports give no way to watch the line between calls.
    nullptr,
};
