/*
 * Checks how TagStatus turns a tag image into values. TID words become identity, calibration,
 * alarm limits and log geometry, and the status word becomes flags and a counter. EPC text, TID
 * text and the start date are decoded, and raw bytes convert to and from degrees. DecodeLog places
 * samples in continuous and outband logs. Each test builds a fresh TagStatus and calls the one
 * decoder under test, either on a heap image with chosen words or with fields set by hand.
 */
#include "TagStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// A tag image on the heap, so a read past one of its arrays lands outside the
// object and the address sanitizer sees it.
std::unique_ptr<TagImage> NewImage()
{
    return std::make_unique<TagImage>();
}

// Packs the two raw bytes the way tid[3] holds them, offset in the high byte and slope in the low
// byte, and decodes them with ApplyCalibration.
TagStatus Calibrated(int slopeRaw, int offsetRaw)
{
    TagStatus s;
    s.ApplyCalibration(static_cast<uint32_t>(offsetRaw << 8 | slopeRaw));
    return s;
}

TEST(MonitorCoreDecode, WorkedExample)
{
    auto image = NewImage();
    image->tid[0] = 0xE200;
    image->tid[1] = 0xA412;
    image->tid[2] = 0x0000;
    image->tid[3] = 0x2832;
    image->tid[9] = 0x012C;
    // High nibble 7 is the average exponent; the low 12 bits, 430, are the log size.
    image->tid[10] = 7 * 0x1000 + 430;
    image->tid[11] = 0xEA60;  // 60000 minutes, the largest the fields allow
    image->tid[12] = 5;
    image->tid[13] = 0x6446;
    image->tid[15] = 0x3000;

    TagStatus s;
    s.DecodeTid(*image);
    // ACI is the high byte of tid[0]; MID is the low byte of tid[0] followed by the top nibble of
    // tid[1], here 0x00A.
    EXPECT_EQ(s.tagAci, 0xE2);
    EXPECT_EQ(s.tagMid, 0x00A);
    EXPECT_EQ(s.tagVersion.majorNo, 4);
    EXPECT_EQ(s.tagVersion.minorNo, 1);
    EXPECT_EQ(s.tagRevision, 2);
    EXPECT_EQ(TidText(*image), "E200 A412");
    // Slope byte 50 means 0.5 degrees per step; offset byte 40 means 40 degrees.
    EXPECT_EQ(s.tempSlopeRaw, 50);
    EXPECT_DOUBLE_EQ(s.tempSlope, 0.5);
    EXPECT_EQ(s.tempOffsetRaw, 40);
    EXPECT_DOUBLE_EQ(s.tempOffset, 40.0);
    EXPECT_EQ(s.alarmMonitorCount, 300);
    EXPECT_EQ(s.averageExponent, 7);
    EXPECT_EQ(s.logSize, 430);
    // USER words are 477 - logSize and the reserved bank ends at 10 + logSize, giving 47 and 440.
    EXPECT_EQ(s.userWords, 47);
    EXPECT_EQ(s.reservedEnd, 440);
    EXPECT_EQ(s.startupTime, 60000);
    EXPECT_EQ(s.logInterval, 5);
    EXPECT_DOUBLE_EQ(s.tempLimitHigh, 10.0);
    EXPECT_DOUBLE_EQ(s.tempLimitLow, -5.0);
    // RawFromTemp inverts TempFromRaw: (10 + 40) / 0.5 = 100 and (-5 + 40) / 0.5 = 70, the two
    // bytes of tid[13].
    EXPECT_EQ(s.RawFromTemp(s.tempLimitHigh), 100);
    EXPECT_EQ(s.RawFromTemp(s.tempLimitLow), 70);
    // cmdStatus is the top nibble of tid[15].
    EXPECT_EQ(s.cmdStatus, 3);
}

