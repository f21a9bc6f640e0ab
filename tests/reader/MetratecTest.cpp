// METRATEC readers end to end through the reader object and a simulated
// DeskID UHF on a pseudo-terminal.
#include <chrono>
#include <cstring>
#include <thread>

#include "SimRig.h"

namespace {

using kol::sim::Bytes;
using kol::sim::SimMetratecReader;
using kol::sim::SimTag;
using Metratec = rig::SimFamily<SimMetratecReader, VENDOR_METRATEC>;

TEST_F(Metratec, ScanConnectsAndTracesTheProbe)
{
    // The probe is the text REV ended by a carriage return, and the reader must be identified from
    // the revision answer.
    ASSERT_NO_FATAL_FAILURE(ExpectScanFinds("METRATEC DESKID UHF", Bytes{'R', 'E', 'V', 0x0D}));
    // In the traces each carriage return is written as <CR>, and each line is marked Tx> when sent
    // and Rx> when received.
    const std::vector<std::string> expected = {"Scan COM Port 03\n", "Tx> REV<CR>\n", "Rx> DESKID_UHF 0100<CR>\n",
                                               "Connected Reader: DeskID UHF\n"};
    EXPECT_EQ(sink.Lines(), expected);
}

TEST_F(Metratec, ProbeAnswersThatDoNotName)
{
    struct Case
    {
        const char* revision;
        bool connects;
    };
    const Case cases[] = {
        {"DESKID_UHF", true},  {"V DESKID_UHF 2", true}, {"DESKID_UH", false},
        {"deskid_uhf", false}, {"HDESKID_UHF", false},  // an error letter first: an error answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        reader.Disconnect();
        sim.SetRevision(c.revision);
        // The name is placed at offset 100 from an earlier content, so only the current answer can
        // make the scan connect.
        std::memcpy(reader.m_buffer + 100, "DESKID_UHF", 10);
        EXPECT_EQ(reader.ScanComPort(rig::kPort), c.connects);
        EXPECT_EQ(reader.m_metratecPort != nullptr, c.connects);
        EXPECT_EQ(reader.GetVendor(), c.connects ? VENDOR_METRATEC : VENDOR_NONE);
    }
}

TEST_F(Metratec, ErrorAnswersOfTheExchange)
{
    Connect();
    struct Case
    {
        const char* reply;
        int result;
    };
    // Each three-letter code on its own is an error answer and yields -1 in both the result and
    // m_result. Any other reply yields its length including the CR: "OK" gives 3 and "DESKID_UHF
    // 0100" gives 16. "ACE1" gives 5 because the text goes on past the code.
    const Case cases[] = {
        {"ACE", -1}, {"TNR", -1}, {"NCM", -1}, {"RNG", -1}, {"HBE", -1}, {"IVF", -1}, {"PDE", -1},
        {"FLE", -1}, {"CER", -1}, {"OK", 3},   {"ACE1", 5}, {"CE", 3},   {"F", 2},    {"DESKID_UHF 0100", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        sim.SetErrorReply(c.reply);
        EXPECT_EQ(reader.MetratecExchange("REV", 3), c.result);
        EXPECT_EQ(reader.m_result, c.result);
    }
    // An answer cut short, without its CR, is no answer, whatever the buffer
    // held before; so is one with a CR before its end.
    ShortTimeout();
    sim.SetErrorReply("");
    const Bytes cut[] = {{'A', 'C', 'E'}, {'F'}, {'O', 'K'}, {'O', 0x0D, 'K', 0x0D}};
    for (const Bytes& answer : cut) {
        sim.SetResponder([answer](const Bytes&) { return std::optional<Bytes>(answer); });
        // These stale bytes would complete a cut answer, for example "ACE" with the CR at byte 3,
        // so the exchange must count only bytes received now.
        reader.m_buffer[1] = 'L';
        reader.m_buffer[3] = 0x0D;
        EXPECT_EQ(reader.MetratecExchange("REV", 3), READER_BAD_ANSWER);
    }
}

TEST_F(Metratec, InventoryTidAndTagHandle)
{
    Connect();
    char text[CReader::TEXT_ROOM] = {};
    // 0x35 is the handle a new connection starts with; after the inventory it is 0x45.
    EXPECT_EQ(reader.m_tagHandle, 0x35);
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "E200123456789ABCDEF00001");
    EXPECT_EQ(reader.m_tagHandle, 0x45);
    EXPECT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E2003412");
    const std::vector<std::string> commands = {"INV SSL", "RDT SSL TID 0 2"};
    EXPECT_EQ(Commands(), commands);
    const std::vector<std::string> lines = {
        "Tag Inventory\n", "Tx> INV SSL<CR>\n",         "Rx> E200123456789ABCDEF00001<CR>\n",
        "Tag Read TID\n",  "Tx> RDT SSL TID 0 2<CR>\n", "Rx> E2003412<CR>\n"};
    EXPECT_EQ(sink.Lines(), lines);
}

TEST_F(Metratec, InventoryThatDoesNotBeginWithE2Fails)
{
    Connect();
    sim.SetResponder([](const Bytes&) { return std::optional<Bytes>(Bytes{'3', '0', '0', '0', 0x0D}); });
    char text[CReader::TEXT_ROOM] = "kept";
    // The answer "3000" with its CR fails all ten attempts with its length 5. Neither the text nor
    // the handle changes.
    EXPECT_EQ(reader.Inventory(text), 5);
    EXPECT_EQ(sim.Requests().size(), 10u);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(reader.m_tagHandle, 0x35);
    tag.SetInField(false);
    sim.SetResponder(nullptr);
    // Without a tag the simulated reader answers TNR, which is an error answer, so the result is
    // -1.
    EXPECT_EQ(reader.Inventory(text), -1) << "TNR is an error answer";
}

TEST_F(Metratec, BankReadsInThirtyTwoWordChunksBetweenRfSwitches)
{
    Connect();
    std::vector<uint32_t> user(477, 0xBEEF);
    EXPECT_EQ(reader.ReadBank(user.data(), user.size(), 3, 0, 477), 0);
    const std::vector<std::string> commands = Commands();
    // 477 words at 32 words per read need 15 reads. The last one starts at 14 * 32 = 448 = 0x1C0
    // and reads 0x1D = 29 words, between the field switched on and off.
    ASSERT_EQ(commands.size(), 17u);  // SRI ON, 15 reads, SRI OFF
    EXPECT_EQ(commands.front(), "SRI ON");
    EXPECT_EQ(commands[1], "RDT SSL USR 0 20");
    EXPECT_EQ(commands[15], "RDT SSL USR 1C0 1D");
    EXPECT_EQ(commands.back(), "SRI OFF");
    for (int w = 0; w < 477; ++w)
        ASSERT_EQ(user[w], tag.Word(SimTag::kUser, w)) << w;

    struct Case
    {
        int bank;
        int address;
        int count;
        const char* first;
    };
    const Case cases[] = {{0, 8, 432, "RDT SSL RES 8 20"},
                          {2, 0, 16, "RDT SSL TID 0 10"},
                          {1, 1, 7, "RDT SSL EPC 1 7"},
                          {3, 0, 47, "RDT SSL USR 0 20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        sim.ClearLog();
        std::vector<uint32_t> cells(SimTag::BankWords(c.bank), 0);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), c.bank, c.address, c.count), 0);
        EXPECT_EQ(Commands()[1], c.first);
        // Two field switches plus one read per 32 words, rounded up: for example 432 words give 2
        // + 14 commands.
        EXPECT_EQ(Commands().size(), 2 + static_cast<size_t>((c.count + 31) / 32));
        EXPECT_EQ(cells[c.address + c.count - 1], tag.Word(c.bank, c.address + c.count - 1));
    }
}

