// A stand-in Korvanet library for the reader tests. Built whole, it exports
// the ten entry points; built with FAKE_KORVANET_OPEN_ONLY it exports only
// QRT_Open and QRT_Close.
#include "FakeKorvanet.h"

#include <cstring>

namespace {

// Starting values for a fresh load: opening answers 1, the device type is 3 and both fill flags
// are on. Every other field starts at zero, so the remaining results are 0, all counters are 0 and
// onEvent is null until a test sets it.
FakeKorvanetState g_state = [] {
    FakeKorvanetState s{};
    s.openResult = 1;
    s.deviceType = 3;
    s.fillRecord = true;
    s.fillAnswer = true;
    return s;
}();

// A global whose destructor runs when the library's static objects are destroyed, so a test that
// set onEvent sees "unloaded" after the last call into the library.
struct UnloadReporter
{
    ~UnloadReporter()
    {
        if (g_state.onEvent)
            g_state.onEvent("unloaded");
    }
} g_unloadReporter;

#ifndef FAKE_KORVANET_OPEN_ONLY
// The length is recorded as given, even when zero or negative. Up to 12 bytes, the size of
// lastUid, are copied, and nothing is copied when uid is null or the length is not positive.
void CopyUid(const uint8_t* uid, int uidLength)
{
    g_state.lastUidLength = uidLength;
    if (uid && uidLength > 0)
        std::memcpy(g_state.lastUid, uid, uidLength < 12 ? uidLength : 12);
}
#endif

}  // namespace

extern "C" {

// Hands tests the one shared state object, which every entry point below reads its answer from and
// writes its call record to.
__attribute__((visibility("default"))) FakeKorvanetState* FakeKorvanet_State()
{
    return &g_state;
}

// Counts the call, keeps both arguments and answers with openResult, so a test can make opening
// fail by changing that field.
__attribute__((visibility("default"))) int QRT_Open(int comPort, int baudRate)
{
    ++g_state.openCalls;
    g_state.lastPort = comPort;
    g_state.lastBaud = baudRate;
    return g_state.openResult;
}

// Counts the call and reports "QRT_Close" through onEvent when it is set; the answer is 1 whatever
// the state holds.
__attribute__((visibility("default"))) int QRT_Close(void)
{
    ++g_state.closeCalls;
    if (g_state.onEvent)
        g_state.onEvent("QRT_Close");
    return 1;
}

#ifndef FAKE_KORVANET_OPEN_ONLY

__attribute__((visibility("default"))) int QRT_getVersion(int device, int kind, DeviceInfo* info)
{
    ++g_state.getVersionCalls;
    g_state.lastDevice = device;
    g_state.lastKind = kind;
    // The device type is written into info only when the configured result is not negative, so a
    // failing call leaves the caller's structure as it was.
    if (g_state.getVersionResult >= 0)
        info->deviceType = g_state.deviceType;
    return g_state.getVersionResult;
}

__attribute__((visibility("default"))) int QRT_Reset(int device)
{
    ++g_state.resetCalls;
    g_state.lastDevice = device;
    return g_state.resetResult;
}

// Answers -1000 and records nothing: no counter, no arguments.
__attribute__((visibility("default"))) int QRT_Inventar(int, int, TagRecord*)
{
    return -1000;
}

__attribute__((visibility("default"))) int QRT_OnOff_UHF_carrier(int device, int mode)
{
    ++g_state.carrierCalls;
    g_state.lastDevice = device;
    g_state.lastMode = mode;
    return g_state.carrierResult;
}

// Only the device and time are recorded; the answer buffer is neither read nor written.
__attribute__((visibility("default"))) int QRT_Trigger(int device, int time, AnswerData*)
{
    ++g_state.triggerCalls;
    g_state.lastDevice = device;
    g_state.lastTime = time;
    return g_state.triggerResult;
}

__attribute__((visibility("default"))) int QRT_readBlock(int device, int blockCount, int tagType, int firstBlock,
                                                         const uint8_t* uid, int uidLength, TagRecord* record)
{
    ++g_state.readBlockCalls;
    g_state.lastDevice = device;
    g_state.lastBlockCount = blockCount;
    g_state.lastTagType = tagType;
    g_state.lastFirstBlock = firstBlock;
    CopyUid(uid, uidLength);
    // With a non-negative result and fillRecord set, the record gets blockCount blocks of two
    // bytes. For example, blockCount 5 copies 10 bytes from blockData, and the copy is capped at
    // the size of record->data.
    if (g_state.readBlockResult >= 0 && g_state.fillRecord) {
        record->blockCount = g_state.blockCount;
        record->blockSize = 2;
        // Like the real library, never past the record's data room.
        size_t n = 2u * g_state.blockCount;
        std::memcpy(record->data, g_state.blockData, n < sizeof record->data ? n : sizeof record->data);
    }
    return g_state.readBlockResult;
}

__attribute__((visibility("default"))) int QRT_writeBlock(int device, int blockCount, int tagType, int firstBlock,
                                                          int blockSize, const uint8_t* uid, int uidLength,
                                                          const uint8_t* data)
{
    ++g_state.writeBlockCalls;
    g_state.lastDevice = device;
    g_state.lastBlockCount = blockCount;
    g_state.lastTagType = tagType;
    g_state.lastFirstBlock = firstBlock;
    g_state.lastBlockSize = blockSize;
    CopyUid(uid, uidLength);
    // lastDataLength is the full product, for example 2 blocks of 2 bytes give 4, but only the
    // first two bytes of data are kept in lastData.
    g_state.lastDataLength = blockCount * blockSize;
    std::memcpy(g_state.lastData, data, 2);
    return g_state.writeBlockResult;
}

__attribute__((visibility("default"))) int QRT_TagFunction(int device, int tagType, int uidLength, const uint8_t* uid,
                                                           int dataLength, const uint8_t* data, AnswerData* answer)
{
    ++g_state.tagFunctionCalls;
    g_state.lastDevice = device;
    g_state.lastTagType = tagType;
    CopyUid(uid, uidLength);
    g_state.lastDataLength = dataLength;
    // At most 16 data bytes are kept. The answer is filled only on a non-negative result with
    // fillAnswer set, and at most 123 bytes, the size of answerData, are copied.
    std::memcpy(g_state.lastData, data, dataLength < 16 ? dataLength : 16);
    if (g_state.tagFunctionResult >= 0 && g_state.fillAnswer) {
        answer->length = g_state.answerLength;
        std::memcpy(answer->data, g_state.answerData, g_state.answerLength < 123 ? g_state.answerLength : 123);
    }
    return g_state.tagFunctionResult;
}

#endif

}  // extern "C"