TEST(MonitorCoreDecode, TemperatureConversion)
{
    const TagStatus s = Calibrated(50, 40);
    struct
    {
        int raw;
        double celsius;
    } fromRaw[] = {{0, -40.0}, {100, 10.0}, {255, 87.5}, {90, 5.0}};
    for (const auto& c : fromRaw)
        EXPECT_DOUBLE_EQ(s.TempFromRaw(c.raw), c.celsius) << c.raw;

    // Truncation toward zero, never rounding, on both sides of zero.
    struct
    {
        double celsius;
        int raw;
    } toRaw[] = {{5.0, 90}, {-5.0, 70}, {5.3, 90}, {4.9, 89}, {-50.0, -20}, {-40.7, -1}, {87.5, 255}, {200.0, 480}};
    for (const auto& c : toRaw)
        EXPECT_EQ(s.RawFromTemp(c.celsius), c.raw) << c.celsius;
}

TEST(MonitorCoreDecode, SlopeZeroCountsAsOneDegreePerStep)
{
    const TagStatus s = Calibrated(0, 20);
    EXPECT_DOUBLE_EQ(s.tempSlope, 1.0);
    EXPECT_DOUBLE_EQ(s.TempFromRaw(20), 0.0);
    EXPECT_DOUBLE_EQ(s.TempFromRaw(0), -20.0);
    // (5 + 40) / 1.0 = 45.
    EXPECT_EQ(Calibrated(0, 40).RawFromTemp(5.0), 45);

    // Limits decoded from an image with slope 0 use 1.0 as well.
    auto image = NewImage();
    // Offset 0x14 = 20 with slope 0; limit bytes 0x1E = 30 and 0x0A = 10 give 30 - 20 and 10 - 20.
    image->tid[3] = 0x1400;
    image->tid[13] = 0x1E0A;
    TagStatus d;
    d.DecodeTid(*image);
    EXPECT_DOUBLE_EQ(d.tempLimitHigh, 10.0);
    EXPECT_DOUBLE_EQ(d.tempLimitLow, -10.0);
}

TEST(MonitorCoreDecode, RawFromTempSaturatesInsteadOfOverflowing)
{
    const TagStatus s = Calibrated(1, 0);  // 0.01 degrees per step
    // 1e30 / 0.01 is far beyond int, so the result clamps to the int limits; NaN maps to 0.
    EXPECT_EQ(s.RawFromTemp(1e30), std::numeric_limits<int>::max());
    EXPECT_EQ(s.RawFromTemp(-1e30), std::numeric_limits<int>::min());
    EXPECT_EQ(s.RawFromTemp(std::nan("")), 0);
}

TEST(MonitorCoreDecode, LogGeometryFollowsLogSize)
{
    struct
    {
        uint32_t word10;
        int logSize, userWords, reservedEnd;
    } cases[] = {
        {0x0000, 0, 477, 10},  {0x71AE, 430, 47, 440},     {0x01DC, 476, 1, 486},
        {0x01DD, 477, 0, 487}, {0x0FFF, 4095, -3618, 487}, {0xF1DE, 478, -1, 487},
    };
    // userWords = 477 - logSize and may go negative; reservedEnd = 10 + logSize, capped at 487.
    // The top nibble is not part of the size: 0xF1DE reads 478.
    for (const auto& c : cases) {
        auto image = NewImage();
        image->tid[10] = c.word10;
        TagStatus s;
        s.DecodeCalibrationAndGeometry(*image);
        EXPECT_EQ(s.logSize, c.logSize) << std::hex << c.word10;
        EXPECT_EQ(s.userWords, c.userWords) << std::hex << c.word10;
        EXPECT_EQ(s.reservedEnd, c.reservedEnd) << std::hex << c.word10;
    }
}

