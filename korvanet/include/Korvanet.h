// The 47 exports of the Korvanet library and the two records that only the
// library's other callers use (BusEvent, ConfigAnswer). The three records the
// program shares, and the calling-convention macro, come from the contract.
#ifndef KORVANET_H
#define KORVANET_H

#include "KorvanetContract.h"

#if defined(_WIN32)
#if defined(KORVANET_BUILDING)
// KORVANET_BUILDING is defined only when the library itself is compiled; every other includer gets
// dllimport.
#define KORVANET_API __declspec(dllexport)
#else
#define KORVANET_API __declspec(dllimport)
#endif
#else
// Default visibility keeps the exports visible even when the library is built with symbols hidden
// by default.
#define KORVANET_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Result codes.
enum
{
    // Every export returns one of these codes; 0 is success and every failure is negative.
    QRT_OK = 0,
    QRT_ERR_SEND = -1000,
    QRT_ERR_GROUP1_EXCEPTION = -1001,
    // Returned when a transaction starts while the busy flag is already set by another one.
    QRT_ERR_BUSY = -1002,
    // Returned when the COM port is closed or the TCP link has no socket. It is the only failure
    // that does not mark the line out of step.
    QRT_ERR_NO_TRANSPORT = -1003,
    // Returned when no matching answer arrives before the deadline, or when three rounds end
    // without a clean answer.
    QRT_ERR_NO_ANSWER = -1004,
    QRT_ERR_GROUP1 = -1005,
    // Returned by the event queue's PopFront when no frame waits; the output length is set to 0
    // before the check.
    QRT_ERR_QUEUE_EMPTY = -1006,
    // Returned by StartListener when a listener thread is still joinable; creating the thread
    // failing gives QRT_ERR_SEND instead.
    QRT_ERR_LISTENER_RUNNING = -1007,
    QRT_ERR_GROUP1_ARGUMENT = -1008,
    QRT_ERR_LISTENER_STOPPED = -1009,
    QRT_ERR_GROUP2 = -2000,
    QRT_ERR_GROUP2_EXCEPTION = -2001,
    QRT_ERR_GROUP2_ARGUMENT = -2008,
    // The radio library's failure result; a poll that returns it counts as no data waiting.
    QRT_ERR_RADIO = -3001,
    // Example: status 0x21 (33) gives -3033. Because s starts at 0x20, these codes never collide
    // with QRT_ERR_RADIO.
    QRT_ERR_STATUS_BASE = -3000  // an answer status s >= 0x20 gives -(3000 + s)
};

enum
{
    EVENT_NONE = 0,
    EVENT_TAG_REPORT = 1,
    EVENT_SHORT_TAG_REPORT = 2,
    EVENT_STATUS_REPORT = 3
};

// An event taken from a poll answer or from the listener's queue. From byte 4
// on it has the layout of TagRecord.
typedef struct BusEvent
{
    // Byte 0 holds the event kind, one of the EVENT_ values; TagRecord keeps info5 there instead.
    uint8_t kind;
    uint8_t info5;
    uint8_t info6;
    uint8_t info7;
    int32_t tagType;
    int32_t memoryKind;
    uint8_t info10;
    uint8_t uidLength;
    // uid runs from offset 14 to 133, so blockCount lands at 134, as asserted below.
    uint8_t uid[120];
    uint8_t blockCount;
    // Padding byte that puts blockTagType on a 4-byte boundary at offset 136.
    uint8_t reserved135;
    int32_t blockTagType;
    int32_t blockMemoryKind;
    uint8_t blockInfo;
    uint8_t blockSize;  // for a status report: the number of data bytes
    uint8_t data[122];
} BusEvent;

typedef struct ConfigAnswer
{
    // echo and status fill bytes 0 and 1, so data starts at offset 2 and ends at 123.
    uint8_t echo;
    uint8_t status;
    uint8_t data[122];
    // At offset 124 the count is 4-byte aligned, making the record exactly 128 bytes with no tail
    // padding.
    int32_t count;
} ConfigAnswer;

// Transports.
KORVANET_API int KORVANET_CALL QRT_Open(int comPort, int baudRate);
// This and QRT_Open, getVersion, Reset, Inventar, OnOff_UHF_carrier, Trigger, readBlock,
// writeBlock and TagFunction each have a pointer typedef in the contract. Each signature and
// KORVANET_CALL must stay identical to its typedef, because the program binds by name and no
// compiler compares the two.
KORVANET_API int KORVANET_CALL QRT_Close(void);
KORVANET_API int KORVANET_CALL QRT_IsOpen(void);
KORVANET_API int KORVANET_CALL QRT_ModeSet(int baudRate);
KORVANET_API int KORVANET_CALL QRT_getTimeout(void);
KORVANET_API int KORVANET_CALL QRT_setTimeout(int timeoutMs);
KORVANET_API int KORVANET_CALL QRT_OpenNetwork(const char* host, int port);
KORVANET_API int KORVANET_CALL QRT_CloseNetwork(void);
KORVANET_API int KORVANET_CALL QRT_selRadio(int radio);
KORVANET_API int KORVANET_CALL QRT_closeRadio(void);
KORVANET_API int KORVANET_CALL QRT_attachedRadios(void);
KORVANET_API int KORVANET_CALL QRT_getSourceAddress(void);
KORVANET_API int KORVANET_CALL QRT_setSourceAddress(int address);

