// The FEIG layer on its own: framing, CRC, and the calls against the
// simulated reader and against hand-made answers on a bare pseudo-terminal.
#include "FeigApi.h"
#include "FeigFrame.h"
#include "FeigInStep.h"
#include "FeigTesting.h"
#include "InOrderPeer.h"
#include "MissingPort.h"
#include "PtyLink.h"
#include "SimFeigReader.h"
#include "SimTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using kol::sim::PtyLink;
using kol::sim::SimFeigReader;
using kol::sim::SimTag;
using kol::sim::TempPortFolder;

namespace {

// Narrows each int to a byte, so frames can be written as plain literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// Appends the CRC (low byte first) to a frame body.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> body)
{
    uint16_t crc = kol::feig::Crc16(body.data(), body.size());
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    return body;
}

struct OpenReader
{
    // Port and reader handles, left 0 when their open failed.
    int port = 0;
    int reader = 0;
    explicit OpenReader(const char* number)
    {
        port = FECOM_OpenPort(number);
        if (port > 0) {
            // A 300 ms answer wait; AnswersStayInStepWithTheirRequests times its late answers
            // against it.
            FECOM_SetPortPara(port, "Timeout", "300");
            reader = FEISC_NewReader(port);
        }
    }
    ~OpenReader()
    {
        // The reader goes before its port, the reverse of opening.
        if (reader > 0)
            FEISC_DeleteReader(reader);
        if (port > 0)
            FECOM_ClosePort(port);
    }
};

// A reader on COM 5, whose far end the test plays on a bare pseudo-terminal.
struct ScriptedReader
{
    // Members start in declaration order: the folder, then the pseudo-terminal linked as port 5 in
    // it, and only then does the layer open "05", which needs the link to exist.
    TempPortFolder folder;
    PtyLink pty;
    bool linked = pty.Open(5, folder.Ports());
    OpenReader r{"05"};
};

}  // namespace

TEST(FeigFrame, CrcCheckValue)
{
    const char* text = "123456789";
    // The same check value the emulator's CRC meets, from the layer's own routine.
    EXPECT_EQ(kol::feig::Crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x6F91);
}

TEST(FeigFrame, RequestFrames)
{
    // Reader information: length 6, bus address, 0x66, mode 0, CRC.
    uint8_t mode = 0;
    std::vector<uint8_t> info = kol::feig::BuildRequest(0xFF, 0x66, &mode, 1);
    EXPECT_EQ(info, WithCrc(Bytes({0x06, 0xFF, 0x66, 0x00})));

    // A request that would pass 255 bytes takes the long form.
    std::vector<uint8_t> big(300, 0xAB);
    std::vector<uint8_t> frame = kol::feig::BuildRequest(0xFF, 0xB0, big.data(), big.size());
    // 300 data bytes plus 0x02, two length bytes, bus address, command and two CRC bytes make 307.
    ASSERT_EQ(frame.size(), 307u);
    EXPECT_EQ(frame[0], 0x02);
    EXPECT_EQ((frame[1] << 8) | frame[2], 307);
    EXPECT_EQ(frame[3], 0xFF);
    EXPECT_EQ(frame[4], 0xB0);
    uint16_t crc = kol::feig::Crc16(frame.data(), 305);
    EXPECT_EQ(frame[305], crc & 0xFF);
    EXPECT_EQ(frame[306], crc >> 8);
}

TEST(FeigFrame, AnswerChecks)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> frame;
        int result;
    };
    // An 8-byte standard answer: length, bus address, command 0xB0, status 0, two data bytes, then
    // the CRC.
    std::vector<uint8_t> good = WithCrc(Bytes({0x08, 0xFF, 0xB0, 0x00, 0x12, 0x34}));
    std::vector<uint8_t> badCrc = good;
    badCrc.back() ^= 0x01;
    std::vector<uint8_t> lengthLies = good;
    // Byte 0 claims 9 bytes while 8 arrive.
    lengthLies[0] = 0x09;
    // Four bytes leave no room for both command and status.
    std::vector<uint8_t> tooShort = WithCrc(Bytes({0x04, 0xFF}));
    const Case cases[] = {
        {"good", good, 0},
        {"bad crc", badCrc, FEIG_ERR_CRC},
        {"length differs from bytes", lengthLies, FEIG_ERR_FRAME},
        {"too short", tooShort, FEIG_ERR_FRAME},
        {"empty", {}, FEIG_ERR_NO_ANSWER},
    };
    for (const Case& c : cases) {
        kol::feig::Answer a;
        EXPECT_EQ(kol::feig::ParseAnswer(c.frame, a), c.result) << c.name;
    }
    kol::feig::Answer a;
    ASSERT_EQ(kol::feig::ParseAnswer(good, a), 0);
    EXPECT_EQ(a.command, 0xB0);
    EXPECT_EQ(a.status, 0x00);
    // Data is what follows the status, without the CRC.
    ASSERT_EQ(a.length, 2u);
    EXPECT_EQ(a.data[0], 0x12);
    EXPECT_EQ(a.data[1], 0x34);
}