TEST(MonitorCoreDecode, StatusWordBits)
{
    struct
    {
        uint32_t word;
        bool started, active, overflow, battery, alarm, outband;
        int counter;
    } cases[] = {
        {0x8A05, true, false, false, true, false, true, 5},
        {0x4000, false, true, false, false, false, false, 0},
        {0x2000, false, false, true, false, false, false, 0},
        {0x1000, false, false, false, false, false, false, 0},  // bit 12 carries nothing
        {0x0400, false, false, false, false, true, false, 0},
        {0x01FF, false, false, false, false, false, false, 511},
        {0xFFFF, true, true, true, true, true, true, 511},
    };
    // Bit 15 is started, 14 active, 13 overflow, 11 battery, 10 alarm and 9 outband; the low 9
    // bits are the counter.
    for (const auto& c : cases) {
        TagStatus s;
        s.DecodeStatusWord(c.word);
        EXPECT_EQ(s.logStarted, c.started) << std::hex << c.word;
        EXPECT_EQ(s.loggingActive, c.active) << std::hex << c.word;
        EXPECT_EQ(s.memoryOverflow, c.overflow) << std::hex << c.word;
        EXPECT_EQ(s.batteryError, c.battery) << std::hex << c.word;
        EXPECT_EQ(s.alarm, c.alarm) << std::hex << c.word;
        EXPECT_EQ(s.logModeOutband, c.outband) << std::hex << c.word;
        EXPECT_EQ(s.logCounter, c.counter) << std::hex << c.word;
    }
}

TEST(MonitorCoreDecode, FlagAndBatteryTexts)
{
    TagStatus s;
    s.DecodeStatusWord(0x8A05);
    // Started with CMD Status 0 gives the VBAT error, whatever the battery bit says.
    s.cmdStatus = 0;
    EXPECT_STREQ(s.BatteryText(), "Batt Error on VBAT");
    EXPECT_STREQ(s.LogStatusText(), "Logging Started");
    EXPECT_STREQ(s.LogModeText(), "Outband");
    EXPECT_STREQ(s.ActivityText(), "Logging not Active");
    EXPECT_STREQ(s.MemoryText(), "Memory OK");
    EXPECT_STREQ(s.AlarmText(), "Alarm not set");

    s.DecodeStatusWord(0x6400);
    EXPECT_STREQ(s.LogStatusText(), "Logging Stopped");
    EXPECT_STREQ(s.ActivityText(), "Logging is Active");
    EXPECT_STREQ(s.MemoryText(), "Memory Overflow");
    EXPECT_STREQ(s.AlarmText(), "Alarm Overflow");
    EXPECT_STREQ(s.LogModeText(), "Continuous");

    struct
    {
        bool started;
        int cmd;
        bool battery;
        const char* text;
    } battery[] = {
        {true, 0, false, "Batt Error on VBAT"}, {true, 0, true, "Batt Error on VBAT"}, {true, 1, true, "Batt Error"},
        {false, 0, true, "Batt Error"},         {false, 0, false, "Batt OK"},          {true, 15, false, "Batt OK"},
    };
    // The VBAT error wins for started with CMD 0; otherwise the battery bit alone chooses Batt
    // Error over Batt OK.
    for (const auto& c : battery) {
        TagStatus b;
        b.logStarted = c.started;
        b.cmdStatus = c.cmd;
        b.batteryError = c.battery;
        EXPECT_STREQ(b.BatteryText(), c.text) << c.started << c.cmd << c.battery;
    }
}

TEST(MonitorCoreDecode, EpcTextByWordCount)
{
    struct
    {
        int count;
        const char* text;
    } cases[] = {
        {0, "3000 00AB 1234 ABCD 0001 FFFF"},
        {1, "3000"},
        {2, "3000 00AB"},
        {5, "3000 00AB 1234 ABCD 0001"},
        {6, "3000 00AB 1234 ABCD 0001 FFFF"},
        {7, "3000 00AB 1234 ABCD 0001 FFFF"},
    };
    for (const auto& c : cases) {
        auto image = NewImage();
        // The word count sits in the PC word from bit 11 up; bits 8–10 and 15, set here, must not
        // change it.
        image->epc[1] = static_cast<uint32_t>(c.count << 11) | 0x8700;  // other PC bits set
        const uint32_t words[] = {0x3000, 0x00AB, 0x1234, 0xABCD, 0x0001, 0xFFFF};
        for (int i = 0; i < 6; ++i)
            image->epc[2 + i] = words[i];
        TagStatus s;
        // Counts 1 to 5 print that many words; 0 and counts above 6 print all six words, while
        // epcWordCount keeps the decoded value.
        EXPECT_EQ(s.DecodeEpcText(*image), c.text) << c.count;
        EXPECT_EQ(s.epcWordCount, c.count);
    }
}

