/*
 * Tests the simulated tag's memory banks and its temperature logger. Word and run accesses are
 * checked against each bank's bounds and against the in-field switch. The logger is driven the way
 * the monitor drives it: Configure writes the startup, interval and log-size words; a write to the
 * TID command word starts or stops logging; and AdvanceMinutes moves the tag's clock and takes the
 * samples that fall due. Results are read back from the TID status word and from the log words in
 * the RESERVED bank, while the fault switches set status bits apart from the log.
 */
#include "SimTag.h"

#include <gtest/gtest.h>

using kol::sim::SimTag;

namespace {

// Configures the log geometry the way the monitor's start command does.
void Configure(SimTag& tag, uint16_t startup, uint16_t interval, uint16_t logSize = 430)
{
    // Each write must succeed, so the helper only works while the tag is in the field and must run
    // before the start command.
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kStartupWord, startup));
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kIntervalWord, interval));
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kLogSizeWord, logSize));
}

uint16_t Status(const SimTag& tag)
{
    return tag.Word(SimTag::kTid, SimTag::kStatusWord);
}
uint16_t LogWord(const SimTag& tag, int k)
{
    return tag.Word(SimTag::kReserved, SimTag::kFirstLogWord + k);
}

}  // namespace

TEST(SimTag, WordAccessStaysInsideEachBank)
{
    struct Case
    {
        int bank;
        int word;
        bool ok;
    };
    // The last valid word of each bank passes and the next fails: 8 EPC words, 16 TID, 477 USER
    // and 487 RESERVED. Negative words and banks outside 0..3 fail too.
    const Case cases[] = {
        {SimTag::kEpc, 7, true},
        {SimTag::kEpc, 8, false},
        {SimTag::kTid, 15, true},
        {SimTag::kTid, 16, false},
        {SimTag::kUser, 476, true},
        {SimTag::kUser, 477, false},
        {SimTag::kReserved, 486, true},
        {SimTag::kReserved, 487, false},
        {SimTag::kReserved, -1, false},
        {4, 0, false},
        {-1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bank " << c.bank << " word " << c.word);
        SimTag tag;
        EXPECT_EQ(tag.WriteWord(c.bank, c.word, 0xBEEF), c.ok);
        uint16_t value = 0x1111;
        EXPECT_EQ(tag.ReadWord(c.bank, c.word, value), c.ok);
        // A refused access leaves value as it was.
        EXPECT_EQ(value, c.ok ? 0xBEEF : 0x1111);
    }
}

TEST(SimTag, RunReadIsAllOrNothing)
{
    SimTag tag;
    tag.SetWord(SimTag::kReserved, 486, 0x4242);
    std::vector<uint16_t> out{7};
    // Words 480 through 487 go one past word 486, the bank's last, so the run fails and out keeps
    // its old content.
    EXPECT_FALSE(tag.ReadWords(SimTag::kReserved, 480, 8, out));
    EXPECT_EQ(out, std::vector<uint16_t>{7});
    // Seven words end at word 486, and out then holds exactly those seven.
    ASSERT_TRUE(tag.ReadWords(SimTag::kReserved, 480, 7, out));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out.back(), 0x4242);
    EXPECT_FALSE(tag.ReadWords(SimTag::kTid, 0, -1, out));
}

TEST(SimTag, DefaultIdentityIsFoundByAnInventory)
{
    SimTag tag;
    EXPECT_EQ(tag.Word(SimTag::kTid, 0), 0xE200);
    const std::vector<uint16_t> id = tag.PcAndEpc();
    ASSERT_EQ(id.size(), 7u);  // PC word 0x3000 announces six EPC words
    EXPECT_EQ(id[0], 0x3000);
    EXPECT_EQ(id[1] >> 8, 0xE2);
    // A new tag is neither started nor active.
    EXPECT_EQ(Status(tag) & (SimTag::kStarted | SimTag::kActive), 0);
}

TEST(SimTag, NoTagInTheFieldFailsEveryAccess)
{
    SimTag tag;
    tag.SetInField(false);
    uint16_t value = 0;
    EXPECT_FALSE(tag.ReadWord(SimTag::kTid, 0, value));
    // Out of the field the start command is refused, and the status stays unchanged.
    EXPECT_FALSE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart));
    EXPECT_EQ(Status(tag) & SimTag::kStarted, 0);
    tag.SetInField(true);
    EXPECT_TRUE(tag.ReadWord(SimTag::kTid, 0, value));
}

