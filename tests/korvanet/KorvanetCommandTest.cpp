// Device, bus and tag commands: request bytes, argument checks and the
// records filled from the answers.
#include "KorvanetTestSupport.h"

#include <cstring>

using namespace korvtest;
using kol::sim::SimDravikReader;
using kol::sim::SimTag;

namespace {

// The body after destination and source of the last request.
Bytes LastCommand(const SimDravikReader& reader)
{
    // Plain auto makes a local copy of what Requests() returns, so back() below reads a vector
    // that later simulator traffic cannot change.
    const auto requests = reader.Requests();
    if (requests.empty())
        return {};
    return Bytes(requests.back().begin() + 2, requests.back().end());
}

// Passed with length 12 wherever a tag uid is needed; these 12 bytes appear verbatim in requests,
// as the twelve zeros after 0x88 0x10 12 in the tag-function request show.
const uint8_t kZeroUid[12] = {};

}  // namespace

TEST_F(KorvanetComTest, ProgramReadsTidEpcAndInventoryBlocks)
{
    SimTag& tag = reader.Tag();
    TagRecord record{};
    // The 0x80 block read yields two two-byte blocks taken from the TID bank; tag type 5 comes
    // back as both tagType and blockTagType.
    ASSERT_EQ(0, QRT_readBlock(kDevice, 2, 5, 0x80, kZeroUid, 12, &record));
    EXPECT_EQ(2, record.blockCount);
    EXPECT_EQ(2, record.blockSize);
    EXPECT_EQ(5, record.tagType);
    EXPECT_EQ(5, record.blockTagType);
    EXPECT_EQ(0, record.memoryKind);
    // The simulated tag keeps 16-bit words, and the record holds them high byte first: word 0x1234
    // becomes data bytes 0x12, 0x34.
    const uint16_t tid0 = tag.Word(SimTag::kTid, 0), tid1 = tag.Word(SimTag::kTid, 1);
    EXPECT_EQ((Bytes{uint8_t(tid0 >> 8), uint8_t(tid0), uint8_t(tid1 >> 8), uint8_t(tid1)}),
              Bytes(record.data, record.data + 4));

    // The 0x41 read returns the PC word followed by the EPC words; with seven blocks requested,
    // each block is one word of tag.PcAndEpc() in order.
    ASSERT_EQ(0, QRT_readBlock(kDevice, 7, 5, 0x41, kZeroUid, 12, &record));
    const std::vector<uint16_t> pcEpc = tag.PcAndEpc();
    ASSERT_EQ(7, record.blockCount);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pcEpc[static_cast<size_t>(i)], (record.data[2 * i] << 8) | record.data[2 * i + 1]) << i;

    tag.SetInField(false);
    // With no tag in the field the reader's status byte turns into a negative result of -3000
    // minus that status, the same rule that maps 0x21 to -3033 further down.
    EXPECT_EQ(-3000 - SimDravikReader::kStatusNoTag, QRT_readBlock(kDevice, 8, 5, 0x40, kZeroUid, 12, &record));
}

TEST_F(KorvanetComTest, ProgramWritesAWordAndReadsBytesWithTheTagFunction)
{
    SimTag& tag = reader.Tag();
    const uint8_t value[2] = {0xBE, 0xEF};
    const int block = 192 + 5;  // USER word 5
    // Tag type 5 is sent as code 0x10, and block 197 must fit in one request byte.
    ASSERT_EQ(0, QRT_writeBlock(kDevice, 1, 5, block, 2, kZeroUid, 12, value));
    EXPECT_EQ(0xBEEF, tag.Word(SimTag::kUser, 5));
    const Bytes write = LastCommand(reader);
    // 19 bytes are 5 header bytes (command, flag, tag code, block, length), then the 12 uid bytes,
    // then the 2 value bytes.
    ASSERT_EQ(19u, write.size());
    EXPECT_EQ((Bytes{0x84, 0x01, 0x10, uint8_t(block), 0x02}), Bytes(write.begin(), write.begin() + 5));
    EXPECT_EQ((Bytes{0xBE, 0xEF}), Bytes(write.end() - 2, write.end()));

    // Read 4 bytes from byte address 10 (word 5) of the USER bank.
    tag.SetWord(SimTag::kUser, 6, 0x1234);
    // The word at byte 12 (word 6) is set first, so the 4-byte read spans words 5 and 6 and shows
    // both writes.
    const uint8_t read[5] = {0x10, 10, 0, 3, 4};
    AnswerData answer{};
    ASSERT_EQ(0, QRT_TagFunction(kDevice, 5, 12, kZeroUid, 5, read, &answer));
    // The length counts 6 bytes: two leading bytes and the four bytes read, so the payload starts
    // at data + 2.
    ASSERT_EQ(6, answer.length);
    EXPECT_EQ((Bytes{0xBE, 0xEF, 0x12, 0x34}), Bytes(answer.data + 2, answer.data + 6));
    // Layout: 0x88, tag code 0x10 for type 5, uid length 12, the 12 uid bytes, then the caller's
    // five function bytes copied unchanged.
    const Bytes expected = {0x88, 0x10, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 10, 0, 3, 4};
    EXPECT_EQ(expected, LastCommand(reader));
}

