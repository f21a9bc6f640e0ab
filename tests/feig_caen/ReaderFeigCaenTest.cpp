// FEIG and CAEN readers end to end: the reader object, through the vendor
// layers, against the simulated readers on pseudo-terminals.
#include "CReader.h"

#include "CaenApi.h"
#include "CaenMessage.h"
#include "CaptureSink.h"
#include "FeigApi.h"
#include "FeigInStep.h"
#include "InOrderPeer.h"
#include "FeigFrame.h"
#include "FeigTesting.h"
#include "MissingPort.h"
#include "PtyLink.h"
#include "ReaderChecks.h"
#include "SimCaenReader.h"
#include "SimFeigReader.h"
#include "SimTag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

using kol::sim::SimCaenReader;
using kol::sim::SimFeigReader;
using kol::sim::SimTag;
using kol::sim::TempPortFolder;

namespace {

// Renders bytes the way the console trace does, each as a space and two upper-case hex digits, so
// expected trace lines can be built from frames.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    return TraceText(bytes, " %02X");
}

// Builds a whole request frame to address 0xFF, the address the traced answers carry in their
// second byte.
std::vector<uint8_t> FeigRequest(uint8_t command, std::vector<uint8_t> data)
{
    return kol::feig::BuildRequest(0xFF, command, data.data(), data.size());
}

// A FEIG reader of type 0x5C on COM 3, scanned and connected.
struct FeigBench
{
    // Members are built in declaration order: the port folder and the tag exist before the
    // simulator that takes the tag, and the console exists before the reader that writes to it.
    TempPortFolder folder;
    SimTag tag;
    SimFeigReader sim{tag};
    CaptureSink console;
    CReader reader{&console, nullptr};
    bool connected = false;

    // If the simulator fails to start, the constructor returns before any scan, so connected stays
    // false exactly as it does for a type the reader rejects.
    explicit FeigBench(uint8_t type = 0x5C)
    {
        sim.SetReaderType(type);
        sim.SetBufferSizes(0x0400, 0x0100);
        if (!sim.Start(folder.Ports(), 3))
            return;
        // Only FEIG is enabled for the scan; the array is indexed by vendor number minus one.
        reader.m_scanEnable[VENDOR_FEIG - 1] = true;
        connected = reader.ScanComPort(3);
    }
};

// A CAEN reader on COM 4 with the given model.
struct CaenBench
{
    TempPortFolder folder;
    SimTag tag;
    SimCaenReader sim{tag};
    CaptureSink console;
    CReader reader{&console, nullptr};
    bool started = false;

    // Unlike FeigBench it does not scan: started only reports the simulator, so each test scans or
    // opens the port itself.
    explicit CaenBench(const char* model = "A828EU")
    {
        sim.SetModel(model);
        started = sim.Start(folder.Ports(), 4);
        reader.m_scanEnable[VENDOR_CAEN - 1] = true;
    }

    // The 16-bit value of one pair of the n-th request with that command.
    int PairOf(uint16_t command, int n, uint16_t type) const
    {
        // Counts only requests with the given command, so n picks among those. The result is -1
        // when there are fewer, when the message does not parse, or when the pair is missing or
        // not a 16-bit value.
        int seen = 0;
        for (const SimCaenReader::Request& r : sim.Requests()) {
            if (r.command != command || seen++ != n)
                continue;
            kol::caen::Message m;
            if (!kol::caen::ParseMessage(r.bytes, m))
                return -1;
            const kol::caen::Pair* p = m.Find(type);
            uint16_t v = 0;
            return p != nullptr && p->U16(v) ? v : -1;
        }
        return -1;
    }
};

}  // namespace

TEST(ReaderFeig, ScanConnectsTypeFromTheTable)
{
    // The expected answer's length byte 0x11 is 17: the fifteen bytes shown plus two CRC bytes.
    // Byte 8 carries the type 0x5C.
    FeigBench b;
    ASSERT_TRUE(b.connected) << b.console.All();
    std::vector<uint8_t> request = FeigRequest(0x66, {0x00});
    std::vector<uint8_t> answer = {0x11, 0xFF, 0x66, 0x00, 0x03, 0x02, 0x00, 0x00,
                                   0x5C, 0x00, 0x04, 0x04, 0x00, 0x01, 0x00};
    uint16_t crc = kol::feig::Crc16(answer.data(), answer.size());
    answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
    // The whole console must match: the scan line, the traced request and answer, then the name
    // and the buffer sizes set on the simulator, 0x0400 and 0x0100 shown as 1024 and 256.
    EXPECT_EQ(b.console.All(), "Scan COM Port 03\n >>" + Hex(request) + "\n <<" + Hex(answer) +
                                   "\nConnected Reader: FEIG LRU1000\n  Rx-Buffer: 1024\n  Tx-Buffer: 256\n");
    EXPECT_EQ(b.reader.m_feigOverCom, 1);
    EXPECT_EQ(b.reader.GetVendor(), VENDOR_FEIG);
    char name[64];
    b.reader.GetReaderName(name);
    EXPECT_STREQ(name, "FEIG LRU1000");

    b.console.Clear();
    // Disconnect must zero both handles; scanning COM 3 again would fail if the port were still
    // held.
    b.reader.Disconnect();
    EXPECT_EQ(b.console.All(), "Disconnect Reader\n");
    EXPECT_EQ(b.reader.m_fecomPort, 0);
    EXPECT_EQ(b.reader.m_feiscReader, 0);
    // The port is free again.
    EXPECT_TRUE(b.reader.ScanComPort(3));
    b.reader.Disconnect();
}

