// The TCP transport: connecting, closing, the transport states, and peers
// that close early.
#include "KorvanetTestSupport.h"
#include "ProcessState.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace korvtest;
using kol::sim::SimDravikReader;

namespace {

// A one-shot peer: accepts one connection, runs `serve` on it, closes it.
class OneShotPeer
{
public:
    explicit OneShotPeer(std::function<void(int)> serve)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        m_thread = std::thread([this, serve] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        });
    }
    ~OneShotPeer()
    {
        m_thread.join();
        ::close(m_listen);
    }
    int port = 0;

private:
    int m_listen = -1;
    std::thread m_thread;
};

// Reads until a whole request frame came in.
void ReadRequest(int fd)
{
    uint8_t b;
    while (::recv(fd, &b, 1, 0) == 1 && b != 0xFE) {
    }
}

}  // namespace

TEST_F(KorvanetTcpTest, CommandsWorkOverTcp)
{
    ASSERT_NO_FATAL_FAILURE(ExpectVersionAndBlocks(reader, 8, 0x40));
    DeviceInfo info{};

    reader.SetBadCrc(-1);
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    reader.SetBadCrc(0);
    reader.SetAnswerFrom(0x40);
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetTcpTest, SilenceFailsAfterTheReceiveWait)
{
    korvanet::Context().timings.tcpAnswerMs = 200;
    reader.SetSilent(true);
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(1u, reader.RequestCount());
}

TEST_F(KorvanetTcpTest, SecondOpenWhileConnectedLeavesNoTransport)
{
    EXPECT_EQ(0, QRT_OpenNetwork("127.0.0.1", port));
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(1, QRT_CloseNetwork());
    EXPECT_EQ(0, QRT_CloseNetwork());  // nothing left to close
    ASSERT_EQ(1, QRT_OpenNetwork("localhost", port));
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    // Closed as after QRT_Close: no transport.
    EXPECT_EQ(1, QRT_CloseNetwork());
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(0, QRT_OpenNetwork("no-such-host.invalid", port));
    EXPECT_EQ(0, QRT_OpenNetwork("127.0.0.1", 1));  // refused
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetTcpTest, OpeningTheComPortClosesTheSocket)
{
    kol::sim::TempPortFolder ports;
    kol::sim::SimDravikReader com;
    ASSERT_TRUE(com.Start(ports.Ports(), kCom));
    ASSERT_EQ(1, QRT_Open(kCom, 115200));
    EXPECT_FALSE(korvanet::Context().tcp.HasSocket());
    DeviceInfo info{};
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(1u, com.RequestCount());
    EXPECT_EQ(0u, reader.RequestCount());
}

TEST(KorvanetTcpPeer, AnswerBeforeThePeerClosesIsKept)
{
    ResetContext();
    OneShotPeer peer([](int fd) {
        ReadRequest(fd);
        const Bytes answer = SimDravikReader::Frame({0x11, 0x3F, 0x0E, 0x00});
        ::send(fd, answer.data(), answer.size(), 0);
    });
    ASSERT_EQ(1, QRT_OpenNetwork("127.0.0.1", peer.port));
    EXPECT_EQ(0, QRT_ResetStatus(kDevice));
    ResetContext();
}

TEST(KorvanetTcpPeer, ClosedPeerDoesNotKillTheProcess)
{
    ResetContext();
    korvanet::Context().timings.tcpAnswerMs = 200;
    OneShotPeer peer([](int) {});
    ASSERT_EQ(1, QRT_OpenNetwork("127.0.0.1", peer.port));
    DeviceInfo info{};
    for (int i = 0; i < 4; ++i) {
        const int rc = QRT_getVersion(kDevice, 0, &info);
        EXPECT_TRUE(rc == QRT_ERR_NO_ANSWER || rc == QRT_ERR_SEND) << rc;
    }
    ResetContext();
}

