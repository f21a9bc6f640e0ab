// The contract between the program and the Korvanet library: the three answer
// records that the caller owns and the library fills, and the ten entry points
// the program binds by name. Neither side links against the other.
#ifndef KORVANET_CONTRACT_H
#define KORVANET_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
// __stdcall has the callee pop its arguments, so callers' pointer types must use the same macro;
// 64-bit Windows ignores it.
#define KORVANET_CALL __stdcall
#else
#define KORVANET_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Length byte, then the answer's data bytes.
typedef struct AnswerData
{
    // The first byte counts the valid bytes in data, which holds at most 123.
    uint8_t length;
    uint8_t data[123];
} AnswerData;

typedef struct DeviceInfo
{
    uint8_t serialNumber[4];
    // Offset 4 is 4-byte aligned after the four serial bytes, so the struct has no padding and
    // totals 12 bytes.
    int32_t deviceType;  // index of the device-type table, -1 when unknown
    uint8_t infoBytes[4];
} DeviceInfo;

typedef struct TagRecord
{
    uint8_t info5;
    uint8_t info6;
    uint8_t info7;
    // Padding byte so tagType lands on a 4-byte boundary at offset 4.
    uint8_t reserved3;
    int32_t tagType;
    int32_t memoryKind;
    uint8_t info10;
    uint8_t uidLength;
    uint8_t uid[120];
    uint8_t blockCount;
    // Padding after blockCount (134) so blockTagType starts aligned at 136.
    uint8_t reserved135;
    int32_t blockTagType;
    int32_t blockMemoryKind;
    uint8_t blockInfo;
    uint8_t blockSize;
    // data spans offsets 146 to 267, ending exactly at 268, a multiple of 4, so no tail padding
    // follows.
    uint8_t data[122];
} TagRecord;

// Room the program reserves for each record.
enum
{
    KORVANET_ANSWERDATA_ROOM = 124,
    // 148 bytes, far more than the 12 a DeviceInfo occupies, so any record the library writes
    // stays inside the reserved room.
    KORVANET_DEVICEINFO_ROOM = 148,
    KORVANET_TAGRECORD_ROOM = 268
};

// Pointer types for casting each entry point the program looks up by name; the lookup gives no
// type check, so these must match the exports exactly.
typedef int(KORVANET_CALL* QRT_Open_t)(int comPort, int baudRate);
typedef int(KORVANET_CALL* QRT_Close_t)(void);
typedef int(KORVANET_CALL* QRT_getVersion_t)(int device, int kind, DeviceInfo* info);
typedef int(KORVANET_CALL* QRT_Reset_t)(int device);
typedef int(KORVANET_CALL* QRT_Inventar_t)(int device, int mode, TagRecord* record);
typedef int(KORVANET_CALL* QRT_OnOff_UHF_carrier_t)(int device, int mode);
typedef int(KORVANET_CALL* QRT_Trigger_t)(int device, int time, AnswerData* answer);
typedef int(KORVANET_CALL* QRT_readBlock_t)(int device, int blockCount, int tagType, int firstBlock, const uint8_t* uid,
                                            int uidLength, TagRecord* record);
typedef int(KORVANET_CALL* QRT_writeBlock_t)(int device, int blockCount, int tagType, int firstBlock, int blockSize,
                                             const uint8_t* uid, int uidLength, const uint8_t* data);
typedef int(KORVANET_CALL* QRT_TagFunction_t)(int device, int tagType, int uidLength, const uint8_t* uid,
                                              int dataLength, const uint8_t* data, AnswerData* answer);

#ifdef __cplusplus
}  // extern "C"

// These asserts pin every offset the library and the program both rely on; breaking one stops the
// C++ build.
static_assert(sizeof(AnswerData) == 124, "AnswerData layout");
static_assert(offsetof(AnswerData, data) == 1, "AnswerData layout");
static_assert(sizeof(DeviceInfo) == 12, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, deviceType) == 4, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, infoBytes) == 8, "DeviceInfo layout");
static_assert(offsetof(TagRecord, tagType) == 4, "TagRecord layout");
static_assert(offsetof(TagRecord, memoryKind) == 8, "TagRecord layout");
static_assert(offsetof(TagRecord, info10) == 12, "TagRecord layout");
static_assert(offsetof(TagRecord, uidLength) == 13, "TagRecord layout");
static_assert(offsetof(TagRecord, uid) == 14, "TagRecord layout");
static_assert(offsetof(TagRecord, blockCount) == 134, "TagRecord layout");
static_assert(offsetof(TagRecord, blockTagType) == 136, "TagRecord layout");
static_assert(offsetof(TagRecord, blockMemoryKind) == 140, "TagRecord layout");
static_assert(offsetof(TagRecord, blockInfo) == 144, "TagRecord layout");
static_assert(offsetof(TagRecord, blockSize) == 145, "TagRecord layout");
static_assert(offsetof(TagRecord, data) == 146, "TagRecord layout");
static_assert(sizeof(TagRecord) == 268, "TagRecord layout");
#endif

#endif
