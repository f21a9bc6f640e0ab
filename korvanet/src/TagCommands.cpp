// Tag commands: version, status, reset, carrier and trigger, inventory,
// block access, tag functions, security, configuration, files, keys, timing.
#include "Commands.h"

#include "Tables.h"

#include <cstring>
#include <initializer_list>

using namespace korvanet;

namespace {

// Argument errors of the tag commands use the group-2 code.
constexpr int kArg = QRT_ERR_GROUP2_ARGUMENT;

// Unlike the device commands' version, a wrong echo here always fails as QRT_ERR_GROUP2.
void CheckEcho(const Answer& a, uint8_t command)
{
    if (a.bytes[3] != command)
        Fail(QRT_ERR_GROUP2);
}

// Turns a caller's tag-type index into its code byte and fails as an argument error for an index
// outside 0..38.
int EncodeTagType(int index)
{
    const int code = TagTypeCode(index);
    if (code < 0)
        Fail(kArg);
    return code;
}

// Codes from the answer: one the tables do not know is a bad answer, not a
// bad argument.
int DecodeTagType(uint8_t code)
{
    const int index = TagTypeIndex(code);
    if (index < 0)
        Fail(QRT_ERR_GROUP2);
    return index;
}

int DecodeMemoryKind(uint8_t code)
{
    const int index = MemoryKindIndex(code);
    if (index < 0)
        Fail(QRT_ERR_GROUP2);
    return index;
}

template <typename T> void NeedRecord(const T* record)
{
    if (!record)
        Fail(kArg);
}

// keyNumber -1 sends the flag alone. Otherwise key and flag are packed as 0x80 + 4 × key + flag,
// so key 3 with flag 1 gives 0x8D and key 15 with flag 1 gives 0xBD.
int AccessByte(int flag, int keyNumber)
{
    return keyNumber == -1 ? flag : 0x80 + 4 * keyNumber + flag;
}

// The record through the uid. Checks every position it reads first.
int FillTagHead(const Answer& a, TagRecord* out)
{
    // The answer holds bytes 5..7 and 10 copied as they are, the tag-type code at byte 8, the
    // memory kind at byte 9, the uid length n at byte 11, and the uid from byte 12.
    if (a.length < 12)
        Fail(QRT_ERR_GROUP2);
    const int n = a.bytes[11];
    // An 8-byte uid needs at least 20 answer bytes. A uid longer than the record holds fails
    // before anything is written.
    if (n > static_cast<int>(sizeof out->uid) || a.length < 12 + n)
        Fail(QRT_ERR_GROUP2);
    // Both codes are decoded before the first write, so an unknown code leaves the record
    // untouched.
    const int tagType = DecodeTagType(a.bytes[8]);
    const int memoryKind = DecodeMemoryKind(a.bytes[9]);
    out->info5 = a.bytes[5];
    out->info6 = a.bytes[6];
    out->info7 = a.bytes[7];
    out->tagType = tagType;
    out->memoryKind = memoryKind;
    out->info10 = a.bytes[10];
    out->uidLength = static_cast<uint8_t>(n);
    std::memcpy(out->uid, a.bytes + 12, static_cast<size_t>(n));
    return n;
}

int SimpleCommand(int device, uint8_t command, std::initializer_list<int> data)
{
    Request r(device, command, kArg);
    for (int b : data)
        r.Byte(b);
    const Answer a = r.Send();
    CheckEcho(a, command);
    return StatusResult(a.bytes[4]);
}

}  // namespace

