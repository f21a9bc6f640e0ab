// Dravik steps of the reader object against a stand-in Korvanet library
// whose answers the test sets: the rules of each call and the bounds on what
// the library hands back.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "FakeKorvanet.h"

namespace {

class DravikFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // dlerror reports why the library failed to load.
        ASSERT_NE(reader.m_korvanetLibrary, nullptr) << dlerror();
        auto fn = reinterpret_cast<FakeKorvanetStateFn>(dlsym(reader.m_korvanetLibrary, "FakeKorvanet_State"));
        ASSERT_NE(fn, nullptr);
        fake = fn();
        // m_scanEnable is indexed by the vendor code minus one.
        reader.m_scanEnable[VENDOR_DRAVIK - 1] = true;
        reader.m_deviceAddress = 0x13F;  // only the low byte is the bus address
        reader.m_timing.dravikTriggerWaitMs = 0;
    }

    void Connect()
    {
        // Each test that needs a connection requires a successful scan first; the sink is then
        // cleared so that console checks see only the step under test.
        ASSERT_TRUE(reader.ScanComPort(5));
        sink.Clear();
    }

    void SetBlocks(std::initializer_list<int> bytes)
    {
        size_t i = 0;
        for (int b : bytes)
            fake->blockData[i++] = static_cast<uint8_t>(b);
        fake->blockCount = static_cast<uint8_t>(i / 2);
    }

    void SetAnswer(std::initializer_list<int> bytes)
    {
        size_t i = 0;
        for (int b : bytes)
            fake->answerData[i++] = static_cast<uint8_t>(b);
        fake->answerLength = static_cast<uint8_t>(i);
    }

    CaptureSink sink;
    CReader reader{&sink, "libkol_reader_fake_korvanet.so"};
    FakeKorvanetState* fake = nullptr;
};

TEST_F(DravikFake, ScanConnectsAReaderOfDeviceTypeThree)
{
    // A scan of port 5 opens at 115200 baud and addresses device 0x3F.
    EXPECT_TRUE(reader.ScanComPort(5));
    EXPECT_TRUE(reader.IsConnected());
    EXPECT_EQ(reader.GetVendor(), VENDOR_DRAVIK);
    EXPECT_STREQ(reader.m_descriptor.name, "DRAVIK QRT500");
    EXPECT_EQ(fake->lastPort, 5);
    EXPECT_EQ(fake->lastBaud, 115200);
    EXPECT_EQ(fake->lastDevice, 0x3F);
    EXPECT_EQ(fake->lastKind, 0);
    EXPECT_EQ(sink.All(), "Scan COM Port 05\nConnected Reader: QRT500 V1.13 (865MHz)\n");
    // Connected: a further scan probes nothing.
    EXPECT_TRUE(reader.ScanComPort(6));
    EXPECT_EQ(fake->openCalls, 1);
}