TEST_F(Metratec, ZeroWordsStillSwitchTheField)
{
    Connect();
    uint32_t cells[4] = {};
    // Even with a count of zero, the field is still switched on and off.
    EXPECT_EQ(reader.ReadBank(cells, 3, 0, 0), 0);
    const std::vector<std::string> commands = {"SRI ON", "SRI OFF"};
    EXPECT_EQ(Commands(), commands);
}

TEST_F(Metratec, WriteBankAndFailures)
{
    Connect();
    EXPECT_EQ(reader.WriteBank(2, 14, 0x1000), 0);
    // Word address 14 is written as hex E and the value as four hex digits.
    const std::vector<std::string> commands = {"SRI ON", "WDT SSL TID E 1000", "SRI OFF"};
    EXPECT_EQ(Commands(), commands);
    EXPECT_TRUE(tag.Word(SimTag::kTid, SimTag::kStatusWord) & SimTag::kStarted);
    EXPECT_EQ(reader.WriteBank(3, 5, 0xBEEF), 0);
    EXPECT_EQ(tag.Word(SimTag::kUser, 5), 0xBEEF);

    // Refused: an error answer in every attempt; the field is still switched off.
    sim.ClearLog();
    EXPECT_EQ(reader.WriteBank(3, 0x1FF, 1), -1);
    // One SRI ON, ten refused WDT attempts and one SRI OFF make 12 commands.
    EXPECT_EQ(Commands().size(), 12u);
    EXPECT_EQ(Commands().back(), "SRI OFF");
    // An answer that is not OK fails with its length.
    sim.SetResponder([](const Bytes& r) {
        std::string c = rig::MetratecCommand(r);
        return std::optional<Bytes>(c.rfind("WDT", 0) == 0 ? Bytes{'D', 'O', 'N', 'E', 0x0D} : Bytes{'O', 'K', 0x0D});
    });
    // DONE with its CR is not OK, so the write fails with the answer's length, 5.
    EXPECT_EQ(reader.WriteBank(3, 5, 1), 5);
}

