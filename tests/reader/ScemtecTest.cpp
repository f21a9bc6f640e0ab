// SCEMTEC readers end to end through the reader object and a simulated
// SIH900 on a pseudo-terminal.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "SimRig.h"

namespace {

using kol::sim::Bytes;
using kol::sim::SimScemtecReader;
using kol::sim::SimTag;
using Scemtec = rig::SimFamily<SimScemtecReader, VENDOR_SCEMTEC>;

TEST_F(Scemtec, ScanConnectsAndTracesTheProbe)
{
    EXPECT_TRUE(reader.ScanComPort(rig::kPort));
    EXPECT_EQ(reader.GetVendor(), VENDOR_SCEMTEC);
    char name[CReader::TEXT_ROOM];
    reader.GetReaderName(name);
    EXPECT_STREQ(name, "SCEMTEC SIH900");
    ASSERT_EQ(sim.Requests().size(), 1u);
    EXPECT_EQ(sim.Requests()[0], (Bytes{0x02, 0x31, 0x30, 0x30, 0x31, 0x03, 0x01}));
    EXPECT_EQ(reader.m_length, 7);
    const std::vector<std::string> expected = {
        "Scan COM Port 03\n",
        "TX >> [STX]1001[ETX][SOH]\n",
        "Rx << [ACK][STX]SIHX900[ETX]" + std::string(1, char(0x02 ^ 0x03 ^ 'S' ^ 'I' ^ 'H' ^ 'X' ^ '9' ^ '0' ^ '0')) +
            "\n",
        "Connected Reader: SIHX\n",
    };
    EXPECT_EQ(sink.Lines(), expected);
}

TEST_F(Scemtec, ScanWithOtherFamiliesOnlyFindsNothing)
{
    reader.m_scanEnable[VENDOR_SCEMTEC - 1] = false;
    reader.m_scanEnable[VENDOR_METRATEC - 1] = true;
    ShortTimeout();
    EXPECT_FALSE(reader.ScanComPort(rig::kPort));
    EXPECT_FALSE(reader.IsConnected());
    EXPECT_EQ(reader.m_metratecPort, nullptr) << "the failed probe closed its port";
}

TEST_F(Scemtec, ProbeAnswersThatDoNotName)
{
    struct Case
    {
        const char* ident;
        bool connects;
    };
    const Case cases[] = {{"SIHX", true}, {"V2 SIHX", true}, {"SIH", false}, {"sihx", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        reader.Disconnect();
        sink.Clear();
        sim.SetProbeIdent(c.ident);
        // Bytes left in the buffer from earlier must not count.
        std::memcpy(reader.m_buffer + 40, "SIHX", 4);
        EXPECT_EQ(reader.ScanComPort(rig::kPort), c.connects);
        EXPECT_EQ(reader.IsConnected(), c.connects);
        EXPECT_EQ(reader.m_scemtecPort != nullptr, c.connects);
        EXPECT_EQ(reader.m_fecomPort, 0);
        EXPECT_EQ(reader.GetVendor(), c.connects ? VENDOR_SCEMTEC : VENDOR_NONE);
        EXPECT_EQ(sink.HasLine("Connected Reader: SIHX\n"), c.connects);
    }
}

TEST_F(Scemtec, SilentReaderIsNotConnected)
{
    ShortTimeout();
    Silence();
    EXPECT_FALSE(reader.ScanComPort(rig::kPort));
    EXPECT_EQ(reader.m_scemtecPort, nullptr);
    EXPECT_EQ(sink.Lines().back(), "Rx << \n") << "an empty answer still writes its line";
}

TEST_F(Scemtec, InventoryAndTidTexts)
{
    Connect();
    char text[CReader::TEXT_ROOM] = {};
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "3000 E200 1234 5678 9ABC DEF0 0001");
    EXPECT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E200 3412");
    const std::vector<std::string> commands = {"4F38n1000106", "4F38n2000001"};
    EXPECT_EQ(Commands(), commands);
    EXPECT_EQ(sink.Lines()[0], "Tag Inventory\n");
    EXPECT_EQ(sink.Lines()[1], "TX >> [STX]4F38n1000106[ETX][SP]\n");
    EXPECT_EQ(sink.Lines()[3], "Tag Read TID\n");
    EXPECT_EQ(sink.Lines()[4], "TX >> [STX]4F38n2000001[ETX]%\n");
    // SCEMTEC readers have no EPC read of their own.
    uint32_t epc[8] = {};
    sim.ClearLog();
    EXPECT_EQ(reader.ReadEpc(epc), READER_NO_REQUEST);
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(Scemtec, BankReadsInEightWordChunks)
{
    Connect();
    struct Case
    {
        int bank;
        int address;
        int count;
        size_t requests;
    };
    const Case cases[] = {{2, 0, 16, 2}, {3, 0, 47, 6}, {3, 0, 477, 60}, {0, 8, 432, 54}, {1, 1, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        sim.ClearLog();
        std::vector<uint32_t> cells(SimTag::BankWords(c.bank), 0xBEEF);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), c.bank, c.address, c.count), 0);
        EXPECT_EQ(sim.Requests().size(), c.requests);
        for (int w = 0; w < static_cast<int>(cells.size()); ++w) {
            const bool read = w >= c.address && w < c.address + c.count;
            ASSERT_EQ(cells[w], read ? tag.Word(c.bank, w) : 0xBEEFu) << "word " << w;
        }
    }
    sim.ClearLog();
    uint32_t tid[16];
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 16), 0);
    const std::vector<std::string> tidCommands = {"4F38n2000007", "4F38n2000807"};
    EXPECT_EQ(Commands(), tidCommands);
}

