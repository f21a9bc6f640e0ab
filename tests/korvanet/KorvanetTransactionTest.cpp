// The frame and the transaction, seen through the exports on the wire of a
// pseudo-terminal.
#include "KorvanetTestSupport.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

using namespace korvtest;
using kol::sim::SimDravikReader;

namespace {

// Joins the byte runs in the order given into one vector; an empty list gives an empty vector. It
// builds an expected frame from a fixed head, a run of zero uid bytes and a fixed tail.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// With the context reset, no transport has ever been chosen. A command then fails at the send step
// with QRT_ERR_SEND. This differs from the QRT_ERR_NO_TRANSPORT that a failed open or a close
// leaves behind.
TEST(KorvanetNoTransport, CommandBeforeAnyTransportFailsToSend)
{
    ResetContext();
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_SEND, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(QRT_ERR_SEND, QRT_Reset(kDevice));
}

TEST(KorvanetNoTransport, FailedOpenLeavesNoTransport)
{
    ResetContext();
    kol::sim::TempPortFolder ports;  // com9 exists nowhere
    // An open of a port that does not exist returns 0. Afterwards every command reports
    // QRT_ERR_NO_TRANSPORT instead of the QRT_ERR_SEND seen in a context that never tried to open.
    EXPECT_EQ(0, QRT_Open(9, 115200));
    EXPECT_EQ(0, QRT_IsOpen());
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_Polling(kDevice, nullptr));
    // A null host also makes QRT_OpenNetwork return 0, and the transport stays unset, as the reset
    // that follows shows.
    EXPECT_EQ(0, QRT_OpenNetwork(nullptr, 1));
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_Reset(kDevice));
}

TEST_F(KorvanetComTest, VersionRequestIsTheDocumentedFrame)
{
    DeviceInfo info{};
    // LastRawRequest is the byte sequence as it crossed the line, so the whole frame is compared,
    // trailer included, and not only the decoded content.
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFD, 0x3F, 0x11, 0x02, 0x00, 0x20, 0xF1, 0xFE}), reader.LastRawRequest());
    EXPECT_EQ(3, info.deviceType);
    // The reader's fixed answer fills the serial number and info bytes; each four-byte run is
    // compared in the order it sits in the record.
    EXPECT_EQ((Bytes{0x78, 0x56, 0x34, 0x12}), Bytes(info.serialNumber, info.serialNumber + 4));
    EXPECT_EQ((Bytes{0x01, 0x0D, 0x03, 0x61}), Bytes(info.infoBytes, info.infoBytes + 4));
}

TEST_F(KorvanetComTest, TidReadRequestIsTheDocumentedFrame)
{
    const uint8_t uid[12] = {};
    TagRecord record{};
    // Two blocks, 5, start block 0x80 and a 12-byte uid of zeros. The expected frame puts the
    // twelve zero bytes between the fixed head and the three closing bytes.
    ASSERT_EQ(0, QRT_readBlock(kDevice, 2, 5, 0x80, uid, 12, &record));
    const Bytes expected =
        Concat({{0xFF, 0xFF, 0xFD, 0x3F, 0x11, 0x83, 0x02, 0x10, 0x80}, Bytes(12, 0x00), {0xB5, 0xC0, 0xFE}});
    EXPECT_EQ(expected, reader.LastRawRequest());
}

