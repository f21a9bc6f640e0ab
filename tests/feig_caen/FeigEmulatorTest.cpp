// The FEIG layer's whole call set, and the scan of the reader object,
// against a reader emulated from the maker's published manuals alone.
#include "CReader.h"

#include "CaptureSink.h"
#include "FeigApi.h"
#include "FeigEmulator.h"
#include "FeigFrame.h"
#include "PtyLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using kol::sim::TempPortFolder;

namespace {

// The emulator and the layer meet on this port number; the layer opens it as "04".
const int kCom = 4;

// A negative length becomes an empty vector, so a failed record call compares as no bytes.
std::vector<uint8_t> Bytes(const uint8_t* data, int length)
{
    return std::vector<uint8_t>(data, data + (length > 0 ? length : 0));
}

// An emulated reader on COM 4, a port and a reader of the layer on it.
struct Emulated
{
    TempPortFolder folder;
    FeigEmulator reader;
    int port = 0;
    int handle = 0;

    // Any failed step leaves handle at 0, which each test asserts on first.
    Emulated()
    {
        if (!reader.Start(folder.Ports(), kCom))
            return;
        port = FECOM_OpenPort("04");
        if (port <= 0)
            return;
        FECOM_SetPortPara(port, "Baud", "38400");
        FECOM_SetPortPara(port, "Frame", "8E1");
        FECOM_SetPortPara(port, "Timeout", "1000");
        handle = FEISC_NewReader(port);
    }
    // The reader goes before its port; zeroed fields skip both, as WholeCallSet leaves them after
    // releasing them itself.
    ~Emulated()
    {
        if (handle > 0)
            FEISC_DeleteReader(handle);
        if (port > 0)
            FECOM_ClosePort(port);
    }

    std::vector<uint8_t> LastReceived()
    {
        unsigned char bytes[FEIG_MAX_DATA];
        return Bytes(bytes, FEISC_GetLastRecProt(handle, bytes, 0));
    }
};

}  // namespace

TEST(FeigEmulated, CrcCheckValuesAsPublished)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t crc;
    };
    const std::string digits = "123456789";
    const Case cases[] = {
        {"check value", std::vector<uint8_t>(digits.begin(), digits.end()), 0x6F91},
        {"advanced inventory request", {0x02, 0x00, 0x09, 0xFF, 0xB0, 0x01, 0x00}, 0x4318},
    };
    for (const Case& c : cases) {
        // The emulator's CRC and the layer's must each give every value, so the two are checked
        // separately against the same numbers.
        EXPECT_EQ(FeigEmulator::Crc(c.bytes.data(), c.bytes.size()), c.crc) << c.name;
        EXPECT_EQ(kol::feig::Crc16(c.bytes.data(), c.bytes.size()), c.crc) << c.name;
    }
}

