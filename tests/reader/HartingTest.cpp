// HARTING readers end to end through the reader object and a simulated
// reader speaking Korvanet bus frames on a pseudo-terminal.
#include <chrono>
#include <cstring>
#include <thread>

#include "SimRig.h"

namespace {

using kol::sim::Bytes;
using kol::sim::SimHartingReader;
using kol::sim::SimTag;
using Harting = rig::SimFamily<SimHartingReader, VENDOR_HARTING>;

// Turns each logged request frame back into its payload, in request order, so tests can compare
// command bytes without the frame wrapping.
std::vector<Bytes> Payloads(const SimHartingReader& sim)
{
    std::vector<Bytes> payloads;
    for (const Bytes& frame : sim.Requests())
        payloads.push_back(rig::HartingPayload(frame));
    return payloads;
}

std::string Brackets(const Bytes& bytes)
{
    return TraceText(bytes, "<%02X>");
}

TEST_F(Harting, ScanSendsTheVersionProbe)
{
    // The probe frame the scan must send. The answer built below carries the bytes 72 20 that the
    // next test varies.
    ASSERT_NO_FATAL_FAILURE(ExpectScanFinds("HARTING QRT500", rig::Hex("FF FF FD 3F 11 02 96 9F FE")));
    const Bytes answer = SimHartingReader::Frame(rig::Hex("11 3F 02 00 01 02 03 04 72 20 00 00 00 00"));
    const std::vector<std::string> expected = {"Scan COM Port 03\n", "<FF><FF><FD><3F><11><02><96><9F><FE>\n",
                                               Brackets(answer) + "\n", "Connected Reader: QRT500 V1.13 (865MHz)\n"};
    EXPECT_EQ(sink.Lines(), expected);
}

TEST_F(Harting, ProbeNeedsTheDeviceTypeBytesInTheAnswer)
{
    // A short timeout keeps the failing scans quick; each of the failures below waits for an
    // answer that never fits.
    ShortTimeout();
    sim.SetVersionBytes(0x72, 0x21);
    EXPECT_FALSE(reader.ScanComPort(rig::kPort));
    EXPECT_EQ(reader.m_hartingPort, nullptr);
    // A short answer: stale bytes 11 and 12 from earlier do not count.
    sim.SetResponder(
        [](const Bytes&) { return std::optional<Bytes>(SimHartingReader::Frame(rig::Hex("11 3F 02 00"))); });
    // Byte 11 is set to 'r' (0x72) and byte 12 to ' ' (0x20), the values a good answer carries
    // there. The scan must still fail, which shows it reads only bytes the short answer actually
    // delivered.
    reader.m_buffer[11] = 'r';
    reader.m_buffer[12] = ' ';
    EXPECT_FALSE(reader.ScanComPort(rig::kPort));
    EXPECT_EQ(reader.GetVendor(), VENDOR_NONE);
    // Another bus address: no answer at all.
    sim.SetResponder(nullptr);
    sim.SetVersionBytes(0x72, 0x20);
    reader.m_deviceAddress = 0x40;
    EXPECT_FALSE(reader.ScanComPort(rig::kPort));
    reader.m_deviceAddress = 0x13F;  // only the low byte counts
    // 0x13F and 0x3F share the low byte, so the scan finds the reader again.
    EXPECT_TRUE(reader.ScanComPort(rig::kPort));
}

TEST_F(Harting, InventoryTakesTheIdentifierAndTheTagHandle)
{
    Connect();
    char text[CReader::TEXT_ROOM] = {};
    EXPECT_EQ(reader.Inventory(text), 0);
    // The identifier is printed as spaced hex bytes, and 0x30 from the answer becomes the tag
    // handle.
    EXPECT_STREQ(text, "0E 30 00 E2 00 12 34 56 78 9A BC DE F0 00 01");
    EXPECT_EQ(reader.m_tagHandle, 0x30);
    ASSERT_EQ(sim.Requests().size(), 1u);
    EXPECT_EQ(Payloads(sim)[0], rig::Hex("83 06 10 42 00 00 00 00 00 00 00 00 00 00 00 00"));
    const Bytes request = sim.Requests()[0];
    // The two bytes before the closing byte of the request are its CRC and must match these
    // values.
    EXPECT_EQ(request[request.size() - 3], 0xA5);
    EXPECT_EQ(request[request.size() - 2], 0x46);
    EXPECT_EQ(sink.Lines()[0], "Tag Inventory\n");

    // The handle goes into the tag-function requests that follow.
    sim.ClearLog();
    EXPECT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E2 00 34 12");
    // The inventory's handle 0x30 now appears as the fourth payload byte, where a fresh connection
    // sends 0x35.
    EXPECT_EQ(Payloads(sim)[0], rig::Hex("88 10 01 30 10 00 00 02 04"));
}

TEST_F(Harting, InventoryWithAnEmptyIdentifierKeepsTheHandle)
{
    Connect();
    sim.SetResponder([](const Bytes&) {
        return std::optional<Bytes>(
            SimHartingReader::Frame(rig::Hex("11 3F 41 00 00 00 00 10 00 00 00 06 10 00 00 02 30 00")));
    });
    char text[CReader::TEXT_ROOM] = {};
    // An answer with an identifier length of zero still succeeds, printing only that length, and
    // the handle stays at its start value 0x35.
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "00");
    EXPECT_EQ(reader.m_tagHandle, 0x35);
}