// Device and bus commands.
KORVANET_API int KORVANET_CALL QRT_getActive(int device, DeviceInfo* info);
KORVANET_API int KORVANET_CALL QRT_setAddress(int serialNumber, int deviceType, int newAddress);
KORVANET_API int KORVANET_CALL QRT_Mode(int device, int mode);
KORVANET_API int KORVANET_CALL QRT_BaudRateChange(int device, int rateCode);
KORVANET_API int KORVANET_CALL QRT_MessageSwitch(int device, int format);
KORVANET_API int KORVANET_CALL QRT_Polling(int device, BusEvent* event);
KORVANET_API int KORVANET_CALL QRT_ResetStatus(int device);
KORVANET_API int KORVANET_CALL QRT_setOutputs(int device, int time, int out1, int out2, int out3, int out4, int out5,
                                              int out6, int out7, int out8);
KORVANET_API int KORVANET_CALL QRT_setTimer(int device, int timer, int time);
KORVANET_API int KORVANET_CALL QRT_HiresTimestamp(int device, AnswerData* answer);
KORVANET_API int KORVANET_CALL QRT_RoutingON(const uint8_t* route, int count);
KORVANET_API int KORVANET_CALL QRT_RoutingOFF(void);

// Tag commands.
KORVANET_API int KORVANET_CALL QRT_getVersion(int device, int kind, DeviceInfo* info);
KORVANET_API int KORVANET_CALL QRT_Reset(int device);
KORVANET_API int KORVANET_CALL QRT_getStatus(int device, AnswerData* answer);
KORVANET_API int KORVANET_CALL QRT_RF_Diagnose(int device, AnswerData* answer);
KORVANET_API int KORVANET_CALL QRT_OnOff_UHF_carrier(int device, int mode);
KORVANET_API int KORVANET_CALL QRT_Trigger(int device, int time, AnswerData* answer);
KORVANET_API int KORVANET_CALL QRT_configuration(int device, int p2, int p3, int dataLength, const uint8_t* data,
                                                 ConfigAnswer* answer);
KORVANET_API int KORVANET_CALL QRT_GetTiming(int device, uint8_t* timing);
KORVANET_API int KORVANET_CALL QRT_Inventar(int device, int mode, TagRecord* record);
KORVANET_API int KORVANET_CALL QRT_readBlock(int device, int blockCount, int tagType, int firstBlock,
                                             const uint8_t* uid, int uidLength, TagRecord* record);
KORVANET_API int KORVANET_CALL QRT_writeBlock(int device, int blockCount, int tagType, int firstBlock, int blockSize,
                                              const uint8_t* uid, int uidLength, const uint8_t* data);
KORVANET_API int KORVANET_CALL QRT_TagFunction(int device, int tagType, int uidLength, const uint8_t* uid,
                                               int dataLength, const uint8_t* data, AnswerData* answer);
KORVANET_API int KORVANET_CALL QRT_WriteAFI(int device, int tagType, const uint8_t* uid, int uidLength, int afi);
KORVANET_API int KORVANET_CALL QRT_setSecurity(int device, int mode, int tagType, int p4, const uint8_t* data,
                                               int dataLength, int32_t* result);
KORVANET_API int KORVANET_CALL QRT_changeMifareKeys(int device, int selector, int keySet, int keyNumber, int keyLength,
                                                    const uint8_t* key);
KORVANET_API int KORVANET_CALL QRT_openFileOperation(int device, int dataLength, const uint8_t* data);
KORVANET_API int KORVANET_CALL QRT_writeFileOperation(int device, int p2, int flag, int keyNumber, int dataLength,
                                                      const uint8_t* data);
KORVANET_API int KORVANET_CALL QRT_readFileOperation(int device, int p2, int flag, int keyNumber, AnswerData* answer);
KORVANET_API int KORVANET_CALL QRT_closeFileOperation(int device);

// Listener.
KORVANET_API int KORVANET_CALL QRT_startListener(void);
KORVANET_API int KORVANET_CALL QRT_stopListener(void);
KORVANET_API int KORVANET_CALL QRT_Listener(BusEvent* event);

#ifdef __cplusplus
}  // extern "C"

// These checks run only for C++ builds. Any field change that shifts an offset or adds padding to
// either record stops the build instead of corrupting records shared with callers.
static_assert(sizeof(BusEvent) == sizeof(TagRecord), "BusEvent layout");
static_assert(offsetof(BusEvent, tagType) == 4, "BusEvent layout");
static_assert(offsetof(BusEvent, uidLength) == 13, "BusEvent layout");
static_assert(offsetof(BusEvent, blockCount) == 134, "BusEvent layout");
static_assert(offsetof(BusEvent, blockSize) == 145, "BusEvent layout");
static_assert(offsetof(BusEvent, data) == 146, "BusEvent layout");
static_assert(offsetof(ConfigAnswer, data) == 2, "ConfigAnswer layout");
static_assert(offsetof(ConfigAnswer, count) == 124, "ConfigAnswer layout");
static_assert(sizeof(ConfigAnswer) == 128, "ConfigAnswer layout");
#endif

#endif