TEST(FeigEmulated, WholeCallSet)
{
    Emulated e;
    ASSERT_GT(e.handle, 0);

    unsigned char info[FEIG_MAX_DATA] = {};
    ASSERT_EQ(FEISC_0x66_ReaderInfo(e.handle, 0xFF, 0, info, 0), 0);
    // SW-TYPE is the emulator's default 0x5C; RX-BUF and TX-BUF are its fixed answer bytes 0x0400
    // and 0x0C00.
    EXPECT_EQ(info[4], 0x5C);                    // SW-TYPE
    EXPECT_EQ(info[7] << 8 | info[8], 0x0400);   // RX-BUF
    EXPECT_EQ(info[9] << 8 | info[10], 0x0C00);  // TX-BUF
    // The request as sent: length 6, bus address, 0x66, mode 0, CRC low first.
    unsigned char sent[FEIG_MAX_DATA];
    // The frame body the layer should have built, with its CRC computed here by the emulator's
    // routine.
    uint8_t head[] = {0x06, 0xFF, 0x66, 0x00};
    uint16_t crc = FeigEmulator::Crc(head, sizeof head);
    EXPECT_EQ(Bytes(sent, FEISC_GetLastSendProt(e.handle, sent, 0)),
              (std::vector<uint8_t>{0x06, 0xFF, 0x66, 0x00, static_cast<uint8_t>(crc & 0xFF),
                                    static_cast<uint8_t>(crc >> 8)}));
    // The layer's record of the last answer must match, byte for byte, the frame the emulator
    // sent.
    EXPECT_EQ(e.LastReceived(), e.reader.Answers().back());

    EXPECT_EQ(FEISC_0x6A_RFOnOff(e.handle, 0xFF, 1), 0);
    EXPECT_TRUE(e.reader.RfOn());
    EXPECT_EQ(FEISC_0x6A_RFOnOff(e.handle, 0xFF, 0), 0);
    EXPECT_FALSE(e.reader.RfOn());

    unsigned char io[FEIG_MAX_DATA] = {0x01, 0x00};
    int length = 0;
    // Request and answer share io; the answer overwrites the two request bytes.
    ASSERT_EQ(FEISC_0xB0_ISOCmd(e.handle, 0xFF, io, 2, io, &length, 0), 0);
    // One data set: TR-TYPE 0x84, IDDT 0x02, length 0x0E (14), then the emulator's default
    // identifier.
    const std::vector<uint8_t> inventory = {0x01, 0x84, 0x02, 0x0E, 0x30, 0x00, 0x30, 0x08, 0x33,
                                            0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(Bytes(io, length), inventory);

    // Two TID words; then one user word written and read back.
    const unsigned char readTid[] = {0x23, 0x20, 0x02, 0x00, 0x00, 0x02};
    // MODE 0x20, bank 2, address 0, two words; the answer is count, block size, then status and
    // word per block.
    std::memcpy(io, readTid, sizeof readTid);
    ASSERT_EQ(FEISC_0xB0_ISOCmd(e.handle, 0xFF, io, sizeof readTid, io, &length, 0), 0);
    EXPECT_EQ(Bytes(io, length), (std::vector<uint8_t>{0x02, 0x02, 0x00, 0xE2, 0x80, 0x00, 0x11, 0x05}));
    // Bank 3 (user), address 0x21, one block of size 2 holding 0xCAFE.
    const unsigned char write[] = {0x24, 0x20, 0x03, 0x00, 0x21, 0x01, 0x02, 0xCA, 0xFE};
    ASSERT_EQ(FEISC_0xB0_ISOCmd(e.handle, 0xFF, write, sizeof write, io, &length, 0), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(e.reader.Word(FeigEmulator::kUser, 0x21), 0xCAFE);

    // The reader's status comes back as the result.
    const unsigned char beyond[] = {0x23, 0x20, 0x03, 0x01, 0x00, 0x01};
    // Address 0x0100 is one past the 256-word user bank, so the emulator's kAddressError becomes
    // the call's result.
    EXPECT_EQ(FEISC_0xB0_ISOCmd(e.handle, 0xFF, beyond, sizeof beyond, io, &length, 0), FeigEmulator::kAddressError);
    // With no tags, the inventory answers kNoTransponder.
    e.reader.SetTags({});
    io[0] = 0x01;
    io[1] = 0x00;
    EXPECT_EQ(FEISC_0xB0_ISOCmd(e.handle, 0xFF, io, 2, io, &length, 0), FeigEmulator::kNoTransponder);

    const unsigned char block[14] = {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x04, 0, 0};
    // Block 5 is written through the layer and its byte 1 read back from the emulator's store.
    EXPECT_EQ(FEISC_0x81_WriteConfBlock(e.handle, 0xFF, 5, block, 0), 0);
    EXPECT_EQ(e.reader.ConfigBlock(5)[1], 0x04);
    EXPECT_EQ(FEISC_0x83_ResetConfBlock(e.handle, 0xFF, 0x40), 0);
    EXPECT_EQ(e.reader.LastConfigReset(), 0x40);
    EXPECT_EQ(FEISC_0x63_CPUReset(e.handle, 0xFF), 0);
    EXPECT_EQ(e.reader.Resets(), 1);

    // Once the reader is deleted and the port closed, the old handle is unknown; zeroing the
    // fields keeps the destructor from releasing them again.
    EXPECT_EQ(FEISC_DeleteReader(e.handle), 0);
    EXPECT_EQ(FECOM_ClosePort(e.port), 0);
    EXPECT_EQ(FEISC_0x63_CPUReset(e.handle, 0xFF), FEIG_ERR_UNKNOWN_HANDLE);
    e.handle = 0;
    e.port = 0;
}

TEST(FeigEmulated, AnswersComeInTheRequestsFormOrLongWhenLarge)
{
    Emulated e;
    ASSERT_GT(e.handle, 0);
    // 140 words written at once make a request of more than 255 bytes.
    std::vector<unsigned char> bigWrite = {0x24, 0x20, 0x03, 0x00, 0x00, 140, 0x02};
    // DB-N 140 from user address 0 gives 7 + 280 = 287 data bytes and a 292-byte request, which
    // must go long.
    for (int i = 0; i < 140; ++i) {
        bigWrite.push_back(static_cast<unsigned char>(i));
        bigWrite.push_back(0x5A);
    }
    // 2 + 3 * 100 = 302 data bytes, a 308-byte answer.
    const std::vector<unsigned char> bigRead = {0x23, 0x20, 0x03, 0x00, 0x00, 100};  // 302 answer data bytes
    const std::vector<unsigned char> smallRead = {0x23, 0x20, 0x03, 0x00, 0x00, 2};
    struct Case
    {
        const char* name;
        std::vector<unsigned char> request;
        bool longRequest;
        bool longAnswer;
        int answerLength;
    };
    // The write's answer carries no data yet comes long because its request did; the big read's
    // answer comes long by size alone.
    const Case cases[] = {
        {"standard request, short answer", smallRead, false, false, 8},
        {"standard request, long answer", bigRead, false, true, 302},
        {"advanced request, short answer", bigWrite, true, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> io(FEIG_MAX_DATA);
        std::copy(c.request.begin(), c.request.end(), io.begin());
        int length = -1;
        ASSERT_EQ(
            FEISC_0xB0_ISOCmd(e.handle, 0xFF, io.data(), static_cast<int>(c.request.size()), io.data(), &length, 0), 0)
            << c.name;
        EXPECT_EQ(length, c.answerLength) << c.name;
        unsigned char sent[FEIG_MAX_DATA];
        ASSERT_GT(FEISC_GetLastSendProt(e.handle, sent, 0), 0) << c.name;
        EXPECT_EQ(sent[0] == 0x02, c.longRequest) << c.name;
        std::vector<uint8_t> received = e.LastReceived();
        ASSERT_FALSE(received.empty()) << c.name;
        EXPECT_EQ(received[0] == 0x02, c.longAnswer) << c.name;
        EXPECT_EQ(received, e.reader.Answers().back()) << c.name;
    }
    // Word 139 was written as byte 139 (0x8B) then 0x5A.
    EXPECT_EQ(e.reader.Word(FeigEmulator::kUser, 139), 0x8B5A);
}

TEST(FeigEmulated, InventoryLongerThanTheBufferIsCutAtItsRoom)
{
    Emulated e;
    ASSERT_GT(e.handle, 0);
    // Forty tags with 62-byte identifiers: 2601 answer data bytes.
    std::vector<std::vector<uint8_t>> tags;
    for (int t = 0; t < 40; ++t)
        tags.push_back(std::vector<uint8_t>(62, static_cast<uint8_t>(t)));
    e.reader.SetTags(tags);

    // 64 guard bytes of 0xEE past FEIG_MAX_DATA show any write beyond the room the layer is given.
    std::vector<unsigned char> io(FEIG_MAX_DATA + 64, 0xEE);
    io[0] = 0x01;
    io[1] = 0x00;
    int length = -1;
    ASSERT_EQ(FEISC_0xB0_ISOCmd(e.handle, 0xFF, io.data(), 2, io.data(), &length, 0), 0);
    // Built the emulator's way (40 sets of 3 + 62 bytes after the count, 2601 in all), then cut to
    // FEIG_MAX_DATA.
    std::vector<uint8_t> expected = {40};
    for (const std::vector<uint8_t>& idd : tags) {
        expected.insert(expected.end(), {0x84, 0x02, 62});
        expected.insert(expected.end(), idd.begin(), idd.end());
    }
    expected.resize(FEIG_MAX_DATA);
    EXPECT_EQ(Bytes(io.data(), length), expected);
    for (size_t i = FEIG_MAX_DATA; i < io.size(); ++i)
        ASSERT_EQ(io[i], 0xEE) << i;
    // At 2601 data bytes the emulator's answer took the advanced form.
    EXPECT_EQ(e.reader.Answers().back()[0], 0x02);
}

TEST(FeigEmulated, ScanConnectsAndReadsThroughTheReaderObject)
{
    TempPortFolder folder;
    FeigEmulator emulated;
    ASSERT_TRUE(emulated.Start(folder.Ports(), kCom)) << emulated.Error();
    CaptureSink console;
    // Only the scan flag of this vendor is set, at index VENDOR_FEIG - 1.
    CReader reader(&console, nullptr);
    reader.m_scanEnable[VENDOR_FEIG - 1] = true;

    ASSERT_TRUE(reader.ScanComPort(kCom)) << console.All();
    // 1024 and 3072 are the emulator's RX-BUF 0x0400 and TX-BUF 0x0C00.
    EXPECT_NE(console.All().find("Connected Reader: FEIG LRU1000\n  Rx-Buffer: 1024\n  Tx-Buffer: 3072\n"),
              std::string::npos)
        << console.All();

    char text[CReader::TEXT_ROOM];
    ASSERT_EQ(reader.Inventory(text), 0);
    // The default identifier as its seven words in hex.
    EXPECT_STREQ(text, "3000 3008 33B2 DDD9 0140 0000 0001");
    ASSERT_EQ(reader.ReadTid(text), 0);
    // The first two TID words.
    EXPECT_STREQ(text, "E280 1105");
    ASSERT_EQ(reader.WriteBank(3, 40, 0x1234), 0);
    EXPECT_EQ(emulated.Word(FeigEmulator::kUser, 40), 0x1234);
    uint32_t words[256] = {};
    // Twenty words from address 30 go as 7, 7 and 6; words is indexed by word address, so word 40
    // lands at words[40].
    ASSERT_EQ(reader.ReadBank(words, 3, 30, 20), 0);  // three requests of at most seven words
    EXPECT_EQ(words[40], 0x1234u);
    reader.Disconnect();
    EXPECT_FALSE(reader.IsConnected());
}
