// The state of the test's stand-in Korvanet library: what each entry point
// answers and what it was called with.
#ifndef TESTS_READER_FAKEKORVANET_H
#define TESTS_READER_FAKEKORVANET_H

#include <cstdint>

#include "KorvanetContract.h"

struct FakeKorvanetState
{
    void (*onEvent)(const char* event);  // QRT_Close and unloading report here

    int openResult;
    int getVersionResult;
    int32_t deviceType;
    int resetResult;
    int carrierResult;
    int triggerResult;

    // Block reads answer with these blocks (two bytes each); fillRecord
    // false leaves the record untouched.
    int readBlockResult;
    bool fillRecord;
    uint8_t blockCount;
    uint8_t blockData[255];

    int tagFunctionResult;
    bool fillAnswer;
    uint8_t answerLength;
    uint8_t answerData[123];

    int writeBlockResult;

    // Calls and the arguments of the last one.
    int openCalls, closeCalls, getVersionCalls, resetCalls, carrierCalls, triggerCalls;
    int readBlockCalls, writeBlockCalls, tagFunctionCalls;
    int lastPort, lastBaud, lastDevice, lastKind, lastMode, lastTime;
    int lastBlockCount, lastTagType, lastFirstBlock, lastBlockSize, lastUidLength;
    uint8_t lastUid[12];
    int lastDataLength;
    uint8_t lastData[16];
};

typedef FakeKorvanetState* (*FakeKorvanetStateFn)();

#endif