TEST_F(Scemtec, WriteBank)
{
    Connect();
    EXPECT_EQ(reader.WriteBank(2, 14, 0x1000), 0);
    EXPECT_EQ(Commands(), std::vector<std::string>{"5F38n2000E1000"});
    EXPECT_EQ(sim.Requests()[0].back(), 0x51);
    EXPECT_TRUE(tag.Word(SimTag::kTid, SimTag::kStatusWord) & SimTag::kStarted) << "the start command ran";
    EXPECT_EQ(reader.WriteBank(3, 0x1D0, 0xBEEF), 0);
    EXPECT_EQ(tag.Word(SimTag::kUser, 0x1D0), 0xBEEF);
    EXPECT_EQ(sink.Lines()[0], "Tag Write Bank 02, Adr 00E\n");
    // The tag refuses a word outside its bank.
    ShortTimeout();
    EXPECT_EQ(reader.WriteBank(3, 0x1FF, 1), 9);
}

TEST_F(Scemtec, NoTagFailsEveryAttemptWithTheAnswerLength)
{
    Connect();
    tag.SetInField(false);
    uint32_t user[477];
    for (uint32_t& c : user)
        c = 7;
    EXPECT_EQ(reader.ReadBank(user, 3, 0, 20), 10);  // ACK STX "4F38nn" ETX BCC
    EXPECT_EQ(sim.Requests().size(), 10u);
    for (uint32_t c : user)
        ASSERT_EQ(c, 7u);
}

TEST_F(Scemtec, SilentReaderGetsTenAttemptsAndAFailure)
{
    Connect();
    ShortTimeout();
    Silence();
    uint32_t tid[16] = {};
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 16), READER_NO_REPLY);
    EXPECT_EQ(sim.Requests().size(), 10u);
    for (uint32_t c : tid)
        EXPECT_EQ(c, 0u);
    char text[CReader::TEXT_ROOM] = "kept";
    reader.m_continuousInventory = true;
    EXPECT_EQ(reader.Inventory(text), READER_NO_REPLY);
    EXPECT_EQ(sim.Requests().size(), 12u);
    EXPECT_STREQ(text, "kept");
}

TEST_F(Scemtec, GarbledAndOversizedAnswers)
{
    Connect();
    ShortTimeout();
    kol::sim::ReaderOptions garbled;
    garbled.garble = kol::sim::Garble::Corrupt;
    sim.SetOptions(garbled);
    uint32_t tid[16] = {};
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 8), READER_BAD_ANSWER) << "a garbled answer fails its BCC";
    EXPECT_EQ(sim.Requests().size(), 10u);
    for (uint32_t c : tid)
        EXPECT_EQ(c, 0u);

    // The reader answers well again: the line comes back in step.
    sim.SetOptions(kol::sim::ReaderOptions());
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 8), 0);

    // Far more than the buffer holds: the read stops at the buffer's end,
    // without ETX and BCC, and nothing is stored.
    kol::sim::ReaderOptions oversized;
    oversized.garble = kol::sim::Garble::Oversize;
    oversized.oversizeBytes = 3000;
    sim.SetOptions(oversized);
    ExpectTidReadFails(4, 8, READER_BAD_ANSWER);
    // Its trace is cut inside one console line that still ends the line.
    for (const std::string& line : sink.Lines()) {
        EXPECT_LE(line.size(), 2047u);
        EXPECT_EQ(line.back(), '\n');
    }
    // The first answer's trace fills its line.
    const std::vector<std::string> lines = sink.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.size() > 2000u; }));

    ExpectExtraWordsDropped(5);
}