TEST(MonitorCoreDecode, StartDateIsUnsigned32Bit)
{
    struct
    {
        uint32_t user1, user0;
        int64_t minutes;
    } cases[] = {{0, 1, 1}, {1, 0, 65536}, {0x8000, 0, 0x80000000LL}, {0xFFFF, 0xFFFF, 0xFFFFFFFFLL}};
    for (const auto& c : cases) {
        auto image = NewImage();
        image->user[1] = c.user1;
        image->user[0] = c.user0;
        TagStatus s;
        s.DecodeStartDate(*image);
        // user[1] is the high half: 0xFFFF, 0xFFFF gives 4294967295 minutes, kept positive in 64
        // bits.
        EXPECT_EQ(s.startDate, c.minutes);
    }
}

TEST(MonitorCoreLog, ContinuousGivesTwoSamplesPerWordLowByteFirst)
{
    auto image = NewImage();
    TagStatus s = Calibrated(50, 40);
    s.startupTime = 10;
    s.logInterval = 15;
    // Status word 3 is continuous with counter 3, so three words give six samples.
    s.DecodeStatusWord(3);
    image->reserved[9] = 0x6450;  // low 0x50, high 0x64
    image->reserved[10] = 0x0001;
    image->reserved[11] = 0xFF00;
    image->reserved[12] = 0x7777;  // beyond the counter
    const auto samples = s.DecodeLog(*image);
    ASSERT_EQ(samples.size(), 6u);
    const int raws[] = {0x50, 0x64, 0x01, 0x00, 0x00, 0xFF};
    for (size_t i = 0; i < samples.size(); ++i) {
        // Sample i lies at startup + i · interval (10, 25, …, 85); a zero byte still yields a
        // sample here.
        EXPECT_EQ(samples[i].offset, 10 + static_cast<int64_t>(i) * 15) << i;
        EXPECT_EQ(samples[i].raw, raws[i]) << i;
        EXPECT_DOUBLE_EQ(samples[i].temperature, 0.5 * raws[i] - 40.0) << i;
    }
}

TEST(MonitorCoreLog, OutbandPlacesSamplesBySequenceByte)
{
    struct
    {
        int startup, interval;
        std::vector<int> sequence;
        std::vector<int64_t> offsets;
    } cases[] = {
        {10, 5, {1, 2, 5, 0, 3}, {10, 15, 30, 1285, 1300}},
        {0, 1, {255, 0, 1}, {254, 255, 256}},
        {0, 1, {5, 3, 1}, {4, 2, 0}},  // decreasing without a 0 never wraps
        {7, 2, {0}, {7 + 255 * 2}},
        {0, 1, {0, 0, 1}, {255, 256 + 255, 512}},
    };
    // Sequence s gives index s - 1 and sequence 0 gives 255; after each sequence 0, later indices
    // add 256. In the first case, 1, 2 and 5 land at 10 + 0, 1, 4 times 5; 0 lands at 10 + 255 · 5
    // = 1285; then 3 falls in the next round at 10 + 258 · 5 = 1300.
    for (const auto& c : cases) {
        auto image = NewImage();
        TagStatus s = Calibrated(50, 40);
        s.startupTime = c.startup;
        s.logInterval = c.interval;
        s.DecodeStatusWord(0x0200 | static_cast<uint32_t>(c.sequence.size()));
        for (size_t k = 0; k < c.sequence.size(); ++k)
            image->reserved[9 + k] = static_cast<uint32_t>(c.sequence[k] << 8 | (k + 1));
        const auto samples = s.DecodeLog(*image);
        ASSERT_EQ(samples.size(), c.offsets.size());
        for (size_t k = 0; k < samples.size(); ++k) {
            EXPECT_EQ(samples[k].offset, c.offsets[k]) << k;
            EXPECT_EQ(samples[k].raw, static_cast<int>(k + 1)) << k;
        }
    }
}

