// The CAEN layer's whole call set, and the scan of the reader object,
// against a reader emulated from the maker's published protocol alone.
#include "CReader.h"

#include "CaenApi.h"
#include "CaenEmulator.h"
#include "CaenTesting.h"
#include "CaptureSink.h"
#include "PtyLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using kol::sim::TempPortFolder;

namespace {

// The port number in kAddress must match kCom, the port the emulator is started on.
const int kCom = 5;
const char kAddress[] = "COM5:115200:N:8:1";

// Reads a big-endian u16 at byte offset `at`. Offset 2 is the message id, and offset 16 is the
// first pair's value (10-byte header plus 6-byte pair head).
uint16_t Get16(const std::vector<uint8_t>& m, size_t at)
{
    return static_cast<uint16_t>(m[at] << 8 | m[at + 1]);
}

// An emulated reader on COM 5 and a connection opened to it.
struct Emulated
{
    // `open` starts at 1, meaning no open connection. It stays 1 if Start fails, so
    // ASSERT_EQ(e.open, 0) stops the test, and the destructor closes only a handle that was
    // opened. Tests that close the handle themselves set it back to 1 to avoid a second close.
    TempPortFolder folder;
    CaenEmulator reader;
    int handle = 0;
    int protocol = -1;
    int open = 1;

    Emulated()
    {
        if (reader.Start(folder.Ports(), kCom))
            open = CaenOpen(CAEN_PORT_RS232, kAddress, &handle, &protocol);
    }
    ~Emulated()
    {
        if (open == 0)
            CaenClose(handle);
    }
};

// Restores the layer's waits when a test that changed them ends.
struct WaitsRestored
{
    // Restoring in a destructor also runs when an ASSERT ends the test early, so later tests start
    // with the default waits.
    ~WaitsRestored() { kol::caen::SetAnswerWaits(kol::caen::DefaultAnswerWaits()); }
};

}  // namespace

TEST(CaenEmulated, RequestsCarryThePublishedHeaderAndPairs)
{
    Emulated e;
    ASSERT_EQ(e.open, 0);
    char model[CAEN_TEXT_ROOM];
    char serial[CAEN_TEXT_ROOM];
    ASSERT_EQ(CaenReaderInfo(e.handle, model, serial), 0);

    std::vector<std::vector<uint8_t>> requests = e.reader.Requests();
    // Exactly two requests arrive: the open sends one protocol query, and CaenReaderInfo sends one
    // more.
    ASSERT_EQ(requests.size(), 2u);  // the open's protocol query, then the information
    // Reader information: header (version 0x8001, id, vendor 21336, 18
    // bytes), one pair: reserved 0, 8 bytes, command type 1, value 0x9E.
    const std::vector<uint8_t>& info = requests[1];
    // The id bytes are copied from the actual request, since only their difference is checked. The
    // length 0x12 is 18: the 10-byte header plus one 8-byte command pair.
    const std::vector<uint8_t> expected = {0x80, 0x01, info[2], info[3], 0x00, 0x00, 0x53, 0x58, 0x00,
                                           0x12, 0x00, 0x00,    0x00,    0x08, 0x00, 0x01, 0x00, 0x9E};
    EXPECT_EQ(info, expected);
    EXPECT_NE(Get16(requests[0], 2), Get16(info, 2)) << "each request its own message id";
    // Offset 16 is the value of the first pair, which is the command.
    EXPECT_EQ(Get16(requests[0], 16), 0x79) << "the open asks for the air protocol";
}

TEST(CaenEmulated, ReaderInformationIsOneTextSplitAtItsFirstBlank)
{
    struct Case
    {
        const char* name;
        const char* text;  // nullptr: the answer lacks it
        int result;
        const char* model;
        const char* serial;
    };
    // The third case shows model and serial each cut to nine characters. The last case shows that
    // a missing text pair leaves both buffers exactly as they were.
    const Case cases[] = {
        {"model and serial", "A828EU 0001234", 0, "A828EU", "0001234"},
        {"only the first blank splits", "A829EU 12 34", 0, "A829EU", "12 34"},
        {"each cut at its room", "A828EU-LONG-NAME 123456789012", 0, "A828EU-LO", "123456789"},
        {"no blank: all model", "A828EU", 0, "A828EU", ""},
        {"text missing", nullptr, CAEN_ERR_BAD_ANSWER, "unchanged", "unchanged"},
    };
    Emulated e;
    ASSERT_EQ(e.open, 0);
    for (const Case& c : cases) {
        e.reader.SetReaderInfo(c.text);
        char model[CAEN_TEXT_ROOM + 4];
        char serial[CAEN_TEXT_ROOM + 4];
        // The buffers are four bytes larger than the room and prefilled with 'Z'. A 'Z' still at
        // index CAEN_TEXT_ROOM proves nothing was written past the room.
        std::memset(model, 'Z', sizeof model);
        std::memset(serial, 'Z', sizeof serial);
        std::strcpy(model, "unchanged");
        std::strcpy(serial, "unchanged");
        EXPECT_EQ(CaenReaderInfo(e.handle, model, serial), c.result) << c.name;
        EXPECT_STREQ(model, c.model) << c.name;
        EXPECT_STREQ(serial, c.serial) << c.name;
        EXPECT_EQ(model[CAEN_TEXT_ROOM], 'Z') << c.name;
        EXPECT_EQ(serial[CAEN_TEXT_ROOM], 'Z') << c.name;
    }
}