TEST_F(Harting, InventoryWithoutATagFails)
{
    Connect();
    ShortTimeout();
    tag.SetInField(false);
    char text[CReader::TEXT_ROOM] = "kept";
    // With no tag, all ten attempts are used. The result is the length of the last answer rather
    // than an error code, and the text buffer is not written.
    const int r = reader.Inventory(text);
    EXPECT_GT(r, 0) << "an answer without a tag record fails with its length";
    EXPECT_EQ(sim.Requests().size(), 10u);
    EXPECT_STREQ(text, "kept");
}

TEST_F(Harting, ReadEpcFillsTheEightEpcCells)
{
    Connect();
    uint32_t epc[8];
    // 0xBEEF fills every cell first, so any cell the read does not write would show up in the loop
    // below.
    for (uint32_t& c : epc)
        c = 0xBEEF;
    EXPECT_EQ(reader.ReadEpc(epc), 0);
    EXPECT_EQ(Payloads(sim)[0], rig::Hex("83 08 10 40 00 00 00 00 00 00 00 00 00 00 00 00"));
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(epc[w], tag.Word(SimTag::kEpc, w)) << w;
    EXPECT_EQ(sink.Lines()[0], "Tag Read EPC\n");
}

TEST_F(Harting, ReadEpcPlacesDataByTheIdentifierLength)
{
    Connect();
    // A four-byte identifier: the data begin at raw byte 23, not 33.
    sim.SetResponder([](const Bytes&) {
        return std::optional<Bytes>(
            SimHartingReader::Frame(rig::Hex("11 3F 41 00 00 00 00 10 00 00 04 30 00 E2 00 08 10 00 00 02 "
                                             "00 00 30 00 E2 00 12 34 56 78 9A BC DE F0 00 01")));
    });
    uint32_t epc[8] = {};
    EXPECT_EQ(reader.ReadEpc(epc), 0);
    // The eight words come from the sixteen bytes after the four-byte identifier: 0000, 3000, E200
    // and so on up to 0001 in epc[7].
    EXPECT_EQ(epc[1], 0x3000u);
    EXPECT_EQ(epc[7], 0x0001u);
    // A short answer stores what is there and never the CRC as data.
    sim.SetResponder([](const Bytes&) {
        return std::optional<Bytes>(
            SimHartingReader::Frame(rig::Hex("11 3F 41 00 00 00 00 10 00 00 00 02 10 00 00 02 AB CD 12")));
    });
    for (uint32_t& c : epc)
        c = 7;
    EXPECT_EQ(reader.ReadEpc(epc), 0);
    // AB CD gives 0xABCD; the odd byte 12 becomes the high byte of 0x1200, and epc[2] keeps its 7.
    EXPECT_EQ(epc[0], 0xABCDu);
    EXPECT_EQ(epc[1], 0x1200u);
    EXPECT_EQ(epc[2], 7u);
}