TEST(ReaderFeig, UnknownTypeIsRejectedAndThePortFreed)
{
    // Type 0x42 is not in the table: the answer is still traced, but no reader connects and the
    // handles stay cleared.
    FeigBench b(0x42);
    EXPECT_FALSE(b.connected);
    EXPECT_FALSE(b.reader.IsConnected());
    EXPECT_EQ(b.reader.GetVendor(), VENDOR_NONE);
    EXPECT_EQ(b.reader.m_fecomPort, 0);
    EXPECT_EQ(b.reader.m_feigOverCom, 0);
    EXPECT_EQ(b.console.All().find("Connected Reader"), std::string::npos);
    EXPECT_NE(b.console.All().find(" <<"), std::string::npos);  // the answer is traced

    // The same object connects once the simulator reports a known type, so the rejected scan left
    // no state behind.
    b.sim.SetReaderType(0x37);
    EXPECT_TRUE(b.reader.ScanComPort(3));
    char name[64];
    b.reader.GetReaderName(name);
    EXPECT_STREQ(name, "FEIG MRU200");
    b.reader.Disconnect();
}

TEST(ReaderFeig, SilentPortConnectsNothing)
{
    TempPortFolder folder;
    SimTag tag;
    SimFeigReader sim(tag);
    // A silent simulator and a link to no device both give only their scan lines with no trace;
    // scanning USB port 1 fails as well.
    sim.SetSilent(true);
    ASSERT_TRUE(sim.Start(folder.Ports(), 2));
    CaptureSink console;
    CReader reader(&console, nullptr);
    reader.m_scanEnable[VENDOR_FEIG - 1] = true;
    EXPECT_FALSE(reader.ScanComPort(2));
    ASSERT_TRUE(LinkMissingDevice(folder.Ports(), 5));
    EXPECT_FALSE(reader.ScanComPort(5));  // no device at all
    EXPECT_EQ(console.All(), "Scan COM Port 02\nScan COM Port 05\n");
    EXPECT_FALSE(reader.ScanUsbPort(1));
}

TEST(ReaderFeig, ShortInformationAnswerIsNoReader)
{
    TempPortFolder folder;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(6, folder.Ports())) << pty.Error();
    // Nine bytes with the CRC: the frame stops after three data bytes, well before byte 8, where a
    // full information answer puts the type.
    std::vector<uint8_t> answer = {0x09, 0xFF, 0x66, 0x00, 0x03, 0x02, 0x00};
    uint16_t crc = kol::feig::Crc16(answer.data(), answer.size());
    answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
    // A bare peer answers the first read within 3 s, once, and ends; the join after the scan waits
    // for it.
    std::thread fake([&] {
        uint8_t request[64];
        if (pty.ReadSome(request, sizeof request, 3000) > 0)
            pty.WriteAll(answer.data(), answer.size());
    });
    CaptureSink console;
    CReader reader(&console, nullptr);
    reader.m_buffer[4] = 0x5C;  // left from an earlier exchange
    reader.m_scanEnable[VENDOR_FEIG - 1] = true;
    // The stale 0x5C must not be taken as the type of this short answer, so the scan fails.
    EXPECT_FALSE(reader.ScanComPort(6));
    fake.join();
    EXPECT_EQ(console.All().find("Connected Reader"), std::string::npos);
}

// A reader object connected over COM 6 to an in-order peer.
struct PeerReader
{
    TempPortFolder folder;
    kol::sim::PtyLink pty;
    // Declared after folder and pty, so the link opens in the member initializer; tests check it
    // before starting a peer.
    bool linked = pty.Open(6, folder.Ports());
    CaptureSink console;
    CReader reader{&console, nullptr};
    // Opens port 06 with a 300 ms timeout and sets the vendor fields by hand. This skips the scan,
    // so no information exchange comes before the test's own requests.
    void Connect()
    {
        reader.m_fecomPort = FECOM_OpenPort("06");
        FECOM_SetPortPara(reader.m_fecomPort, "Timeout", "300");
        reader.m_feiscReader = FEISC_NewReader(reader.m_fecomPort);
        reader.m_vendor = VENDOR_FEIG;
        reader.m_feigOverCom = 1;
    }
    // Releases the FEIG handles. Each test declares its InOrderPeer after this object, so the
    // peer's thread stops before the port is closed.
    ~PeerReader()
    {
        FEISC_DeleteReader(reader.m_feiscReader);
        FECOM_ClosePort(reader.m_fecomPort);
    }
};

