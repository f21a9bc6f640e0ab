/*
 * Tests for the monitor command builders: the start sequence and the words it writes, the
 * limit-word encoding from calibration, the start-date words from the clock, the status and result
 * texts, the stop and hard-reset words, and read-out geometry and decoding. Most tests flatten
 * each WriteStep into one line with Describe, so a whole write sequence, with its texts, bank,
 * address, value and gauge, compares as a list of strings. Expected words are checked against
 * fresh heap TagImage objects, and decoding them with TagStatus shows they give back what was
 * written.
 */
#include "MonitorCommands.h"

#include "IdentifiedTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace monitor;

namespace {

// Joins the step's texts, each followed by " | ", then appends bank, address as two hex digits,
// value as four hex digits, error text and gauge. A mismatch in any field therefore shows in a
// single diff line.
std::string Describe(const WriteStep& s)
{
    std::string text;
    for (const char* t : s.texts)
        text += std::string(t) + " | ";
    char word[80];
    std::snprintf(word, sizeof word, "bank %d word 0x%02X = 0x%04X -> %s, gauge %d", s.write.bank, s.write.address,
                  s.write.value, s.errorText, s.gauge);
    return text + word;
}

std::vector<std::string> Describe(const std::vector<WriteStep>& steps)
{
    std::vector<std::string> lines;
    for (const auto& s : steps)
        lines.push_back(Describe(s));
    return lines;
}

// The positional order matters: startup, interval, high limit, low limit, average exponent, alarm
// count, outband flag.
ConfigValues Config(long startup, long interval, double high, double low, long average, long alarm, bool outband)
{
    ConfigValues c;
    c.startupTime = startup;
    c.logInterval = interval;
    c.limitHigh = high;
    c.limitLow = low;
    c.averageExponent = average;
    c.alarmCount = alarm;
    c.outband = outband;
    return c;
}

TEST(MonitorCoreStart, OutbandRunWritesEveryWordInOrder)
{
    TagStatus status;
    // Calibration word 0x2832 carries offset 0x28 = 40 in its high byte and slope 0x32 = 50 in its
    // low byte, as the tempOffset and tempSlopeRaw checks below confirm. 90 seconds is one whole
    // minute, hence user word 0 = 0x0001.
    const auto steps = StartMonitorSteps(Config(1, 5, 10.0, -5.0, 3, 20, true), 0x2832, 90, status);
    // Average word 0x31AE holds exponent 3 in the top nibble over 0x1AE = 430 in the low twelve
    // bits. User word 2 is cleared before the date words, and the command 0x1100 goes last.
    const std::vector<std::string> expected = {
        "Process Temp Data... | Writing TID Bank... | bank 2 word 0x0D = 0x6446 -> Writing Temlimit - Error, gauge 3",
        "Process Alarm Data... | Writing TID Bank... | bank 2 word 0x09 = 0x0014 -> Writing AlarmMonCnt - Error, gauge 4",
        "Process Average Data... | Writing TID Bank... | bank 2 word 0x0A = 0x31AE -> Writing Average - Error, gauge 5",
        "Process Starttime Data... | Writing TID Bank... | bank 2 word 0x0B = 0x0001 -> Writing Starttime - Error, gauge 6",
        "Process Intervalltime Data... | Writing TID Bank... | bank 2 word 0x0C = 0x0005 -> Writing Intervalltime - Error, "
        "gauge 7",
        "Process delete old STATUS... | Writing USER Bank... | bank 3 word 0x02 = 0x0000 -> Writing Date - Error, gauge -1",
        "Process Actual Date... | Writing USER Bank... | bank 3 word 0x01 = 0x0000 -> Writing Date - Error, gauge 8",
        "Writing USER Bank... | bank 3 word 0x00 = 0x0001 -> Writing Date - Error, gauge 9",
        "Process CMD Start... | Writing TID Bank... | bank 2 word 0x0E = 0x1100 -> Start Monitor - Error, gauge -1",
    };
    EXPECT_EQ(Describe(steps), expected);

    // The command holds what it wrote in the decoded view.
    EXPECT_EQ(status.startupTime, 1);
    EXPECT_EQ(status.logInterval, 5);
    EXPECT_EQ(status.averageExponent, 3);
    EXPECT_EQ(status.alarmMonitorCount, 20);
    EXPECT_DOUBLE_EQ(status.tempLimitHigh, 10.0);
    EXPECT_DOUBLE_EQ(status.tempLimitLow, -5.0);
    // 100 = (10 + 40) * 2 and 70 = (-5 + 40) * 2, with a slope byte of 50 acting as a factor of 2;
    // the limit word 0x6446 is these two bytes.
    EXPECT_EQ(status.tempLimitHighRaw, 100);
    EXPECT_EQ(status.tempLimitLowRaw, 70);
    EXPECT_EQ(status.tempSlopeRaw, 50);
    EXPECT_DOUBLE_EQ(status.tempOffset, 40.0);
}

TEST(MonitorCoreStart, ContinuousSkipsTheLimitWordAndGaugeThree)
{
    TagStatus status;
    // Without Outband there is no limit step, so eight steps and no gauge 3. The alarm word holds
    // 430 = 0x1AE, 60000 is 0xEA60, and the start word 0x1000 lacks the 0x0100 bit seen in Outband
    // runs.
    const auto steps = StartMonitorSteps(Config(60000, 60000, 10.0, -5.0, 15, 430, false), 0x2832, 0, status);
    ASSERT_EQ(steps.size(), 8u);
    const TagWrite writes[] = {{2, 9, 0x01AE}, {2, 0x0A, 0xF1AE}, {2, 0x0B, 0xEA60}, {2, 0x0C, 0xEA60},
                               {3, 2, 0},      {3, 1, 0},         {3, 0, 0},         {2, 0x0E, 0x1000}};
    const int gauges[] = {4, 5, 6, 7, -1, 8, 9, -1};
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].write.bank, writes[i].bank) << i;
        EXPECT_EQ(steps[i].write.address, writes[i].address) << i;
        EXPECT_EQ(steps[i].write.value, writes[i].value) << i;
        EXPECT_EQ(steps[i].gauge, gauges[i]) << i;
    }
}