TEST_F(DravikFake, ScanFailures)
{
    struct Case
    {
        const char* what;
        int openResult;
        int versionResult;
        int32_t type;
        int closes;
        std::string console;
    };
    // An open result of 0, or one whose low byte is not 1, gives "power off" with no close. After
    // an open succeeds, a failed version query or a wrong or unknown device type closes the port
    // once and writes only the scan line.
    const Case cases[] = {
        {"port refused", 0, 0, 3, 0, "Scan COM Port 05\nKORVANET power off\n"},
        {"low byte not 1", 0x100, 0, 3, 0, "Scan COM Port 05\nKORVANET power off\n"},
        {"version query fails", 1, -1004, 3, 1, "Scan COM Port 05\n"},
        {"other device type", 1, 0, 2, 1, "Scan COM Port 05\n"},
        {"unknown device type", 1, 0, -1, 1, "Scan COM Port 05\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        fake->closeCalls = 0;
        fake->openResult = c.openResult;
        fake->getVersionResult = c.versionResult;
        fake->deviceType = c.type;
        // A device type left from an earlier probe must not count.
        reader.m_deviceInfo.deviceType = 3;
        EXPECT_FALSE(reader.ScanComPort(5));
        EXPECT_FALSE(reader.IsConnected());
        EXPECT_EQ(reader.GetVendor(), VENDOR_NONE);
        // Both handles are back to 0 after every failed probe.
        EXPECT_EQ(reader.m_fecomPort, 0);
        EXPECT_EQ(reader.m_feiscReader, 0);
        EXPECT_EQ(fake->closeCalls, c.closes);
        EXPECT_EQ(sink.All(), c.console);
    }
}

TEST_F(DravikFake, NoLibraryMeansPowerOffOnEveryScan)
{
    CaptureSink quiet;
    // Without a library name, nothing is loaded: a scan reports power off and OpenDravikReader
    // returns -2.
    CReader lonely(&quiet, nullptr);
    lonely.m_scanEnable[VENDOR_DRAVIK - 1] = true;
    EXPECT_FALSE(lonely.ScanComPort(1));
    EXPECT_EQ(quiet.All(), "Scan COM Port 01\nKORVANET power off\n");
    EXPECT_EQ(lonely.OpenDravikReader(3), -2);
}

TEST_F(DravikFake, InventoryTextFollowsTheEpcLengthBits)
{
    Connect();
    // The shown byte count is 2 + 2 × the low three bits of (first byte >> 3). Here 0x30 >> 3 = 6,
    // so 14 bytes appear; 0x40 gives 8 & 7 = 0, so 2 bytes; and 0x38 gives 7, so 16 bytes are
    // wanted but only the 4 delivered are shown.
    SetBlocks({0x30, 0x00, 0xE2, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});
    char text[CReader::TEXT_ROOM] = "old";
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "30 00 E2 00 11 22 33 44 55 66 77 88 99 AA");
    // Inventory asks for 7 blocks from block 0x41 with tag type 5 and a 12-byte UID of zeros.
    EXPECT_EQ(fake->lastBlockCount, 7);
    EXPECT_EQ(fake->lastTagType, 5);
    EXPECT_EQ(fake->lastFirstBlock, 0x41);
    EXPECT_EQ(fake->lastUidLength, 12);
    EXPECT_EQ(std::vector<uint8_t>(fake->lastUid, fake->lastUid + 12), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(sink.All(), "Tag Inventory\n<30><00><E2><00><11><22><33><44><55><66><77><88><99><AA>\n");

    // EPC length 8 words by the five-bit field is 0 by the three-bit mask.
    SetBlocks({0x40, 0x00, 0xE2, 0x00});
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "40 00");
    // A length past what was delivered is cut at the delivered bytes.
    SetBlocks({0x38, 0x00, 0xE2, 0x00});
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "38 00 E2 00");
}

TEST_F(DravikFake, AttemptsAndFailureValues)
{
    Connect();
    fake->readBlockResult = -1004;
    char text[CReader::TEXT_ROOM] = "kept";
    EXPECT_EQ(reader.Inventory(text), -1004);
    // With the continuous flag false, each failing call is tried 10 times, and the text keeps its
    // old contents.
    EXPECT_EQ(fake->readBlockCalls, 10) << "the continuous flag starts false";
    EXPECT_STREQ(text, "kept");
    reader.m_continuousInventory = true;
    EXPECT_EQ(reader.Inventory(text), -1004);
    // With the continuous flag true, Inventory tries only twice (12 − 10).
    EXPECT_EQ(fake->readBlockCalls, 12);
    EXPECT_EQ(reader.ReadTid(text), -1004);
    // ReadTid still tries 10 times with the continuous flag set.
    EXPECT_EQ(fake->readBlockCalls, 22);
    EXPECT_STREQ(text, "kept");
    // m_result holds the last failure code.
    EXPECT_EQ(reader.m_result, -1004);
    EXPECT_EQ(sink.All(), "Tag Inventory\nTag Inventory\nTag Read TID\n") << "failed library attempts write nothing";
}

TEST_F(DravikFake, ReadTidHandsBackEveryDeliveredByte)
{
    Connect();
    SetBlocks({0xE2, 0x00, 0x34, 0x12});
    char text[CReader::TEXT_ROOM];
    EXPECT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E2 00 34 12");
    // ReadTid asks for 2 blocks from 0x80 and shows every delivered byte.
    EXPECT_EQ(fake->lastBlockCount, 2);
    EXPECT_EQ(fake->lastFirstBlock, 0x80);
    EXPECT_EQ(sink.All(), "Tag Read TID\n<E2><00><34><12>\n");
}

