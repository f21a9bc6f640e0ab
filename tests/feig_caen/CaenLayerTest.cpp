// The CAEN layer on its own: message bytes, and the eight calls against the
// simulated reader.
#include "CaenApi.h"
#include "CaenMessage.h"
#include "CaenTesting.h"
#include "InOrderPeer.h"
#include "MissingPort.h"
#include "PtyLink.h"
#include "SimCaenReader.h"
#include "SimTag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

using kol::sim::SimCaenReader;
using kol::sim::SimTag;
using kol::sim::TempPortFolder;

namespace {

// `tag` is declared before `sim`, so the simulated reader is built from a constructed tag and
// destroyed before it. `open` stays 1 unless CaenOpen returns 0.
struct Connected
{
    TempPortFolder folder;
    SimTag tag;
    SimCaenReader sim{tag};
    int handle = 0;
    int open = 1;

    explicit Connected(int com = 6)
    {
        if (!sim.Start(folder.Ports(), com))
            return;
        char address[32];
        std::snprintf(address, sizeof address, "COM%d:115200:N:8:1", com);
        // `protocol` is an output: OpenNeedsAnAnsweringReader shows it replaced by the reader's 0.
        int protocol = 3;
        open = CaenOpen(0, address, &handle, &protocol);
    }
    ~Connected()
    {
        if (open == 0)
            CaenClose(handle);
    }
};

}  // namespace

TEST(CaenMessage, RequestBytes)
{
    kol::caen::MessageBuilder b;
    // Pairs are chained in order, and Finish adds the header with the given version and id.
    b.U16(kol::caen::kAttrCommand, kol::caen::kCmdSetProtocol).U32(kol::caen::kAttrProtocol, 3);
    std::vector<uint8_t> bytes = b.Finish(kol::caen::kRequestVersion, 0x0102);
    // 0x1C is 28 bytes: the 10-byte header, the 8-byte command pair and the 10-byte u32 protocol
    // pair.
    const std::vector<uint8_t> expected = {
        0x80, 0x01, 0x01, 0x02, 0x00, 0x00, 0x53, 0x58, 0x00, 0x1C,   // header, vendor 21336, 28 bytes
        0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x74,               // command 0x74
        0x00, 0x00, 0x00, 0x0A, 0x00, 0x54, 0x00, 0x00, 0x00, 0x03};  // protocol 3
    EXPECT_EQ(bytes, expected);

    // Parsing the built bytes gives back the id and the second pair's u32.
    kol::caen::Message m;
    ASSERT_TRUE(kol::caen::ParseMessage(bytes, m));
    EXPECT_EQ(m.id, 0x0102);
    ASSERT_EQ(m.pairs.size(), 2u);
    uint32_t protocol = 0;
    EXPECT_TRUE(m.pairs[1].U32(protocol));
    EXPECT_EQ(protocol, 3u);
}