TEST(FeigLayer, PortParametersAndHandles)
{
    TempPortFolder folder;
    ASSERT_TRUE(folder.Ok());
    PtyLink pty;
    ASSERT_TRUE(pty.Open(4, folder.Ports())) << pty.Error();

    // LinkMissingDevice sets up port 9 so that opening it fails with FEIG_ERR_PORT_OPEN, while a
    // port name that isn't a number is a bad argument.
    ASSERT_TRUE(LinkMissingDevice(folder.Ports(), 9));
    EXPECT_EQ(FECOM_OpenPort("09"), FEIG_ERR_PORT_OPEN);
    EXPECT_EQ(FECOM_OpenPort("x"), FEIG_ERR_BAD_ARGUMENT);
    int port = FECOM_OpenPort("04");
    ASSERT_GT(port, 0);
    EXPECT_EQ(FECOM_SetPortPara(port, "Baud", "38400"), 0);
    EXPECT_EQ(FECOM_SetPortPara(port, "Frame", "8E1"), 0);
    EXPECT_EQ(FECOM_SetPortPara(port, "Timeout", "1000"), 0);
    // Unsupported values and unknown parameter names are refused with FEIG_ERR_BAD_ARGUMENT and
    // change nothing the later calls rely on.
    EXPECT_EQ(FECOM_SetPortPara(port, "Baud", "12345"), FEIG_ERR_BAD_ARGUMENT);
    EXPECT_EQ(FECOM_SetPortPara(port, "Frame", "9Q1"), FEIG_ERR_BAD_ARGUMENT);
    EXPECT_EQ(FECOM_SetPortPara(port, "Parity", "E"), FEIG_ERR_BAD_ARGUMENT);
    EXPECT_EQ(FEISC_NewReader(port + 1000), FEIG_ERR_UNKNOWN_HANDLE);
    int reader = FEISC_NewReader(port);
    ASSERT_GT(reader, 0);
    EXPECT_EQ(FEISC_DeleteReader(reader), 0);
    // A handle already released is unknown to a second delete or close.
    EXPECT_EQ(FEISC_DeleteReader(reader), FEIG_ERR_UNKNOWN_HANDLE);
    EXPECT_EQ(FECOM_ClosePort(port), 0);
    EXPECT_EQ(FECOM_ClosePort(port), FEIG_ERR_UNKNOWN_HANDLE);

    // Only asserted to open nothing here: the result is zero or below.
    EXPECT_LE(FEUSB_ScanAndOpen(1, nullptr), 0);
}