TEST(SimTag, ContinuousLogPacksTwoSamplesAWordAfterTheStartupTime)
{
    SimTag tag;
    // Each sample is the low byte of its minute, so the log shows when it was taken.
    tag.SetTemperature([](long long minute) { return uint8_t(minute); });
    tag.AdvanceMinutes(100);  // the log is timed from the start command, not from zero
    // Startup 10 and interval 5 after minute 100 give samples at 110, 115, 120 and so on.
    Configure(tag, 10, 5);
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart));
    EXPECT_EQ(Status(tag), SimTag::kStarted | SimTag::kActive);
    EXPECT_EQ(tag.Word(SimTag::kTid, SimTag::kCommandStatusWord) >> 12, SimTag::kCmdStatusStarted);

    // At minute 109 no sample is due yet.
    tag.AdvanceMinutes(9);
    EXPECT_EQ(Status(tag) & SimTag::kCounterMask, 0);
    tag.AdvanceMinutes(16);  // minute 125: samples at 110, 115, 120, 125
    EXPECT_EQ(Status(tag) & SimTag::kCounterMask, 2);
    // The earlier sample goes in the low byte and the later one in the high byte.
    EXPECT_EQ(LogWord(tag, 0), (115 << 8) | 110);
    EXPECT_EQ(LogWord(tag, 1), (125 << 8) | 120);
    tag.AdvanceMinutes(5);  // a half-filled word is not counted yet
    EXPECT_EQ(Status(tag) & SimTag::kCounterMask, 2);
    // The sample at 130 sits in the low byte of word 2.
    EXPECT_EQ(LogWord(tag, 2) & 0xFF, 130);

    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStop));
    EXPECT_EQ(Status(tag), 2);  // flags cleared, counter kept
    EXPECT_EQ(tag.Word(SimTag::kTid, SimTag::kCommandStatusWord) >> 12, SimTag::kCmdStatusStopped);
    // A stopped log takes no more samples.
    tag.AdvanceMinutes(100);
    EXPECT_EQ(Status(tag), 2);
}

TEST(SimTag, OutbandLogsOnlyOutsideTheLimitsWithSequenceNumbers)
{
    SimTag tag;
    // Samples 1..6 measure 50, 120, 90, 10, 100, 30; limits 100 high, 20 low.
    const uint8_t temps[] = {50, 120, 90, 10, 100, 30};
    // The sample at minute 2 reads temps[0], so the samples at minutes 2 to 7 run through the
    // table once.
    tag.SetTemperature([&](long long minute) { return temps[(minute - 2) % 6]; });
    Configure(tag, 2, 1);
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kLimitsWord, 0x6414));
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart | SimTag::kCmdOutband));
    tag.AdvanceMinutes(7);
    EXPECT_EQ(Status(tag), SimTag::kStarted | SimTag::kActive | SimTag::kOutband | 2);
    // Each entry holds its sample number in the high byte and the reading in the low byte. Samples
    // 2 (120) and 4 (10) lie outside the limits, while sample 5 at exactly 100 is not logged.
    EXPECT_EQ(LogWord(tag, 0), 0x0200 | 120);
    EXPECT_EQ(LogWord(tag, 1), 0x0400 | 10);

    // Stopping an outband log keeps its mode bit for the read-out.
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStop | SimTag::kCmdOutband));
    EXPECT_EQ(Status(tag), SimTag::kOutband | 2);
}

TEST(SimTag, OutbandSequenceNumberWrapsThroughZero)
{
    SimTag tag;
    tag.SetTemperature([](long long) { return uint8_t(200); });  // always above the limit
    Configure(tag, 0, 1);
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart | SimTag::kCmdOutband));
    tag.AdvanceMinutes(299);  // 300 samples, the first at the start itself
    EXPECT_EQ(Status(tag) & SimTag::kCounterMask, 300);
    // Entry k carries sample number k + 1 modulo 256, so entry 255 holds 0 and entry 299 holds 300
    // - 256 = 44.
    EXPECT_EQ(LogWord(tag, 254) >> 8, 255);
    EXPECT_EQ(LogWord(tag, 255) >> 8, 0);
    EXPECT_EQ(LogWord(tag, 256) >> 8, 1);
    EXPECT_EQ(LogWord(tag, 299) >> 8, 44);
}

