/*
 * Builds requests, sends them through the context's transaction, and turns answers and queued
 * frames into export records. A Request gathers destination, own address, command and data,
 * raising its too-long code on any out-of-range input before anything goes out. Send hands the
 * bytes and the accepted commands to Transact and then wipes them. The fill and parse functions
 * read fixed offsets of an answer, whose byte 3 is the command or type and byte 4 the status.
 */
#include "Commands.h"

#include "Tables.h"

#include <cstring>

namespace korvanet {

Request::Request(int device, uint8_t command, int tooLongCode) : m_tooLong(tooLongCode)
{
    if (device < 0 || device > 0xFF)
        Fail(m_tooLong);
    m_bytes[0] = static_cast<uint8_t>(device);
    // The own address is read once, when the request is built.
    m_bytes[1] = Context().ownAddress;
    m_bytes[2] = command;
    m_length = 3;
}

Request& Request::Byte(int value)
{
    // A full buffer, a negative value or 256 all raise the too-long code, and no byte is added.
    if (m_length >= static_cast<int>(sizeof m_bytes) || value < 0 || value > 0xFF)
        Fail(m_tooLong);
    m_bytes[m_length++] = static_cast<uint8_t>(value);
    return *this;
}

Request& Request::Bytes(const uint8_t* data, int n)
{
    // The limit is the room left after what is already in the buffer, not the whole buffer.
    if (n < 0 || (n > 0 && !data) || n > static_cast<int>(sizeof m_bytes) - m_length)
        Fail(m_tooLong);
    if (n > 0)
        std::memcpy(m_bytes + m_length, data, static_cast<size_t>(n));
    m_length += n;
    return *this;
}

Request& Request::Accept(std::initializer_list<uint8_t> commands)
{
    // Each call replaces the list; only the first four commands are kept and the rest are dropped.
    m_acceptedCount = 0;
    for (uint8_t c : commands)
        if (m_acceptedCount < static_cast<int>(sizeof m_accepted))
            m_accepted[m_acceptedCount++] = c;
    return *this;
}

Answer Request::Send(bool* sent)
{
    // With no accepted commands, a null list lets Transact fall back to the echo of the request's
    // own command.
    Answer a = Context().Transact(m_bytes, m_length, m_tooLong, sent, m_acceptedCount > 0 ? m_accepted : nullptr,
                                  m_acceptedCount);
    // Wipes as soon as the answer is in; the destructor wipes again.
    explicit_bzero(m_bytes, sizeof m_bytes);
    return a;
}

void FillAnswerData(const Answer& a, int from, AnswerData* out, int failCode)
{
    // A 12-byte answer read from byte 5 gives 7 data bytes; a start beyond the answer's end gives
    // a negative count and raises failCode.
    const int n = a.length - from;
    if (n < 0 || n > static_cast<int>(sizeof out->data))
        Fail(failCode);
    out->length = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(out->data, a.bytes + from, static_cast<size_t>(n));
}

void FillDeviceInfo(const Answer& a, DeviceInfo* out, int failCode)
{
    // Bytes 5 to 8 are the serial number, 9 and 10 the type pair, and 11 to 14 the info bytes, so
    // 15 bytes are needed.
    if (a.length < 15)
        Fail(failCode);
    std::memcpy(out->serialNumber, a.bytes + 5, 4);
    out->deviceType = DeviceTypeIndex(a.bytes[9], a.bytes[10]);
    std::memcpy(out->infoBytes, a.bytes + 11, 4);
}

bool ParseEvent(const uint8_t* q, int length, BusEvent* out)
{
    if (length < 5)
        return false;
    const uint8_t type = q[3];
    if (type == 0x0B) {
        out->kind = EVENT_NONE;
        return true;
    }
    if (type == 0x41) {
        if (length < 12)
            return false;
        // q[11] is the UID length. Four block bytes may follow the UID, then a block size at 16 +
        // n and count × size data bytes. For example, n = 7, 2 blocks of 4 bytes need length 17 +
        // 7 + 8 = 32.
        const int n = q[11];
        if (n > static_cast<int>(sizeof out->uid) || length < 12 + n)
            return false;
        const bool block = length > 12 + n;
        if (block && length < 16 + n)
            return false;
        const bool blockData = length > 16 + n;
        const int dataCount = blockData ? q[12 + n] * q[16 + n] : 0;
        if (blockData && (dataCount > static_cast<int>(sizeof out->data) || length < 17 + n + dataCount))
            return false;
        out->kind = EVENT_TAG_REPORT;
        out->info5 = q[5];
        out->info6 = q[6];
        out->info7 = q[7];
        out->tagType = TagTypeIndex(q[8]);
        out->memoryKind = MemoryKindIndex(q[9]);
        out->info10 = q[10];
        out->uidLength = static_cast<uint8_t>(n);
        std::memcpy(out->uid, q + 12, static_cast<size_t>(n));
        if (block) {
            out->blockCount = q[12 + n];
            out->blockMemoryKind = MemoryKindIndex(q[14 + n]);
            // When the memory kind maps to 3, the raw byte is kept instead of a tag type index.
            out->blockTagType = out->blockMemoryKind == 3 ? q[13 + n] : TagTypeIndex(q[13 + n]);
            out->blockInfo = q[15 + n];
        }
        if (blockData) {
            out->blockSize = q[16 + n];
            std::memcpy(out->data, q + 17 + n, static_cast<size_t>(dataCount));
        }
        return true;
    }
    if (type == 0x40) {
        if (length < 11)
            return false;
        // q[10] counts UID bits, rounded up to bytes: 56 bits give 7 bytes, 57 give 8.
        const int n = (q[10] + 7) / 8;
        if (length < 11 + n)
            return false;
        out->kind = EVENT_SHORT_TAG_REPORT;
        out->info5 = q[5];
        out->info6 = q[6];
        out->tagType = TagTypeIndex(q[7]);
        // Here the memory kind byte is stored raw, unlike in the 0x41 report.
        out->memoryKind = q[8];
        out->info10 = q[9];
        out->uidLength = static_cast<uint8_t>(n);
        std::memcpy(out->uid, q + 11, static_cast<size_t>(n));
        return true;
    }
    if (type == 0x0D) {
        // Everything after the status byte is copied, and blockSize carries the count; the length
        // check above keeps n at 0 or more.
        const int n = length - 5;
        if (n > static_cast<int>(sizeof out->data))
            return false;
        out->kind = EVENT_STATUS_REPORT;
        out->blockSize = static_cast<uint8_t>(n);
        std::memcpy(out->data, q + 5, static_cast<size_t>(n));
        return true;
    }
    return true;  // another type writes nothing
}

}  // namespace korvanet