TEST_F(Scemtec, ALateAnswerInABankReadShiftsNoWord)
{
    Connect();
    ShortTimeout();
    // Late within the quiet wait, and after it: then the retry takes the
    // late answer and its own answer must not reach the next request.
    for (int lateMs : {40, 250}) {
        SCOPED_TRACE(lateMs);
        ExpectLateAnswerShiftsNothing(lateMs);
    }
}

TEST_F(Scemtec, ALateAnswerIsNotTakenForTheNextOne)
{
    Connect();
    ShortTimeout();
    // One exchange whose answer (the TID words) comes after the time-out.
    int n = CReader::CopyCommand(reader.m_buffer, sizeof reader.m_buffer, "4F38n2000001", 13);
    ASSERT_NO_FATAL_FAILURE(ExpectLateAnswerIgnored(
        [&] { return reader.ScemtecExchange(reinterpret_cast<const char*>(reader.m_buffer), n); }));
}

TEST_F(Scemtec, OnlyAWholeAnswerWithItsBccAndItsWordsIsTaken)
{
    Connect();
    ShortTimeout();
    const Bytes whole = SimScemtecReader::Frame("4F38ny" + TidHex());
    Bytes changed = whole;
    changed[10] = changed[10] == '1' ? '2' : '1';  // a data digit; the BCC kept
    const Bytes noisy = rig::Joined({0x37, 0xA5}, whole);
    const std::vector<rig::AnswerCase> cases = {
        {"whole", whole, true},
        {"tail cut", Bytes(whole.begin(), whole.end() - 3), false},
        {"BCC lost", Bytes(whole.begin(), whole.end() - 1), false},
        {"data changed", changed, false},
        {"noise before", noisy, false},
        {"no STX", Bytes(whole.begin() + 1, whole.end()), false},
        {"three words", SimScemtecReader::Frame("4F38ny" + TidHex().substr(4)), false},
    };
    ExpectFirstAnswers(cases);
    // What arrived still shows in the console.
    sink.Clear();
    ExpectFirstAnswer(noisy, false);
    EXPECT_TRUE(
        sink.HasLine("Rx << 7\xA5[ACK][STX]4F38ny" + TidHex() + "[ETX]" + std::string(1, char(whole.back())) + "\n"));
}

TEST_F(Scemtec, ResetRfAndTrigger)
{
    Connect();
    reader.ResetReader();
    EXPECT_EQ(Commands(), std::vector<std::string>{"1001"});
    EXPECT_EQ(sink.Lines()[0], "Reset Reader\n");
    sim.ClearLog();
    EXPECT_EQ(reader.TagRfOn(), 0);
    EXPECT_EQ(reader.TagRfOff(), 0);
    const std::vector<std::string> rf = {"F00001", "F00000"};
    EXPECT_EQ(Commands(), rf);
    sim.ClearLog();
    sink.Clear();
    EXPECT_EQ(reader.TagTriggerOff(), READER_NO_REQUEST);
    EXPECT_EQ(reader.TagTriggerOn(), READER_NO_REQUEST);
    EXPECT_EQ(reader.TagTriggerOnWait(), READER_NO_REQUEST);
    EXPECT_TRUE(sim.Requests().empty());
    const std::vector<std::string> titles = {"Tag Trigger Off\n", "Tag Trigger On\n", "Tag Trigger On\n"};
    EXPECT_EQ(sink.Lines(), titles);
}

TEST_F(Scemtec, DisconnectSendsTheStopCommandFirst)
{
    Connect();
    reader.Disconnect();
    EXPECT_EQ(Commands(), std::vector<std::string>{"1000"});
    const std::vector<std::string> lines = sink.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Disconnect Reader\n");
    EXPECT_EQ(lines[1], "TX >> [STX]1000[ETX][NUL]\n");
    EXPECT_EQ(lines[2].substr(0, 6), "Rx << ");
    EXPECT_EQ(reader.m_scemtecPort, nullptr);
    EXPECT_FALSE(reader.IsConnected());
    // The port can be opened again at once.
    EXPECT_TRUE(reader.ScanComPort(rig::kPort));
}

}  // namespace

namespace {

TEST_F(Scemtec, AnAnswerInPiecesIsReadWhole)
{
    Connect();
    // The TID answer is 18 bytes: ETX ends the first piece, the BCC comes alone.
    struct Case
    {
        std::vector<size_t> chunks;
    };
    const Case cases[] = {{{17}}, {{1, 8}}, {{16}}};
    for (const Case& c : cases) {
        kol::sim::ReaderOptions pieces;
        pieces.chunks = c.chunks;
        pieces.chunkGapMs = 40;
        sim.SetOptions(pieces);
        sim.ClearLog();
        char text[CReader::TEXT_ROOM] = {};
        EXPECT_EQ(reader.ReadTid(text), 0);
        EXPECT_STREQ(text, "E200 3412");
        EXPECT_EQ(sim.Requests().size(), 1u) << "one attempt";
    }
}

}  // namespace