TEST_F(KorvanetComTest, CrcByteFeIsStuffedAndUnderstood)
{
    // A device address whose version request (kind 4: no data byte) has
    // 0xFE as its CRC low byte.
    int device = -1;
    // Tries device addresses 1 through 0xF7 and keeps the first whose checked bytes give a CRC low
    // byte of 0xFE. If none exists, device stays -1 and the assertion below fails the test.
    for (int d = 1; d < 0xF8 && device < 0; ++d) {
        const uint8_t checked[] = {0xFD, static_cast<uint8_t>(d), 0x11, 0x02};
        if ((SimDravikReader::Crc(checked, sizeof checked) & 0xFF) == 0xFE)
            device = d;
    }
    ASSERT_GT(device, 0);
    reader.SetAddress(static_cast<uint8_t>(device));
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(device, 4, &info));
    const Bytes raw = reader.LastRawRequest();
    // The kind-0 version frame is ten bytes and carries a 0x00 data byte. This one drops that byte
    // but still has ten, because the stuffed CRC byte appears on the wire as the pair 0xF8, 0x03.
    ASSERT_EQ(10u, raw.size());
    EXPECT_EQ((Bytes{0xF8, 0x03}), Bytes(raw.begin() + 6, raw.begin() + 8));
    EXPECT_EQ(0xFE, raw.back());
    // Requests() holds the content the reader decoded after unstuffing. It shows the reader saw
    // address, own address and command, with no data byte.
    EXPECT_EQ((Bytes{static_cast<uint8_t>(device), 0x11, 0x02}), reader.Requests().back());
}

TEST_F(KorvanetComTest, StuffedAnswerBytesAreUnstuffed)
{
    // Every frame-control value inside the answer data.
    reader.PushScriptedAnswer({0x0D, 0x00, 0xFD, 0xF8, 0xFE, 0xFB, 0x01});
    // Of the seven scripted bytes, the first two do not reach answer.data. The last five must
    // arrive exactly as listed, which shows the library undid the reader's stuffing.
    AnswerData answer{};
    ASSERT_EQ(0, QRT_getStatus(kDevice, &answer));
    ASSERT_EQ(5, answer.length);
    EXPECT_EQ((Bytes{0xFD, 0xF8, 0xFE, 0xFB, 0x01}), Bytes(answer.data, answer.data + 5));
}

TEST_F(KorvanetComTest, GarbageBeforeTheAnswerIsDropped)
{
    reader.SetGarbageBeforeFrame(true);
    DeviceInfo info{};
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(3, info.deviceType);
}

TEST_F(KorvanetComTest, SilenceFailsAfterOneRound)
{
    // The short answer wait keeps the case quick. A request count of one shows silence is not
    // answered by a resend, and deviceType keeping 77 shows a failed call leaves the record
    // untouched.
    QRT_setTimeout(150);
    reader.SetSilent(true);
    DeviceInfo info{};
    info.deviceType = 77;
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(1u, reader.RequestCount());
    EXPECT_EQ(77, info.deviceType);
}

TEST_F(KorvanetComTest, AnswerFromAnotherDeviceIsRefusedUnlessBroadcast)
{
    // The reader signs its answers as 0x40. A request to 0x3F refuses that answer without a second
    // try, while a request to device 0 accepts it.
    reader.SetAnswerFrom(0x40);
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(1u, reader.RequestCount());
    EXPECT_EQ(0, QRT_getVersion(0, 0, &info));
    EXPECT_EQ(3, info.deviceType);
}

TEST_F(KorvanetComTest, OwnAndDeviceAddressesEqualToControlValuesWork)
{
    // The responder test reads the unstuffed answer.
    for (uint8_t address : {0xF8, 0xFB, 0xFD, 0xFE}) {
        // Each control value serves as the device address. The own address is set to a different
        // control value, so both addresses of every frame need stuffing in each round.
        reader.SetAddress(address);
        QRT_setSourceAddress(address == 0xF8 ? 0xFD : 0xF8);
        DeviceInfo info{};
        EXPECT_EQ(0, QRT_getVersion(address, 0, &info)) << std::hex << int(address);
        EXPECT_EQ(3, info.deviceType);
    }
}