TEST_F(Harting, BankReadsInSixteenByteChunksByByteAddress)
{
    Connect();
    std::vector<uint32_t> user(477, 0xBEEF);
    EXPECT_EQ(reader.ReadBank(user.data(), user.size(), 3, 0, 477), 0);
    const std::vector<Bytes> payloads = Payloads(sim);
    // 477 words at eight words per request need 60 requests. The last one starts at byte 59 * 16 =
    // 944 = 0x3B0 (sent as B0 03) and asks for 0x0A bytes, the remaining 5 words.
    ASSERT_EQ(payloads.size(), 60u);
    EXPECT_EQ(payloads[0], rig::Hex("88 10 01 35 10 00 00 03 10"));
    EXPECT_EQ(payloads[59], rig::Hex("88 10 01 35 10 B0 03 03 0A"));
    for (int w = 0; w < 477; ++w)
        ASSERT_EQ(user[w], tag.Word(SimTag::kUser, w)) << w;

    struct Case
    {
        int bank;
        int address;
        int count;
        size_t requests;
    };
    // Request counts follow from eight words per request: 16 words need 2, 47 words need 6 and 432
    // words need 54.
    const Case cases[] = {{2, 0, 16, 2}, {3, 0, 47, 6}, {0, 8, 432, 54}};
    for (const Case& c : cases) {
        sim.ClearLog();
        std::vector<uint32_t> cells(SimTag::BankWords(c.bank), 0);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), c.bank, c.address, c.count), 0);
        EXPECT_EQ(sim.Requests().size(), c.requests);
        EXPECT_EQ(cells[c.address + c.count - 1], tag.Word(c.bank, c.address + c.count - 1));
    }
}

TEST_F(Harting, StatusTestAndShortAnswers)
{
    Connect();
    ShortTimeout();
    // The simulated reader now marks success with a status byte the reader does not accept. The
    // read is retried ten times and then fails with the frame length, leaving every cell at zero.
    sim.SetSuccessStatus(0x11);
    uint32_t tid[16] = {};
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 8), 28);  // 8 words in a 28-byte frame
    EXPECT_EQ(sim.Requests().size(), 10u);
    for (uint32_t c : tid)
        EXPECT_EQ(c, 0u);
    sim.SetSuccessStatus(0x10);
    EXPECT_EQ(reader.ReadBank(tid, 2, 0, 8), 0);
    EXPECT_EQ(tid[7], tag.Word(SimTag::kTid, 7));
    // An answer that ends before the status byte fails.
    sim.SetResponder([](const Bytes&) { return std::optional<Bytes>(Bytes{0xFF, 0xFF, 0xFD, 0x11, 0x3F, 0xFE}); });
    EXPECT_EQ(reader.WriteBank(3, 1, 2), READER_BAD_ANSWER);
    // A data count beyond the answer, or fewer bytes than asked for, fails.
    std::vector<uint32_t> cells(16, 9);
    // In the first body the count byte 0x7F runs far past the two data bytes. In the second the
    // count matches the two bytes, but eight words were asked for. Neither may write a cell.
    for (const char* body : {"11 3F 88 00 00 7F 12 34", "11 3F 88 00 00 02 12 34"}) {
        sim.SetResponder(
            [body](const Bytes&) { return std::optional<Bytes>(SimHartingReader::Frame(rig::Hex(body))); });
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), 2, 0, 8), READER_BAD_ANSWER);
    }
    for (uint32_t c : cells)
        EXPECT_EQ(c, 9u);
}

TEST_F(Harting, WriteBankAndItsBytes)
{
    Connect();
    EXPECT_EQ(reader.WriteBank(2, 14, 0x1000), 0);
    // Word address 14 is sent as byte address 28 (1C 00), followed by bank 2, a length of two
    // bytes and the value 10 00. The trace prints the same address as 00E.
    EXPECT_EQ(Payloads(sim)[0], rig::Hex("88 10 01 35 11 1C 00 02 02 10 00"));
    EXPECT_TRUE(tag.Word(SimTag::kTid, SimTag::kStatusWord) & SimTag::kStarted);
    EXPECT_EQ(sink.Lines()[0], "Tag Write Bank 02, Adr 00E\n");
}