TEST(CaenEmulated, WholeCallSet)
{
    Emulated e;
    ASSERT_EQ(e.open, 0);
    // The open reports the emulator's stored protocol, which is 0 until it is set.
    EXPECT_EQ(e.protocol, 0);  // the emulated reader's protocol before it is set
    EXPECT_EQ(CaenSetProtocol(e.handle, CAEN_PROTOCOL_EPC_C1G2), 0);
    // The emulator stores the number it received, 3, for CAEN_PROTOCOL_EPC_C1G2.
    EXPECT_EQ(e.reader.Protocol(), 3u);
    // The emulator refuses 9 because it is above 5, and the layer returns the reader's own code.
    EXPECT_EQ(CaenSetProtocol(e.handle, 9), CaenEmulator::kBadParameter);

    EXPECT_EQ(CaenRfPower(e.handle, 500), 0);
    EXPECT_EQ(CaenRfPower(e.handle, 0), 0);
    EXPECT_EQ(e.reader.Powers(), (std::vector<uint32_t>{500, 0}));

    CaenTagRecord* tags = nullptr;
    int count = 0;
    ASSERT_EQ(CaenInventory(e.handle, nullptr, &tags, &count), 0);
    ASSERT_EQ(count, 1);
    // This is the constructor's default identifier.
    const uint8_t epc[12] = {0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(tags[0].length, 12);
    EXPECT_EQ(std::memcmp(tags[0].id, epc, sizeof epc), 0);
    EXPECT_EQ(tags[0].type, 3);
    // The emulator echoes the request's source pair, so "Source_0" is the source the layer sent.
    EXPECT_STREQ(tags[0].source, "Source_0");
    EXPECT_STREQ(tags[0].readPoint, "Ant0");

    // The TID's first four bytes, then a word written and read back.
    unsigned char data[64] = {};
    // Bank 2 (TID) from byte 0, giving the first four of its 12 bytes.
    ASSERT_EQ(CaenReadData(e.handle, tags, 2, 0, 4, data), 0);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0xE2, 0x80, 0x11, 0x05}));
    const unsigned char value[2] = {0xBE, 0xEF};
    // Byte address 10 in the user bank. Reading 4 bytes from 8 then returns the untouched bytes
    // 8..9 as zeros, followed by the written pair.
    ASSERT_EQ(CaenWriteData(e.handle, tags, 3, 10, 2, value), 0);
    EXPECT_EQ(e.reader.Memory(CaenEmulator::kUser)[10], 0xBE);
    EXPECT_EQ(e.reader.Memory(CaenEmulator::kUser)[11], 0xEF);
    ASSERT_EQ(CaenReadData(e.handle, tags, 3, 8, 4, data), 0);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x00, 0x00, 0xBE, 0xEF}));

    // The reader's refusals come back as its result codes.
    EXPECT_EQ(CaenReadData(e.handle, tags, 3, 0, 3, data), CaenEmulator::kBadParameter);  // odd count
    // 126 + 4 = 130 runs past the 128-byte user bank.
    EXPECT_EQ(CaenReadData(e.handle, tags, 3, 126, 4, data), CaenEmulator::kBadTagAddress);
    // An empty identifier means no tag is in the field, so the read that succeeded before now gets
    // kTagNotPresent.
    e.reader.SetTagId({});
    EXPECT_EQ(CaenReadData(e.handle, tags, 2, 0, 4, data), CaenEmulator::kTagNotPresent);

    EXPECT_EQ(CaenClose(e.handle), 0);
    // `open` is set back so the fixture does not close again. A closed handle is refused by the
    // layer as a bad argument.
    e.open = 1;
    EXPECT_EQ(CaenRfPower(e.handle, 500), CAEN_ERR_BAD_ARGUMENT);
}