// A scripted answer lets every field be checked against a known byte. The record is prefilled with
// 0xEE so that untouched fields stay visible.
TEST_F(KorvanetComTest, TagRecordFillFollowsTheAnswerLayout)
{
    // n = 0, two blocks of two bytes: data from answer byte 17.
    reader.PushScriptedAnswer({0x83, 0x00, 0xA5, 0xA6, 0xA7, 0x10, 0x80, 0xAA, 0x00, 0x02, 0x57, 0x02, 0xB0, 0x02, 0x11,
                               0x22, 0x33, 0x44, 0x99});
    TagRecord record;
    // 0xEE marks bytes the fill must leave alone; any field the library writes has to differ from
    // it below.
    std::memset(&record, 0xEE, sizeof record);
    ASSERT_EQ(0, QRT_readBlock(kDevice, 2, 5, 0x80, kZeroUid, 12, &record));
    EXPECT_EQ(0xA5, record.info5);
    EXPECT_EQ(0xA6, record.info6);
    EXPECT_EQ(0xA7, record.info7);
    // reserved3 is never written, so it keeps the 0xEE fill.
    EXPECT_EQ(0xEE, record.reserved3);
    // Codes from the answer are translated: tag code 0x10 gives 5, memory code 0x80 gives 3 and
    // block tag code 0x57 gives 31; 0xAA in the info10 slot is copied raw.
    EXPECT_EQ(5, record.tagType);
    EXPECT_EQ(3, record.memoryKind);
    EXPECT_EQ(0xAA, record.info10);
    EXPECT_EQ(0, record.uidLength);
    EXPECT_EQ(2, record.blockCount);
    EXPECT_EQ(31, record.blockTagType);
    EXPECT_EQ(2, record.blockMemoryKind);
    EXPECT_EQ(0xB0, record.blockInfo);
    EXPECT_EQ(2, record.blockSize);
    // Exactly blockCount × blockSize = 2 × 2 = 4 bytes are copied, so data[4] keeps its fill and
    // the trailing 0x99 of the answer is ignored.
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44, 0xEE}), Bytes(record.data, record.data + 5));
}

// Each malformed answer has to fail with QRT_ERR_GROUP2 before anything is written, so the record
// checks after the call expect the 0xEE fill everywhere.
TEST_F(KorvanetComTest, TagRecordAnswersThatOverreachFail)
{
    struct Case
    {
        const char* what;
        Bytes answer;
        int expected;
    } cases[] = {
        // uid length beyond the record's 120 bytes
        {"uid too long", {0x83, 0x00, 0, 0, 0, 0x10, 0x00, 0, 121}, QRT_ERR_GROUP2},
        // uid announced but not there
        {"uid cut", {0x83, 0x00, 0, 0, 0, 0x10, 0x00, 0, 12, 1, 2, 3}, QRT_ERR_GROUP2},
        // 62 blocks of 2 bytes do not fit 122 data bytes
        {"data past the record", {0x83, 0x00, 0, 0, 0, 0x10, 0x00, 0, 0, 62, 0x10, 0x00, 0, 2}, QRT_ERR_GROUP2},
        // data announced but not there
        {"data cut", {0x83, 0x00, 0, 0, 0, 0x10, 0x00, 0, 0, 2, 0x10, 0x00, 0, 2, 1, 2}, QRT_ERR_GROUP2},
        {"block part missing", {0x83, 0x00, 0, 0, 0, 0x10, 0x00, 0, 0}, QRT_ERR_GROUP2},
        // codes from the answer that the tables do not know: a bad answer
        {"unknown tag code", {0x83, 0x00, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0x10, 0x00, 0, 2}, QRT_ERR_GROUP2},
        {"unknown memory kind", {0x83, 0x00, 0, 0, 0, 0x10, 0x03, 0, 0, 0, 0x10, 0x00, 0, 2}, QRT_ERR_GROUP2},
        {"unknown block tag code", {0x83, 0x00, 1, 2, 3, 0x10, 0x00, 0, 0, 0, 0x11, 0x00, 0, 2}, QRT_ERR_GROUP2},
    };
    // Each case queues one answer and makes a fresh filled record, so a failure in one case cannot
    // leak into the next.
    for (const Case& c : cases) {
        reader.PushScriptedAnswer(c.answer);
        TagRecord record;
        std::memset(&record, 0xEE, sizeof record);
        EXPECT_EQ(c.expected, QRT_readBlock(kDevice, 2, 5, 0x80, kZeroUid, 12, &record)) << c.what;
        // Checking a header field, the uid length, the block count and the data proves that the
        // record was not even partly filled before validation failed.
        EXPECT_EQ(0xEE, record.data[0]) << c.what;
        EXPECT_EQ(0xEE, record.blockCount) << c.what;
        EXPECT_EQ(0xEE, record.info5) << c.what;
        EXPECT_EQ(0xEE, record.uidLength) << c.what;
    }
}