// Every case fits raw = (limit + offset) * 100 / slope byte, truncated and then pinned to 0..255,
// with high in the upper byte. Slope 0x14 = 20 gives a factor of 5, so (80 + 40) * 5 = 600.
TEST(MonitorCoreStart, LimitWordFromCalibration)
{
    struct
    {
        uint32_t word3;
        double high, low;
        uint16_t word;
    } cases[] = {
        {0x2832, 10.0, -5.0, 0x6446},   // the worked example reads back unchanged
        {0x2800, 5.0, -5.0, 0x2D23},    // slope byte 0 counts as 1.0: 5.0 + 40 = 45
        {0x2832, 4.9, -5.0, 0x5946},    // 89.8 truncated to 89
        {0x2832, 5.3, 5.0, 0x5A5A},     // 90.6 and 90.0 both give 90
        {0x2832, 5.0, -50.0, 0x5A00},   // -20 raw is pinned to 0, not 0xEC
        {0x2814, 80.0, -50.0, 0xFF00},  // 600 raw is pinned to 255
    };
    for (const auto& c : cases) {
        TagStatus status;
        const auto steps = StartMonitorConfigSteps(Config(1, 1, c.high, c.low, 0, 20, true), c.word3, status);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].write.address, 0x0D);
        EXPECT_EQ(steps[0].write.value, c.word) << std::hex << c.word3 << " " << c.high << " " << c.low;
    }
}

TEST(MonitorCoreStart, LimitsReadBackAsWritten)
{
    // Writing the worked example's values and decoding the words gives them back.
    TagStatus writer;
    // Only the TID steps are copied into the image; the user-bank date steps do not matter to
    // DecodeTid.
    const auto steps = StartMonitorConfigSteps(Config(1, 1, 10.0, -5.0, 7, 300, true), 0x2832, writer);
    auto image = std::make_unique<TagImage>();
    image->tid[3] = 0x2832;
    for (const auto& s : steps)
        if (s.write.bank == BANK_TID)
            image->tid[s.write.address] = s.write.value;
    // The low twelve bits are 430, not the configured alarm count of 300, so the command fills the
    // log size itself.
    EXPECT_EQ(image->tid[10], 7u * 0x1000 + 430);
    TagStatus reader;
    reader.DecodeTid(*image);
    EXPECT_DOUBLE_EQ(reader.tempLimitHigh, 10.0);
    EXPECT_DOUBLE_EQ(reader.tempLimitLow, -5.0);
    EXPECT_EQ(reader.averageExponent, 7);
    EXPECT_EQ(reader.alarmMonitorCount, 300);
    EXPECT_EQ(reader.logSize, 430);
}