TEST(ReaderFeig, ReadAnswerMustCountTheBlocksAskedFor)
{
    // A whole answer with its CRC whose block count is not the request's is
    // another request's answer: the attempt fails and the next one is taken.
    PeerReader p;
    ASSERT_TRUE(p.linked) << p.pty.Error();
    // The first read gets the answer to a one-block read of the same address, valid in CRC but
    // counting 1 block instead of 2. Every other request gets its own answer 5 ms after the reader
    // is free.
    InOrderPeer peer(p.pty, FeigRequestLength, [](int index, const InOrderPeer::Bytes& r) {
        InOrderPeer::Bytes a = FeigAnswerTo(r);
        if (index == 0) {
            InOrderPeer::Bytes oneBlock = r;
            oneBlock[8] = 1;
            a = FeigAnswerTo(oneBlock);
        }
        return InOrderPeer::Reply{5, {{0, a}}};
    });
    p.Connect();
    uint32_t words[4] = {};
    EXPECT_EQ(p.reader.ReadBank(words, 3, 0, 2), 0);
    EXPECT_EQ(words[0], TagWord(0));
    EXPECT_EQ(words[1], TagWord(1));
    // The read, the query that brought the line back in step, the read again.
    EXPECT_EQ(peer.Requests().size(), 3u);
}

TEST(ReaderFeig, TidReadTakesNoRepeatedAnswerOfTheReadBefore)
{
    // A reader taking 45 ms per answer sends the answer to a two-word read
    // twice, 10 ms apart; the TID read that follows asks for two words too.
    // It must fail, or its words must be the TID's once the line was quiet.
    PeerReader p;
    ASSERT_TRUE(p.linked) << p.pty.Error();
    std::atomic<bool> armed{true};
    // The script runs on the peer's thread, so armed is atomic. It adds a second copy of the first
    // answer 10 ms after the first copy, which itself leaves 45 ms after the request.
    InOrderPeer peer(p.pty, FeigRequestLength, [&](int index, const InOrderPeer::Bytes& r) {
        InOrderPeer::Reply reply{45, {{0, FeigAnswerTo(r)}}};
        if (armed && index == 0)
            reply.sends.push_back({10, FeigAnswerTo(r)});
        return reply;
    });
    p.Connect();
    // Bank 3 from word 5: other words than the TID's, in answers of the same shape.
    uint32_t words[8] = {};
    ASSERT_EQ(p.reader.ReadBank(words, 3, 5, 2), 0);
    char tid[64] = {};
    // The TID read right after may meet the repeated answer; its result and the following
    // confirmation are kept and judged against a read made with no repeat.
    const int rc = p.reader.ReadTid(tid);
    const int quiet = p.reader.ConfirmOperation();
    armed = false;
    char clean[64] = {};
    ASSERT_EQ(p.reader.ReadTid(clean), 0);
    ASSERT_EQ(p.reader.ConfirmOperation(), 0);
    // If both calls succeeded, the TID must equal the clean read. A reported failure is acceptable
    // only if the text differs, because a correct TID reported as failed counts as an error.
    if (rc == 0 && quiet == 0) {
        EXPECT_STREQ(tid, clean);
    } else {
        EXPECT_STRNE(tid, clean) << "a good TID read was put in doubt";
    }
}

TEST(ReaderFeig, UserBankTakesSixtyNineRequestsOverCom)
{
    FeigBench b;
    ASSERT_TRUE(b.connected);
    // Each user word gets w*7+1, so a word read from the wrong address fails the later check.
    for (int w = 0; w < SimTag::kUserWords; ++w)
        b.tag.SetWord(SimTag::kUser, w, static_cast<uint16_t>(w * 7 + 1));
    b.sim.ClearRequests();
    uint32_t words[SimTag::kUserWords] = {};
    ASSERT_EQ(b.reader.ReadBank(words, 3, 0, SimTag::kUserWords), 0);
    // The whole bank takes 69 read requests; the last, at word 0x01DC (476), asks for one word.
    EXPECT_EQ(b.sim.CountIsoRequests(0x23), 69);
    for (int w = 0; w < SimTag::kUserWords; ++w)
        ASSERT_EQ(words[w], static_cast<uint32_t>(w * 7 + 1)) << w;
    std::vector<SimFeigReader::Request> requests = b.sim.Requests();
    EXPECT_EQ(requests.back().data, (std::vector<uint8_t>{0x23, 0x20, 0x03, 0x01, 0xDC, 0x01}));

    // Seven EPC words from word 1: one request, bytes 2-5 01 00 01 07.
    b.sim.ClearRequests();
    uint32_t epc[8] = {};
    ASSERT_EQ(b.reader.ReadBank(epc, 1, 1, 7), 0);
    requests = b.sim.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Data bytes: read command 0x23, mode byte 0x20, bank 1, address 0x0001 and count 7.
    EXPECT_EQ(requests[0].data, (std::vector<uint8_t>{0x23, 0x20, 0x01, 0x00, 0x01, 0x07}));
    // Whole frames on the line: 11 request bytes; 29 answer bytes (status,
    // count, size and seven groups of security byte and word).
    EXPECT_EQ(b.sim.Wire().requestBytes, 11u);
    EXPECT_EQ(b.sim.Wire().answerBytes, 29u);
    EXPECT_EQ(epc[0], 0u);
    EXPECT_EQ(epc[1], 0x3000u);
    EXPECT_EQ(epc[2], 0xE200u);
    b.reader.Disconnect();
}