// Inventory kind 0 fills the uid from the tag's PC and EPC words but leaves the block part alone;
// kind 1 with an empty answer must still clear uidLength.
TEST_F(KorvanetComTest, InventoryFillsThroughTheUidOnlyForATagReport)
{
    TagRecord record;
    std::memset(&record, 0xEE, sizeof record);
    // With the default simulator a tag is in the field, so kind 0 gets a tag report back.
    ASSERT_EQ(0, QRT_Inventar(kDevice, 0, &record));
    const std::vector<uint16_t> pcEpc = reader.Tag().PcAndEpc();
    EXPECT_EQ(2 * pcEpc.size(), record.uidLength);
    EXPECT_EQ(pcEpc[0] >> 8, record.uid[0]);
    // A tag report carries no block data, so blockCount keeps the 0xEE fill.
    EXPECT_EQ(0xEE, record.blockCount);
    EXPECT_EQ((Bytes{0x82, 0x00}), LastCommand(reader));

    // An answer of only echo and status byte means no tag was found.
    reader.PushScriptedAnswer({0x82, 0x00});
    std::memset(&record, 0xEE, sizeof record);
    EXPECT_EQ(0, QRT_Inventar(kDevice, 1, &record));
    // uidLength goes to 0 instead of keeping the 0xEE fill, so a caller never mistakes stale uid
    // bytes for a new tag.
    EXPECT_EQ(0, record.uidLength) << "no tag, and nothing of an earlier call";
    // Kinds above 1 are refused with an argument error.
    EXPECT_EQ(QRT_ERR_GROUP2_ARGUMENT, QRT_Inventar(kDevice, 2, &record));
}