TEST_F(KorvanetComTest, DamagedAnswerIsAskedAgainOnceTheLineIsInStep)
{
    // A damaged answer may be anybody's: the version query brings the line
    // back in step, then the same request goes once more.
    const uint8_t uid[12] = {};
    TagRecord record{};
    // One damaged answer. In each decoded request, byte 2 is the command: 0x83 for the block read
    // and 0x02 for the version query that comes between the two identical block reads.
    reader.SetBadCrc(1);
    EXPECT_EQ(0, QRT_readBlock(kDevice, 2, 5, 0x40, uid, 12, &record));
    EXPECT_EQ(2, record.blockCount);
    auto requests = reader.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(0x83, requests[0][2]);
    EXPECT_EQ((Bytes{0x3F, 0x11, 0x02, 0x00}), requests[1]);
    EXPECT_EQ(requests[0], requests[2]);

    // Always damaged: a few version queries, then no answer within the deadline.
    reader.ClearRequests();
    // Every answer is now damaged. With a 200 ms wait the call must end within 2 s, having sent
    // two to four requests, and every one after the first must be a version query.
    reader.SetBadCrc(-1);
    QRT_setTimeout(200);
    const long long taken =
        MsTaken([&] { EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_readBlock(kDevice, 2, 5, 0x40, uid, 12, &record)); });
    EXPECT_LT(taken, 2000);
    requests = reader.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_LE(requests.size(), 4u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(0x02, requests[i][2]);
}

TEST_F(KorvanetComTest, StatusBytesMapToResults)
{
    struct Case
    {
        int status;
        int result;
    } cases[] = {{0x00, 0}, {0x1F, 0}, {0x20, -3032}, {0x80, -3128}, {0xFF, -3255}};
    for (const Case& c : cases) {
        reader.SetForcedStatus(c.status);
        EXPECT_EQ(c.result, QRT_OnOff_UHF_carrier(kDevice, 0)) << c.status;
        EXPECT_EQ(c.result, QRT_ResetStatus(kDevice)) << c.status;
    }
}

TEST_F(KorvanetComTest, SecondTransactionWhileOneRunsIsBusy)
{
    // A 2 s wait keeps the first call inside its answer wait while this thread sees the request
    // arrive. QRT_Reset issued then is refused at once and sends nothing, so the reader counts one
    // request.
    QRT_setTimeout(2000);
    reader.SetSilent(true);
    std::atomic<int> first{1};
    std::thread t([&] {
        DeviceInfo info{};
        first = QRT_getVersion(kDevice, 0, &info);
    });
    ASSERT_TRUE(reader.WaitForRequests(1, 5000));
    EXPECT_EQ(QRT_ERR_BUSY, QRT_Reset(kDevice));
    t.join();
    EXPECT_EQ(QRT_ERR_NO_ANSWER, first.load());
    EXPECT_EQ(1u, reader.RequestCount());
    // The failed one left the flag clear.
    reader.SetSilent(false);
    EXPECT_EQ(0, QRT_Reset(kDevice));
}

TEST_F(KorvanetComTest, ClosedPortFailsWithNoTransportAndReopens)
{
    // Both closes return 1. Afterwards a command sends nothing to the reader, and opening twice in
    // a row also returns 1 each time.
    EXPECT_EQ(1, QRT_Close());  // a good close
    EXPECT_EQ(1, QRT_Close());  // closed already
    EXPECT_EQ(0, QRT_IsOpen());
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(0u, reader.RequestCount());
    ASSERT_EQ(1, QRT_Open(kCom, 115200));
    EXPECT_EQ(1, QRT_Open(kCom, 115200));  // reopened
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetComTest, RoutingEnvelopeGoesThroughTheRouter)
{
    reader.SetRouter(0x05);
    const uint8_t router = 0x05;
    // With the router set, the decoded request starts with router 0x05 and the own address, and
    // carries the target 0x3F and the plain version request inside.
    ASSERT_EQ(1, QRT_RoutingON(&router, 1));
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ((Bytes{0x05, 0x11, 0x32, 0x3F, 0x02, 0x00}), reader.Requests().back());
    EXPECT_EQ(3, info.deviceType);

    // The answer must come from the router.
    reader.SetAnswerFrom(0x3F);
    reader.SetRouter(0x06);
    QRT_setTimeout(100);
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));

    // -1 turns both overrides off. After routing is switched off, the decoded request is the plain
    // four-byte version request again.
    reader.SetRouter(-1);
    reader.SetAnswerFrom(-1);
    ASSERT_EQ(1, QRT_RoutingOFF());
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ((Bytes{0x3F, 0x11, 0x02, 0x00}), reader.Requests().back());
}