TEST(FeigLayer, ReaderInfoIsoCommandsAndProtocolRecords)
{
    TempPortFolder folder;
    SimTag tag;
    SimFeigReader sim(tag);
    // Type and buffer sizes set apart from the usual values, so the answer bytes checked below
    // must come from the simulator.
    sim.SetReaderType(0x5D);
    sim.SetBufferSizes(0x0123, 0x0456);
    ASSERT_TRUE(sim.Start(folder.Ports(), 3)) << sim.Error();
    OpenReader r("03");
    ASSERT_GT(r.reader, 0);

    unsigned char buffer[FEIG_MAX_DATA];
    ASSERT_EQ(FEISC_0x66_ReaderInfo(r.reader, 0xFF, 0, buffer, 0), 0);
    EXPECT_EQ(buffer[4], 0x5D);
    EXPECT_EQ((buffer[7] << 8) | buffer[8], 0x0123);
    EXPECT_EQ((buffer[9] << 8) | buffer[10], 0x0456);

    unsigned char sent[FEIG_MAX_DATA];
    unsigned char received[FEIG_MAX_DATA];
    // The send record is the 6-byte request frame.
    EXPECT_EQ(FEISC_GetLastSendProt(r.reader, sent, 0), 6);
    EXPECT_EQ(std::vector<uint8_t>(sent, sent + 6), WithCrc(Bytes({0x06, 0xFF, 0x66, 0x00})));
    int m = FEISC_GetLastRecProt(r.reader, received, 0);
    // 6 frame bytes plus 11 information bytes; byte 0 carries that total, 17.
    ASSERT_EQ(m, 6 + 11);
    EXPECT_EQ(received[0], 17);
    EXPECT_EQ(received[2], 0x66);

    // Read two TID words in the request's own buffer, as the program does.
    unsigned char io[FEIG_MAX_DATA] = {0x23, 0x20, 0x02, 0x00, 0x00, 0x02};
    int length = 0;
    // Request and answer share io; MODE 0x20, bank 2, address 0, two words.
    ASSERT_EQ(FEISC_0xB0_ISOCmd(r.reader, 0xFF, io, 6, io, &length, 0), 0);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(std::vector<uint8_t>(io, io + 8), Bytes({0x02, 0x02, 0x00, 0xE2, 0x00, 0x00, 0x34, 0x12}));

    // Write one word and read it back from the tag.
    const unsigned char write[] = {0x24, 0x20, 0x03, 0x00, 0x05, 0x01, 0x02, 0xBE, 0xEF};
    // User bank, address 5, one two-byte block holding 0xBEEF.
    ASSERT_EQ(FEISC_0xB0_ISOCmd(r.reader, 0xFF, write, sizeof write, io, &length, 0), 0);
    EXPECT_EQ(tag.Word(3, 5), 0xBEEF);

    // Status other than 0 comes back as the status byte.
    tag.SetInField(false);
    // With the tag out of field, the inventory's status 0x01 comes back as the result.
    const unsigned char inventory[] = {0x01, 0x00};
    EXPECT_EQ(FEISC_0xB0_ISOCmd(r.reader, 0xFF, inventory, 2, io, &length, 0), 0x01);

    EXPECT_EQ(FEISC_0x6A_RFOnOff(r.reader, 0xFF, 1), 0);
    EXPECT_TRUE(sim.RfOn());
    EXPECT_EQ(FEISC_0x83_ResetConfBlock(r.reader, 0xFF, 0x40), 0);
    EXPECT_EQ(sim.LastConfigReset(), 0x40);
    EXPECT_EQ(FEISC_0x63_CPUReset(r.reader, 0xFF), 0);
    EXPECT_EQ(sim.ResetCount(), 1);
}

TEST(FeigLayer, SimulatorAnswersInTheRequestsForm)
{
    TempPortFolder folder;
    SimTag tag;
    SimFeigReader sim(tag);
    ASSERT_TRUE(sim.Start(folder.Ports(), 3)) << sim.Error();
    OpenReader r("03");
    ASSERT_GT(r.reader, 0);

    // A request of more than 255 bytes goes in the long form; so does an
    // answer of more than 255.
    std::vector<unsigned char> longWrite = {0x24, 0x20, 0x03, 0x00, 0x00, 0x01, 0x02, 0xBE, 0xEF};
    // Padding a one-word write to 300 bytes makes a long request that the simulator refuses with
    // 0x81; its answer still comes long because the request was.
    longWrite.resize(300, 0x00);
    // 100 words give 302 answer data bytes, long by size alone.
    const std::vector<unsigned char> bigRead = {0x23, 0x20, 0x03, 0x00, 0x00, 100};
    const std::vector<unsigned char> smallRead = {0x23, 0x20, 0x03, 0x00, 0x00, 2};
    struct Case
    {
        const char* name;
        std::vector<unsigned char> request;
        int status;
        bool longAnswer;
    };
    const Case cases[] = {
        {"short request, short answer", smallRead, 0x00, false},
        {"short request, long answer", bigRead, 0x00, true},
        {"long request, short answer", longWrite, 0x81, true},  // the simulator takes one word a write
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> io(FEIG_MAX_DATA);
        std::copy(c.request.begin(), c.request.end(), io.begin());
        int length = 0;
        EXPECT_EQ(
            FEISC_0xB0_ISOCmd(r.reader, 0xFF, io.data(), static_cast<int>(c.request.size()), io.data(), &length, 0),
            c.status)
            << c.name;
        unsigned char received[FEIG_MAX_DATA];
        ASSERT_GT(FEISC_GetLastRecProt(r.reader, received, 0), 0) << c.name;
        EXPECT_EQ(received[0] == 0x02, c.longAnswer) << c.name;
    }
}