TEST(MonitorCoreLog, StopsAtEndOfReservedImage)
{
    for (bool outband : {false, true}) {
        auto image = NewImage();
        for (int i = 9; i < TagImage::kReservedWords; ++i)
            image->reserved[i] = 0x0101;
        image->reserved[486] = 0x00AB;
        TagStatus s = Calibrated(50, 40);
        s.DecodeStatusWord((outband ? 0x0200u : 0u) | 511u);
        // Words 9 to 486 give 478 log words, however large the counter.
        EXPECT_EQ(s.LogWordsInImage(), 478);
        const auto samples = s.DecodeLog(*image);
        ASSERT_EQ(samples.size(), outband ? 478u : 956u);
        // Continuous sample 954 is the low byte of word 486, since (486 - 9) · 2 = 954; outband
        // sample 477 is that word's only sample.
        EXPECT_EQ(samples[outband ? 477 : 954].raw, 0xAB);
    }
}

TEST(MonitorCoreLog, LongOutbandLogsKeepExactMinutes)
{
    // 478 words that each close a round of 256 measurements, at the longest
    // interval: the offsets pass 2^31 minutes.
    auto image = NewImage();
    TagStatus s = Calibrated(50, 40);
    s.startupTime = 65535;
    s.logInterval = 65535;
    s.DecodeStatusWord(0x0200 | 478);
    // All words are zero, so each has sequence 0 and word k sits at index 256 · k + 255.
    const auto samples = s.DecodeLog(*image);
    ASSERT_EQ(samples.size(), 478u);
    EXPECT_EQ(samples.back().offset, 65535 + (477LL * 256 + 255) * 65535);
    EXPECT_GT(samples.back().offset, 2147483647LL);
}

TEST(MonitorCoreDecode, ModeAndCmdStatusLeaveOtherFlags)
{
    auto image = NewImage();
    image->tid[2] = 0x8200;
    image->tid[15] = 0x5000;
    TagStatus s;
    s.logCounter = 9;
    // Only the outband bit of tid[2] and the top nibble of tid[15] are taken; bit 15 does not set
    // logStarted, and the counter keeps 9.
    s.DecodeModeAndCmdStatus(*image);
    EXPECT_TRUE(s.logModeOutband);
    EXPECT_FALSE(s.logStarted);
    EXPECT_EQ(s.cmdStatus, 5);
    EXPECT_EQ(s.logCounter, 9);
}

TEST(MonitorCoreDecode, TextsFitTheWindowBuffers)
{
    char buffer[2048];
    std::memset(buffer, 'x', sizeof buffer);
    // CopyText writes at most the buffer size minus one characters plus a terminator, so 6 bytes
    // hold "3000 ".
    CopyText("E200 A412", buffer);
    EXPECT_STREQ(buffer, "E200 A412");

    char small[6];
    std::memset(small, 'x', sizeof small);
    CopyText("3000 00AB", small);
    EXPECT_STREQ(small, "3000 ");
    CopyText(std::string(5000, 'A'), buffer);
    // 2047 of the 5000 characters fit the 2048-byte buffer.
    EXPECT_EQ(std::strlen(buffer), 2047u);
    // With a size of 0 nothing is written, so the earlier text stays.
    CopyText("unchanged?", buffer, 0);
    EXPECT_EQ(buffer[0], 'A');
}

}  // namespace