TEST(MonitorCoreStart, StartDateWordsFromTheClock)
{
    struct
    {
        int64_t seconds;
        uint16_t user1, user0;
    } cases[] = {
        {90, 0, 1},
        {65536LL * 60, 1, 0},
        {59, 0, 0},
        {-1, 0, 0},  // before 1970
        {-86400LL * 365, 0, 0},
        {2208988800LL, 0x0231, 0xC660},  // 2040-01-01 00:00 UTC, past the 32-bit seconds limit
        {4294967295LL, 0x0444, 0x4444},
    };
    // The words are the minutes since 1970 split high:low, with anything before 1970 giving zero.
    // 2208988800 / 60 = 36816480 = 0x0231C660, and 4294967295 / 60 truncates to 71582788 =
    // 0x04444444.
    for (const auto& c : cases) {
        const auto steps = StartDateSteps(c.seconds);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].write.address, 1);
        EXPECT_EQ(steps[0].write.value, c.user1) << c.seconds;
        EXPECT_EQ(steps[1].write.address, 0);
        EXPECT_EQ(steps[1].write.value, c.user0) << c.seconds;
    }
    // The decode of those words gives the minutes back.
    auto image = std::make_unique<TagImage>();
    image->user[1] = 0x0231;
    image->user[0] = 0xC660;
    TagStatus status;
    status.DecodeStartDate(*image);
    // startDate is in minutes, so multiplying by 60 recovers the seconds exactly for this
    // whole-minute case.
    EXPECT_EQ(status.startDate * 60, 2208988800LL);
}

TEST(MonitorCoreStart, ResultText)
{
    TagStatus status;
    // 0x8000 alone reads as started; 0x4000 without 0x8000 reads as stopped.
    status.DecodeStatusWord(0x8000);
    EXPECT_STREQ(StartMonitorResultText(status), "Logging Started ...");
    status.DecodeStatusWord(0x4000);
    EXPECT_STREQ(StartMonitorResultText(status), "Logging Stopped");
}

TEST(MonitorCoreStatus, StatusLineRemarks)
{
    struct
    {
        uint32_t tid2, tid15;
        const char* status;
        const char* readOut;
    } cases[] = {
        {0x8014, 0x1000, "Started with Count: 20", "Started with Count: 20"},
        {0x8014, 0x0000, "Started with Count: 20 Batt error", "Started with Count: 20"},
        {0x8414, 0x1000, "Started with Count: 20 Alarm set", "Started with Count: 20 Alarm set"},
        {0x8C14, 0x1000, "Started with Count: 20 Batt error", "Started with Count: 20 Batt error"},
        {0x8414, 0x0000, "Started with Count: 20 Batt error", "Started with Count: 20 Alarm set"},
        {0x0814, 0x0000, "Stopped with Count: 20", "Stopped with Count: 20"},
        {0x05FF, 0x1000, "Stopped with Count: 511", "Stopped with Count: 511"},
    };
    // The cases show the count in the low nine bits (0x1FF = 511), 0x0400 as alarm and 0x0800 as
    // battery error. In the status line a TID word 15 lacking 0x1000 also reports a battery error,
    // which outranks the alarm remark, while the read-out text ignores word 15. A stopped tag gets
    // no remark.
    for (const auto& c : cases) {
        auto image = std::make_unique<TagImage>();
        image->tid[2] = c.tid2;
        image->tid[15] = c.tid15;
        TagStatus status;
        status.startupTime = 77;
        DecodeMonitorStatus(status, *image);
        EXPECT_EQ(MonitorStatusText(status), c.status) << std::hex << c.tid2 << " " << c.tid15;
        // Preset to 77 so that any field beyond the status being decoded would show up here.
        EXPECT_EQ(status.startupTime, 77);  // nothing but the status is decoded
        TagStatus readOut;
        readOut.DecodeTid(*image);
        EXPECT_EQ(ReadOutStatusText(readOut), c.readOut) << std::hex << c.tid2 << " " << c.tid15;
    }
}

