// Checks the reader suites of several families share.
#ifndef TESTS_READER_READERCHECKS_H
#define TESTS_READER_READERCHECKS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"

// Bytes as the console traces them, each written with `pattern`
// (" %02X", "<%02X>").
inline std::string TraceText(const std::vector<uint8_t>& bytes, const char* pattern)
{
    std::string text;
    char item[8];
    for (uint8_t b : bytes) {
        std::snprintf(item, sizeof item, pattern, b);
        text += item;
    }
    return text;
}

// A family without a trigger request: trigger on waits the no-request time
// (2000 ms) in each of its ten attempts, trigger off not at all; each writes
// only its title and fails with READER_NO_REQUEST.
inline void ExpectTriggerWithoutRequest(CReader& reader, CaptureSink& console)
{
    std::vector<int> waits;
    reader.m_timing.sleep = [&waits](int ms) { waits.push_back(ms); };
    struct Case
    {
        int (CReader::*call)();
        const char* title;
        size_t waits;
    };
    const Case cases[] = {{&CReader::TagTriggerOn, "Tag Trigger On\n", 10},
                          {&CReader::TagTriggerOnWait, "Tag Trigger On\n", 10},
                          {&CReader::TagTriggerOff, "Tag Trigger Off\n", 0}};
    for (const Case& c : cases) {
        waits.clear();
        console.Clear();
        EXPECT_EQ((reader.*c.call)(), READER_NO_REQUEST) << c.title;
        EXPECT_EQ(waits, std::vector<int>(c.waits, 2000)) << c.title;
        EXPECT_EQ(console.Lines(), std::vector<std::string>{c.title});
    }
    reader.m_timing.sleep = nullptr;  // it refers to this call's waits
}

#endif