TEST_F(KorvanetComTest, RoutingOnAcceptsExactlyOneRouterByte)
{
    const uint8_t route[2] = {0x05, 0x06};
    // Lengths 2, 0 and -1 and a null route each return 0 and leave routing off, as the plain
    // request sent afterwards shows.
    EXPECT_EQ(0, QRT_RoutingON(route, 2));
    EXPECT_EQ(0, QRT_RoutingON(route, 0));
    EXPECT_EQ(0, QRT_RoutingON(route, -1));
    EXPECT_EQ(0, QRT_RoutingON(nullptr, 1));
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ((Bytes{0x3F, 0x11, 0x02, 0x00}), reader.Requests().back());
}

TEST_F(KorvanetComTest, TooLongRequestsAreRefusedBeforeSending)
{
    const Bytes big(300, 0x11);
    const uint8_t uid[12] = {};
    AnswerData answer{};
    ConfigAnswer config{};
    TagRecord record{};
    int32_t result = 0;
    // Plain bytes that fit before stuffing, but not after.
    const Bytes stuffed(200, 0xFD);
    struct Case
    {
        const char* what;
        int got;
        int expected;
    } cases[] = {
        {"negative uid length", QRT_readBlock(kDevice, 1, 5, 0, uid, -1, &record), QRT_ERR_GROUP2_ARGUMENT},
        {"null uid", QRT_TagFunction(kDevice, 5, 12, nullptr, 0, nullptr, &answer), QRT_ERR_GROUP2_ARGUMENT},
        {"null data", QRT_TagFunction(kDevice, 5, 12, uid, 5, nullptr, &answer), QRT_ERR_GROUP2_ARGUMENT},
        {"long data", QRT_TagFunction(kDevice, 5, 12, uid, 300, big.data(), &answer), QRT_ERR_GROUP2_ARGUMENT},
        {"stuffed past a frame", QRT_configuration(kDevice, 1, 2, 200, stuffed.data(), &config),
         QRT_ERR_GROUP2_ARGUMENT},
        {"security data", QRT_setSecurity(kDevice, 0, 5, 0, nullptr, 4, &result), QRT_ERR_GROUP2_ARGUMENT},
        {"negative block size", QRT_writeBlock(kDevice, 1, 5, 0, -2, uid, 12, big.data()), QRT_ERR_GROUP2_ARGUMENT},
        {"too many blocks", QRT_writeBlock(kDevice, 200, 5, 0, 2, uid, 12, big.data()), QRT_ERR_GROUP2_ARGUMENT},
        {"open file data", QRT_openFileOperation(kDevice, -3, big.data()), QRT_ERR_GROUP2_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.got) << c.what;
    EXPECT_EQ(0u, reader.RequestCount());

    // A request that fits exactly still goes out.
    const Bytes fits(240, 0x11);
    // The 300-byte data above is refused, while 240 plain bytes still go out and succeed.
    EXPECT_EQ(0, QRT_openFileOperation(kDevice, 240, fits.data()));
}

TEST_F(KorvanetComTest, ResetCountsSilenceAsSuccessOnlyWhenTheRequestLeft)
{
    reader.SetSilent(true);
    QRT_setTimeout(100);
    // The reset returns 0 even though the reader is silent, because the request left: the reader
    // counts exactly one.
    EXPECT_EQ(0, QRT_Reset(kDevice));
    EXPECT_EQ(1u, reader.RequestCount());

    // A line that never falls quiet (kept full, so a stalled writer does
    // not open a gap): the version query that should bring it back in step
    // is answered, but never followed by a quiet line; the reset is not
    // sent and fails.
    reader.SetSilent(false);
    reader.ClearRequests();
    std::atomic<bool> babble{true};
    // A longer quiet period than the library's keeps a writer that the
    // scheduler holds back for a moment from opening a gap.
    korvanet::Context().timings.drainQuietMs = 150;
    const Bytes chatter(256, 0xFD);  // start bytes: frames begun, never ended
    // The first chunk is written before the reset starts, so the line is already busy when the
    // call begins. The thread keeps writing until the flag clears or a write fails.
    ASSERT_TRUE(reader.SendRaw(chatter));
    std::thread noise([&] {
        while (babble && reader.SendRaw(chatter)) {
        }
    });
    const int rc = QRT_Reset(kDevice);
    babble = false;
    noise.join();
    EXPECT_EQ(QRT_ERR_NO_ANSWER, rc);
    // Byte 2 of each decoded request is its command. No request may carry the reset's 0x01, only
    // the version queries sent to bring the line back in step.
    for (const Bytes& request : reader.Requests())
        EXPECT_NE(0x01, request[2]) << "the reset went out on a line out of step";
}

TEST_F(KorvanetComTest, AnswerLongerThanAFrameWithoutEndFails)
{
    QRT_setTimeout(200);
    reader.SetSilent(true);
    std::thread t([&] {
        reader.WaitForRequests(1, 5000);
        // Starts like an answer but runs past 400 bytes before its closing 0xFE. The library must
        // give up on it and return QRT_ERR_NO_ANSWER instead of accepting it.
        Bytes junk = {0xFF, 0xFF, 0xFD, 0x11, 0x3F, 0x02, 0x00};
        junk.resize(400, 0x42);
        junk.push_back(0xFE);
        reader.SendRaw(junk);
    });
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    t.join();
}

TEST_F(KorvanetComTest, ShortAnswersFailInsteadOfFillingRecords)
{
    // An answer that ends before the status byte.
    QRT_setTimeout(200);
    reader.SetSilent(true);
    std::thread t([&] {
        reader.WaitForRequests(1, 5000);
        // A frame whose content ends after the command byte, with no status byte, so the call must
        // fail rather than fill info.
        reader.SendRaw(SimDravikReader::Frame({0x11, 0x3F, 0x02}));
    });
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    t.join();
    reader.SetSilent(false);
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));  // in step again

    // Answers cut before the positions the parsers read.
    struct Case
    {
        const char* what;
        Bytes answer;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"version without type",
         {0x02, 0x00, 1, 2, 3, 4, 0x72},
         [] {
             DeviceInfo i{};
             return QRT_getVersion(kDevice, 0, &i);
         },
         QRT_ERR_GROUP2},
        {"active without info",
         {0x03, 0x00, 1, 2, 3, 4, 0x72, 0x20},
         [] {
             DeviceInfo i{};
             return QRT_getActive(kDevice, &i);
         },
         QRT_ERR_GROUP1},
        {"timing cut",
         {0x06, 0x00, 1, 2, 3},
         [] {
             uint8_t t[6];
             return QRT_GetTiming(kDevice, t);
         },
         QRT_ERR_GROUP2},
        {"security without result",
         {0x86, 0x00},
         [] {
             int32_t r;
             return QRT_setSecurity(kDevice, 0, 5, 0, nullptr, 0, &r);
         },
         QRT_ERR_GROUP2},
    };
    // Each scripted answer is pushed just before its own call, so every call meets its own
    // truncated answer. The active-info case expects QRT_ERR_GROUP1; the others expect
    // QRT_ERR_GROUP2.
    for (Case& c : cases) {
        reader.PushScriptedAnswer(c.answer);
        EXPECT_EQ(c.expected, c.call()) << c.what;
    }
}