TEST(SimTag, FullLogSetsOverflowAndStopsLogging)
{
    struct Case
    {
        uint16_t logSize;
        uint16_t command;
        int samples;
        int counter;
    };
    const Case cases[] = {
        {3, SimTag::kCmdStart, 7, 3},                                 // the 7th sample finds no room
        {3, SimTag::kCmdStart, 6, 3},                                 // exactly full: no overflow yet
        {0x0FFF, SimTag::kCmdStart | SimTag::kCmdOutband, 500, 478},  // bounded by the RESERVED bank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "log size " << c.logSize << " samples " << c.samples);
        SimTag tag;
        tag.SetTemperature([](long long) { return uint8_t(200); });
        Configure(tag, 0, 1, c.logSize);
        ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, c.command));
        tag.AdvanceMinutes(c.samples - 1);
        // A continuous log packs two samples a word, so three words hold six samples and the
        // seventh overflows. An outband log takes one entry a sample and stops at 478 entries
        // whatever its log size, so 500 samples overflow.
        const bool full = c.samples > 2 * c.counter || c.logSize > 478;
        EXPECT_EQ(Status(tag) & SimTag::kCounterMask, c.counter);
        EXPECT_EQ(bool(Status(tag) & SimTag::kOverflow), full);
        EXPECT_EQ(bool(Status(tag) & SimTag::kActive), !full);
        // Started stays set after an overflow; only Active is cleared.
        EXPECT_TRUE(Status(tag) & SimTag::kStarted);
    }
}

TEST(SimTag, AlarmWhenTheCounterPassesTheAlarmCount)
{
    SimTag tag;
    Configure(tag, 0, 1);
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kAlarmCountWord, 2));
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart));
    tag.AdvanceMinutes(3);  // 4 samples, 2 words
    // The alarm needs the counter above the alarm count: 4 samples give 2 words, which is not
    // enough, and after 6 samples the third word sets it.
    EXPECT_EQ(Status(tag) & SimTag::kAlarm, 0);
    tag.AdvanceMinutes(2);
    EXPECT_EQ(Status(tag) & (SimTag::kAlarm | SimTag::kCounterMask), SimTag::kAlarm | 3);
}

TEST(SimTag, FaultSwitchesHoldTheirStatusBits)
{
    SimTag tag;
    tag.SetBatteryError(true);
    tag.SetMemoryOverflow(true);
    // The fault switches set their bits even on a tag that never started.
    EXPECT_EQ(Status(tag), SimTag::kBatteryError | SimTag::kOverflow);
    // A new start clears the log state, not the faults.
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart));
    EXPECT_EQ(Status(tag), SimTag::kStarted | SimTag::kActive | SimTag::kBatteryError | SimTag::kOverflow);
    tag.SetBatteryError(false);
    tag.SetMemoryOverflow(false);
    EXPECT_EQ(Status(tag), SimTag::kStarted | SimTag::kActive);
}

TEST(SimTag, IgnoredStopNeedsTheHardReset)
{
    SimTag tag;
    tag.SetStopIgnored(true);
    Configure(tag, 0, 1);
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStart));
    tag.AdvanceMinutes(3);
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, SimTag::kCmdStop));
    // With stops ignored, the write still succeeds but the status keeps both flags and logging
    // goes on.
    EXPECT_EQ(Status(tag), SimTag::kStarted | SimTag::kActive | 2);
    tag.AdvanceMinutes(2);
    EXPECT_EQ(Status(tag) & SimTag::kCounterMask, 3);  // still logging

    // The monitor's hard reset writes the status word with both flags cleared.
    ASSERT_TRUE(tag.WriteWord(SimTag::kTid, SimTag::kStatusWord, Status(tag) & 0x3FFF));
    tag.AdvanceMinutes(10);
    EXPECT_EQ(Status(tag), 3);
}