TEST(FeigLayer, FailuresGiveNegativeCodes)
{
    TempPortFolder folder;
    SimTag tag;
    SimFeigReader sim(tag);
    ASSERT_TRUE(sim.Start(folder.Ports(), 2)) << sim.Error();
    OpenReader r("02");
    ASSERT_GT(r.reader, 0);
    unsigned char buffer[FEIG_MAX_DATA];
    unsigned char prot[FEIG_MAX_DATA];

    struct Case
    {
        const char* name;
        // Each case turns on one fault: no answer, a spoiled CRC, or a wrong command echo.
        bool silent, crc, echo;
        int result;
    };
    const Case cases[] = {
        {"no answer", true, false, false, FEIG_ERR_NO_ANSWER},
        {"bad crc", false, true, false, FEIG_ERR_CRC},
        {"wrong echo", false, false, true, FEIG_ERR_FRAME},
    };
    for (const Case& c : cases) {
        sim.SetSilent(c.silent);
        sim.SetCorruptCrc(c.crc);
        sim.SetWrongEcho(c.echo);
        EXPECT_EQ(FEISC_0x66_ReaderInfo(r.reader, 0xFF, 0, buffer, 0), c.result) << c.name;
        EXPECT_EQ(FEISC_GetLastSendProt(r.reader, prot, 0), 6) << c.name;
        // A silent reader leaves no received record; the other faults still record their 17-byte
        // answer.
        EXPECT_EQ(FEISC_GetLastRecProt(r.reader, prot, 0), c.silent ? 0 : 17) << c.name;
        // The next call first brings the line back in step with a query of
        // its own; the protocol calls show both exchanges.
        sim.SetSilent(false);
        sim.SetCorruptCrc(false);
        sim.SetWrongEcho(false);
        EXPECT_EQ(FEISC_0x66_ReaderInfo(r.reader, 0xFF, 0, buffer, 0), 0) << c.name;
        // 12 and 34 are two 6-byte requests and two 17-byte answers: the query that brings the
        // line back in step, then the call itself.
        EXPECT_EQ(FEISC_GetLastSendProt(r.reader, prot, 0), 12) << c.name;
        EXPECT_EQ(FEISC_GetLastRecProt(r.reader, prot, 0), 34) << c.name;
    }
    // An unknown handle is refused before anything is sent.
    EXPECT_EQ(FEISC_0x66_ReaderInfo(r.reader + 1000, 0xFF, 0, buffer, 0), FEIG_ERR_UNKNOWN_HANDLE);
}