TEST_F(KorvanetTcpTest, ReportWaitingBeforeARequestIsNotItsAnswer)
{
    ASSERT_TRUE(WaitFor([&] { return reader.SendUnsolicited({}); }));
    ASSERT_TRUE(reader.SendUnsolicited({{0x11, 0x3F, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA1}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(3, info.deviceType);
}

TEST(KorvanetTcpPeer, RefusedConnectsLeaveNoSocketBehind)
{
    ResetContext();
    const int before = CountEntries("/proc/self/fd");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(0, QRT_OpenNetwork("127.0.0.1", 1));
    EXPECT_EQ(before, CountEntries("/proc/self/fd"));
    EXPECT_EQ(0, QRT_CloseNetwork());
    ResetContext();
}

TEST_F(KorvanetTcpTest, RandomAnswersNeverWritePastTheRecords)
{
    // Each record sits between guard bytes; answers of random length and
    // content must never reach them, whatever their length bytes announce.
    constexpr size_t kGuard = 32;
    alignas(8) uint8_t buffer[kGuard + sizeof(TagRecord) + kGuard];
    auto intact = [&](size_t recordSize) {
        for (size_t i = 0; i < sizeof buffer; ++i)
            if ((i < kGuard || i >= kGuard + recordSize) && buffer[i] != 0xA5)
                return false;
        return true;
    };
    uint8_t* record = buffer + kGuard;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    const uint8_t uid[12] = {};
    const uint8_t read[5] = {0x10, 0, 0, 3, 4};
    for (int round = 0; round < 120; ++round) {
        const int kind = round % 6;
        static const uint8_t kEcho[6] = {0x83, 0x0B, 0x88, 0x85, 0x09, 0x06};
        Bytes answer = {kEcho[kind], static_cast<uint8_t>(next() % 0x24)};
        const int extra = next() % 140;
        for (int i = 0; i < extra; ++i)
            answer.push_back(next());
        if (kind == 1 && !answer.empty())
            answer[0] = (next() & 1) ? 0x41 : 0x40;
        reader.PushScriptedAnswer(answer);
        std::memset(buffer, 0xA5, sizeof buffer);
        int rc = 0;
        size_t size = 0;
        switch (kind) {
        case 0:
            size = sizeof(TagRecord);
            rc = QRT_readBlock(kDevice, 2, 5, 0x80, uid, 12, reinterpret_cast<TagRecord*>(record));
            break;
        case 1:
            size = sizeof(BusEvent);
            rc = QRT_Polling(kDevice, reinterpret_cast<BusEvent*>(record));
            break;
        case 2:
            size = sizeof(AnswerData);
            rc = QRT_TagFunction(kDevice, 5, 12, uid, 5, read, reinterpret_cast<AnswerData*>(record));
            break;
        case 3:
            size = sizeof(AnswerData);
            rc = QRT_Trigger(kDevice, 0, reinterpret_cast<AnswerData*>(record));
            break;
        case 4:
            size = sizeof(ConfigAnswer);
            rc = QRT_configuration(kDevice, 1, 2, 0, nullptr, reinterpret_cast<ConfigAnswer*>(record));
            break;
        default:
            size = 6;
            rc = QRT_GetTiming(kDevice, record);
            break;
        }
        EXPECT_TRUE(intact(size)) << "round " << round << " result " << rc;
        // Only the documented results come back.
        EXPECT_TRUE(rc >= -3255) << rc;
        EXPECT_TRUE(rc <= 0x23) << rc;
    }
}

// Waits on the socket end at their deadlines, not after a count of waits
// that a signal may cut short: under a 1 ms timer signal the answer wait
// still takes its whole time, and bytes that come within the quiet period
// still make one block.
TEST_F(KorvanetTcpTest, AnswerWaitKeepsItsDeadlineUnderSignals)
{
    korvanet::Context().timings.tcpAnswerMs = 400;
    reader.SetSilent(true);
    DeviceInfo info{};
    TimerSignals signals;
    ASSERT_TRUE(signals.Armed());
    const long long taken = MsTaken([&] { EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info)); });
    EXPECT_GE(taken, 400);
    EXPECT_LT(taken, 4000);
}

TEST(KorvanetTcpPeer, ReceiveWaitKeepsItsDeadlineUnderSignals)
{
    ResetContext();
    // On a byte from the library: a pause, then three bytes; then it waits
    // until the library closes.
    OneShotPeer peer([](int fd) {
        uint8_t b;
        if (::recv(fd, &b, 1, 0) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const uint8_t part[3] = {1, 2, 3};
        ::send(fd, part, sizeof part, 0);
        while (::recv(fd, &b, 1, 0) > 0) {
        }
    });
    ASSERT_EQ(1, QRT_OpenNetwork("127.0.0.1", peer.port));
    korvanet::CTcpLink& link = korvanet::Context().tcp;
    uint8_t block[16];
    long got = 0;
    {
        TimerSignals signals;
        EXPECT_TRUE(signals.Armed());
        const uint8_t go = 0;
        EXPECT_EQ(1u, link.Send(&go, 1));
        got = link.ReceiveSome(block, sizeof block, Clock::now() + std::chrono::milliseconds(3000));
    }
    EXPECT_EQ(3, got);
    ResetContext();  // closing the socket ends the peer
}

// A connect that the peer never completes gives up after the connect limit
// (about 20 s by default) and leaves no transport.
TEST(KorvanetTcpPeer, ConnectGivesUpAfterItsLimit)
{
    ResetContext();
    korvanet::Context().timings.tcpConnectMs = 300;
    FullListener dead;
    ASSERT_TRUE(dead.Full());
    std::atomic<bool> done{false};
    std::thread release([&] {  // so that a connect without a limit still ends
        WaitFor([&] { return done.load(); }, 5000);
        dead.Close();
    });
    const long long taken = MsTaken([&] { EXPECT_EQ(0, QRT_OpenNetwork("127.0.0.1", dead.port)); });
    done = true;
    release.join();
    EXPECT_GE(taken, 300);
    EXPECT_LT(taken, 3000);
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
    ResetContext();
}

// A peer that answers one byte at a time and never ends the frame: the call
// ends at its deadline from the send, not a wait renewed by every byte, and
// a transport export on another thread gets the bus by then.
TEST(KorvanetTcpPeer, DribblingPeerEndsTheCallAtItsDeadline)
{
    ResetContext();
    korvanet::Context().timings.tcpAnswerMs = 500;
    std::atomic<bool> closed{false};
    OneShotPeer peer([&](int fd) {
        ReadRequest(fd);
        const uint8_t start[3] = {0xFF, 0xFF, 0xFD};
        ::send(fd, start, sizeof start, MSG_NOSIGNAL);
        const uint8_t b = 0x11;
        for (int i = 0; i < 400 && !closed.load() && ::send(fd, &b, 1, MSG_NOSIGNAL) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    ASSERT_EQ(1, QRT_OpenNetwork("127.0.0.1", peer.port));
    long long closeMs = -1;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closeMs = MsTaken([] { EXPECT_EQ(1, QRT_CloseNetwork()); });
    });
    DeviceInfo info{};
    const long long callMs = MsTaken([&] { EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info)); });
    closer.join();
    closed = true;
    EXPECT_GE(callMs, 500);
    EXPECT_LT(callMs, 1500);
    EXPECT_LT(closeMs, 1500);
    ResetContext();
}