// Each case runs one call against the simulator and compares the command bytes it sent; the
// little-endian and code translations can be read off the expected bytes.
TEST_F(KorvanetComTest, TagCommandRequestBytes)
{
    AnswerData answer{};
    int32_t result = 7;
    const uint8_t key[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t file[16] = {};
    const uint8_t uid[2] = {0xC1, 0xC2};
    struct Case
    {
        const char* what;
        std::function<int()> call;
        Bytes command;
    } cases[] = {
        {"version kind 1",
         [&] {
             // The record is left uninitialised because only the request bytes matter in these
             // cases.
             DeviceInfo i;
             return QRT_getVersion(kDevice, 1, &i);
         },
         {0x02, 0x02}},
        {"version kind 2",
         [&] {
             DeviceInfo i;
             return QRT_getVersion(kDevice, 2, &i);
         },
         {0x02, 0x01}},
        {"version kind 4",
         [&] {
             DeviceInfo i;
             return QRT_getVersion(kDevice, 4, &i);
         },
         {0x02}},
        {"carrier on", [&] { return QRT_OnOff_UHF_carrier(kDevice, 0); }, {0x81, 0xFF}},
        {"carrier off", [&] { return QRT_OnOff_UHF_carrier(kDevice, 1); }, {0x81, 0x00}},
        {"carrier 2", [&] { return QRT_OnOff_UHF_carrier(kDevice, 2); }, {0x81, 0x01}},
        {"trigger off", [&] { return QRT_Trigger(kDevice, -1, &answer); }, {0x85, 0x00}},
        {"trigger on", [&] { return QRT_Trigger(kDevice, 0, &answer); }, {0x85, 0xFF}},
        {"trigger 300", [&] { return QRT_Trigger(kDevice, 300, &answer); }, {0x85, 0x2C, 0x01}},
        {"reset", [&] { return QRT_Reset(kDevice); }, {0x01}},
        {"write file key 3", [&] { return QRT_writeFileOperation(kDevice, 7, 1, 3, 16, file); },
         Bytes{0x10, 0x05, 0x07, 0x8D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"write file no key", [&] { return QRT_writeFileOperation(kDevice, 7, 0, -1, 16, file); },
         Bytes{0x10, 0x05, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"read file", [&] { return QRT_readFileOperation(kDevice, 2, 0, 15, &answer); }, {0x10, 0x04, 0x02, 0xBC}},
        {"open file", [&] { return QRT_openFileOperation(kDevice, 2, uid); }, {0x10, 0x02, 0x00, 0xC1, 0xC2}},
        {"close file", [&] { return QRT_closeFileOperation(kDevice); }, {0x10, 0x03, 0x00}},
        {"keys",
         [&] { return QRT_changeMifareKeys(kDevice, 1, 0, 9, 6, key); },
         {0x09, 0x81, 0x20, 0x09, 1, 2, 3, 4, 5, 6}},
        {"afi, tag type 31", [&] { return QRT_WriteAFI(kDevice, 31, uid, 2, 0x33); }, {0x87, 0x57, 0xC1, 0xC2, 0x33}},
        {"security",
         [&] { return QRT_setSecurity(kDevice, 1, 0, 0x44, uid, 2, &result); },
         {0x86, 0x02, 0x09, 0x44, 0xC1, 0xC2}},
        {"diagnose", [&] { return QRT_RF_Diagnose(kDevice, &answer); }, {0x11}},
        {"timing",
         [&] {
             // GetTiming is given a 6-byte buffer, the size it fills.
             uint8_t t[6];
             return QRT_GetTiming(kDevice, t);
         },
         {0x06}},
    };
    // Requests pile up across cases, and LastCommand always reads the newest, so each case sees
    // its own command.
    for (Case& c : cases) {
        const int rc = c.call();
        // Some of these calls return a non-negative status instead of 0, so only negative results
        // count as failures here.
        EXPECT_GE(rc, 0) << c.what;
        EXPECT_EQ(c.command, LastCommand(reader)) << c.what;
    }
    // setSecurity writes its result through the pointer; it started at 7, so 1 shows the call
    // stored a value.
    EXPECT_EQ(1, result);
}

// Every call sits in the array initialiser, so all of them run before the loop. A single
// RequestCount of zero at the end then proves that none of the rejected arguments reached the
// line.
TEST_F(KorvanetComTest, TagCommandArgumentsOutOfRangeSendNothing)
{
    AnswerData answer{};
    DeviceInfo info{};
    TagRecord record{};
    int32_t result = 0;
    const uint8_t key[6] = {};
    const uint8_t file[16] = {};
    struct Case
    {
        const char* what;
        int got;
        int expected;
    } cases[] = {
        {"version kind 5", QRT_getVersion(kDevice, 5, &info), QRT_ERR_GROUP1_ARGUMENT},
        {"version kind -1", QRT_getVersion(kDevice, -1, &info), QRT_ERR_GROUP1_ARGUMENT},
        {"carrier 3", QRT_OnOff_UHF_carrier(kDevice, 3), QRT_ERR_GROUP2_ARGUMENT},
        {"trigger 30001", QRT_Trigger(kDevice, 30001, &answer), QRT_ERR_GROUP2_ARGUMENT},
        {"trigger -2", QRT_Trigger(kDevice, -2, &answer), QRT_ERR_GROUP2_ARGUMENT},
        {"tag type 39", QRT_readBlock(kDevice, 1, 39, 0, kZeroUid, 12, &record), QRT_ERR_GROUP2_ARGUMENT},
        {"tag type -1", QRT_writeBlock(kDevice, 1, -1, 0, 2, kZeroUid, 12, file), QRT_ERR_GROUP2_ARGUMENT},
        {"security mode", QRT_setSecurity(kDevice, 2, 5, 0, nullptr, 0, &result), QRT_ERR_GROUP2_ARGUMENT},
        {"key length", QRT_changeMifareKeys(kDevice, 0, 0, 0, 5, key), QRT_ERR_GROUP2_ARGUMENT},
        {"key number", QRT_changeMifareKeys(kDevice, 0, 0, 16, 6, key), QRT_ERR_GROUP2_ARGUMENT},
        {"write file length", QRT_writeFileOperation(kDevice, 0, 0, 0, 15, file), QRT_ERR_GROUP2},
        {"write file flag", QRT_writeFileOperation(kDevice, 0, 2, 0, 16, file), QRT_ERR_GROUP1_ARGUMENT},
        {"write file key", QRT_writeFileOperation(kDevice, 0, 0, -2, 16, file), QRT_ERR_GROUP1_ARGUMENT},
        {"read file key", QRT_readFileOperation(kDevice, 0, 0, 16, &answer), QRT_ERR_GROUP2_ARGUMENT},
        {"null record", QRT_getVersion(kDevice, 0, nullptr), QRT_ERR_GROUP2_ARGUMENT},
        // Values that do not fit their byte are refused, never cut: block 300
        // would write block 44, device 261 would talk to device 5.
        {"write block 300", QRT_writeBlock(kDevice, 1, 5, 300, 2, kZeroUid, 12, file), QRT_ERR_GROUP2_ARGUMENT},
        {"write block -1", QRT_writeBlock(kDevice, 1, 5, -1, 2, kZeroUid, 12, file), QRT_ERR_GROUP2_ARGUMENT},
        {"read block 256", QRT_readBlock(kDevice, 1, 5, 256, kZeroUid, 12, &record), QRT_ERR_GROUP2_ARGUMENT},
        {"read 256 blocks", QRT_readBlock(kDevice, 256, 5, 0, kZeroUid, 12, &record), QRT_ERR_GROUP2_ARGUMENT},
        {"read -1 blocks", QRT_readBlock(kDevice, -1, 5, 0, kZeroUid, 12, &record), QRT_ERR_GROUP2_ARGUMENT},
        {"device 261", QRT_readBlock(261, 1, 5, 0, kZeroUid, 12, &record), QRT_ERR_GROUP2_ARGUMENT},
        {"device -251", QRT_getVersion(-251, 0, &info), QRT_ERR_GROUP2_ARGUMENT},
        {"afi 256", QRT_WriteAFI(kDevice, 5, kZeroUid, 12, 256), QRT_ERR_GROUP2_ARGUMENT},
        {"security byte -1", QRT_setSecurity(kDevice, 0, 5, -1, nullptr, 0, &result), QRT_ERR_GROUP2_ARGUMENT},
        {"file byte 256", QRT_readFileOperation(kDevice, 256, 0, 0, &answer), QRT_ERR_GROUP2_ARGUMENT},
    };
    // Most bad values give an argument error, but the code differs per check: a file length other
    // than 16 gives QRT_ERR_GROUP2, while a bad write-file flag or key gives the GROUP1 argument
    // code.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got) << c.what;
    // Device, block, AFI and security values outside 0–255 are checked before anything is sent, so
    // not one request may have gone out.
    EXPECT_EQ(0u, reader.RequestCount());
}

// Each step scripts a reply the simulator would not give itself: status codes, answers with no
// data, echoes of other commands and oversized data.
TEST_F(KorvanetComTest, TimingConfigurationTriggerAndEchoAnswers)
{
    QRT_setTimeout(100);  // answers echoing another command are waited out
    uint8_t timing[6] = {};
    reader.PushScriptedAnswer({0x06, 0x03, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    // A non-zero status is returned as is (3 here), and the six timing bytes are stored with each
    // pair swapped: 01 02 becomes 02 01.
    EXPECT_EQ(3, QRT_GetTiming(kDevice, timing));
    EXPECT_EQ((Bytes{0x02, 0x01, 0x04, 0x03, 0x06, 0x05}), Bytes(timing, timing + 6));
    reader.PushScriptedAnswer({0x06, 0x21});
    // Status 0x21 is 33, giving -3000 − 33 = -3033.
    EXPECT_EQ(-3033, QRT_GetTiming(kDevice, timing));
    reader.PushScriptedAnswer({0x06, 0x00});
    // A zero status with no timing bytes is still treated as a failure.
    EXPECT_EQ(QRT_ERR_GROUP2, QRT_GetTiming(kDevice, timing)) << "no timing data is no result";

    ConfigAnswer config;
    std::memset(&config, 0xEE, sizeof config);
    reader.PushScriptedAnswer({0x77, 0x00, 0x01, 0x02});
    // Echo 0x77 does not match the configuration command, so the library waits out the 100 ms and
    // reports no answer, leaving the record untouched.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_configuration(kDevice, 1, 2, 0, nullptr, &config));
    EXPECT_EQ(0xEE, config.echo);
    reader.PushScriptedAnswer({0x09, 0x25, 0x01, 0x02});
    // A non-zero status is returned and stored together with the echo, but its data bytes are not
    // copied and count is set to 0.
    EXPECT_EQ(0x25, QRT_configuration(kDevice, 1, 2, 0, nullptr, &config));
    EXPECT_EQ(0x09, config.echo);
    EXPECT_EQ(0x25, config.status);
    EXPECT_EQ(0xEE, config.data[0]);
    EXPECT_EQ(0, config.count);
    const uint8_t data[3] = {7, 8, 9};
    // With status 0 and caller data, the record data begins with the two bytes given as the second
    // and third arguments, followed by the caller's bytes.
    EXPECT_EQ(0, QRT_configuration(kDevice, 1, 2, 3, data, &config));
    EXPECT_EQ((Bytes{1, 2, 7, 8, 9}), Bytes(config.data, config.data + 5));
    EXPECT_EQ(4, config.count);

    AnswerData answer;
    std::memset(&answer, 0xEE, sizeof answer);
    // An answer without data leaves no data of an earlier call behind.
    reader.PushScriptedAnswer({0x88, 0x00, 0x00, 0x02, 0x12, 0x34});
    // The four bytes after echo and status give a length of 4.
    ASSERT_EQ(0, QRT_TagFunction(kDevice, 5, 12, kZeroUid, 0, nullptr, &answer));
    EXPECT_EQ(4, answer.length);
    reader.PushScriptedAnswer({0x88, 0x00});
    // The same call with a bare answer must reset length to 0 instead of keeping 4.
    EXPECT_EQ(0, QRT_TagFunction(kDevice, 5, 12, kZeroUid, 0, nullptr, &answer));
    EXPECT_EQ(0, answer.length);

    reader.PushScriptedAnswer({0x0D, 0x05, 0xAB});
    // A 0x0D status answer to a trigger succeeds: its status byte and the byte after it become two
    // data bytes behind the length.
    EXPECT_EQ(0, QRT_Trigger(kDevice, 0, &answer));
    EXPECT_EQ((Bytes{2, 0x05, 0xAB}), Bytes(&answer.length, &answer.length + 3));
    reader.PushScriptedAnswer({0x41, 0x00});
    // A bare 0x41 answer also counts as success, and length goes to 0.
    EXPECT_EQ(0, QRT_Trigger(kDevice, 0, &answer));
    EXPECT_EQ(0, answer.length) << "the earlier status data stayed";
    reader.PushScriptedAnswer({0x42, 0x00});
    // A 0x42 echo is not accepted as a trigger answer.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_Trigger(kDevice, 0, &answer));

    // More configuration data than the record holds: nothing is copied.
    Bytes longConfig = {0x09, 0x00};
    longConfig.resize(2 + 123, 0x01);
    reader.PushScriptedAnswer(longConfig);
    std::memset(&config, 0xEE, sizeof config);
    // 123 data bytes do not fit the configuration record, so the call fails with QRT_ERR_GROUP2
    // and nothing is copied.
    EXPECT_EQ(QRT_ERR_GROUP2, QRT_configuration(kDevice, 1, 2, 0, nullptr, &config));
    EXPECT_EQ(0xEE, config.data[0]);

    // A tag command whose answer echoes another command.
    reader.PushScriptedAnswer({0x88, 0x00});
    // The carrier command does not accept a 0x88 reply, so this counts as no answer.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_OnOff_UHF_carrier(kDevice, 0));
    // More answer data than an AnswerData holds.
    Bytes big = {0x0D, 0x00};
    big.resize(2 + 124, 0x01);
    reader.PushScriptedAnswer(big);
    // 124 data bytes exceed what an AnswerData holds, and getStatus fails instead of cutting them
    // short.
    EXPECT_EQ(QRT_ERR_GROUP2, QRT_getStatus(kDevice, &answer));
}

// setAddress goes out before any device answers to the new address, so the full request is
// checked, with its destination and source bytes included.
TEST_F(KorvanetComTest, SetAddressRequestAndDeviceTypeCodes)
{
    ASSERT_EQ(0, QRT_setAddress(0x12345678, 3, 0x40));
    // After 0x00, source 0x11 and 0x04, the serial 0x12345678 follows little-endian; device type 3
    // goes out as 0x72, and the new address 0x40 comes last.
    EXPECT_EQ((Bytes{0x00, 0x11, 0x04, 0x78, 0x56, 0x34, 0x12, 0x72, 0x20, 0x40}), reader.Requests().back());
    // The simulator takes the new address, and the getVersion to 0x40 below proves the device
    // answers there.
    EXPECT_EQ(0x40, reader.Address());
    DeviceInfo info{};
    EXPECT_EQ(0, QRT_getVersion(0x40, 0, &info));

    QRT_setTimeout(50);  // no device of these types answers
    const struct
    {
        int type;
        uint8_t code;
    } codes[] = {{0, 0x3F}, {10, 0x2F}, {11, 0x2D}, {12, 0x29}, {23, 0xB2}};
    for (const auto& c : codes) {
        const size_t before = reader.RequestCount();
        EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_setAddress(1, c.type, 0x41));
        // On a busy machine the simulator may take the request only after
        // the library gave up waiting.
        ASSERT_TRUE(reader.WaitForRequests(before + 1, 5000)) << c.type;
        // Byte 7 of each request is the device-type code; the table pairs each accepted type with
        // the code it must produce.
        EXPECT_EQ(c.code, reader.Requests().back()[7]) << c.type;
    }
    const size_t sent = reader.RequestCount();
    // Types 24 and -1 are refused before sending, so the request count stays the same.
    EXPECT_EQ(QRT_ERR_GROUP1_ARGUMENT, QRT_setAddress(1, 24, 0x41));
    EXPECT_EQ(QRT_ERR_GROUP1_ARGUMENT, QRT_setAddress(1, -1, 0x41));
    EXPECT_EQ(sent, reader.RequestCount());

    QRT_setTimeout(1000);  // this one is answered
    reader.SetSerialNumber(1);
    reader.SetDeviceTypeCode(0x3F);
    reader.PushScriptedAnswer({0x05, 0x00});
    QRT_setTimeout(100);
    // Serial and type code now match, but the scripted reply echoes 0x05, which setAddress does
    // not accept.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_setAddress(1, 0, 0x41));  // another command's echo
}

// Device commands encode their arguments: time 0 and -1 turn into the all-ones and all-zero codes,
// and larger values go out little-endian, such as 300 → 2C 01 and 60000 → 60 EA.
TEST_F(KorvanetComTest, DeviceCommandRequestBytes)
{
    struct Case
    {
        const char* what;
        std::function<int()> call;
        Bytes command;
    } cases[] = {
        {"mode 1", [] { return QRT_Mode(kDevice, 1); }, {0x0A, 0x01}},
        {"mode 5", [] { return QRT_Mode(kDevice, 5); }, {0x0A, 0x09}},
        {"format 1", [] { return QRT_MessageSwitch(kDevice, 1); }, {0x0A, 0x04, 0x41}},
        {"format 2", [] { return QRT_MessageSwitch(kDevice, 2); }, {0x0A, 0x04, 0x40}},
        {"reset status", [] { return QRT_ResetStatus(kDevice); }, {0x0E}},
        {"outputs 1 and 3, 10", [] { return QRT_setOutputs(kDevice, 10, 1, 0, 1, 0, 0, 0, 0, 0); }, {0x0F, 0x0A, 0x09}},
        {"output 4, forever",
         [] { return QRT_setOutputs(kDevice, 0, 0, 0, 0, 0x100, 0, 0, 0, 0); },
         {0x0F, 0xFF, 0x00}},
        {"output 4 low byte",
         [] { return QRT_setOutputs(kDevice, 0, 0, 0, 0, 0x101, 0, 0, 0, 0); },
         {0x0F, 0xFF, 0x04}},
        {"outputs 5-8 off", [] { return QRT_setOutputs(kDevice, -1, 0, 1, 0, 0, 1, 1, 1, 1); }, {0x0F, 0x00, 0xF2}},
        {"timer 300", [] { return QRT_setTimer(kDevice, 2, 300); }, {0x13, 0x02, 0x2C, 0x01}},
        {"timer on", [] { return QRT_setTimer(kDevice, 0, 0); }, {0x13, 0x00, 0xFF, 0xFF}},
        {"timer off", [] { return QRT_setTimer(kDevice, 4, -1); }, {0x13, 0x04, 0x00, 0x00}},
        {"timer 60000", [] { return QRT_setTimer(kDevice, 1, 60000); }, {0x13, 0x01, 0x60, 0xEA}},
    };
    // Every valid device command must return exactly 0 and send the listed bytes.
    for (Case& c : cases) {
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.command, LastCommand(reader)) << c.what;
    }
    // As in the tag test, the bad calls are evaluated in the array initialiser, so the count taken
    // here covers all of them.
    const size_t sent = reader.RequestCount();
    struct Bad
    {
        const char* what;
        int got;
    } bad[] = {
        {"mode 0", QRT_Mode(kDevice, 0)},
        {"mode 6", QRT_Mode(kDevice, 6)},
        {"format 3", QRT_MessageSwitch(kDevice, 3)},
        {"time 255", QRT_setOutputs(kDevice, 255, 1, 0, 0, 0, 0, 0, 0, 0)},
        {"time -2", QRT_setOutputs(kDevice, -2, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"timer 5", QRT_setTimer(kDevice, 5, 1)},
        {"device 300", QRT_Mode(300, 1)},
        {"device -1", QRT_ResetStatus(-1)},
        {"new address 300", QRT_setAddress(1, 0, 300)},
        {"timer time 60001", QRT_setTimer(kDevice, 0, 60001)},
        {"timer time -2", QRT_setTimer(kDevice, 0, -2)},
        {"baud code 5", QRT_BaudRateChange(kDevice, 5)},
    };
    // Here every refusal uses the GROUP1 argument code, unlike the mixed codes of the tag
    // commands.
    for (const Bad& b : bad)
        EXPECT_EQ(QRT_ERR_GROUP1_ARGUMENT, b.got) << b.what;
    // None of the refused device commands may add a request.
    EXPECT_EQ(sent, reader.RequestCount());

    reader.PushScriptedAnswer({0x0B, 0x00});
    QRT_setTimeout(100);
    // Mode accepts no 0x0B echo, so it times out after the 100 ms set above.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_Mode(kDevice, 1));  // another command's echo
}

// A baud change has to switch both the device and the local line, and must put back the caller's
// timeout whether or not the device answers.
TEST_F(KorvanetComTest, BaudRateChangeMovesBothEndsAndRestoresTheTimeout)
{
    ASSERT_EQ(1, QRT_setTimeout(700));
    // Answers may come late on a loaded machine; the silent case below
    // uses the library's own wait again.
    korvanet::Context().timings.baudChangeTimeoutMs = 2000;
    // Code 1 moves both device and line to 19200.
    ASSERT_EQ(0, QRT_BaudRateChange(kDevice, 1));
    EXPECT_EQ(19200, reader.Baud());
    EXPECT_EQ(19200, reader.LineBaud());
    EXPECT_EQ(700, QRT_getTimeout());
    const auto requests = reader.Requests();
    ASSERT_EQ(2u, requests.size());
    // Two requests go out in all, and the second is the rate-change command addressed from source
    // 0x11.
    EXPECT_EQ((Bytes{0x3F, 0x11, 0x0A, 0x03, 0x02}), requests[1]);

    ASSERT_EQ(0, QRT_BaudRateChange(kDevice, 4));
    EXPECT_EQ(115200, reader.LineBaud());

    // A device that stays silent: the timeout still comes back.
    korvanet::Context().timings.baudChangeTimeoutMs = korvanet::Timings().baudChangeTimeoutMs;
    reader.SetSilent(true);
    // With no answer the call still gives back the 700 ms timeout, and the line stands at 9600
    // afterwards.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_BaudRateChange(kDevice, 0));
    EXPECT_EQ(700, QRT_getTimeout());
    EXPECT_EQ(9600, reader.LineBaud());
}

// Every step starts from a 0xEE fill, so the fields each report kind may leave untouched stay
// visible.
TEST_F(KorvanetComTest, PollingFillsTheEventRecord)
{
    BusEvent event;
    std::memset(&event, 0xEE, sizeof event);
    // An idle reader gives success with EVENT_NONE, and the other fields are not written.
    ASSERT_EQ(0, QRT_Polling(kDevice, &event));  // nothing to report
    EXPECT_EQ(EVENT_NONE, event.kind);
    EXPECT_EQ(0xEE, event.info5);

    // Short tag report: a uid of 12 bits is 2 bytes.
    reader.QueuePollEvent({0x40, 0x00, 0x51, 0x52, 0x10, 0x07, 0x53, 12, 0xC1, 0xC2, 0xC3});
    // A short tag report copies only info5 and info6; info7 keeps the fill, while the tag and
    // memory codes translate as in block reads.
    ASSERT_EQ(0, QRT_Polling(kDevice, &event));
    EXPECT_EQ(EVENT_SHORT_TAG_REPORT, event.kind);
    EXPECT_EQ(0x51, event.info5);
    EXPECT_EQ(0x52, event.info6);
    EXPECT_EQ(0xEE, event.info7);
    EXPECT_EQ(5, event.tagType);
    EXPECT_EQ(7, event.memoryKind);
    EXPECT_EQ(0x53, event.info10);
    // In a short report the uid length counts bits and is rounded up to bytes, (12 + 7) / 8 = 2,
    // so only 0xC1 and 0xC2 are copied.
    EXPECT_EQ(2, event.uidLength);
    EXPECT_EQ((Bytes{0xC1, 0xC2, 0xEE}), Bytes(event.uid, event.uid + 3));

    // Full tag report with block data; block tag type raw for memory kind 0x80.
    std::memset(&event, 0xEE, sizeof event);
    // In a full report the uid length counts bytes, here 2 bytes D1 D2, followed by block count 3,
    // block tag 0x99, block memory 0x80, info 5 and size 1.
    reader.QueuePollEvent({0x41, 0x00, 1, 2, 3, 0x77, 0x80, 4, 2, 0xD1, 0xD2, 3, 0x99, 0x80, 5, 1, 0xA, 0xB, 0xC});
    ASSERT_EQ(0, QRT_Polling(kDevice, &event));
    EXPECT_EQ(EVENT_TAG_REPORT, event.kind);
    // Unknown tag code 0x77 becomes -1 here instead of failing as it does for readBlock.
    EXPECT_EQ(-1, event.tagType);
    EXPECT_EQ(3, event.memoryKind);
    EXPECT_EQ(2, event.uidLength);
    EXPECT_EQ(3, event.blockCount);
    // With block memory kind 0x80 the block tag code is kept raw, 0x99, not looked up.
    EXPECT_EQ(0x99, event.blockTagType);
    EXPECT_EQ(3, event.blockMemoryKind);
    EXPECT_EQ(5, event.blockInfo);
    EXPECT_EQ(1, event.blockSize);
    // Exactly 3 × 1 data bytes are copied.
    EXPECT_EQ((Bytes{0xA, 0xB, 0xC, 0xEE}), Bytes(event.data, event.data + 4));

    // Status report; a failing status writes nothing.
    reader.QueuePollEvent({0x0D, 0x00, 0x61, 0x62});
    ASSERT_EQ(0, QRT_Polling(kDevice, &event));
    EXPECT_EQ(EVENT_STATUS_REPORT, event.kind);
    // The two status bytes are reported through blockSize and data.
    EXPECT_EQ(2, event.blockSize);
    EXPECT_EQ((Bytes{0x61, 0x62}), Bytes(event.data, event.data + 2));
    std::memset(&event, 0xEE, sizeof event);
    reader.QueuePollEvent({0x40, 0x30});
    // Status 0x30 is 48, giving -3048, and the kind field keeps its fill.
    EXPECT_EQ(-3048, QRT_Polling(kDevice, &event));
    EXPECT_EQ(0xEE, event.kind);

    // A report that announces more uid than it holds.
    reader.QueuePollEvent({0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 9, 0xD1});
    // A uid of 9 announced bytes with only one present fails with QRT_ERR_GROUP1, not the GROUP2
    // that readBlock uses, and nothing is written.
    EXPECT_EQ(QRT_ERR_GROUP1, QRT_Polling(kDevice, &event));
    EXPECT_EQ(0xEE, event.kind);
}

TEST_F(KorvanetComTest, TimestampAndActiveDevice)
{
    AnswerData answer{};
    reader.PushScriptedAnswer({0x34, 0x04, 1, 2, 3});
    // The status byte 0x04 is the return value, and the three bytes after it become the data with
    // length 3.
    EXPECT_EQ(4, QRT_HiresTimestamp(kDevice, &answer));
    EXPECT_EQ((Bytes{3, 1, 2, 3}), Bytes(&answer.length, &answer.length + 4));
    reader.PushScriptedAnswer({0x34, 0x40});
    // Status 0x40 is 64, giving -3064.
    EXPECT_EQ(-3064, QRT_HiresTimestamp(kDevice, &answer));
    reader.PushScriptedAnswer({0x35, 0x00});
    QRT_setTimeout(100);
    // A 0x35 echo does not answer the timestamp request, so with 100 ms the call reports no
    // answer.
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_HiresTimestamp(kDevice, &answer));

    DeviceInfo info{};
    reader.SetDeviceTypeCode(0x2D);
    // The device-type code 0x2D maps to type 11, the same pair the setAddress table uses.
    EXPECT_EQ(0, QRT_getActive(kDevice, &info));
    EXPECT_EQ(11, info.deviceType);
    reader.PushScriptedAnswer({0x03, 0x00, 1, 2, 3, 4, 0x72, 0x21, 5, 6, 7, 8});
    // A type code missing from the table gives deviceType -1 instead of an error.
    EXPECT_EQ(0, QRT_getActive(kDevice, &info));
    EXPECT_EQ(-1, info.deviceType);
}

// ResetContext at both ends keeps the changed address from reaching other tests.
TEST(KorvanetAddress, SourceAddressKeepsTheLowByte)
{
    ResetContext();
    EXPECT_EQ(0x11, QRT_getSourceAddress());
    // Only the low byte of 0x120 is kept and returned, so the address wraps to 0x20.
    EXPECT_EQ(0x20, QRT_setSourceAddress(0x120));
    EXPECT_EQ(0x20, QRT_getSourceAddress());
    ResetContext();
}

// The default timeout is 1000 ms; setTimeout returns 1 when it stores a value.
TEST(KorvanetTimeout, NegativeTimeoutIsClampedAndClosedPortStoresIt)
{
    ResetContext();
    EXPECT_EQ(1000, QRT_getTimeout());
    EXPECT_EQ(1, QRT_setTimeout(500));
    EXPECT_EQ(500, QRT_getTimeout());
    // A negative timeout is stored as 0 ms.
    EXPECT_EQ(1, QRT_setTimeout(-5));
    EXPECT_EQ(0, QRT_getTimeout());
    // ModeSet returns 0 when no port is open.
    EXPECT_EQ(0, QRT_ModeSet(9600));  // closed port
    ResetContext();
}

// Each frame carries its index big-endian in two bytes, so the first frame left after overflow can
// be identified.
TEST(KorvanetQueue, HoldsAtMost1024FramesDroppingTheOldest)
{
    korvanet::CLinkedListSingle queue;
    for (int i = 0; i < 1030; ++i) {
        korvanet::QueuedFrame f;
        f.length = 2;
        f.bytes[0] = static_cast<uint8_t>(i >> 8);
        f.bytes[1] = static_cast<uint8_t>(i);
        queue.Append(f);
    }
    // 1030 appends against a limit of 1024 drop the 6 oldest frames.
    EXPECT_EQ(1024u, queue.Count());
    korvanet::QueuedFrame out;
    ASSERT_EQ(0, queue.PopFront(out));
    // The frame popped first is therefore number 1030 − 1024 = 6.
    EXPECT_EQ(6, (out.bytes[0] << 8) | out.bytes[1]);
    queue.Clear();
    // Popping an empty queue returns QRT_ERR_QUEUE_EMPTY and sets the output length to 0.
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, queue.PopFront(out));
    EXPECT_EQ(0, out.length);
}