TEST_F(DravikFake, ReadEpcStoresAtMostTheEightEpcCells)
{
    Connect();
    uint32_t cells[10];
    for (uint32_t& c : cells)
        c = 0xBEEF;
    // 61 blocks are delivered although only 8 are asked for.
    fake->blockCount = 61;  // 122 bytes
    for (int i = 0; i < 122; ++i)
        fake->blockData[i] = static_cast<uint8_t>(i);
    // Words are built from byte pairs, high byte first: cells[0] = bytes 0,1 = 0x0001 and cells[7]
    // = bytes 14,15 = 0x0E0F; cells beyond the eighth keep their fill.
    EXPECT_EQ(reader.ReadEpc(cells), 0);
    EXPECT_EQ(fake->lastBlockCount, 8);
    EXPECT_EQ(fake->lastFirstBlock, 0x40);
    EXPECT_EQ(cells[0], 0x0001u);
    EXPECT_EQ(cells[7], 0x0E0Fu);
    EXPECT_EQ(cells[8], 0xBEEFu);
    EXPECT_EQ(cells[9], 0xBEEFu);

    // A shorter answer stores fewer words and keeps the rest.
    SetBlocks({0x12, 0x34});
    for (uint32_t& c : cells)
        c = 0xBEEF;
    EXPECT_EQ(reader.ReadEpc(cells), 0);
    EXPECT_EQ(cells[0], 0x1234u);
    EXPECT_EQ(cells[1], 0xBEEFu);

    // An array smaller than the EPC bank is not overrun.
    std::vector<uint32_t> two(2, 0);
    fake->blockCount = 8;
    // The size argument of 2 bounds the store; two[1] comes from bytes 2,3 of the earlier fill,
    // which gives 0x0203.
    EXPECT_EQ(reader.ReadEpc(two.data(), two.size()), 0);
    EXPECT_EQ(two[1], 0x0203u);
}

TEST_F(DravikFake, ReadBankAsksForSixteenByteChunksByByteAddress)
{
    Connect();
    // Every answer: two leading bytes, then 16 data bytes.
    SetAnswer(
        {0xAA, 0xBB, 0x10, 0x01, 0x10, 0x02, 0x10, 0x03, 0x10, 0x04, 0x10, 0x05, 0x10, 0x06, 0x10, 0x07, 0x10, 0x08});
    // 477 words in 8-word chunks make ceil(477 / 8) = 60 calls.
    std::vector<uint32_t> user(477, 0);
    EXPECT_EQ(reader.ReadBank(user.data(), user.size(), 3, 0, 477), 0);
    EXPECT_EQ(fake->tagFunctionCalls, 60);
    // The last request: word 472, 5 words.
    const std::vector<uint8_t> last = {0x10, 0xB0, 0x03, 0x03, 0x0A};
    EXPECT_EQ(std::vector<uint8_t>(fake->lastData, fake->lastData + 5), last);
    EXPECT_EQ(fake->lastDataLength, 5);
    EXPECT_EQ(fake->lastTagType, 5);
    EXPECT_EQ(fake->lastUidLength, 12);
    EXPECT_EQ(user[0], 0x1001u);
    EXPECT_EQ(user[7], 0x1008u);
    // Each chunk stores the answer data after its two leading bytes, so word 472 starts again at
    // 0x1001.
    EXPECT_EQ(user[472], 0x1001u);
    EXPECT_EQ(user[476], 0x1005u) << "the last chunk stores only its own 5 words";
    const std::vector<std::string> lines = sink.Lines();
    // The title is written once, then one bracketed line follows per answer: 1 + 60 = 61.
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0], "Tag Read Bank 03, Adr 000\n");
    EXPECT_EQ(lines[1], "<AA><BB><10><01><10><02><10><03><10><04><10><05><10><06><10><07><10><08>\n");
}