TEST_F(Harting, FrameControlBytesAreStuffedBothWays)
{
    Connect();
    // Values that are frame-control bytes on the bus, written and read back.
    const uint16_t values[] = {0xFEFD, 0xF8FB, 0x00FE};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(reader.WriteBank(3, 10 + i, values[i]), 0);
    EXPECT_EQ(tag.Word(SimTag::kUser, 10), 0xFEFD);
    EXPECT_EQ(tag.Word(SimTag::kUser, 11), 0xF8FB);
    const Bytes first = sim.Requests()[0];
    const Bytes escaped = {0xF8, 0x03, 0xF8, 0x02};
    // 0xFEFD goes out as F8 03 F8 02, so both bytes are escaped in the frame and arrive unchanged
    // at the tag.
    EXPECT_NE(std::search(first.begin(), first.end(), escaped.begin(), escaped.end()), first.end());
    uint32_t user[20] = {};
    ASSERT_EQ(reader.ReadBank(user, 3, 10, 3), 0);
    // The reads must undo the escaping: each of the three values comes back exactly as written.
    EXPECT_EQ(user[10], 0xFEFDu);
    EXPECT_EQ(user[11], 0xF8FBu);
    EXPECT_EQ(user[12], 0x00FEu);

    // A bus address that must itself be escaped.
    reader.Disconnect();
    sim.SetDeviceAddress(0xFD);
    reader.m_deviceAddress = 0xFD;
    EXPECT_TRUE(reader.ScanComPort(rig::kPort));
    // Address 0xFD is escaped right after the preamble, taking bytes 3 and 4 of the probe.
    EXPECT_EQ(sim.Requests().back()[3], 0xF8);
    EXPECT_EQ(sim.Requests().back()[4], 0x02);
}