TEST(FeigLayer, LongAnswerIsBoundedToTheBuffer)
{
    ScriptedReader s;
    ASSERT_TRUE(s.linked) << s.pty.Error();
    PtyLink& pty = s.pty;
    OpenReader& r = s.r;
    ASSERT_GT(r.reader, 0);

    // A long-form answer with 3000 data bytes, more than any caller's buffer.
    std::vector<uint8_t> body = {0x02, 0, 0, 0xFF, 0xB0, 0x00};
    for (int i = 0; i < 3000; ++i)
        body.push_back(static_cast<uint8_t>(i));
    // 6 head bytes, 3000 data bytes and 2 CRC bytes give a total of 3008, filled into the length
    // field.
    size_t total = body.size() + 2;
    body[1] = static_cast<uint8_t>(total >> 8);
    body[2] = static_cast<uint8_t>(total & 0xFF);
    std::vector<uint8_t> answer = WithCrc(body);
    // Plays the reader: waits up to 2 seconds for a request, then sends the whole answer at once.
    std::thread fake([&] {
        uint8_t request[64];
        if (pty.ReadSome(request, sizeof request, 2000) > 0)
            pty.WriteAll(answer.data(), answer.size());
    });

    // Guard bytes behind the buffer show any write past its end.
    std::vector<unsigned char> io(FEIG_MAX_DATA + 64, 0xEE);
    io[0] = 0x01;
    io[1] = 0x00;
    int length = -1;
    EXPECT_EQ(FEISC_0xB0_ISOCmd(r.reader, 0xFF, io.data(), 2, io.data(), &length, 0), 0);
    fake.join();
    // The layer keeps FEIG_MAX_DATA bytes; data byte i is i, so the last kept byte is
    // (FEIG_MAX_DATA - 1) & 0xFF.
    EXPECT_EQ(length, FEIG_MAX_DATA);
    EXPECT_EQ(io[FEIG_MAX_DATA - 1], static_cast<unsigned char>((FEIG_MAX_DATA - 1) & 0xFF));
    for (size_t i = FEIG_MAX_DATA; i < io.size(); ++i)
        ASSERT_EQ(io[i], 0xEE) << i;
    std::vector<unsigned char> prot(FEIG_MAX_DATA + 64, 0xEE);
    // The received record is cut at the same room and writes nothing past it.
    EXPECT_EQ(FEISC_GetLastRecProt(r.reader, prot.data(), 0), FEIG_MAX_DATA);
    EXPECT_EQ(prot[FEIG_MAX_DATA], 0xEE);
}

// Words per read request; a seven-word answer has 2 + 21 data bytes.
const int kChunkWords = 7;

// A read as the program makes it: chunk by chunk, ten attempts each, then
// the closing quiet check; a doubt on the way fails it. 0 with the words, or
// the first failure.
int ReadWords(int reader, int count, std::vector<uint16_t>& words)
{
    // Reads the user bank from word address 0.
    words.assign(static_cast<size_t>(count), 0);
    // The doubt count before the read; any rise by the end fails it.
    const unsigned doubts = kol::feig::Doubts(reader);
    for (int at = 0; at < count; at += kChunkWords) {
        const int n = std::min(kChunkWords, count - at);
        uint8_t io[FEIG_MAX_DATA] = {};
        int rc = -1;
        // Up to ten attempts per chunk; the chunk fails with the last attempt's code.
        for (int attempt = 0; attempt < 10 && rc != 0; ++attempt) {
            // Bank 3 from word address `at`, high byte first, n words.
            const uint8_t request[6] = {
                0x23, 0x20, 0x03, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at), static_cast<uint8_t>(n)};
            std::memcpy(io, request, sizeof request);
            int length = 0;
            rc = FEISC_0xB0_ISOCmd(reader, 0xFF, io, 6, io, &length, 0);
        }
        if (rc != 0)
            return rc;
        // Answer data is count, size, then a status byte and a word per block, so word i sits at
        // io[3 + 3i] and io[4 + 3i]: word 0 at io[3], io[4].
        for (int i = 0; i < n; ++i)
            words[static_cast<size_t>(at + i)] = static_cast<uint16_t>((io[3 + 3 * i] << 8) | io[4 + 3 * i]);
    }
    const int quiet = kol::feig::ConfirmQuiet(reader);
    // Answers taken before a doubt may have been shifted.
    return quiet != 0 ? quiet : kol::feig::Doubts(reader) != doubts ? FEIG_ERR_FRAME : 0;
}

struct InStepCase
{
    const char* name;
    // The reader's reply to its index-th request, readIndex counting the
    // reads among them (-1 for another request); fault: whether to spoil.
    std::function<InOrderPeer::Reply(int readIndex, const InOrderPeer::Bytes& request)> reply;
    // Whether the read itself must return 0, not merely avoid wrong words.
    bool mustSucceed;
};

// A reply that takes ms and sends once the answer the request should get.
InOrderPeer::Reply Answer(int ms, const InOrderPeer::Bytes& request)
{
    return {ms, {{0, FeigAnswerTo(request)}}};
}