TEST_F(DravikFake, ReadBankBoundsWhatTheAnswerClaims)
{
    Connect();
    // The answer claims 255 bytes: only the record's 123 exist, and only the
    // chunk's words are stored.
    fake->answerLength = 255;
    for (int i = 0; i < 123; ++i)
        fake->answerData[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint32_t> tid(16, 0xBEEF);
    // Words 4–6 take the answer bytes at offsets 2–7: tid[4] = 3,4 = 0x0304 and tid[6] = 7,8 =
    // 0x0708.
    EXPECT_EQ(reader.ReadBank(tid.data(), tid.size(), 2, 4, 3), 0);
    EXPECT_EQ(tid[3], 0xBEEFu);
    EXPECT_EQ(tid[4], 0x0304u);
    EXPECT_EQ(tid[6], 0x0708u);
    EXPECT_EQ(tid[7], 0xBEEFu);
    // A run that reaches past the caller's array stores only into it.
    std::vector<uint32_t> small(6, 0xBEEF);
    // Eight words from word 4 into an array of 6 store only words 4 and 5; small[5] = 0x0506.
    EXPECT_EQ(reader.ReadBank(small.data(), small.size(), 2, 4, 8), 0);
    EXPECT_EQ(small[5], 0x0506u);
}

TEST_F(DravikFake, ShortOrMissingAnswerDataCountsButStoresNothing)
{
    Connect();
    struct Case
    {
        const char* what;
        bool fill;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {"two data bytes", true, {0xAA, 0xBB}},
        {"no data", true, {}},
        {"record not filled", false, {0x00, 0x00, 0x12, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier answer left data in the record.
        reader.m_tagFunctionReply.length = 4;
        reader.m_tagFunctionReply.data[2] = 0x55;
        fake->fillAnswer = c.fill;
        fake->answerLength = static_cast<uint8_t>(c.answer.size());
        if (!c.answer.empty())
            std::memcpy(fake->answerData, c.answer.data(), c.answer.size());
        fake->tagFunctionCalls = 0;
        std::vector<uint32_t> user(20, 0xBEEF);
        EXPECT_EQ(reader.ReadBank(user.data(), user.size(), 3, 0, 20), 0);
        // 20 words make 3 chunks of 8, and each chunk is still requested although none stores a
        // word.
        EXPECT_EQ(fake->tagFunctionCalls, 3) << "the address advances by whole chunks";
        EXPECT_EQ(std::vector<uint32_t>(20, 0xBEEF), user);
    }
}

TEST_F(DravikFake, ReadBankFailureKeepsEarlierChunks)
{
    Connect();
    SetAnswer({0, 0, 0x12, 0x34, 0x56, 0x78});
    std::vector<uint32_t> user(20, 0);
    fake->tagFunctionResult = -3016;
    // The first chunk fails all 10 attempts, so ReadBank stops with the library code; nothing is
    // stored and only the title is written.
    EXPECT_EQ(reader.ReadBank(user.data(), user.size(), 3, 0, 20), -3016);
    EXPECT_EQ(fake->tagFunctionCalls, 10);
    EXPECT_EQ(std::vector<uint32_t>(20, 0), user);
    EXPECT_EQ(sink.All(), "Tag Read Bank 03, Adr 000\n");
}

TEST_F(DravikFake, ZeroWordsSendNothing)
{
    Connect();
    uint32_t cells[4] = {};
    // A count of zero or less returns 0 before any library call.
    EXPECT_EQ(reader.ReadBank(cells, 3, 0, 0), 0);
    EXPECT_EQ(reader.ReadBank(cells, 3, 0, -5), 0);
    EXPECT_EQ(fake->tagFunctionCalls, 0);
}

TEST_F(DravikFake, WriteBankUsesBlockNumbers)
{
    Connect();
    struct Case
    {
        int bank;
        int word;
        int block;
    };
    // The expected blocks fit (bank & 3) × 64 + word: bank 2 word 14 gives 128 + 14 = 0x8E, and
    // bank 7 word 1 gives 192 + 1 = 193.
    const Case cases[] = {{2, 14, 0x8E}, {0, 5, 5}, {1, 2, 66}, {3, 63, 255}, {7, 1, 193}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        sink.Clear();
        // Only the low 16 bits of 0x11000 are sent, high byte first: 10 00.
        EXPECT_EQ(reader.WriteBank(c.bank, c.word, 0x11000), 0);
        EXPECT_EQ(fake->lastFirstBlock, c.block);
        EXPECT_EQ(fake->lastBlockCount, 1);
        EXPECT_EQ(fake->lastBlockSize, 2);
        EXPECT_EQ(fake->lastTagType, 5);
        EXPECT_EQ(fake->lastUidLength, 12);
        EXPECT_EQ(fake->lastData[0], 0x10);
        EXPECT_EQ(fake->lastData[1], 0x00);
        char title[64];
        std::snprintf(title, sizeof title, "Tag Write Bank %02X, Adr %03X\n", c.bank, c.word);
        EXPECT_EQ(sink.All(), std::string(title) + "<10><00>\n");
    }
}

TEST_F(DravikFake, WriteBankPastBlock255SendsNothing)
{
    Connect();
    // Bank 3 word 64 gives block 256, and bank 2 word 200 gives 328; both lie past 255, so no
    // write is made.
    EXPECT_EQ(reader.WriteBank(3, 64, 0x1234), READER_NO_REQUEST);
    EXPECT_EQ(reader.WriteBank(2, 200, 0x1234), READER_NO_REQUEST);
    EXPECT_EQ(fake->writeBlockCalls, 0);
    fake->writeBlockResult = -2008;
    EXPECT_EQ(reader.WriteBank(2, 14, 0x1000), -2008);
    // A failing write is tried 10 times.
    EXPECT_EQ(fake->writeBlockCalls, 10);
}

TEST_F(DravikFake, ResetWritesItsLineWhateverTheResult)
{
    Connect();
    // The reset call fails, yet both console lines are still written.
    fake->resetResult = -1004;
    reader.ResetReader();
    EXPECT_EQ(fake->resetCalls, 1);
    EXPECT_EQ(fake->lastDevice, 0x3F);
    EXPECT_EQ(sink.All(), "Reset Reader\nReader Resetted\n");
}

TEST_F(DravikFake, RfAndTriggerCalls)
{
    Connect();
    struct Case
    {
        int (CReader::*op)();
        const char* title;
        int* calls;
        int* arg;
        int value;
    };
    // RF on passes mode 0 and off passes mode 1; trigger on and on-wait pass time 0, and off
    // passes -1.
    const Case cases[] = {
        {&CReader::TagRfOn, "Tag RF On\n", &fake->carrierCalls, &fake->lastMode, 0},
        {&CReader::TagRfOff, "Tag RF Off\n", &fake->carrierCalls, &fake->lastMode, 1},
        {&CReader::TagTriggerOn, "Tag Trigger On\n", &fake->triggerCalls, &fake->lastTime, 0},
        {&CReader::TagTriggerOnWait, "Tag Trigger On\n", &fake->triggerCalls, &fake->lastTime, 0},
        {&CReader::TagTriggerOff, "Tag Trigger Off\n", &fake->triggerCalls, &fake->lastTime, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        sink.Clear();
        // A positive library result counts as success.
        fake->carrierResult = fake->triggerResult = 7;  // 0 or more passes
        int before = *c.calls;
        EXPECT_EQ((reader.*c.op)(), 0);
        EXPECT_EQ(*c.calls, before + 1);
        EXPECT_EQ(*c.arg, c.value);
        EXPECT_EQ(sink.All(), c.title);
        fake->carrierResult = fake->triggerResult = -1004;
        EXPECT_EQ((reader.*c.op)(), -1004);
        // A failing call is tried 10 times.
        EXPECT_EQ(*c.calls, before + 11);
    }
}

TEST_F(DravikFake, AfterDisconnectNothingIsSentAndNoStaleResult)
{
    Connect();
    reader.Disconnect();
    EXPECT_EQ(fake->closeCalls, 1);
    EXPECT_EQ(sink.All(), "Disconnect Reader\n");
    EXPECT_STREQ(reader.m_descriptor.name, "No Reader Connected");
    reader.Disconnect();
    EXPECT_EQ(sink.All(), "Disconnect Reader\n") << "a second disconnect writes nothing";
    reader.m_result = 0;
    char text[CReader::TEXT_ROOM] = "kept";
    uint32_t cells[8] = {};
    EXPECT_EQ(reader.Inventory(text), READER_NO_REQUEST);
    EXPECT_EQ(reader.ReadTid(text), READER_NO_REQUEST);
    EXPECT_EQ(reader.ReadEpc(cells), READER_NO_REQUEST);
    EXPECT_EQ(reader.ReadBank(cells, 0, 0, 4), READER_NO_REQUEST);
    EXPECT_EQ(reader.WriteBank(2, 14, 1), READER_NO_REQUEST);
    EXPECT_EQ(reader.TagRfOn(), READER_NO_REQUEST);
    EXPECT_EQ(reader.m_result, READER_NO_REQUEST);
    EXPECT_STREQ(text, "kept");
    // None of the calls after the disconnect reaches the library.
    EXPECT_EQ(fake->readBlockCalls + fake->tagFunctionCalls + fake->writeBlockCalls + fake->carrierCalls, 0);
}

}  // namespace