TEST_F(Harting, ResetRfAndTrigger)
{
    Connect();
    reader.ResetReader();
    // A reset sends two requests: the single-byte reset and then the payload that switches RF on.
    EXPECT_EQ(Payloads(sim), (std::vector<Bytes>{rig::Hex("01"), rig::Hex("81 FF")}));
    EXPECT_EQ(sim.Requests()[0], rig::Hex("FF FF FD 3F 11 01 0D AD FE"));
    struct Case
    {
        int (CReader::*op)();
        const char* title;
        const char* payload;
    };
    // Each operation must send exactly one payload and open the console with its title. The
    // waiting trigger variant sends the same bytes as the plain one.
    const Case cases[] = {
        {&CReader::TagRfOn, "Tag RF On\n", "81 FF"},
        {&CReader::TagRfOff, "Tag RF Off\n", "81 00"},
        {&CReader::TagTriggerOn, "Tag Trigger On\n", "85 FF"},
        {&CReader::TagTriggerOnWait, "Tag Trigger On\n", "85 FF"},
        {&CReader::TagTriggerOff, "Tag Trigger Off\n", "85 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        sim.ClearLog();
        sink.Clear();
        EXPECT_EQ((reader.*c.op)(), 0);
        EXPECT_EQ(Payloads(sim), std::vector<Bytes>{rig::Hex(c.payload)});
        EXPECT_EQ(sink.Lines()[0], c.title);
    }
    // The table ends with RF off and the trigger off, so the simulated carrier is down; a
    // following EPC read still succeeds.
    EXPECT_FALSE(sim.CarrierOn());
    uint32_t epc[8];
    EXPECT_EQ(reader.ReadEpc(epc), 0);
}

TEST_F(Harting, ALateAnswerInABankReadShiftsNoWord)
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

TEST_F(Harting, ALateAnswerIsNotTakenForTheNextOne)
{
    Connect();
    ShortTimeout();
    const Bytes tidRead = rig::Hex("88 10 01 35 10 00 00 02 04");
    // A direct TID read payload is used, so the late frame is tested on the bare exchange without
    // any bank-read loop around it.
    ASSERT_NO_FATAL_FAILURE(ExpectLateAnswerIgnored(
        [&] { return reader.KorvanetExchange(tidRead.data(), static_cast<int>(tidRead.size())); }));
}

TEST_F(Harting, OnlyOneFrameWithItsCrcAddressEchoAndLengthIsTaken)
{
    Connect();
    ShortTimeout();
    // To the PC (0x11) from the device (0x3F), the echo 0x88, status 0, then
    // the zero byte, the count and the TID words 4 to 7.
    auto body = [this](uint8_t from, uint8_t echo, int words) {
        Bytes b = {0x11, from, echo, 0x00, 0x00, static_cast<uint8_t>(2 * words)};
        for (int i = 4; i < 4 + words; ++i) {
            b.push_back(static_cast<uint8_t>(tag.Word(SimTag::kTid, i) >> 8));
            b.push_back(static_cast<uint8_t>(tag.Word(SimTag::kTid, i) & 0xFF));
        }
        return b;
    };
    const Bytes whole = SimHartingReader::Frame(body(0x3F, 0x88, 4));
    Bytes changed = whole;
    // Byte 11 falls among the data bytes. Flipping one bit there while keeping the CRC must make
    // the frame fail its check.
    changed[11] ^= 0x01;  // a data byte; the CRC kept
    Bytes noisy = {0x12, 0x34};
    noisy.insert(noisy.end(), whole.begin(), whole.end());
    Bytes onePreamble(whole.begin() + 1, whole.end());
    struct Case
    {
        const char* what;
        Bytes answer;
        bool good;
    };
    // Only the whole frame is accepted. Each other case breaks one thing: a cut end, the CRC,
    // leading noise, one missing preamble byte, the word count, the sender or the echo.
    const Case cases[] = {
        {"whole", whole, true},
        {"end cut", Bytes(whole.begin(), whole.end() - 4), false},
        {"data changed", changed, false},
        {"noise before", noisy, false},
        {"one preamble byte", onePreamble, false},
        {"three words", SimHartingReader::Frame(body(0x3F, 0x88, 3)), false},
        {"five words", SimHartingReader::Frame(body(0x3F, 0x88, 5)), false},
        {"another device", SimHartingReader::Frame(body(0x3E, 0x88, 4)), false},
        {"another command's echo", SimHartingReader::Frame(body(0x3F, 0x89, 4)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFirstAnswer(c.answer, c.good);
    }
}

TEST_F(Harting, SilentReaderAndGarbledAnswers)
{
    Connect();
    ShortTimeout();
    Silence();
    // The cells start at 1 so the test can show that failed reads leave them as they were.
    uint32_t epc[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(reader.ReadEpc(epc), READER_NO_REPLY);
    EXPECT_EQ(sim.Requests().size(), 10u);
    EXPECT_EQ(epc[0], 1u);
    // A silent reader gives the title plus one trace per attempt, ten in all, and no answer line.
    EXPECT_EQ(sink.Lines().size(), 11u) << "title and ten request traces, no answer lines";

    kol::sim::ReaderOptions garbled;
    garbled.garble = kol::sim::Garble::Corrupt;
    sim.SetOptions(garbled);
    EXPECT_EQ(reader.ReadEpc(epc), READER_BAD_ANSWER);
    EXPECT_EQ(epc[0], 1u);

    kol::sim::ReaderOptions oversized;
    oversized.garble = kol::sim::Garble::Oversize;
    oversized.oversizeBytes = 3000;
    sim.SetOptions(oversized);
    std::vector<uint32_t> cells(16, 5);
    // The read covers cells 4 and 5. Cells 3 and 6 next to them must keep their 5 even when the
    // answer is 3000 bytes too long.
    reader.ReadBank(cells.data(), cells.size(), 2, 4, 2);
    EXPECT_EQ(cells[3], 5u);
    EXPECT_EQ(cells[6], 5u);
}

}  // namespace