TEST(FeigLayer, AnswersStayInStepWithTheirRequests)
{
    // The answer wait is 300 ms; the reader takes 10 ms over a request
    // unless a case says otherwise. Every read must end in an error or in
    // exactly the tag's words, and a clean read after it must be exact.
    const int waitMs = 300;
    // 45 ms is 15% of the 300 ms wait.
    const int slowMs = 45;  // 150 ms at a one-second wait
    // Faults are placed by read index; the second case answers reads 2 and 3 at 360 ms each, both
    // past the wait.
    const InStepCase cases[] = {
        {"late, then a slow repeat",
         [](int read, const InOrderPeer::Bytes& r) {
             // Static, so it counts across calls of this lambda, which serves only this case.
             static int after = 0;  // requests since the late one
             // Read 2 answers at 450 ms, past the wait; the next two requests answer at 210 ms,
             // inside it but behind the late answer still on its way.
             if (read == 2) {
                 after = 1;
                 return Answer(waitMs * 3 / 2, r);
             }
             // `after` grows to 3, so only the two requests after the late one are slowed.
             if (after > 0 && after++ <= 2)
                 return Answer(waitMs * 7 / 10, r);
             return Answer(10, r);
         },
         false},
        {"two late answers in a row",
         [](int read, const InOrderPeer::Bytes& r) { return Answer(read == 2 || read == 3 ? waitMs * 6 / 5 : 10, r); },
         false},
        {"one answer twice, fast reader",
         [](int read, const InOrderPeer::Bytes& r) {
             InOrderPeer::Reply reply = Answer(10, r);
             // Read 1's answer goes out twice, the copy right behind it.
             if (read == 1)
                 reply.sends.push_back({0, FeigAnswerTo(r)});
             return reply;
         },
         false},
        {"one answer twice, slow reader",
         [](int read, const InOrderPeer::Bytes& r) {
             InOrderPeer::Reply reply = Answer(slowMs, r);
             // With the slower reader, the copy follows after a further 10.
             if (read == 1)
                 reply.sends.push_back({10, FeigAnswerTo(r)});
             return reply;
         },
         false},
        {"every request handed back by the line",
         [](int, const InOrderPeer::Bytes& r) {
             // The line hands each request back before its answer; the layer must pass over the
             // echo, so this case must succeed.
             return InOrderPeer::Reply{0, {{0, r}, {10, FeigAnswerTo(r)}}};
         },
         true},
        {"three bytes of an answer damaged",
         [](int read, const InOrderPeer::Bytes& r) {
             InOrderPeer::Reply reply = Answer(10, r);
             if (read == 1) {
                 InOrderPeer::Send& s = reply.sends.front();
                 // Bytes 7, 8 and 10 are zeroed with the CRC left as it was, and reported as
                 // damaged.
                 for (size_t i : {7u, 8u, 10u})
                     s.bytes[i] = 0;
                 s.damaged = {7, 8, 10};
             }
             return reply;
         },
         false},
    };
    for (const InStepCase& c : cases) {
        ScriptedReader s;
        ASSERT_TRUE(s.linked) << s.pty.Error();
        ASSERT_GT(s.r.reader, 0);
        // While armed, replies follow the case; cleared before the clean read so that it gets
        // plain answers.
        std::atomic<bool> armed{true};
        int reads = 0;
        InOrderPeer peer(s.pty, FeigRequestLength, [&](int, const InOrderPeer::Bytes& r) {
            // In a standard request byte 2 is the command and byte 3 the ISO sub-command; 0xB0
            // with 0x23 marks a read, numbered 0, 1, 2 and on.
            const bool read = r[2] == 0xB0 && r[3] == 0x23;
            const int readIndex = read ? reads++ : -1;
            return armed ? c.reply(readIndex, r) : Answer(10, r);
        });
        peer.MarkLine();
        std::vector<uint16_t> expected;
        for (int w = 0; w < 5 * kChunkWords; ++w)
            expected.push_back(TagWord(w));
        std::vector<uint16_t> words;
        const int rc = ReadWords(s.r.reader, 5 * kChunkWords, words);
        // Failing is allowed, but a success must carry the tag's exact words.
        if (rc == 0) {
            EXPECT_EQ(words, expected) << c.name << ": success with wrong words";
        }
        if (c.mustSucceed) {
            EXPECT_EQ(rc, 0) << c.name;
        }
        armed = false;
        // What the fault left on its way has come by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * waitMs));
        // Waiting three answer waits, 900 ms, lets stray answers arrive before this clean read.
        EXPECT_EQ(ReadWords(s.r.reader, 5 * kChunkWords, words), 0) << c.name << ": the clean read after";
        EXPECT_EQ(words, expected) << c.name << ": the clean read after";
    }
}