namespace {

// The answer to a read of TID words first .. first + 7.
Bytes TidAnswer(const SimTag& tag, int first)
{
    std::string text = "4F38ny";
    char hex[8];
    for (int i = first; i < first + 8; ++i) {
        std::snprintf(hex, sizeof hex, "%04X", tag.Word(SimTag::kTid, i));
        text += hex;
    }
    return SimScemtecReader::Frame(text);
}

const char* const kTidFirst = "4F38n2000007";
const char* const kTidSecond = "4F38n2000807";

}  // namespace

// An answer followed by a copy of itself in the same read: whichever of the
// two was this request's, the line is out of step. The version query brings
// it back, and the read starts again from its first chunk, since the
// answers before the doubt may have been shifted too.
TEST_F(Scemtec, AnAnswerTwiceRestartsTheReadInStep)
{
    Connect();
    ShortTimeout();
    auto calls = std::make_shared<std::atomic<int>>(0);
    const Bytes second = TidAnswer(tag, 8);
    sim.SetResponder([calls, second](const Bytes& request) {
        if (rig::ScemtecCommand(request) == kTidSecond && calls->fetch_add(1) == 0)
            return std::optional<Bytes>(rig::Joined(second, second));
        return std::optional<Bytes>();
    });
    std::vector<uint32_t> tid(16, 0xBEEF);
    EXPECT_EQ(reader.ReadBank(tid.data(), tid.size(), SimTag::kTid, 0, 16), 0);
    const std::vector<std::string> commands = {kTidFirst, kTidSecond, "1001", kTidFirst, kTidSecond};
    EXPECT_EQ(Commands(), commands);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(tid[i], tag.Word(SimTag::kTid, i)) << "word " << i;
    // The console shows the resync like any exchange.
    EXPECT_TRUE(sink.HasLine("TX >> [STX]1001[ETX][SOH]\n"));
    EXPECT_EQ(reader.ConfirmOperation(), 0);
}

// A copy that comes only after the read has ended: the line must stay quiet
// for longer than the slowest answer before the operation counts, and the
// copy puts it out of step; the next operation is in step again.
TEST_F(Scemtec, ACopyAfterTheLastAnswerFailsTheOperation)
{
    Connect();
    ShortTimeout();
    const Bytes first = TidAnswer(tag, 0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    sim.SetResponder([calls, first](const Bytes& request) {
        if (rig::ScemtecCommand(request) == kTidFirst && calls->fetch_add(1) == 0)
            return std::optional<Bytes>(rig::Joined(first, first));
        return std::optional<Bytes>();
    });
    // A reader taking 40 ms over each answer, the copy 30 ms after it.
    kol::sim::ReaderOptions slow;
    slow.delayMs = 40;
    slow.chunks = {first.size()};
    slow.chunkGapMs = 30;
    sim.SetOptions(slow);
    std::vector<uint32_t> tid(16, 0xBEEF);
    EXPECT_EQ(reader.ReadBank(tid.data(), tid.size(), SimTag::kTid, 0, 8), 0);
    EXPECT_EQ(reader.ConfirmOperation(), READER_OUT_OF_STEP);

    sim.SetResponder(nullptr);
    sim.ClearLog();
    EXPECT_EQ(reader.ReadBank(tid.data(), tid.size(), SimTag::kTid, 0, 8), 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"1001", kTidFirst}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tid[i], tag.Word(SimTag::kTid, i)) << "word " << i;
    EXPECT_EQ(reader.ConfirmOperation(), 0);
}

// Line ends and fill behind an answer are no answer and no doubt: no resync.
TEST_F(Scemtec, PaddingAfterAnAnswerIsDropped)
{
    Connect();
    ShortTimeout();
    for (uint8_t pad : {uint8_t('\n'), uint8_t(0), uint8_t('\r')}) {
        SCOPED_TRACE(int(pad));
        sim.SetResponder([this, pad](const Bytes& request) {
            const std::string command = rig::ScemtecCommand(request);
            const int first = command == kTidFirst ? 0 : 8;
            return std::optional<Bytes>(rig::Joined(TidAnswer(tag, first), Bytes{pad}));
        });
        sim.ClearLog();
        std::vector<uint32_t> tid(16, 0xBEEF);
        EXPECT_EQ(reader.ReadBank(tid.data(), tid.size(), SimTag::kTid, 0, 16), 0);
        EXPECT_EQ(Commands(), (std::vector<std::string>{kTidFirst, kTidSecond}));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(tid[i], tag.Word(SimTag::kTid, i)) << "word " << i;
        EXPECT_EQ(reader.ConfirmOperation(), 0);
    }
}