TEST(MonitorCoreStop, StopWordFollowsTheTagsModeBit)
{
    struct
    {
        uint32_t tid2;
        uint16_t word;
    } cases[] = {{0x8214, 0x2100}, {0x8014, 0x2000}, {0x0200, 0x2100}, {0x0000, 0x2000}, {0xFDFF, 0x2000}};
    for (const auto& c : cases) {
        // 0x2000, plus 0x0100 when TID word 2 has bit 0x0200 set; 0xFDFF has every bit but that
        // one, so it gives 0x2000.
        EXPECT_EQ(StopCommandWord(c.tid2), c.word) << std::hex << c.tid2;
        const WriteStep step = StopCommandStep(c.tid2);
        EXPECT_EQ(Describe(step), std::string("Process CMD Stop... | Writing TID Bank... | bank 2 word 0x0E = 0x") +
                                      (c.word == 0x2100 ? "2100" : "2000") + " -> Stop Monitor - Error, gauge 5");
    }
}

TEST(MonitorCoreStop, HardResetSavesAndClearsTheStartFlags)
{
    // Started, logging active, Outband, 165 log words.
    const auto steps = HardResetSteps(0xC2A5);
    const std::vector<std::string> expected = {
        "Save old STATUS Date... | bank 3 word 0x02 = 0x02A5 -> Writing Date - Error, gauge -1",
        "Writing TID Bank delete Startlog | bank 2 word 0x02 = 0x02A5 -> Writing TID Bank - Error, gauge -1",
    };
    EXPECT_EQ(Describe(steps), expected);
    // Only the top two bits, 0x8000 and 0x4000, are cleared.
    EXPECT_EQ(HardResetStatusWord(0xFFFF), 0x3FFF);

    TagStatus saved;
    saved.DecodeStatusWord(HardResetStatusWord(0xC0A5));
    EXPECT_FALSE(saved.logStarted);
    EXPECT_FALSE(saved.loggingActive);
    // 0xC0A5 keeps 0x0A5 = 165 in its low nine bits after the reset.
    EXPECT_EQ(saved.logCounter, 165);
}

TEST(MonitorCoreReadOut, ReservedCountStaysInTheImage)
{
    struct
    {
        uint32_t word10;
        int count;
    } cases[] = {{430, 432}, {0, 2}, {476, 478}, {477, 479}, {0xFFF, 479}};
    for (const auto& c : cases) {
        auto image = std::make_unique<TagImage>();
        image->tid[10] = c.word10;
        TagStatus status;
        status.DecodeCalibrationAndGeometry(*image);
        EXPECT_EQ(ReadOutReservedCount(status), c.count) << c.word10;
        // The cap keeps the 8 leading words plus the reserved read inside the image's reserved
        // array.
        EXPECT_LE(8 + ReadOutReservedCount(status), TagImage::kReservedWords);
    }
}

TEST(MonitorCoreReadOut, DecodeSetsTextsAndStartDate)
{
    auto image = IdentifiedTag();
    image->tid[2] = 0x8205;
    image->user[1] = 0x8000;
    image->user[0] = 0x0001;
    TagStatus status;
    std::string epc, tid;
    DecodeReadOut(status, *image, &epc, &tid);
    EXPECT_EQ(epc, "3000 00AB");
    EXPECT_EQ(tid, "E200 A412");
    EXPECT_EQ(status.epcWordCount, 2);
    EXPECT_TRUE(status.logStarted);
    EXPECT_TRUE(status.logModeOutband);
    EXPECT_EQ(status.logCounter, 5);
    // The two user words join as an unsigned 32-bit value, so 0x8000 in the high word yields a
    // positive 0x80000001 rather than a negative one.
    EXPECT_EQ(status.startDate, 0x80000001LL);
}

// The texts the status line is sized for include the longest of every kind:
// the Outband-only step, the hard reset's, the remarks at the largest count.
TEST(StatusLineTexts, HoldTheLongestOfEveryKind)
{
    const std::vector<std::string> texts = StatusLineTexts();
    // These are the longest of each kind; a shorter sibling in the list would not test the line
    // width.
    for (const char* expected : {"Process Temp Data...", "Writing Temlimit - Error", "Writing TID Bank delete Startlog",
                                 "Logging Started, hard reset STARTLOG", "Started with Count: 511 Batt error",
                                 "Started with Count: 511 Alarm set", "Stopped with Count: 511",
                                 "Start Monitor - Error", "Stop Monitor - Error", "Reading RESERVED Bank - Error"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    // adjacent_find compares neighbouring entries, so this catches a text listed twice in a row.
    EXPECT_TRUE(std::adjacent_find(texts.begin(), texts.end()) == texts.end()) << "a text twice";
}

}  // namespace