TEST(FeigLayer, AHealthyReadSendsOnlyItsRequests)
{
    // In step, nothing is asked beyond the reads, and the protocol calls
    // show the last request and its answer alone.
    ScriptedReader s;
    ASSERT_TRUE(s.linked) << s.pty.Error();
    InOrderPeer peer(s.pty, FeigRequestLength, [](int, const InOrderPeer::Bytes& r) { return Answer(5, r); });
    std::vector<uint16_t> words;
    ASSERT_EQ(ReadWords(s.r.reader, 3 * kChunkWords, words), 0);
    // Three chunks, three requests: no extra query when nothing went wrong.
    EXPECT_EQ(peer.Requests().size(), 3u);
    uint8_t prot[FEIG_MAX_DATA];
    // 11 is 6 request data bytes and 5 frame bytes; 29 received is 6 frame bytes, count and size,
    // and seven three-byte blocks.
    EXPECT_EQ(FEISC_GetLastSendProt(s.r.reader, prot, 0), 11);
    EXPECT_EQ(FEISC_GetLastRecProt(s.r.reader, prot, 0), 6 + 2 + 3 * kChunkWords);
}

TEST(FeigLayer, AnAnswerMustFitItsRequest)
{
    // Whole answers with their CRC and the command's echo that another
    // request would get: each fails its attempt.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> body;  // after length, address, command
    };
    // Each answer is well framed yet doesn't fit a two-word read of block size 2.
    const Case cases[] = {
        {"another block count", {0x00, 0x01, 0x02, 0x00, 0x12, 0x34}},
        {"the count asked for, a block short", {0x00, 0x02, 0x02, 0x00, 0x12, 0x34}},
        {"blocks of another size", {0x00, 0x02, 0x04, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00, 0x12, 0x34, 0x56, 0x78}},
        {"the request itself, status where data goes", {0x23, 0x20, 0x03, 0x00, 0x00, 0x02}},
    };
    for (const Case& c : cases) {
        ScriptedReader s;
        ASSERT_TRUE(s.linked) << s.pty.Error();
        std::vector<uint8_t> body = {0, 0xFF, 0xB0};
        body.insert(body.end(), c.body.begin(), c.body.end());
        // The length counts the two CRC bytes still to come.
        body[0] = static_cast<uint8_t>(body.size() + 2);
        const std::vector<uint8_t> answer = WithCrc(body);
        InOrderPeer peer(s.pty, FeigRequestLength, [&](int index, const InOrderPeer::Bytes& r) {
            // Only the first request gets the unfitting answer; later ones are answered right.
            return index == 0 ? InOrderPeer::Reply{5, {{0, answer}}} : Answer(5, r);
        });
        const uint8_t read[6] = {0x23, 0x20, 0x03, 0x00, 0x00, 0x02};
        uint8_t io[FEIG_MAX_DATA] = {};
        int length = 0;
        // The unfitting answer fails the call with a negative code.
        EXPECT_LT(FEISC_0xB0_ISOCmd(s.r.reader, 0xFF, read, 6, io, &length, 0), 0) << c.name;
        // The next attempt brings the line back in step and reads.
        EXPECT_EQ(FEISC_0xB0_ISOCmd(s.r.reader, 0xFF, read, 6, io, &length, 0), 0) << c.name;
        // 8 data bytes: count, size and two three-byte blocks.
        EXPECT_EQ(length, 8) << c.name;
        // io[3] is the high byte of word 0.
        EXPECT_EQ(io[3], TagWord(0) >> 8) << c.name;
        // The unfitting answer was counted as one doubt.
        EXPECT_EQ(kol::feig::Doubts(s.r.reader), 1u) << c.name;
    }
}

TEST(FeigLayer, VersionTextStaysInsideSixteenCharacters)
{
    kol::feig::OverrideVersion(kol::feig::Library::FeCom, "01.02.03-and-a-very-long-build-tag");
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(FECOM_GetDLLVersion(buffer), 0);
    // 15 characters and the terminator fill the 16-character room; byte 16 keeps its 'Z'.
    EXPECT_EQ(std::strlen(buffer), 15u);
    EXPECT_EQ(buffer[16], 'Z');
    kol::feig::OverrideVersion(kol::feig::Library::FeCom, nullptr);
}