TEST(CaenEmulated, LongIdentifierIsCutToTheRecord)
{
    Emulated e;
    ASSERT_EQ(e.open, 0);
    // A 160-bit identifier, four bytes more than the record holds.
    std::vector<uint8_t> id(20);
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<uint8_t>(0xA0 + i);
    e.reader.SetTagId(id);
    CaenTagRecord* tags = nullptr;
    int count = 0;
    ASSERT_EQ(CaenInventory(e.handle, nullptr, &tags, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(tags[0].length, 16);
    EXPECT_EQ(std::memcmp(tags[0].id, id.data(), 16), 0);
    EXPECT_EQ(tags[0].type, 3);  // the fields beside the identifier are intact
    EXPECT_STREQ(tags[0].source, "Source_0");
    // The record's sixteen bytes no longer select the tag.
    unsigned char data[4];
    // The emulator compares the whole identifier, so the record's 16 bytes no longer equal the 20
    // it holds.
    EXPECT_EQ(CaenReadData(e.handle, tags, 2, 0, 4, data), CaenEmulator::kTagNotPresent);
}

TEST(CaenEmulated, CommandsWaitLongerThanTheOpensPresenceCheck)
{
    WaitsRestored restore;
    const kol::caen::AnswerWaits waits = kol::caen::DefaultAnswerWaits();
    // These asserts pin 1500 ms between the presence wait and the command wait, which the delays
    // below depend on.
    ASSERT_LT(waits.presenceMs, 1500);
    ASSERT_GT(waits.commandMs, 1500);

    // A slow inventory is still an answer.
    Emulated e;
    ASSERT_EQ(e.open, 0);
    // A 1500 ms delay on inventory, still inside the command wait.
    e.reader.SetAnswerDelay(0x13, 1500);
    CaenTagRecord* tags = nullptr;
    int count = 0;
    EXPECT_EQ(CaenInventory(e.handle, nullptr, &tags, &count), 0);
    EXPECT_EQ(count, 1);

    // The commands' wait can be shortened.
    kol::caen::SetAnswerWaits({waits.presenceMs, 300});
    e.reader.SetSilent(true);
    EXPECT_EQ(CaenInventory(e.handle, nullptr, &tags, &count), CAEN_ERR_NO_READER);
    e.reader.SetSilent(false);
    kol::caen::SetAnswerWaits(waits);
    EXPECT_EQ(CaenClose(e.handle), 0);
    e.open = 1;

    // At the open a reader that slow counts as none.
    e.reader.SetAnswerDelay(0x79, 1500);
    int handle = 0;
    int protocol = 0;
    EXPECT_EQ(CaenOpen(CAEN_PORT_RS232, kAddress, &handle, &protocol), CAEN_ERR_NO_READER);
    // The failed open's query is counted among the received requests, showing the reader was asked
    // but answered too late.
    EXPECT_EQ(e.reader.Requests().size(), 4u) << "the open asked and found nobody in time";
}

TEST(CaenEmulated, ScanConnectsAnA828EU)
{
    TempPortFolder folder;
    CaenEmulator emulated;
    // A 10-character serial, which the console line shows cut to nine.
    emulated.SetReaderInfo("A828EU 0047110815");
    ASSERT_TRUE(emulated.Start(folder.Ports(), kCom)) << emulated.Error();
    CaptureSink console;
    CReader reader(&console, nullptr);
    // Index VENDOR_CAEN - 1 enables scanning for this vendor.
    reader.m_scanEnable[VENDOR_CAEN - 1] = true;

    ASSERT_TRUE(reader.ScanComPort(kCom)) << console.All();
    EXPECT_EQ(console.All(), "Scan COM Port 05\nCAEN Model: A828EU\nCAEN Serial Number: 004711081\n"
                             "Connected Reader: CAEN A828EU\n");
    EXPECT_EQ(reader.GetVendor(), VENDOR_CAEN);
    // The scan left the emulated reader at protocol 3.
    EXPECT_EQ(emulated.Protocol(), 3u);
    char name[64];
    reader.GetReaderName(name);
    EXPECT_STREQ(name, "CAEN A828EU");

    char text[CReader::TEXT_ROOM];
    ASSERT_EQ(reader.Inventory(text), 0);
    // The inventory text is the identifier as uppercase hex bytes separated by single spaces.
    EXPECT_STREQ(text, "30 08 33 B2 DD D9 01 40 00 00 00 01");
    ASSERT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E2 80 11 05");
    reader.Disconnect();
    EXPECT_FALSE(reader.IsConnected());
}