TEST(KorvanetNoRadio, RadioCallsFailWithoutTheRadioLibrary)
{
    ResetContext();
    // Without the radio library, the count call fails with QRT_ERR_RADIO while select and close
    // return 0. None of them leaves a transport behind.
    EXPECT_EQ(QRT_ERR_RADIO, QRT_attachedRadios());
    EXPECT_EQ(0, QRT_selRadio(1));
    EXPECT_EQ(0, QRT_closeRadio());
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetComTest, ReportWaitingBeforeARequestIsNotItsAnswer)
{
    const Bytes report = SimDravikReader::Frame({0x11, 0x3F, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA1});
    ASSERT_TRUE(reader.SendRaw(report));
    // Wait until the report waits in the line's input.
    ASSERT_TRUE(WaitFor([&] { return reader.LineInputWaiting() >= static_cast<int>(report.size()); }));
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(3, info.deviceType);
}

TEST_F(KorvanetComTest, ThePortIsExclusiveOnlyWhileOpen)
{
    const std::string line = ports.Ports() + "/com" + std::to_string(kCom);
    // 1 while the library holds the line open, 0 once it has closed it.
    EXPECT_EQ(1, kol::sim::ExclusiveFlag(line));
    ASSERT_EQ(1, QRT_Close());
    EXPECT_EQ(0, kol::sim::ExclusiveFlag(line));
    // A rate the line refuses fails the open after the port was taken: it is
    // given back all the same.
    EXPECT_EQ(0, QRT_Open(kCom, 12345));
    EXPECT_EQ(0, kol::sim::ExclusiveFlag(line));
    ASSERT_EQ(1, QRT_Open(kCom, 115200));
    EXPECT_EQ(1, kol::sim::ExclusiveFlag(line));
}