TEST(ReaderFeig, InventoryTidAndWrite)
{
    FeigBench b;
    ASSERT_TRUE(b.connected);
    char text[CReader::TEXT_ROOM];
    ASSERT_EQ(b.reader.Inventory(text), 0);
    // The inventory text gives the tag's words as four-digit hex groups separated by spaces.
    EXPECT_STREQ(text, "3000 E200 1234 5678 9ABC DEF0 0001");
    ASSERT_EQ(b.reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E200 3412");

    b.console.Clear();
    ASSERT_EQ(b.reader.WriteBank(2, 14, 0x1000), 0);
    EXPECT_EQ(b.tag.Word(2, 14), 0x1000);
    // Write data: command 0x24, mode 0x20, bank 2, address 0x000E, one block of 2 bytes, and the
    // word 10 00 high byte first.
    std::vector<uint8_t> request = FeigRequest(0xB0, {0x24, 0x20, 0x02, 0x00, 0x0E, 0x01, 0x02, 0x10, 0x00});
    // Only the first console line is compared exactly; the rest is searched for the request
    // followed by its answer.
    EXPECT_EQ(b.console.All().substr(0, b.console.All().find('\n') + 1), "Tag Write Bank 02, Adr 00E\n");
    EXPECT_NE(b.console.All().find(" >>" + Hex(request) + "\n <<"), std::string::npos);

    // No tag: ten attempts, the reader's status as the result, text untouched.
    b.tag.SetInField(false);
    std::strcpy(text, "unchanged");
    b.sim.ClearRequests();
    // With no tag every one of the ten inventory attempts is made; the result is the reader's
    // status 0x01, and text is left as it was.
    EXPECT_EQ(b.reader.Inventory(text), 0x01);
    EXPECT_EQ(b.sim.CountIsoRequests(0x01), 10);
    EXPECT_STREQ(text, "unchanged");
    b.reader.Disconnect();
}

TEST(ReaderFeig, AnticollisionWritesBlockFive)
{
    FeigBench b;
    ASSERT_TRUE(b.connected);
    b.reader.SetAnticollision(true);
    // Enabling sets bytes 0-1 of configuration block 5 to 0x00 0x04 and bytes 10-11 to 0x02 0x04.
    EXPECT_EQ(b.sim.ConfigBlock(5), (std::array<uint8_t, 14>{0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x04, 0, 0}));
    b.sim.ClearRequests();
    b.console.Clear();
    b.reader.SetAnticollision(false);
    std::vector<SimFeigReader::Request> requests = b.sim.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, 0x81);
    // Disabling writes block 5 in one 0x81 request: the block number followed by fourteen zero
    // bytes.
    std::vector<uint8_t> expected(15, 0x00);
    expected[0] = 0x05;
    EXPECT_EQ(requests[0].data, expected);
    EXPECT_EQ(b.sim.ConfigBlock(5), (std::array<uint8_t, 14>{}));
    std::vector<uint8_t> frame = FeigRequest(0x81, expected);
    EXPECT_EQ(b.console.All().substr(0, b.console.All().find('\n') + 1), "Disable Anticollision\n");
    EXPECT_NE(b.console.All().find(" >>" + Hex(frame) + "\n"), std::string::npos);

    struct Case
    {
        void (CReader::*call)();
        const char* title;
        int mode;
    };
    // Each reset is called through a member pointer; the EEPROM reset must reach the simulator
    // with mode 0xC0 and the RAM reset with 0x40.
    const Case resets[] = {{&CReader::ResetConfigEeprom, "Reset Config EEROM\n", 0xC0},
                           {&CReader::ResetConfigRam, "Reset Config RAM\n", 0x40}};
    for (const Case& c : resets) {
        b.console.Clear();
        (b.reader.*c.call)();
        EXPECT_EQ(b.console.All().substr(0, std::strlen(c.title)), c.title);
        EXPECT_EQ(b.sim.LastConfigReset(), c.mode);
    }
    // RF output 2 turns the simulator's RF on and 0 turns it off.
    b.reader.SetRfOutput(2);
    EXPECT_TRUE(b.sim.RfOn());
    b.reader.SetRfOutput(0);
    EXPECT_FALSE(b.sim.RfOn());
    b.reader.Disconnect();
}