TEST(CaenMessage, RejectsPairsThatLeaveTheMessage)
{
    kol::caen::MessageBuilder b;
    b.U16(kol::caen::kAttrCommand, 0x13);
    // `good` is 18 bytes: the header plus one 8-byte command pair.
    std::vector<uint8_t> good = b.Finish(kol::caen::kAnswerVersion, 1);
    struct Case
    {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Byte 13 is the low byte of the pair's length: 0x20 (32) exceeds the 8 bytes left, and 0x04
    // is below the 6-byte head. Byte 9 is the low byte of the header length (64 > 18), and byte 7
    // is the vendor's last byte, so 0 makes it differ from 21336.
    const Case cases[] = {
        {"pair longer than the message", 13, 0x20},
        {"pair shorter than its header", 13, 0x04},
        {"header length beyond the bytes", 9, 0x40},
        {"other vendor", 7, 0x00},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        kol::caen::Message m;
        EXPECT_FALSE(kol::caen::ParseMessage(bad, m)) << c.name;
    }
}

TEST(CaenLayer, OpenNeedsAnAnsweringReader)
{
    TempPortFolder folder;
    int handle = 0;
    int protocol = 3;
    // A port link that leads to no device gives CAEN_ERR_NO_READER, not a bad argument.
    ASSERT_TRUE(LinkMissingDevice(folder.Ports(), 7));
    EXPECT_EQ(CaenOpen(0, "COM7:115200:N:8:1", &handle, &protocol), CAEN_ERR_NO_READER);  // no device at all
    // Port type 1, and an address without the colon-separated fields, are refused before any port
    // is touched.
    EXPECT_EQ(CaenOpen(1, "COM7:115200:N:8:1", &handle, &protocol), CAEN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(CaenOpen(0, "COM7-115200", &handle, &protocol), CAEN_ERR_BAD_ARGUMENT);

    // The missing device's link is the operator's: a simulator leaves it.
    ASSERT_EQ(unlink((folder.Ports() + "/com7").c_str()), 0);
    SimTag tag;
    SimCaenReader sim(tag);
    ASSERT_TRUE(sim.Start(folder.Ports(), 7)) << sim.Error();
    sim.SetSilent(true);
    EXPECT_EQ(CaenOpen(0, "COM7:115200:N:8:1", &handle, &protocol), CAEN_ERR_NO_READER);
    sim.SetSilent(false);
    sim.SetGarbled(true);
    // A garbled answer gives CAEN_ERR_BAD_ANSWER, so the layer tells an unparsable answer apart
    // from none.
    EXPECT_EQ(CaenOpen(0, "COM7:115200:N:8:1", &handle, &protocol), CAEN_ERR_BAD_ANSWER);
    sim.SetGarbled(false);

    // A failed open leaves the port free for the next one.
    ASSERT_EQ(CaenOpen(0, "COM7:115200:N:8:1", &handle, &protocol), 0);
    EXPECT_EQ(protocol, 0);  // the reader's protocol before it is set
    EXPECT_EQ(CaenSetProtocol(handle, 3), 0);
    EXPECT_EQ(sim.Protocol(), 3);
    sim.SetRefuseProtocol(true);
    // The simulator's refusal code comes back unchanged as the call's result.
    EXPECT_EQ(CaenSetProtocol(handle, 3), SimCaenReader::kResultInvalidParameter);
    EXPECT_EQ(CaenClose(handle), 0);
    // After the first close the handle is invalid, so every later call on it is a bad argument.
    EXPECT_EQ(CaenClose(handle), CAEN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(CaenSetProtocol(handle, 3), CAEN_ERR_BAD_ARGUMENT);
}

TEST(CaenLayer, ReaderInfoTextsAreCutToTheirBuffers)
{
    Connected c;
    ASSERT_EQ(c.open, 0);
    char model[CAEN_TEXT_ROOM + 4];
    char serial[CAEN_TEXT_ROOM + 4];
    std::memset(model, 'Z', sizeof model);
    std::memset(serial, 'Z', sizeof serial);
    ASSERT_EQ(CaenReaderInfo(c.handle, model, serial), 0);
    EXPECT_STREQ(model, "A828EU");
    EXPECT_STREQ(serial, "0001234");

    c.sim.SetModel("A829EU-LONG-MODEL-NAME");
    c.sim.SetSerial("12345678901234");
    ASSERT_EQ(CaenReaderInfo(c.handle, model, serial), 0);
    // Both long texts are cut to nine characters, and the 'Z' at index CAEN_TEXT_ROOM shows
    // nothing was written past the room.
    EXPECT_STREQ(model, "A829EU-LO");
    EXPECT_STREQ(serial, "123456789");
    EXPECT_EQ(model[CAEN_TEXT_ROOM], 'Z');
    EXPECT_EQ(serial[CAEN_TEXT_ROOM], 'Z');
}

TEST(CaenLayer, InventoryRecordsBelongToTheLayer)
{
    Connected c;
    ASSERT_EQ(c.open, 0);
    CaenTagRecord* tags = nullptr;
    // Starting `count` at -1 proves the call sets it.
    int count = -1;
    ASSERT_EQ(CaenInventory(c.handle, nullptr, &tags, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_NE(tags, nullptr);
    // The default SimTag's six-word EPC.
    const uint8_t epc[12] = {0xE2, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x01};
    EXPECT_EQ(tags[0].length, 12);
    EXPECT_EQ(std::memcmp(tags[0].id, epc, 12), 0);
    EXPECT_STREQ(tags[0].source, "Source_0");

    // No tag in the field: count 0, the caller's pointer and the records stay.
    c.tag.SetInField(false);
    CaenTagRecord* before = tags;
    ASSERT_EQ(CaenInventory(c.handle, nullptr, &tags, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tags, before);
    EXPECT_EQ(tags[0].length, 12);
    c.tag.SetInField(true);

    // Reads and writes select the tag by the record's identifier.
    unsigned char data[64];
    ASSERT_EQ(CaenReadData(c.handle, tags, 2, 0, 4, data), 0);
    EXPECT_EQ(data[0], 0xE2);
    EXPECT_EQ(data[3], 0x12);
    const unsigned char value[2] = {0x10, 0x00};
    // Byte address 28 is user word 14 (28 / 2), and the big-endian bytes 0x10, 0x00 make word
    // 0x1000. Word() reads it back without the field check.
    ASSERT_EQ(CaenWriteData(c.handle, tags, 3, 28, 2, value), 0);
    EXPECT_EQ(c.tag.Word(3, 14), 0x1000);

    CaenTagRecord other = tags[0];
    other.id[0] ^= 0xFF;
    EXPECT_EQ(CaenReadData(c.handle, &other, 2, 0, 4, data), SimCaenReader::kResultTagNotPresent);
    // A record claiming more than 16 identifier bytes sends only its 16.
    other = tags[0];
    // The result is the simulator's tag-not-present code, not a layer argument error, so the
    // request went out with the identifier capped.
    other.length = 300;
    EXPECT_EQ(CaenReadData(c.handle, &other, 2, 0, 4, data), SimCaenReader::kResultTagNotPresent);
    // A blank record carries no identifier bytes. 64 bytes are read, 65 are refused by the layer
    // before sending, and byte 2000 (word 1000) lies past the 477-word user bank, so the simulator
    // answers with a bad address.
    CaenTagRecord blank{};
    EXPECT_EQ(CaenReadData(c.handle, &blank, 3, 0, 64, data), 0);
    EXPECT_EQ(CaenReadData(c.handle, &blank, 3, 0, 65, data), CAEN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(CaenReadData(c.handle, &blank, 3, 2000, 2, data), SimCaenReader::kResultBadAddress);
}

TEST(CaenLayer, LongIdentifierIsCutToTheRecord)
{
    Connected c;
    ASSERT_EQ(c.open, 0);
    // 12 + 8 = 20 bytes announced. The record keeps 16, and the source field parsed after them is
    // still right, so the surplus was skipped.
    c.sim.SetExtraIdBytes(8);  // 20 identifier bytes announced and sent
    CaenTagRecord* tags = nullptr;
    int count = 0;
    ASSERT_EQ(CaenInventory(c.handle, nullptr, &tags, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(tags[0].length, 16);
    EXPECT_EQ(tags[0].id[0], 0xE2);
    EXPECT_EQ(tags[0].id[12], 0x00);
    EXPECT_STREQ(tags[0].source, "Source_0");  // the fields behind the identifier are intact
}

TEST(CaenLayer, PowerAndSilence)
{
    Connected c;
    ASSERT_EQ(c.open, 0);
    // A silent reader costs the commands' wait: shortened here.
    const kol::caen::AnswerWaits waits = kol::caen::DefaultAnswerWaits();
    // With the command wait cut to 300 ms, the silent call below costs 300 ms rather than the
    // default wait.
    kol::caen::SetAnswerWaits({waits.presenceMs, 300});
    EXPECT_EQ(CaenRfPower(c.handle, 0), 0);
    EXPECT_EQ(CaenRfPower(c.handle, 500), 0);
    EXPECT_EQ(c.sim.PowerHistory(), (std::vector<uint32_t>{0, 500}));
    c.sim.SetSilent(true);
    EXPECT_EQ(CaenRfPower(c.handle, 500), CAEN_ERR_NO_READER);
    c.sim.SetSilent(false);
    c.sim.SetGarbled(true);
    CaenTagRecord* tags = nullptr;
    int count = 0;
    // A garbled inventory answer leaves `tags` at nullptr and sets `count` to 0.
    EXPECT_EQ(CaenInventory(c.handle, nullptr, &tags, &count), CAEN_ERR_BAD_ANSWER);
    EXPECT_EQ(tags, nullptr);
    EXPECT_EQ(count, 0);
    kol::caen::SetAnswerWaits(waits);
}

TEST(CaenLayer, AfterACommandWithoutAnswerTheNextWaitOnlyAsLongAsTheOpen)
{
    // Ten attempts at a reader that stopped answering must not each wait the
    // long command wait; one that answers again gets it back.
    Connected c;
    ASSERT_EQ(c.open, 0);
    const kol::caen::AnswerWaits waits = kol::caen::DefaultAnswerWaits();
    // Presence wait 50 ms, command wait 1000 ms. The first silent command must wait at least 1000
    // ms, and the next three together under 900 ms, about the presence wait each. After a
    // successful answer the full wait applies again.
    kol::caen::SetAnswerWaits({50, 1000});
    using Clock = std::chrono::steady_clock;
    auto silentCommandMs = [&](int commands) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < commands; ++i)
            EXPECT_EQ(CaenRfPower(c.handle, 500), CAEN_ERR_NO_READER);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    c.sim.SetSilent(true);
    EXPECT_GE(silentCommandMs(1), 1000);
    EXPECT_LT(silentCommandMs(3), 900) << "each further command waited the whole command wait";
    c.sim.SetSilent(false);
    EXPECT_EQ(CaenRfPower(c.handle, 500), 0);
    c.sim.SetSilent(true);
    EXPECT_GE(silentCommandMs(1), 1000);
    kol::caen::SetAnswerWaits(waits);
}

namespace {

// Framing for InOrderPeer: returns 0 until the header and the whole length have arrived, and also
// 0 when the length field is below the header size.
size_t CaenRequestLength(const InOrderPeer::Bytes& in)
{
    if (in.size() < kol::caen::kHeaderSize)
        return 0;
    const size_t length = static_cast<size_t>((in[8] << 8) | in[9]);
    return length >= kol::caen::kHeaderSize && in.size() >= length ? length : 0;
}

// The byte a CAEN reader's tag holds at an address: every one differs from
// its neighbours.
uint8_t TagByte(int address)
{
    // Neighbours differ by 37 modulo 256, which is never 0. Address 0 gives 11, 1 gives 48, 2
    // gives 85, and 47 gives 1750 mod 256 = 214.
    return static_cast<uint8_t>(address * 37 + 11);
}

// A CAEN reader's answer: its protocol, or the bytes asked for.
InOrderPeer::Bytes CaenAnswerTo(const InOrderPeer::Bytes& request)
{
    // An unparsable request gets empty bytes back.
    kol::caen::Message m;
    if (!kol::caen::ParseMessage(request, m) || m.pairs.empty())
        return {};
    uint16_t command = 0;
    m.pairs.front().U16(command);
    kol::caen::MessageBuilder b;
    b.U16(kol::caen::kAttrCommand, command);
    // Only the protocol query and reads get value pairs; every other command is answered with just
    // its command and result pairs.
    if (command == kol::caen::kCmdGetProtocol)
        b.U32(kol::caen::kAttrProtocol, 3);
    if (command == kol::caen::kCmdRead) {
        uint16_t address = 0, length = 0;
        // Each answer holds TagByte(address + i), so the chunk at byte 8 returns TagByte(8..15)
        // and any mix-up between chunks shows in the bytes.
        m.Find(kol::caen::kAttrTagAddress)->U16(address);
        m.Find(kol::caen::kAttrLength)->U16(length);
        std::vector<uint8_t> data;
        for (int i = 0; i < length; ++i)
            data.push_back(TagByte(address + i));
        b.Bytes(kol::caen::kAttrTagValue, data.data(), data.size());
    }
    b.U16(kol::caen::kAttrResult, 0);
    return b.Finish(kol::caen::kAnswerVersion, m.id);
}

InOrderPeer::Reply CaenAnswer(int ms, const InOrderPeer::Bytes& request)
{
    // One send with no extra pause. The cases use `ms` as the answer's pace, for example 450 ms
    // against a 300 ms wait.
    return {ms, {{0, CaenAnswerTo(request)}}};
}

// Reads count bytes in reads of 8, ten attempts each, as the program reads
// a bank: 0 with the bytes, or the first failure.
int ReadBytes(int handle, int count, std::vector<uint8_t>& bytes)
{
    // `bytes` is zeroed and read from the user bank through a blank record. 48 bytes take six
    // chunks, each tried up to ten times until it returns 0.
    bytes.assign(static_cast<size_t>(count), 0);
    CaenTagRecord tag{};
    for (int at = 0; at < count; at += 8) {
        int rc = -1;
        for (int attempt = 0; attempt < 10 && rc != 0; ++attempt)
            rc = CaenReadData(handle, &tag, 3, static_cast<short>(at), 8, bytes.data() + at);
        if (rc != 0)
            return rc;
    }
    return 0;
}

}  // namespace

TEST(CaenLayer, AnswersStayInStepWithTheirRequests)
{
    // A reader answering in order at its own pace, with the commands' wait
    // shortened to 300 ms. Each read ends in an error or exactly the tag's
    // bytes, and a clean read after it is exact.
    const kol::caen::AnswerWaits waits = kol::caen::DefaultAnswerWaits();
    // Both waits are 300 ms, so a 450 ms answer misses its wait and 210 ms meets it.
    kol::caen::SetAnswerWaits({300, 300});
    struct Case
    {
        const char* name;
        std::function<InOrderPeer::Reply(int read, const InOrderPeer::Bytes& r)> reply;
        bool mustSucceed;
    };
    const Case cases[] = {
        {"late, then a slow repeat",
         [](int read, const InOrderPeer::Bytes& r) {
             // Read 2 is answered after 450 ms, missing its wait, so the layer retries. The retry,
             // read 3, is answered at 210 ms, and the stale answer to read 2 can arrive during
             // that wait; it must not be taken for read 3's bytes.
             return CaenAnswer(read == 2 ? 450 : read == 3 ? 210 : 5, r);
         },
         true},
        {"one answer twice",
         [](int read, const InOrderPeer::Bytes& r) {
             // Read 1's answer is sent again 10 ms later. That copy holds the bytes of other
             // addresses and must not become read 2's answer.
             InOrderPeer::Reply reply = CaenAnswer(45, r);
             if (read == 1)
                 reply.sends.push_back({10, CaenAnswerTo(r)});
             return reply;
         },
         true},
        {"every request handed back by the line",
         [](int, const InOrderPeer::Bytes& r) {
             // Each request comes back first, followed by its answer. The layer must skip its own
             // request rather than read it as the answer.
             return InOrderPeer::Reply{0, {{0, r}, {10, CaenAnswerTo(r)}}};
         },
         true},
        {"three bytes of an answer damaged (read as NUL)",
         [](int read, const InOrderPeer::Bytes& r) {
             InOrderPeer::Reply reply = CaenAnswer(5, r);
             if (read == 1) {
                 InOrderPeer::Send& s = reply.sends.front();
                 // The answer ends with the 8-byte result pair, and the 8 data bytes come just
                 // before it, so size - 16 is the first data byte. Data bytes 0, 1 and 5 are
                 // zeroed and listed as damaged.
                 const size_t value = s.bytes.size() - 8 - 8;  // the tag value's bytes end before the result pair
                 s.damaged = {value, value + 1, value + 5};
                 for (size_t i : s.damaged)
                     s.bytes[i] = 0;
             }
             return reply;
         },
         true},
    };
    for (const Case& c : cases) {
        TempPortFolder folder;
        kol::sim::PtyLink pty;
        ASSERT_TRUE(pty.Open(6, folder.Ports())) << pty.Error();
        std::atomic<bool> armed{true};
        int reads = 0;
        InOrderPeer peer(pty, CaenRequestLength, [&](int, const InOrderPeer::Bytes& r) {
            // Only read commands are counted, identified by the first pair's value at bytes
            // 16..17. The open's protocol query gets index -1.
            const bool read = r.size() > 17 && ((r[16] << 8) | r[17]) == kol::caen::kCmdRead;
            const int readIndex = read ? reads++ : -1;
            // Once `armed` is false, every request gets a plain 5 ms answer for the clean read.
            return armed ? c.reply(readIndex, r) : CaenAnswer(5, r);
        });
        int handle = 0;
        int protocol = 0;
        ASSERT_EQ(CaenOpen(0, "COM6:115200:N:8:1", &handle, &protocol), 0) << c.name;
        peer.MarkLine();
        std::vector<uint8_t> expected;
        // ReadBytes starts at address 0, so the exact result is TagByte(0..47).
        for (int i = 0; i < 48; ++i)
            expected.push_back(TagByte(i));
        std::vector<uint8_t> bytes;
        const int rc = ReadBytes(handle, 48, bytes);
        // A failure is tolerated only where mustSucceed is false, but any success must carry exact
        // bytes.
        if (rc == 0) {
            EXPECT_EQ(bytes, expected) << c.name << ": success with wrong bytes";
        }
        if (c.mustSucceed) {
            EXPECT_EQ(rc, 0) << c.name;
        }
        armed = false;
        // The clean read must also be exact, so no stale answer from the disturbed read is still
        // waiting to be taken.
        EXPECT_EQ(ReadBytes(handle, 48, bytes), 0) << c.name << ": the clean read after";
        EXPECT_EQ(bytes, expected) << c.name << ": the clean read after";
        CaenClose(handle);
    }
    kol::caen::SetAnswerWaits(waits);
}
