// The simulated readers over real pseudo-terminals: the test plays the
// program, opens the comN link, sends request frames and compares the answers
// byte for byte with frames worked out by hand.
#include "SimReaders.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace kol::sim;
using Clock = std::chrono::steady_clock;

namespace {

// Parses pairs of hex digits into bytes and skips single spaces between pairs. For "02 34" it
// takes "02" at index 0, steps past both digits, skips the space at index 2 and takes "34" at
// index 3. A lone digit left at the end is dropped by the i + 1 bound, and a pair that is not hex
// makes std::stoi throw.
Bytes Hex(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ' ')
            continue;
        out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
        ++i;
    }
    return out;
}

// Copies the characters unchanged, so "REV\r" becomes four bytes ending in 0x0D.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// STX, command, ETX, XOR of STX through ETX.
Bytes ScemtecRequest(const std::string& command)
{
    Bytes frame{0x02};
    // The check byte starts as STX XOR ETX, 0x02 ^ 0x03 = 0x01, so only the command bytes remain
    // to fold in. The inventory test rebuilds an answer's check byte from the same start value.
    uint8_t bcc = 0x02 ^ 0x03;
    for (char c : command) {
        frame.push_back(uint8_t(c));
        bcc ^= uint8_t(c);
    }
    frame.push_back(0x03);
    frame.push_back(bcc);
    return frame;
}

// The program's side of the line: the comN link opened raw.
class Port
{
public:
    explicit Port(const std::string& path)
    {
        // Without O_NOCTTY the link could become the controlling terminal. O_NONBLOCK makes reads
        // return at once, and ReadUntil does all the waiting with poll.
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            termios t{};
            tcgetattr(m_fd, &t);
            // Raw mode stops the line discipline from translating CR or echoing, so frames pass
            // byte for byte. When open fails, m_fd stays negative, Ok reports false and the
            // destructor closes nothing.
            cfmakeraw(&t);
            tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~Port()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }

    // The whole frame has to go out in one write. A short write fails the assertion, which in a
    // void helper only returns from Send.
    void Send(const Bytes& bytes) { ASSERT_EQ(write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `done` holds for what arrived, or timeoutMs pass.
    template <class Done> Bytes ReadUntil(Done done, int timeoutMs)
    {
        Bytes got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // done is tested before every wait, so an answer that is already complete ends the loop
        // without another poll. When the deadline ends the wait, the bytes gathered so far are
        // still returned.
        while (!done(got)) {
            // The remaining time is recomputed on each pass, so several partial reads share one
            // timeout.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            // A poll timeout or error ends the read with what has arrived. A read that returns
            // nothing or fails is ignored, and the loop polls again.
            if (poll(&p, 1, int(left)) <= 0)
                break;
            uint8_t buf[8192];
            const ssize_t n = read(m_fd, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    Bytes Read(std::size_t count, int timeoutMs = 3000)
    {
        // Returns at least count bytes unless time runs out. One read can bring more than count,
        // and those extra bytes are kept.
        return ReadUntil([count](const Bytes& b) { return b.size() >= count; }, timeoutMs);
    }

    // One answer ended the way the family's driver ends its read.
    Bytes ReadAnswer(const std::string& family, int timeoutMs = 3000)
    {
        // Picks the end test by family: a scemtec answer ends with ETX and then the check byte, a
        // metratec answer with CR, and every other family with the 0xFE frame end.
        if (family == "scemtec")
            return ReadScemtec(timeoutMs);
        return family == "metratec" ? ReadLine(timeoutMs) : ReadFrame(timeoutMs);
    }
    Bytes ReadLine(int timeoutMs = 3000)
    {
        return ReadUntil([](const Bytes& b) { return !b.empty() && b.back() == 0x0D; }, timeoutMs);
    }
    Bytes ReadFrame(int timeoutMs = 3000)
    {
        return ReadUntil([](const Bytes& b) { return !b.empty() && b.back() == 0xFE; }, timeoutMs);
    }
    Bytes ReadScemtec(int timeoutMs = 3000)
    {
        // The check byte can take any value, so the answer counts as complete once the byte before
        // the last is ETX 0x03.
        return ReadUntil([](const Bytes& b) { return b.size() >= 2 && b[b.size() - 2] == 0x03; }, timeoutMs);
    }

    // Nothing more arrives within ms.
    bool Quiet(int ms)
    {
        // The first byte to arrive ends the wait, so true means nothing came during the whole ms.
        return ReadUntil([](const Bytes& b) { return !b.empty(); }, ms).empty();
    }

private:
    int m_fd = -1;
};

// One request and the exact bytes expected back, with a name that labels failures.
struct WireCase
{
    const char* name;
    Bytes request;
    Bytes answer;
};

// A port folder of this process, one tag and one reader of the family on com3.
struct Rig
{
    // tag is declared before reader, so it already exists when MakeSimReader receives it. Members
    // are destroyed in reverse order: port closes before the reader goes, and the reader goes
    // before the port folder. An unknown family gives no reader, so port stays empty and Ok
    // reports false.
    explicit Rig(const std::string& family) : family(family), reader(MakeSimReader(family, tag))
    {
        if (reader && reader->Start(ports.Ports(), 3))
            port = std::make_unique<Port>(ports.Ports() + "/com3");
    }
    bool Ok() const { return port && port->Ok(); }

    // Each request, sent in turn, gets its answer byte for byte, and the
    // reader logged exactly the requests sent.
    void ExpectAnswers(const std::vector<WireCase>& cases)
    {
        // Each answer is read before the next request goes out, so requests never run together on
        // the line. The reader's log must then match sent entry for entry, in order.
        std::vector<Bytes> sent;
        for (const WireCase& c : cases) {
            SCOPED_TRACE(c.name);
            port->Send(c.request);
            sent.push_back(c.request);
            EXPECT_EQ(port->ReadAnswer(family), c.answer);
        }
        EXPECT_EQ(reader->Requests(), sent);
    }

    std::string family;
    TempPortFolder ports;
    SimTag tag;
    std::unique_ptr<SimReader> reader;
    std::unique_ptr<Port> port;
};

}  // namespace

TEST(SimReaders, StartLinksComNAndStopRemovesIt)
{
    TempPortFolder ports;
    SimTag tag;
    SimScemtecReader reader(tag);
    // Start with 7 creates com7 in the folder as a symlink that readlink resolves to the reader's
    // slave path.
    ASSERT_TRUE(reader.Start(ports.Ports(), 7)) << reader.Error();
    const std::string link = ports.Ports() + "/com7";
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), reader.SlavePath());
    // A second Start while the reader is running is refused, and Stop then removes the link.
    EXPECT_FALSE(reader.Start(ports.Ports(), 8));
    reader.Stop();
    EXPECT_NE(access(link.c_str(), F_OK), 0);
    // An unknown family name yields no reader.
    EXPECT_EQ(MakeSimReader("feig", tag), nullptr);
}

TEST(SimScemtec, AnswersTheProgramsFramesByteForByte)
{
    Rig rig("scemtec");
    ASSERT_TRUE(rig.Ok()) << rig.reader->Error();
    // Checks the helper itself against a frame worked out by hand before cases are built with it.
    ASSERT_EQ(ScemtecRequest("4F38n2000001"), Hex("02 34 46 33 38 6E 32 30 30 30 30 30 31 03 25"));

    // The cases run in this order on one tag, so "write start" leaves the start command in the tag
    // for the checks after ExpectAnswers. The short read, the read of over eight words and the
    // wrong check byte all get the same four-byte answer.
    const std::vector<WireCase> cases = {
        {"probe", Hex("02 31 30 30 31 03 01"), Hex("06 02 53 49 48 58 39 30 30 03 32")},  // "SIHX900"
        {"tid", ScemtecRequest("4F38n2000001"), Hex("06 02 34 46 33 38 6E 79 45 32 30 30 33 34 31 32 03 1C")},
        {"write start", ScemtecRequest("5F38n2000E1000"), Hex("06 02 35 46 33 38 30 03 49")},
        {"rf on", ScemtecRequest("F00001"), Hex("06 02 46 30 30 30 30 79 03 3E")},
        {"disconnect", Hex("02 31 30 30 30 03 00"), Hex("06 02 31 30 30 30 03 00")},
        {"read one digit short", ScemtecRequest("4F38n100070"), Hex("15 02 03 01")},
        {"read past the bank", ScemtecRequest("4F38n1000701"), Hex("06 02 34 46 33 38 6E 6E 03 78")},
        {"write outside", ScemtecRequest("5F38n2001000FF"), Hex("06 02 35 46 33 38 31 03 48")},
        {"more than 8 words", ScemtecRequest("4F38n2000008"), Hex("15 02 03 01")},
        {"bad check byte", Hex("02 31 30 30 31 03 00"), Hex("15 02 03 01")},
    };
    rig.ExpectAnswers(cases);
    // The start command went into the tag.
    EXPECT_EQ(rig.tag.Word(SimTag::kTid, SimTag::kStatusWord) & 0xC000, 0xC000);
    EXPECT_EQ(rig.tag.Word(SimTag::kTid, SimTag::kCommandStatusWord) >> 12, SimTag::kCmdStatusStarted);
}

TEST(SimScemtec, ReadsTheInventoryRunAndReportsAMissingTag)
{
    Rig rig("scemtec");
    ASSERT_TRUE(rig.Ok());
    rig.port->Send(ScemtecRequest("4F38n1000106"));
    // PC word and the six EPC words of the default tag.
    const std::string words = "3000E200123456789ABCDEF00001";
    // Builds the answer by hand: 0x06 and STX before the text, ETX and the check byte after it.
    Bytes expected = Hex("06 02");
    const std::string text = "4F38ny" + words;
    expected.insert(expected.end(), text.begin(), text.end());
    // The check byte starts at 0x01, the STX ^ ETX value, and covers only the text, not the
    // leading 0x06.
    uint8_t bcc = 0x01;
    for (char c : text)
        bcc ^= uint8_t(c);
    expected.push_back(0x03);
    expected.push_back(bcc);
    EXPECT_EQ(rig.port->ReadScemtec(), expected);

    // With the tag out of the field, the same request gets the short answer also given to a read
    // past the bank.
    rig.tag.SetInField(false);
    rig.port->Send(ScemtecRequest("4F38n1000106"));
    EXPECT_EQ(rig.port->ReadScemtec(), Hex("06 02 34 46 33 38 6E 6E 03 78"));
}

TEST(SimScemtec, ProbeIdentityCanLackSihx)
{
    Rig rig("scemtec");
    ASSERT_TRUE(rig.Ok());
    // SetProbeIdent changes the text the probe returns, and the check byte changes with it.
    static_cast<SimScemtecReader&>(*rig.reader).SetProbeIdent("SIH900");
    rig.port->Send(ScemtecRequest("1001"));
    const Bytes answer = rig.port->ReadScemtec();
    EXPECT_EQ(answer, Hex("06 02 53 49 48 39 30 30 03 6A"));
}

TEST(SimScemtec, AnswersOnlyAfterTheCheckByteAndSkipsNoise)
{
    Rig rig("scemtec");
    ASSERT_TRUE(rig.Ok());
    const Bytes request = ScemtecRequest("1001");
    rig.port->Send(Hex("55 AA"));
    rig.port->Send(Bytes(request.begin(), request.end() - 1));  // up to ETX
    // Up to ETX the frame is not complete, so no answer may come within 200 ms. The noise bytes
    // before STX must not count as part of the request.
    EXPECT_TRUE(rig.port->Quiet(200));
    rig.port->Send(Bytes(request.end() - 1, request.end()));
    EXPECT_EQ(rig.port->ReadScemtec(), Hex("06 02 53 49 48 58 39 30 30 03 32"));
    // The log holds the one request alone, without the noise.
    EXPECT_EQ(rig.reader->Requests(), std::vector<Bytes>{request});
}

TEST(SimMetratec, AnswersTheProgramsLines)
{
    Rig rig("metratec");
    ASSERT_TRUE(rig.Ok());
    auto& reader = static_cast<SimMetratecReader&>(*rig.reader);
    struct Case
    {
        const char* request;
        const char* answer;
    };
    // The cases share one tag and reader and run in order. SRI ON turns the field on, RST turns it
    // off again, and the WDT puts 1000 into the TID command word, which the next RDT reads back.
    const Case cases[] = {
        {"REV\r", "DESKID_UHF 0100\r"},
        {"INV SSL\r", "E200123456789ABCDEF00001\r"},
        {"RDT SSL TID 0 2\r", "E2003412\r"},
        {"SRI ON\r", "OK\r"},
        {"WDT SSL TID E 1000\r", "OK\r"},
        {"RDT SSL TID E 2\r", "10001000\r"},  // command word and the status set by the start
        {"RDT SSL EPC 7 2\r", "RNG\r"},
        {"RDT SSL USR 1DD 0\r", "RNG\r"},
        {"WDT SSL RES 1E7 0001\r", "RNG\r"},
        {"RDT SSL XYZ 0 1\r", "NCM\r"},
        {"FOO\r", "NCM\r"},
        {"RST\r", "OK\r"},
        {"MOD STD ETSI\r", "OK\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        rig.port->Send(Text(c.request));
        EXPECT_EQ(rig.port->ReadLine(), Text(c.answer));
    }
    EXPECT_EQ(rig.tag.Word(SimTag::kTid, SimTag::kCommandWord), 0x1000);
    EXPECT_FALSE(reader.RfOn());  // RST switched the field off again

    // The first USER chunk of a full read: 32 words.
    rig.tag.SetWord(SimTag::kUser, 31, 0xBEEF);
    // The word count is hex, so 20 means 32 words. At four hex digits a word plus CR, the line is
    // 32 * 4 + 1 = 129 bytes, and word 31 set above comes last, so the line ends in BEEF.
    rig.port->Send(Text("RDT SSL USR 0 20\r"));
    const Bytes line = rig.port->ReadLine();
    ASSERT_EQ(line.size(), 32u * 4 + 1);
    EXPECT_EQ(std::string(line.end() - 5, line.end()), "BEEF\r");
}

TEST(SimMetratec, ErrorAnswersAndTheRfState)
{
    Rig rig("metratec");
    ASSERT_TRUE(rig.Ok());
    auto& reader = static_cast<SimMetratecReader&>(*rig.reader);
    rig.port->Send(Text("SRI ON\r"));
    EXPECT_EQ(rig.port->ReadLine(), Text("OK\r"));
    EXPECT_TRUE(reader.RfOn());

    rig.tag.SetInField(false);
    // With no tag in the field, the inventory, the read and the write each get TNR.
    for (const char* request : {"INV SSL\r", "RDT SSL TID 0 2\r", "WDT SSL USR 2 0000\r"}) {
        SCOPED_TRACE(request);
        rig.port->Send(Text(request));
        EXPECT_EQ(rig.port->ReadLine(), Text("TNR\r"));
    }
    // SetErrorReply replaces even the answer to REV, a command that would otherwise succeed.
    reader.SetErrorReply("ACE");
    rig.port->Send(Text("REV\r"));
    EXPECT_EQ(rig.port->ReadLine(), Text("ACE\r"));
    reader.SetErrorReply("");
    reader.SetRevision("UHF READER");
    rig.port->Send(Text("REV\r"));
    EXPECT_EQ(rig.port->ReadLine(), Text("UHF READER\r"));
}

TEST(SimMetratec, ALineInPiecesIsAnsweredOnceAfterItsCr)
{
    Rig rig("metratec");
    ASSERT_TRUE(rig.Ok());
    // Half a line without its CR draws no answer.
    rig.port->Send(Text("RDT SSL TI"));
    EXPECT_TRUE(rig.port->Quiet(200));
    rig.port->Send(Text("D 0 1\rREV\r"));
    // The 21 bytes are "E200\r" (5) and "DESKID_UHF 0100\r" (16). The joined line and the second
    // line from the same write are each answered once, in order.
    EXPECT_EQ(rig.port->ReadUntil([](const Bytes& b) { return b.size() >= 21; }, 3000),
              Text("E200\rDESKID_UHF 0100\r"));
    // The log holds the joined line, not its pieces.
    EXPECT_EQ(rig.reader->Requests(), (std::vector<Bytes>{Text("RDT SSL TID 0 1\r"), Text("REV\r")}));
}

TEST(SimHarting, AnswersTheProgramsFramesByteForByte)
{
    Rig rig("harting");
    ASSERT_TRUE(rig.Ok());
    // The identifier of the worked answer: PC 0x3000, EPC 1122 ... BBCC.
    const uint16_t epc[] = {0x1234, 0x3000, 0x1122, 0x3344, 0x5566, 0x7788, 0x99AA, 0xBBCC};
    // Writes all eight EPC-bank words, word 0 included, so the inventory and epc answers below
    // carry these values.
    for (int i = 0; i < 8; ++i)
        rig.tag.SetWord(SimTag::kEpc, i, epc[i]);

    // Cases run in order on one reader: "carrier on" leaves the carrier on and "write start" puts
    // the start command into the tag, and both are checked after ExpectAnswers. The broadcast
    // frame gets the same bytes as the version request.
    const std::vector<WireCase> cases = {
        {"version", Hex("FF FF FD 3F 11 02 96 9F FE"),
         Hex("FF FF FD 11 3F 02 00 01 02 03 04 72 20 00 00 00 00 7B F5 FE")},
        {"reset", Hex("FF FF FD 3F 11 01 0D AD FE"), Hex("FF FF FD 11 3F 01 00 79 E9 FE")},
        {"carrier on", Hex("FF FF FD 3F 11 81 FF FC 58 FE"), Hex("FF FF FD 11 3F 81 00 B5 65 FE")},
        {"trigger off", Hex("FF FF FD 3F 11 85 00 E4 30 FE"), Hex("FF FF FD 11 3F 85 00 D5 02 FE")},
        {"inventory", Hex("FF FF FD 3F 11 83 06 10 42 00 00 00 00 00 00 00 00 00 00 00 00 A5 46 FE"),
         Hex("FF FF FD 11 3F 41 00 00 00 00 10 00 00 0E 30 00 11 22 33 44 55 66 77 88 99 AA BB CC "
             "06 10 00 00 02 11 22 33 44 55 66 77 88 99 AA BB CC 16 BD FE")},
        {"epc", Hex("FF FF FD 3F 11 83 08 10 40 00 00 00 00 00 00 00 00 00 00 00 00 60 A4 FE"),
         Hex("FF FF FD 11 3F 41 00 00 00 00 10 00 00 0E 30 00 11 22 33 44 55 66 77 88 99 AA BB CC "
             "08 10 00 00 02 12 34 30 00 11 22 33 44 55 66 77 88 99 AA BB CC 34 CF FE")},
        {"read tid", Hex("FF FF FD 3F 11 88 10 01 35 10 00 00 02 04 C2 51 FE"),
         Hex("FF FF FD 11 3F 88 00 00 04 E2 00 34 12 AC BF FE")},
        {"write start", Hex("FF FF FD 3F 11 88 10 01 35 11 1C 00 02 02 10 00 CF 15 FE"),
         Hex("FF FF FD 11 3F 88 00 AD B2 FE")},
        {"broadcast", Hex("FF FF FD 00 11 02 FF 53 FE"),
         Hex("FF FF FD 11 3F 02 00 01 02 03 04 72 20 00 00 00 00 7B F5 FE")},
    };
    rig.ExpectAnswers(cases);
    EXPECT_TRUE(static_cast<SimHartingReader&>(*rig.reader).CarrierOn());
    EXPECT_EQ(rig.tag.Word(SimTag::kTid, SimTag::kStatusWord) & 0xC000, 0xC000);
}

TEST(SimHarting, StuffedBytesBothWays)
{
    Rig rig("harting");
    ASSERT_TRUE(rig.Ok());
    // Value 0x10FE travels as 10 F8 03.
    rig.port->Send(Hex("FF FF FD 3F 11 88 10 01 35 11 1C 00 02 02 10 F8 03 3E 0B FE"));
    EXPECT_EQ(rig.port->ReadFrame(), Hex("FF FF FD 11 3F 88 00 AD B2 FE"));
    // The command word holds 0x10FE, so the reader removed the stuffing before writing.
    EXPECT_EQ(rig.tag.Word(SimTag::kTid, SimTag::kCommandWord), 0x10FE);

    // TID word 1 = FDF8 is answered as F8 02 F8 00.
    rig.tag.SetWord(SimTag::kTid, 1, 0xFDF8);
    rig.port->Send(Hex("FF FF FD 3F 11 88 10 01 35 10 00 00 02 04 C2 51 FE"));
    EXPECT_EQ(rig.port->ReadFrame(), Hex("FF FF FD 11 3F 88 00 00 04 E2 00 F8 02 F8 00 4A EA FE"));
}

TEST(SimHarting, FramesItMustNotAnswerAndFailures)
{
    Rig rig("harting");
    ASSERT_TRUE(rig.Ok());
    auto& reader = static_cast<SimHartingReader&>(*rig.reader);
    // A damaged CRC and a frame for another device stay unanswered.
    rig.port->Send(Hex("FF FF FD 3F 11 02 96 9E FE"));
    rig.port->Send(Hex("FF FF FD 40 11 02 89 55 FE"));
    EXPECT_TRUE(rig.port->Quiet(300));
    // Though unanswered, both frames were still logged as requests.
    EXPECT_TRUE(rig.reader->WaitForRequests(2, 1000));

    rig.tag.SetInField(false);
    rig.port->Send(Hex("FF FF FD 3F 11 88 10 01 35 10 00 00 02 04 C2 51 FE"));
    // Out of the field, the read and the inventory each get a short status frame instead of data.
    EXPECT_EQ(rig.port->ReadFrame(), Hex("FF FF FD 11 3F 88 21 26 82 FE"));
    rig.port->Send(Hex("FF FF FD 3F 11 83 06 10 42 00 00 00 00 00 00 00 00 00 00 00 00 A5 46 FE"));
    EXPECT_EQ(rig.port->ReadFrame(), Hex("FF FF FD 11 3F 83 21 8E 66 FE"));

    reader.SetVersionBytes(0x73, 0x20);
    rig.port->Send(Hex("FF FF FD 3F 11 02 96 9F FE"));
    const Bytes version = rig.port->ReadFrame();
    ASSERT_GT(version.size(), 12u);
    // SetVersionBytes puts its first byte at index 11 of the version answer.
    EXPECT_EQ(version[11], 0x73);

    reader.SetSuccessStatus(0x11);
    rig.port->Send(Hex("FF FF FD 3F 11 81 00 84 57 FE"));
    const Bytes status = rig.port->ReadFrame();
    ASSERT_GT(status.size(), 6u);
    // SetSuccessStatus replaces the status byte at index 6 of the answer.
    EXPECT_EQ(status[6], 0x11);
    EXPECT_FALSE(reader.CarrierOn());
}

// Misbehaviour options, the same for every family.
TEST(SimReaders, GarbledAnswersKeepTheirTerminator)
{
    struct Case
    {
        const char* family;
        Bytes request;
        // The length of each family's end: ETX and check byte for scemtec, the single CR or 0xFE
        // for the others.
        std::size_t tail;
    };
    const Case families[] = {
        {"scemtec", ScemtecRequest("4F38n2000001"), 2},
        {"metratec", Text("RDT SSL TID 0 2\r"), 1},
        {"harting", Hex("FF FF FD 3F 11 88 10 01 35 10 00 00 02 04 C2 51 FE"), 1},
    };
    for (const Case& c : families) {
        SCOPED_TRACE(c.family);
        Rig rig(c.family);
        ASSERT_TRUE(rig.Ok());
        rig.port->Send(c.request);
        // A normal answer is read first to learn the tail that every garbled answer must keep.
        const Bytes good = rig.port->ReadAnswer(c.family);
        ASSERT_GT(good.size(), c.tail);
        const Bytes tail(good.end() - std::ptrdiff_t(c.tail), good.end());

        for (Garble garble : {Garble::Corrupt, Garble::Truncate, Garble::Oversize}) {
            ReaderOptions options;
            options.garble = garble;
            options.oversizeBytes = 1500;
            rig.reader->SetOptions(options);
            rig.port->Send(c.request);
            // An oversize answer is read as exactly the 1500 bytes set in oversizeBytes rather
            // than up to its end.
            const Bytes bad = garble == Garble::Oversize ? rig.port->Read(1500) : rig.port->ReadAnswer(c.family);
            ASSERT_GT(bad.size(), c.tail);
            EXPECT_EQ(Bytes(bad.end() - std::ptrdiff_t(c.tail), bad.end()), tail);
            switch (garble) {
            case Garble::Corrupt:
                EXPECT_EQ(bad.size(), good.size());
                // Every byte before the tail lies in 0x80..0xF7, a range that leaves out 0xFE, the
                // end ReadFrame waits for.
                for (std::size_t i = 0; i + c.tail < bad.size(); ++i)
                    EXPECT_TRUE(bad[i] >= 0x80 && bad[i] <= 0xF7) << i;
                break;
            case Garble::Truncate:
                // Truncate keeps the first half of the body, rounded down, and then the tail: a
                // 16-byte answer with a 1-byte tail becomes 15 / 2 + 1 = 8 bytes.
                EXPECT_EQ(bad.size(), (good.size() - c.tail) / 2 + c.tail);
                EXPECT_TRUE(std::equal(bad.begin(), bad.end() - std::ptrdiff_t(c.tail), good.begin()));
                break;
            default:
                EXPECT_EQ(bad.size(), 1500u);
                // Oversize begins with the whole body of the good answer and pads it to 1500 bytes
                // before the tail.
                EXPECT_TRUE(std::equal(good.begin(), good.end() - std::ptrdiff_t(c.tail), bad.begin()));
                break;
            }
            // Answers() logs each answer as it was sent, garbled form included.
            EXPECT_EQ(rig.reader->Answers().back(), bad);
        }
    }
}

TEST(SimReaders, ExtraWordsMakeALongButWellFormedReadAnswer)
{
    Rig rig("metratec");
    ASSERT_TRUE(rig.Ok());
    ReaderOptions options;
    options.extraWords = 2;
    rig.reader->SetOptions(options);
    rig.port->Send(Text("RDT SSL TID 0 1\r"));
    // Each of the two extra words appears as EEEE after the one real word, and the line still ends
    // with CR.
    EXPECT_EQ(rig.port->ReadLine(), Text("E200EEEEEEEE\r"));
}

TEST(SimReaders, SilenceAndDroppedRequests)
{
    Rig rig("scemtec");
    ASSERT_TRUE(rig.Ok());
    const Bytes probe = ScemtecRequest("1001");
    ReaderOptions options;
    options.silent = true;
    rig.reader->SetOptions(options);
    rig.port->Send(probe);
    // A silent reader still logs the request but sends nothing.
    EXPECT_TRUE(rig.reader->WaitForRequests(1, 2000));
    EXPECT_TRUE(rig.port->Quiet(300));

    options.silent = false;
    options.dropNext = 2;
    rig.reader->SetOptions(options);
    rig.port->Send(probe);
    rig.port->Send(probe);
    // dropNext 2 swallows the next two requests, yet both are logged, which makes three.
    EXPECT_TRUE(rig.reader->WaitForRequests(3, 2000));
    EXPECT_TRUE(rig.port->Quiet(300));
    rig.port->Send(probe);
    EXPECT_EQ(rig.port->ReadScemtec(), Hex("06 02 53 49 48 58 39 30 30 03 32"));
    // Four requests but one answer: silenced and dropped requests leave nothing in Answers().
    EXPECT_EQ(rig.reader->Requests().size(), 4u);
    EXPECT_EQ(rig.reader->Answers().size(), 1u);
}

TEST(SimReaders, ResponderReplacesSilencesOrPassesOn)
{
    Rig rig("metratec");
    ASSERT_TRUE(rig.Ok());
    // The responder sees each request first. Returned bytes replace the answer, empty bytes mean
    // no answer, and nullopt leaves the request to the normal handling.
    rig.reader->SetResponder([](const Bytes& request) -> std::optional<Bytes> {
        if (request == Text("INV SSL\r"))
            return Text("E2001234\rIVF 01\r");  // two lines in one answer
        if (request == Text("REV\r"))
            return Bytes();  // no answer
        return std::nullopt;
    });
    rig.port->Send(Text("INV SSL\r"));
    // 9 bytes of "E2001234\r" plus 7 of "IVF 01\r" make 16. They are read by count because
    // ReadLine would stop at the first CR.
    EXPECT_EQ(rig.port->Read(16), Text("E2001234\rIVF 01\r"));
    rig.port->Send(Text("REV\r"));
    EXPECT_TRUE(rig.port->Quiet(300));
    rig.port->Send(Text("RDT SSL TID 0 1\r"));
    EXPECT_EQ(rig.port->ReadLine(), Text("E200\r"));
    // Only the INV and RDT answers count; the empty answer to REV is not logged.
    EXPECT_EQ(rig.reader->Answers().size(), 2u);
}

TEST(SimReaders, LateAnswerComesAfterTheProgramsTimeout)
{
    Rig rig("harting");
    ASSERT_TRUE(rig.Ok());
    ReaderOptions options;
    options.delayMs = 1200;
    // delayCount 1 holds back only the first answer, by delayMs.
    options.delayCount = 1;
    rig.reader->SetOptions(options);
    const Bytes probe = Hex("FF FF FD 3F 11 02 96 9F FE");
    const auto sent = Clock::now();
    rig.port->Send(probe);
    EXPECT_TRUE(rig.port->Quiet(1000));
    EXPECT_EQ(rig.port->ReadFrame(), Hex("FF FF FD 11 3F 02 00 01 02 03 04 72 20 00 00 00 00 7B F5 FE"));
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(1200));
    // Only the first answer was late.
    rig.port->Send(probe);
    // The second answer comes within a 1000 ms timeout and has the 20 bytes of the version answer.
    EXPECT_EQ(rig.port->ReadFrame(1000).size(), 20u);
}

TEST(SimReaders, ChunkedAnswerArrivesInItsPieces)
{
    Rig rig("scemtec");
    ASSERT_TRUE(rig.Ok());
    ReaderOptions options;
    options.chunks = {17};  // the check byte comes alone
    // The answer goes out as 17 bytes, then a 400 ms pause, then the rest.
    options.chunkGapMs = 400;
    rig.reader->SetOptions(options);
    rig.port->Send(ScemtecRequest("4F38n2000001"));
    // Read(17) returns after the first piece because the gap keeps the rest apart.
    const Bytes first = rig.port->Read(17);
    EXPECT_EQ(first.size(), 17u);
    EXPECT_EQ(first.back(), 0x03);
    const Bytes rest = rig.port->Read(1);
    // The rest is the lone check byte of the 18-byte tid answer.
    EXPECT_EQ(rest, Hex("1C"));
}

TEST(SimReaders, PacedAnswerTakesAtLeastItsLineTime)
{
    Rig rig("metratec");
    ASSERT_TRUE(rig.Ok());
    ReaderOptions options;
    options.pace = true;
    options.baud = 9600;  // about 1 ms a byte
    rig.reader->SetOptions(options);
    const Bytes request = Text("RDT SSL USR 0 20\r");  // 17 bytes out, 129 back
    const auto sent = Clock::now();
    rig.port->Send(request);
    const Bytes answer = rig.port->ReadLine();
    const auto took = Clock::now() - sent;
    ASSERT_EQ(answer.size(), 129u);
    // At 10 bits a byte, 17 + 129 = 146 bytes take 146 * 10 * 1000000 / 9600 = 152083 µs. That
    // line time is counted over both the request and the answer.
    EXPECT_GE(took, std::chrono::microseconds((17 + 129) * 10 * 1000000LL / 9600));
}