TEST(ReaderFeig, ProtocolTraceLines)
{
    FeigBench b;
    ASSERT_TRUE(b.connected);
    b.reader.TagRfOff();
    char text[CReader::TEXT_ROOM];
    // The trace holds the last exchange, the 0x6A request for RF off and its six-byte status-only
    // answer; the result is the text's length.
    int n = b.reader.FormatFeigProtocol(text, sizeof text);
    std::vector<uint8_t> request = FeigRequest(0x6A, {0x00});
    std::vector<uint8_t> answer = {0x06, 0xFF, 0x6A, 0x00};
    uint16_t crc = kol::feig::Crc16(answer.data(), answer.size());
    answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
    std::string expected = " >>" + Hex(request) + "\n <<" + Hex(answer) + "\n";
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(n, static_cast<int>(expected.size()));

    // Too small a buffer keeps whole items, both line feeds and the end.
    char small[16];
    std::memset(small, 'Z', sizeof small);
    // With room 12, " >> 06 FF\n" takes 10 characters plus the end, and the next item would not
    // fit. Byte 12 stays untouched.
    n = b.reader.FormatFeigProtocol(small, 12);
    EXPECT_EQ(std::string(small), " >> 06 FF\n");
    EXPECT_EQ(small[12], 'Z');

    // Silent reader: only what was sent.
    b.sim.SetSilent(true);
    // The CPU reset is sent through the library directly; with no answer, only the request line
    // appears.
    FEISC_0x63_CPUReset(b.reader.m_feiscReader, 0xFF);
    b.reader.FormatFeigProtocol(text, sizeof text);
    EXPECT_EQ(std::string(text), " >>" + Hex(FeigRequest(0x63, {})) + "\n");
    b.sim.SetSilent(false);
    b.reader.Disconnect();

    // A reader that never exchanged anything traces an empty text.
    int port = FECOM_OpenPort("03");
    ASSERT_GT(port, 0);
    // A new FEISC reader on a freshly opened port has no exchange to format, so the result is 0
    // and text is emptied. The handles are then released and zeroed by hand.
    b.reader.m_feiscReader = FEISC_NewReader(port);
    std::strcpy(text, "old");
    EXPECT_EQ(b.reader.FormatFeigProtocol(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    FEISC_DeleteReader(b.reader.m_feiscReader);
    FECOM_ClosePort(port);
    b.reader.m_feiscReader = 0;
}

TEST(ReaderFeig, ResetTriggerAndRfOnCalls)
{
    FeigBench b;
    ASSERT_TRUE(b.connected);
    // Each wait shows in the console where it happens.
    b.reader.m_timing.sleep = [&b](int ms) { b.console.texts.push_back("[wait " + std::to_string(ms) + "]"); };
    struct Case
    {
        const char* name;
        int (*call)(CReader&);
        const char* console;  // before the trace
        int command;          // -1: nothing is sent
        std::vector<uint8_t> data;
        int result;
    };
    // Each case pairs a call with its console title, the one request it must send, and its return
    // value.
    const Case cases[] = {
        {"reset",
         [](CReader& r) {
             r.ResetReader();
             return 0;
         },
         "Reset Reader\n",
         0x63,
         {},
         0},
        {"trigger off", [](CReader& r) { return r.TagTriggerOff(); }, "Tag Trigger Off\n", 0x6A, {0x00}, 0},
        {"trigger on", [](CReader& r) { return r.TagTriggerOn(); }, "Tag Trigger On\n", 0x6A, {0x01}, 0},
        {"trigger on, wait",
         [](CReader& r) { return r.TagTriggerOnWait(); },
         "Tag Trigger On\n[wait 3000]",
         0x6A,
         {0x01},
         0},
        {"RF on", [](CReader& r) { return r.TagRfOn(); }, "Tag RF On\n", -1, {}, READER_NO_REQUEST},
    };
    // Requests and console are cleared for every case, so each case is checked on its own.
    for (const Case& c : cases) {
        b.sim.ClearRequests();
        b.console.Clear();
        EXPECT_EQ(c.call(b.reader), c.result) << c.name;
        std::string expected = c.console;
        std::vector<SimFeigReader::Request> requests = b.sim.Requests();
        if (c.command < 0) {
            EXPECT_TRUE(requests.empty()) << c.name;
        } else {
            ASSERT_EQ(requests.size(), 1u) << c.name;
            EXPECT_EQ(requests[0].command, c.command) << c.name;
            EXPECT_EQ(requests[0].data, c.data) << c.name;
            // The simulator answers each of these with status only: length 6, address 0xFF, the
            // command, status 0 and the CRC.
            std::vector<uint8_t> answer = {0x06, 0xFF, static_cast<uint8_t>(c.command), 0x00};
            uint16_t crc = kol::feig::Crc16(answer.data(), answer.size());
            answer.push_back(static_cast<uint8_t>(crc & 0xFF));
            answer.push_back(static_cast<uint8_t>(crc >> 8));
            expected +=
                " >>" + Hex(FeigRequest(static_cast<uint8_t>(c.command), c.data)) + "\n <<" + Hex(answer) + "\n";
        }
        EXPECT_EQ(b.console.All(), expected) << c.name;
    }
    // Across all cases the simulator saw exactly one reset.
    EXPECT_EQ(b.sim.ResetCount(), 1);
    EXPECT_TRUE(b.sim.RfOn());
    b.reader.Disconnect();
}

TEST(ReaderFeig, VersionCheck)
{
    struct Case
    {
        const char* name;
        const char* feisc;
        const char* fecom;
        const char* feusb;
        bool verdict;
        const char* text;
        const char* console;
    };
    // Versions compare part by part as numbers, and unreadable texts count as too old. The text
    // lists the required version of each library that fails, while the console marks each line Ok
    // or Error.
    const Case cases[] = {
        {"required versions", "05.07.07", "02.08.04", "03.03.05", true, "Required Library Versions\n",
         "Check Library Versions\n  FEISC.DLL 05.07.07 - Ok\n  FECOM.DLL 02.08.04 - Ok\n  FEUSB.DLL 03.03.05 - Ok\n"},
        {"old FeIsc", "05.07.06", "02.08.04", "03.03.05", false, "Required Library Versions\n  FEISC.DLL 05.07.07\n",
         "Check Library Versions\n  FEISC.DLL 05.07.06 - Error\n  FECOM.DLL 02.08.04 - Ok\n  FEUSB.DLL 03.03.05 - Ok\n"},
        {"parts compare as numbers", "5.7.10", "2.8.4", "3.3.5", true, "Required Library Versions\n",
         "Check Library Versions\n  FEISC.DLL 5.7.10 - Ok\n  FECOM.DLL 2.8.4 - Ok\n  FEUSB.DLL 3.3.5 - Ok\n"},
        {"a part of 256 does not carry", "05.06.300", "02.08.04", "03.03.05", false,
         "Required Library Versions\n  FEISC.DLL 05.07.07\n", nullptr},
        {"unreadable texts are too old", "n/a", "02.08", "03.03.05", false,
         "Required Library Versions\n  FEISC.DLL 05.07.07\n  FECOM.DLL 02.08.04\n", nullptr},
        {"newer major", "06.00.00", "03.00.00", "04.00.00", true, "Required Library Versions\n", nullptr},
    };
    for (const Case& c : cases) {
        // The overrides replace what each library reports until they are reset with nullptr.
        kol::feig::OverrideVersion(kol::feig::Library::FeIsc, c.feisc);
        kol::feig::OverrideVersion(kol::feig::Library::FeCom, c.fecom);
        kol::feig::OverrideVersion(kol::feig::Library::FeUsb, c.feusb);
        CaptureSink console;
        CReader reader(&console, nullptr);
        char text[CReader::TEXT_ROOM];
        EXPECT_EQ(reader.CheckLibraryVersions(text), c.verdict) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
        if (c.console != nullptr) {
            EXPECT_EQ(console.All(), c.console) << c.name;
        }
    }

    // Every line too old and a small text: the appends stop at its room.
    kol::feig::OverrideVersion(kol::feig::Library::FeIsc, "0.0.0");
    kol::feig::OverrideVersion(kol::feig::Library::FeCom, "0.0.0");
    kol::feig::OverrideVersion(kol::feig::Library::FeUsb, "0.0.0");
    CReader reader(nullptr, nullptr);
    char small[40];
    std::memset(small, 'Z', sizeof small);
    // With room 32 the text stops at 31 characters plus the end, cut inside the second line, and
    // byte 32 is still untouched.
    EXPECT_FALSE(reader.CheckLibraryVersions(small, 32));
    EXPECT_EQ(std::strlen(small), 31u);
    EXPECT_EQ(std::string(small), std::string("Required Library Versions\n  FEISC.DLL 05.07.07\n").substr(0, 31));
    EXPECT_EQ(small[32], 'Z');

    // nullptr removes the overrides, so the check sees the layer's own versions again.
    kol::feig::OverrideVersion(kol::feig::Library::FeIsc, nullptr);
    kol::feig::OverrideVersion(kol::feig::Library::FeCom, nullptr);
    kol::feig::OverrideVersion(kol::feig::Library::FeUsb, nullptr);
    char text[CReader::TEXT_ROOM];
    EXPECT_TRUE(reader.CheckLibraryVersions(text));  // the layer's own versions pass
}

TEST(ReaderCaen, ScanConnectsSupportedModels)
{
    // Both supported models must connect with the same console shape, with only the model name
    // changing.
    for (const char* model : {"A828EU", "A829EU"}) {
        CaenBench b(model);
        ASSERT_TRUE(b.started);
        ASSERT_TRUE(b.reader.ScanComPort(4)) << b.console.All();
        std::string expected = std::string("Scan COM Port 04\nCAEN Model: ") + model +
                               "\nCAEN Serial Number: 0001234\nConnected Reader: CAEN " + model + "\n";
        EXPECT_EQ(b.console.All(), expected);
        // The scan must leave the simulator on protocol 3 and the address text in
        // port:baud:parity:bits:stop form.
        EXPECT_EQ(b.sim.Protocol(), 3);
        EXPECT_STREQ(b.reader.m_caenAddress, "COM4:115200:N:8:1");
        char name[64];
        b.reader.GetReaderName(name);
        EXPECT_EQ(std::string(name), std::string("CAEN ") + model);
        b.reader.Disconnect();
        EXPECT_EQ(b.reader.m_caenTag, nullptr);
    }
}

TEST(ReaderCaen, UnsupportedModelIsClosedAgain)
{
    // A model outside the supported ones is shown on the console but not connected, and no tag
    // record stays.
    CaenBench b("A528EU");
    ASSERT_TRUE(b.started);
    EXPECT_FALSE(b.reader.ScanComPort(4));
    EXPECT_EQ(b.console.All(), "Scan COM Port 04\nCAEN Model: A528EU\nCAEN Serial Number: 0001234\n");
    EXPECT_EQ(b.reader.GetVendor(), VENDOR_NONE);
    EXPECT_EQ(b.reader.m_caenTag, nullptr);
    // The connection was closed: the port opens again.
    b.sim.SetModel("A829EU");
    EXPECT_TRUE(b.reader.ScanComPort(4));
    b.reader.Disconnect();
}

TEST(ReaderCaen, OpenFailures)
{
    CaenBench b;
    ASSERT_TRUE(b.started);
    b.console.Clear();
    ASSERT_TRUE(LinkMissingDevice(b.folder.Ports(), 7));
    // A link to no device gives -2 and "CAEN power off", yet the address text is still built for
    // COM 7.
    EXPECT_EQ(b.reader.OpenCaenReader(7), -2);
    EXPECT_EQ(b.console.All(), "CAEN power off\n");
    EXPECT_STREQ(b.reader.m_caenAddress, "COM7:115200:N:8:1");

    // A refused protocol setting closes the connection: the port is free.
    b.sim.SetRefuseProtocol(true);
    // A refused protocol setting returns the simulator's error and leaves no own record; the scan
    // that follows fails while the refusal lasts.
    EXPECT_EQ(b.reader.OpenCaenReader(4), SimCaenReader::kResultInvalidParameter);
    EXPECT_EQ(b.reader.m_caenOwnTag, nullptr);
    EXPECT_FALSE(b.reader.ScanComPort(4));
    b.sim.SetRefuseProtocol(false);
    int handle = 0;
    int protocol = 0;
    // Opening and closing the port directly shows that the failed attempts closed their
    // connections.
    ASSERT_EQ(CaenOpen(0, "COM4:115200:N:8:1", &handle, &protocol), 0);
    CaenClose(handle);
    EXPECT_TRUE(b.reader.ScanComPort(4));
    b.reader.Disconnect();
}

TEST(ReaderCaen, DestructionReleasesAnOpenWithoutClose)
{
    // Whether or not a close came first, the connection and the reader's own
    // record go with the object, once (the leak and double-free checks of
    // the sanitizer watch the record).
    for (bool closeFirst : {false, true}) {
        TempPortFolder folder;
        SimTag tag;
        SimCaenReader sim(tag);
        ASSERT_TRUE(sim.Start(folder.Ports(), 4));
        int handle = 0;
        {
            CaptureSink console;
            CReader reader(&console, nullptr);
            ASSERT_EQ(reader.OpenCaenReader(4), 0);
            ASSERT_NE(reader.m_caenOwnTag, nullptr);
            handle = reader.m_caenHandle;
            if (closeFirst)
                reader.CloseCaenReader();
        }
        // Closing the handle after the object is gone reports a bad argument, so destruction
        // closed it whether or not CloseCaenReader came first.
        EXPECT_EQ(CaenClose(handle), CAEN_ERR_BAD_ARGUMENT) << "still open, close first: " << closeFirst;
    }
}

TEST(ReaderCaen, InventoryWithoutTagMakesEveryAttempt)
{
    struct Case
    {
        bool continuous;
        int attempts;
    };
    // Without a tag, one inventory call makes 10 attempts, or 2 with continuous inventory set.
    // Each call fails with -1, leaves text as it was and keeps the reader's record.
    for (Case c : {Case{false, 10}, Case{true, 2}}) {
        CaenBench b;
        ASSERT_TRUE(b.started);
        ASSERT_TRUE(b.reader.ScanComPort(4));
        CaenTagRecord* own = b.reader.m_caenTag;
        b.tag.SetInField(false);
        b.reader.m_continuousInventory = c.continuous;
        char text[CReader::TEXT_ROOM] = "unchanged";
        EXPECT_EQ(b.reader.Inventory(text), -1);
        EXPECT_EQ(b.sim.CountRequests(kol::caen::kCmdInventory), c.attempts);
        EXPECT_STREQ(text, "unchanged");
        EXPECT_EQ(b.reader.m_caenTag, own);
        b.reader.Disconnect();
    }
}

TEST(ReaderCaen, BorrowedRecordSurvivesAFailedInventory)
{
    CaenBench b;
    ASSERT_TRUE(b.started);
    ASSERT_TRUE(b.reader.ScanComPort(4));
    char text[CReader::TEXT_ROOM];
    b.console.Clear();
    ASSERT_EQ(b.reader.Inventory(text), 0);
    EXPECT_STREQ(text, "E2 00 12 34 56 78 9A BC DE F0 00 01");
    EXPECT_EQ(b.console.All(), "Tag Inventory\nCAEN Rx: E2 00 12 34 56 78 9A BC DE F0 00 01\n");
    // A successful inventory points m_caenTag at a record other than the reader's own.
    CaenTagRecord* borrowed = b.reader.m_caenTag;
    EXPECT_NE(borrowed, b.reader.m_caenOwnTag);

    b.tag.SetInField(false);
    b.reader.m_continuousInventory = true;
    // The failed inventory keeps the borrowed record, so the TID read that follows still addresses
    // the tag found before.
    EXPECT_EQ(b.reader.Inventory(text), -1);
    EXPECT_EQ(b.reader.m_caenTag, borrowed);
    b.tag.SetInField(true);
    ASSERT_EQ(b.reader.ReadTid(text), 0);  // still addresses the tag found before
    EXPECT_STREQ(text, "E2 00 34 12");
    // Disconnecting frees the reader's own record only (checked by the sanitizer).
    b.reader.Disconnect();
    EXPECT_EQ(b.reader.m_caenOwnTag, nullptr);
}

TEST(ReaderCaen, IdentifierTextHasAtMostSixteenBytes)
{
    CaenBench b;
    ASSERT_TRUE(b.started);
    ASSERT_TRUE(b.reader.ScanComPort(4));
    // Eight extra identifier bytes make 20 in the answer; the text keeps only the first 16.
    b.sim.SetExtraIdBytes(8);
    char text[CReader::TEXT_ROOM];
    ASSERT_EQ(b.reader.Inventory(text), 0);
    EXPECT_STREQ(text, "E2 00 12 34 56 78 9A BC DE F0 00 01 00 00 00 00");
    b.reader.Disconnect();
}

TEST(ReaderCaen, ByteAddressesAndChunks)
{
    CaenBench b;
    ASSERT_TRUE(b.started);
    ASSERT_TRUE(b.reader.ScanComPort(4));
    char text[CReader::TEXT_ROOM];
    ASSERT_EQ(b.reader.Inventory(text), 0);

    b.console.Clear();
    ASSERT_EQ(b.reader.WriteBank(2, 14, 0x1000), 0);
    EXPECT_EQ(b.console.All(), "Tag Write Bank 02, Adr 00E\nCAEN Tx: 10 00\n");
    // CAEN addresses bytes: word 14 becomes byte 28.
    EXPECT_EQ(b.PairOf(kol::caen::kCmdWrite, 0, kol::caen::kAttrTagAddress), 28);
    EXPECT_EQ(b.tag.Word(2, 14), 0x1000);

    for (int w = 0; w < SimTag::kUserWords; ++w)
        b.tag.SetWord(SimTag::kUser, w, static_cast<uint16_t>(0xA000 + w));
    b.sim.ClearRequests();
    uint32_t words[SimTag::kUserWords] = {};
    ASSERT_EQ(b.reader.ReadBank(words, 3, 0, SimTag::kUserWords), 0);
    // Reads go in 32-word chunks: the second starts at byte 64, and the 15th, the last, asks for
    // the bytes of the words from 448 to the end.
    EXPECT_EQ(b.sim.CountRequests(kol::caen::kCmdRead), 15);
    EXPECT_EQ(b.PairOf(kol::caen::kCmdRead, 1, kol::caen::kAttrTagAddress), 64);
    EXPECT_EQ(b.PairOf(kol::caen::kCmdRead, 14, kol::caen::kAttrLength), 2 * (SimTag::kUserWords - 14 * 32));
    for (int w = 0; w < SimTag::kUserWords; ++w)
        ASSERT_EQ(words[w], static_cast<uint32_t>(0xA000 + w)) << w;

    b.console.Clear();
    uint32_t tid[2] = {};
    ASSERT_EQ(b.reader.ReadBank(tid, 2, 0, 2), 0);
    // The bank read trace shows the two TID words as four bytes, each followed by a space.
    EXPECT_EQ(b.console.All(), "Tag Read Bank 02, Adr 000\nCAEN Rx: E2 00 34 12 \n");
    b.reader.Disconnect();
}

TEST(ReaderCaen, RfOnAndOffSendDifferentPowers)
{
    CaenBench b;
    ASSERT_TRUE(b.started);
    ASSERT_TRUE(b.reader.ScanComPort(4));
    b.console.Clear();
    EXPECT_EQ(b.reader.TagRfOff(), 0);
    EXPECT_EQ(b.reader.TagRfOn(), 0);
    EXPECT_EQ(b.console.All(), "Tag RF Off\nCAEN Rx: Power Off\nTag RF On\nCAEN Rx: Power On\n");
    std::vector<uint32_t> powers = b.sim.PowerHistory();
    ASSERT_EQ(powers.size(), 2u);
    // RF off sends power 0 and RF on a nonzero power, in that order.
    EXPECT_EQ(powers[0], 0u);
    EXPECT_GT(powers[1], 0u);
    b.reader.Disconnect();
}

TEST(ReaderCaen, ResetSetsTheProtocolAndTriggerOnWaitsInEveryAttempt)
{
    CaenBench b;
    ASSERT_TRUE(b.started);
    ASSERT_TRUE(b.reader.ScanComPort(4));
    b.sim.ClearRequests();
    b.console.Clear();

    b.reader.ResetReader();
    EXPECT_EQ(b.console.All(), "Reset Reader\n");
    std::vector<SimCaenReader::Request> requests = b.sim.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Reset sends a single request that sets the protocol back to 3.
    EXPECT_EQ(requests[0].command, kol::caen::kCmdSetProtocol);
    kol::caen::Message m;
    ASSERT_TRUE(kol::caen::ParseMessage(requests[0].bytes, m));
    uint32_t protocol = 0;
    ASSERT_NE(m.Find(kol::caen::kAttrProtocol), nullptr);
    EXPECT_TRUE(m.Find(kol::caen::kAttrProtocol)->U32(protocol));
    EXPECT_EQ(protocol, 3u);

    b.sim.ClearRequests();
    // The trigger checks come from the shared helper; afterwards the simulator must have seen no
    // request at all.
    ExpectTriggerWithoutRequest(b.reader, b.console);
    EXPECT_TRUE(b.sim.Requests().empty());
    b.reader.Disconnect();
}