TEST_F(Metratec, RfOnKeepsTheFieldOnUntilRfOff)
{
    Connect();
    EXPECT_EQ(reader.TagRfOn(), 0);
    EXPECT_TRUE(reader.m_metratecRfOn);
    EXPECT_TRUE(sim.RfOn());
    sim.ClearLog();
    uint32_t tid[16] = {};
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 2), 0);
    EXPECT_EQ(reader.WriteBank(3, 1, 2), 0);
    // While RF is on, each operation still sends SRI ON but no SRI OFF, so the field stays up
    // between them.
    const std::vector<std::string> on = {"SRI ON", "RDT SSL TID 0 2", "SRI ON", "WDT SSL USR 1 0002"};
    EXPECT_EQ(Commands(), on);
    EXPECT_EQ(reader.TagRfOff(), 0);
    EXPECT_FALSE(reader.m_metratecRfOn);
    sim.ClearLog();
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 2), 0);
    EXPECT_EQ(Commands().back(), "SRI OFF");
    // A failed RF-on leaves the state alone.
    sim.SetErrorReply("NCM");
    EXPECT_EQ(reader.TagRfOn(), -1);
    EXPECT_FALSE(reader.m_metratecRfOn);
}

TEST_F(Metratec, TriggerOnWaitsInEveryAttemptAndSendsNothing)
{
    Connect();
    // Restores the default wait of a freshly built ReaderTimings for this test.
    reader.m_timing.triggerNoRequestMs = ReaderTimings().triggerNoRequestMs;
    ExpectTriggerWithoutRequest(reader, sink);
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(Metratec, ResetSendsBothCommandsEvenWithoutAnAnswer)
{
    Connect();
    ShortTimeout();
    kol::sim::ReaderOptions drop;
    // The first request, RST, gets no answer.
    drop.dropNext = 1;
    sim.SetOptions(drop);
    reader.ResetReader();
    // The unanswered RST puts the line in doubt: the revision query brings it
    // back in step first, and the console shows it.
    const std::vector<std::string> commands = {"RST", "REV", "MOD STD ETSI"};
    EXPECT_EQ(Commands(), commands);
    const std::vector<std::string> lines = {"Reset Reader\n",         "Tx> RST<CR>\n",
                                            "Tx> REV<CR>\n",          "Rx> DESKID_UHF 0100<CR>\n",
                                            "Tx> MOD STD ETSI<CR>\n", "Rx> OK<CR>\n"};
    EXPECT_EQ(sink.Lines(), lines);
}

TEST_F(Metratec, ALateAnswerInABankReadShiftsNoWord)
{
    Connect();
    ShortTimeout();
    // The field switch and the first read answer come late.
    // Late within the quiet wait, and after it: then the retry takes the
    // late answer and its own answer must not reach the next request.
    for (int lateMs : {40, 250}) {
        SCOPED_TRACE(lateMs);
        ExpectLateAnswerShiftsNothing(lateMs, 2);
    }
}

TEST_F(Metratec, SilentReaderAndLateAnswers)
{
    Connect();
    ShortTimeout();
    Silence();
    uint32_t user[40];
    for (uint32_t& c : user)
        c = 1;
    EXPECT_EQ(reader.ReadBank(user, 3, 0, 40), READER_NO_REPLY);
    EXPECT_EQ(Commands().size(), 12u);
    for (uint32_t c : user)
        ASSERT_EQ(c, 1u);

    // The reader back: the line comes back in step.
    sim.SetOptions(kol::sim::ReaderOptions());
    // A plain REV exchange answering with a positive length shows the line is usable again after
    // the silence.
    EXPECT_GT(reader.MetratecExchange("REV", 3), 0);
    // A late answer to one request must not become the next request's answer.
    ExpectLateAnswerIgnored([this] { return reader.MetratecExchange("INV SSL", 7); },
                            [this] {
                                char text[CReader::TEXT_ROOM] = {};
                                EXPECT_EQ(reader.ReadTid(text), 0);
                                EXPECT_STREQ(text, "E2003412");
                            });
}

TEST_F(Metratec, ReadAnswerOfAnotherLengthFailsTheAttempt)
{
    Connect();
    kol::sim::ReaderOptions extra;
    extra.extraWords = 1;
    sim.SetOptions(extra);
    // One extra word in the read answer makes the answer the wrong length, so the TID read must
    // fail with a bad answer.
    ExpectTidReadFails(4, 3, READER_BAD_ANSWER);
}

TEST_F(Metratec, OnlyALineOfTheDigitsAskedForIsTaken)
{
    Connect();
    ShortTimeout();
    auto line = [](const std::string& text) {
        Bytes bytes(text.begin(), text.end());
        bytes.push_back(0x0D);
        return bytes;
    };
    // The TID words 4 to 7 as hex digits, the only line the request below may accept.
    const std::string hex = TidHex();
    // Only the whole line passes. The others are cut without a CR, one word short or long,
    // preceded by noise, broken by a CR inside, or begin with a letter that is not hex.
    const std::vector<rig::AnswerCase> cases = {
        {"whole", line(hex), true},
        {"cut", Bytes(hex.begin(), hex.begin() + 10), false},
        {"one word short", line(hex.substr(4)), false},
        {"one word more", line(hex + "EEEE"), false},
        {"noise before", line("\x12\x9F" + hex), false},
        {"CR inside", line(hex.substr(0, 4) + "\r" + hex.substr(4)), false},
        {"not hex", line("G" + hex.substr(1)), false},
    };
    ExpectFirstAnswers(cases, [](const Bytes& request) { return rig::MetratecCommand(request) == "RDT SSL TID 4 4"; });
}

TEST_F(Metratec, DisconnectResetsRfStateAndTagHandle)
{
    Connect();
    char text[CReader::TEXT_ROOM];
    ASSERT_EQ(reader.Inventory(text), 0);
    ASSERT_EQ(reader.TagRfOn(), 0);
    sim.ClearLog();
    reader.Disconnect();
    // Disconnecting sends nothing to the reader. It still puts the handle back to 0x35 and clears
    // the RF flag.
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(sink.Lines().back(), "Disconnect Reader\n");
    EXPECT_EQ(reader.m_metratecPort, nullptr);
    EXPECT_EQ(reader.m_tagHandle, 0x35);
    EXPECT_FALSE(reader.m_metratecRfOn);
}

}  // namespace