TEST_F(KorvanetComTest, ClosingRestoresTheLineSettings)
{
    ASSERT_EQ(1, QRT_Close());
    // Opens the line directly to set canonical mode, echo and 9600 baud. This gives the library
    // non-default settings to save on open and restore on close.
    const int fd = ::open((ports.Ports() + "/com3").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(0, tcgetattr(fd, &before));
    before.c_lflag |= ICANON | ECHO;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(0, tcsetattr(fd, TCSANOW, &before));
    ::close(fd);
    ASSERT_EQ(9600, reader.LineBaud());

    ASSERT_EQ(1, QRT_Open(kCom, 115200));
    EXPECT_EQ(115200, reader.LineBaud());
    DeviceInfo info{};
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    // ModeSet returns 1 and changes the line to 57600. An unsupported 12345 returns 0.
    EXPECT_EQ(1, QRT_ModeSet(57600));
    EXPECT_EQ(57600, reader.LineBaud());
    EXPECT_EQ(0, QRT_ModeSet(12345));
    ASSERT_EQ(1, QRT_Close());
    // Close brings back the 9600 baud and the local flags from before the open, not the rate set
    // by ModeSet.
    EXPECT_EQ(9600, reader.LineBaud());
    termios after{};
    const int again = ::open((ports.Ports() + "/com3").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    ASSERT_EQ(0, tcgetattr(again, &after));
    ::close(again);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

// The same on COM: bytes that keep coming one at a time without an end
// byte end the call at the answer wait plus a frame's wire time.
TEST_F(KorvanetComTest, DribblingLineEndsTheCallAtItsDeadline)
{
    QRT_setTimeout(300);
    reader.SetSilent(true);
    std::atomic<bool> dribble{true};
    std::thread line([&] {
        if (!reader.WaitForRequests(1, 5000))
            return;
        reader.SendRaw({0xFF, 0xFF, 0xFD});
        // Opens a frame, then adds one byte every 50 ms. 400 rounds would take 20 s, so only the
        // call's deadline can end it: at least the 300 ms wait and under 1500 ms.
        for (int i = 0; i < 400 && dribble.load(); ++i) {
            reader.SendRaw({0x11});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    DeviceInfo info{};
    const long long ms = MsTaken([&] { EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info)); });
    // Clearing the flag ends the dribbling thread early, so the join does not wait out its rounds.
    dribble = false;
    line.join();
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 1500);
}