extern "C" {

KORVANET_API int KORVANET_CALL QRT_getVersion(int device, int kind, DeviceInfo* info)
{
    return RunGroup2([&] {
        CheckTransport();
        // Kinds 0..3 each add one sub byte (kind 1 sends 0x02, kind 2 sends 0x01). Kind 4 sends
        // the command with no data.
        static const int kKinds[] = {0x00, 0x02, 0x01, 0x03};
        if (kind < 0 || kind > 4)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        NeedRecord(info);
        Request r(device, 0x02, kArg);
        if (kind < 4)
            r.Byte(kKinds[kind]);
        const Answer a = r.Send();
        CheckEcho(a, 0x02);
        CheckStatus(a);
        FillDeviceInfo(a, info, QRT_ERR_GROUP2);
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_Reset(int device)
{
    return RunCommand(QRT_ERR_GROUP1, QRT_ERR_GROUP2_EXCEPTION, [&] {
        CheckTransport();
        bool sent = false;
        try {
            (void)Request(device, 0x01, kArg).Send(&sent);
        } catch (const ResultCode& rc) {
            // A reset device may not answer; but a request that never left
            // is no reset.
            if (rc.code != QRT_ERR_NO_ANSWER || !sent)
                throw;
        }
        // Reaching here means either an answer came back or the device stayed silent after the
        // request left.
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_getStatus(int device, AnswerData* answer)
{
    return RunCommand(QRT_ERR_GROUP1, QRT_ERR_GROUP2_EXCEPTION, [&] {
        CheckTransport();
        NeedRecord(answer);
        const Answer a = Request(device, 0x0D, kArg).Send();
        CheckEcho(a, 0x0D);
        CheckStatus(a);
        // The data of the status answer starts right after the status byte.
        FillAnswerData(a, 5, answer, QRT_ERR_GROUP2);
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_RF_Diagnose(int device, AnswerData* answer)
{
    return RunGroup2([&] {
        CheckTransport();
        NeedRecord(answer);
        // The status byte is not checked: the data from byte 5 is copied whatever status came
        // back.
        const Answer a = Request(device, 0x11, kArg).Send();
        CheckEcho(a, 0x11);
        FillAnswerData(a, 5, answer, QRT_ERR_GROUP2);
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_OnOff_UHF_carrier(int device, int mode)
{
    return RunGroup2([&] {
        CheckTransport();
        static const int kModes[] = {0xFF, 0x00, 0x01};
        if (mode < 0 || mode > 2)
            Fail(kArg);
        // Mode 0 sends 0xFF, mode 1 sends 0x00 and mode 2 sends 0x01.
        return SimpleCommand(device, 0x81, {kModes[mode]});
    });
}

KORVANET_API int KORVANET_CALL QRT_Trigger(int device, int time, AnswerData* answer)
{
    return RunGroup2([&] {
        CheckTransport();
        if (time < -1 || time > 30000)
            Fail(kArg);
        NeedRecord(answer);
        Request r(device, 0x85, kArg);
        // The device may answer with the echo 0x85, with 0x41, or with 0x0D carrying data; the
        // switch below handles each one.
        r.Accept({0x85, 0x41, 0x0D});
        // -1 sends a single 0x00 and 0 a single 0xFF. Any other time goes out as two bytes, low
        // byte first, so 1000 becomes 0xE8 0x03.
        if (time == -1)
            r.Byte(0x00);
        else if (time == 0)
            r.Byte(0xFF);
        else
            r.Byte(time & 0xFF).Byte(time >> 8);
        const Answer a = r.Send();
        switch (a.bytes[3]) {
        case 0x85:
        case 0x41: {
            // No data: nothing of an earlier call stays, but a failure
            // leaves the record as it was.
            const int result = StatusResult(a.bytes[4]);
            if (result == 0)
                answer->length = 0;
            return result;
        }
        case 0x0D:
            CheckStatus(a);
            // For this answer the data is copied from byte 4 onward, one position earlier than for
            // the other answers in this file.
            FillAnswerData(a, 4, answer, QRT_ERR_GROUP2);
            return 0;
        // Fail never returns, so no value is needed after it.
        default: Fail(QRT_ERR_GROUP2);
        }
    });
}

KORVANET_API int KORVANET_CALL QRT_configuration(int device, int p2, int p3, int dataLength, const uint8_t* data,
                                                 ConfigAnswer* answer)
{
    return RunGroup2([&] {
        CheckTransport();
        NeedRecord(answer);
        Request r(device, 0x09, kArg);
        r.Byte(p2).Byte(p3).Bytes(data, dataLength);
        const Answer a = r.Send();
        // Echo and status are stored raw, with no echo or status check, and the raw status is
        // returned. The count is reset first so that a failing status leaves no stale count.
        answer->echo = a.bytes[3];
        answer->status = a.bytes[4];
        answer->count = 0;
        // Data is taken only for a status below 0x20 and only when bytes follow the status. A
        // payload larger than answer->data fails before the copy.
        if (a.bytes[4] < 0x20 && a.length > 5) {
            const int n = a.length - 5;
            if (n > static_cast<int>(sizeof answer->data))
                Fail(QRT_ERR_GROUP2);
            std::memcpy(answer->data, a.bytes + 5, static_cast<size_t>(n));
            answer->count = a.length - 6;
        }
        return static_cast<int>(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_GetTiming(int device, uint8_t* timing)
{
    return RunGroup2([&] {
        CheckTransport();
        NeedRecord(timing);
        const Answer a = Request(device, 0x06, kArg).Send();
        CheckEcho(a, 0x06);
        CheckStatus(a);
        // No timing data is no result: the caller's bytes are not this answer.
        if (a.length < 11)
            Fail(QRT_ERR_GROUP2);
        // Three values sent high byte first, stored low byte first.
        static const int kOrder[6] = {6, 5, 8, 7, 10, 9};
        // If answer bytes 5 and 6 are 0x01 0x2C, timing[0] gets 0x2C and timing[1] gets 0x01, so
        // the value 300 is stored low byte first. Bytes 7..10 follow the same swap.
        for (int i = 0; i < 6; ++i)
            timing[i] = a.bytes[kOrder[i]];
        // The status byte that CheckStatus accepted is returned as it is.
        return static_cast<int>(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_Inventar(int device, int mode, TagRecord* record)
{
    return RunGroup2([&] {
        CheckTransport();
        if (mode != 0 && mode != 1)
            Fail(kArg);
        NeedRecord(record);
        // The mode is sent as the request's only data byte.
        const Answer a = Request(device, 0x82, kArg).Byte(mode).Accept({0x82, 0x41}).Send();
        CheckStatus(a);
        // An answer echoing 0x41 carries a tag; the plain echo 0x82 means none was found.
        if (a.bytes[3] == 0x41)
            (void)FillTagHead(a, record);
        else
            record->uidLength = 0;  // no tag: nothing of an earlier call stays
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_readBlock(int device, int blockCount, int tagType, int firstBlock,
                                             const uint8_t* uid, int uidLength, TagRecord* record)
{
    return RunGroup2([&] {
        CheckTransport();
        const int code = EncodeTagType(tagType);
        NeedRecord(record);
        Request r(device, 0x83, kArg);
        // The request data is the block count, the tag-type code and the first block, then the uid
        // bytes with no length byte.
        r.Byte(blockCount).Byte(code).Byte(firstBlock).Bytes(uid, uidLength);
        const Answer a = r.Send();
        CheckStatus(a);
        // Every position is checked before the first byte is written.
        if (a.length < 12)
            Fail(QRT_ERR_GROUP2);
        // Past the uid come the block count at 12+n, the tag-type code at 13+n, the memory kind at
        // 14+n, an info byte at 15+n, the block size at 16+n, and the data from 17+n.
        const int n = a.bytes[11];
        if (n > static_cast<int>(sizeof record->uid) || a.length < 17 + n)
            Fail(QRT_ERR_GROUP2);
        // An 8-byte uid with 2 blocks of 4 gives 8 data bytes and needs at least 33 answer bytes.
        const int dataCount = a.bytes[12 + n] * a.bytes[16 + n];
        if (dataCount > static_cast<int>(sizeof record->data) || a.length < 17 + n + dataCount)
            Fail(QRT_ERR_GROUP2);
        // Both block codes are decoded before anything is written, so a bad code leaves the record
        // as it was.
        const int blockTagType = DecodeTagType(a.bytes[13 + n]);
        const int blockMemoryKind = DecodeMemoryKind(a.bytes[14 + n]);
        // FillTagHead decodes bytes 8 and 9 before its own first write, so a bad code there also
        // fails with the record untouched.
        FillTagHead(a, record);
        record->blockCount = a.bytes[12 + n];
        record->blockTagType = blockTagType;
        record->blockMemoryKind = blockMemoryKind;
        record->blockInfo = a.bytes[15 + n];
        record->blockSize = a.bytes[16 + n];
        std::memcpy(record->data, a.bytes + 17 + n, static_cast<size_t>(dataCount));
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_writeBlock(int device, int blockCount, int tagType, int firstBlock, int blockSize,
                                              const uint8_t* uid, int uidLength, const uint8_t* data)
{
    return RunGroup2([&] {
        CheckTransport();
        const int code = EncodeTagType(tagType);
        if (blockCount < 0 || blockSize < 0)
            Fail(kArg);
        // The product is taken in long long so a large count and size cannot overflow int; for
        // example, 4 blocks of 16 give 64 data bytes.
        const long long dataLength = static_cast<long long>(blockCount) * blockSize;
        if (dataLength > static_cast<long long>(kFrameCapacity))
            Fail(kArg);
        Request r(device, 0x84, kArg);
        // Unlike readBlock, this request also sends the block size before the uid.
        r.Byte(blockCount).Byte(code).Byte(firstBlock).Byte(blockSize).Bytes(uid, uidLength);
        r.Bytes(data, static_cast<int>(dataLength));
        const Answer a = r.Send();
        CheckEcho(a, 0x84);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_TagFunction(int device, int tagType, int uidLength, const uint8_t* uid,
                                               int dataLength, const uint8_t* data, AnswerData* answer)
{
    return RunGroup2([&] {
        CheckTransport();
        const int code = EncodeTagType(tagType);
        NeedRecord(answer);
        Request r(device, 0x88, kArg);
        // Unlike readBlock, the uid length goes out as its own byte before the uid.
        r.Byte(code).Byte(uidLength).Bytes(uid, uidLength).Bytes(data, dataLength);
        const Answer a = r.Send();
        CheckEcho(a, 0x88);
        CheckStatus(a);
        FillAnswerData(a, 5, answer, QRT_ERR_GROUP2);  // no data: length 0
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_WriteAFI(int device, int tagType, const uint8_t* uid, int uidLength, int afi)
{
    return RunGroup2([&] {
        CheckTransport();
        const int code = EncodeTagType(tagType);
        Request r(device, 0x87, kArg);
        // The AFI byte follows the uid, and no uid length byte is sent.
        r.Byte(code).Bytes(uid, uidLength).Byte(afi);
        const Answer a = r.Send();
        CheckEcho(a, 0x87);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_setSecurity(int device, int mode, int tagType, int p4, const uint8_t* data,
                                               int dataLength, int32_t* result)
{
    return RunGroup2([&] {
        CheckTransport();
        if (mode != 0 && mode != 1)
            Fail(kArg);
        const int code = EncodeTagType(tagType);
        NeedRecord(result);
        Request r(device, 0x86, kArg);
        // Mode 0 sends 0x01 and mode 1 sends 0x02.
        r.Byte(mode == 0 ? 0x01 : 0x02).Byte(code).Byte(p4).Bytes(data, dataLength);
        *result = -1;
        // result already holds -1 here, so any failure from this point on leaves -1 rather than an
        // earlier value.
        const Answer a = r.Send();
        CheckEcho(a, 0x86);
        CheckStatus(a);
        // The result is the byte after the status, so a 6-byte answer is the minimum.
        if (a.length < 6)
            Fail(QRT_ERR_GROUP2);
        *result = a.bytes[5];
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_changeMifareKeys(int device, int selector, int keySet, int keyNumber, int keyLength,
                                                    const uint8_t* key)
{
    return RunGroup2([&] {
        CheckTransport();
        // Every range is checked before anything is built, and the key must be non-null and
        // exactly 6 bytes long.
        if (selector < 0 || selector > 1 || keySet < 0 || keySet > 1 || keyNumber < 0 || keyNumber > 15 ||
            keyLength != 6 || !key)
            Fail(kArg);
        Request r(device, 0x09, kArg);  // wiped with the frame buffers
        // Selector 0 sends 0x80 and selector 1 sends 0x81. Key set 0 sends 0x20 and key set 1
        // sends 0x10. The key number and the six key bytes follow.
        r.Byte(selector == 0 ? 0x80 : 0x81).Byte(keySet == 0 ? 0x20 : 0x10).Byte(keyNumber).Bytes(key, 6);
        const Answer a = r.Send();
        CheckEcho(a, 0x09);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_openFileOperation(int device, int dataLength, const uint8_t* data)
{
    return RunGroup2([&] {
        CheckTransport();
        Request r(device, 0x10, kArg);
        // Command 0x10 is shared by all four file operations, and its first data byte picks one:
        // 0x02 opens, 0x05 writes, 0x04 reads and 0x03 closes.
        r.Byte(0x02).Byte(0x00).Bytes(data, dataLength);
        const Answer a = r.Send();
        CheckEcho(a, 0x10);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_writeFileOperation(int device, int p2, int flag, int keyNumber, int dataLength,
                                                      const uint8_t* data)
{
    return RunGroup2([&] {
        CheckTransport();
        if (flag < 0 || flag > 1 || keyNumber < -1 || keyNumber > 15)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        // A write carries exactly one 16-byte block.
        if (dataLength != 16)
            Fail(QRT_ERR_GROUP2);
        Request r(device, 0x10, kArg);
        // The access byte packs the flag and key number; key -1 sends the flag alone.
        r.Byte(0x05).Byte(p2).Byte(AccessByte(flag, keyNumber)).Bytes(data, 16);
        const Answer a = r.Send();
        CheckEcho(a, 0x10);
        return StatusResult(a.bytes[4]);
    });
}

KORVANET_API int KORVANET_CALL QRT_readFileOperation(int device, int p2, int flag, int keyNumber, AnswerData* answer)
{
    return RunGroup2([&] {
        CheckTransport();
        if (flag < 0 || flag > 1 || keyNumber < -1 || keyNumber > 15)
            Fail(kArg);
        NeedRecord(answer);
        Request r(device, 0x10, kArg);
        // A read uses the same access byte as a write, and its data comes back from byte 5.
        r.Byte(0x04).Byte(p2).Byte(AccessByte(flag, keyNumber));
        const Answer a = r.Send();
        CheckEcho(a, 0x10);
        CheckStatus(a);
        FillAnswerData(a, 5, answer, QRT_ERR_GROUP2);
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_closeFileOperation(int device)
{
    return RunGroup2([&] {
        CheckTransport();
        return SimpleCommand(device, 0x10, {0x03, 0x00});
    });
}

}  // extern "C"