namespace {

TEST_F(Metratec, AnAnswerInPiecesIsReadWhole)
{
    Connect();
    kol::sim::ReaderOptions pieces;
    // The answer is split after two bytes with an 80 ms pause, so "OK" arrives first and its CR
    // later.
    pieces.chunks = {2};
    pieces.chunkGapMs = 80;
    sim.SetOptions(pieces);
    EXPECT_EQ(reader.MetratecExchange("WDT SSL USR 1 0002", 18), 3) << "OK and CR after a pause";
    char text[CReader::TEXT_ROOM] = {};
    // A TID read right after shows that the second piece was taken with the first answer and not
    // left for the next one.
    EXPECT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E2003412");
}

}  // namespace

// "No tag" is the reader's answer to the read: the read asks again at once,
// without bringing the line back in step first.
TEST_F(Metratec, AnErrorAnswerIsAnAnswerInStep)
{
    Connect();
    ShortTimeout();
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Only the first RDT gets TNR. The empty optional returned for every other request leaves the
    // usual answer, as the successful reads show.
    sim.SetResponder([calls](const Bytes& request) {
        if (rig::MetratecCommand(request).compare(0, 3, "RDT") == 0 && calls->fetch_add(1) == 0)
            return std::optional<Bytes>(Bytes{'T', 'N', 'R', '\r'});
        return std::optional<Bytes>();
    });
    std::vector<uint32_t> user(40, 0xBEEF);
    EXPECT_EQ(reader.ReadBank(user.data(), user.size(), SimTag::kUser, 0, 40), 0);
    // The failed read is sent again at once with no REV between. 40 words then take a 32-word read
    // and an 8-word read at 0x20.
    const std::vector<std::string> commands = {"SRI ON", "RDT SSL USR 0 20", "RDT SSL USR 0 20", "RDT SSL USR 20 8",
                                               "SRI OFF"};
    EXPECT_EQ(Commands(), commands);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(user[i], tag.Word(SimTag::kUser, i)) << "word " << i;
    EXPECT_EQ(reader.ConfirmOperation(), 0);
}
