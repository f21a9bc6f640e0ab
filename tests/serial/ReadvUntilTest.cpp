#include "PtyLink.h"
#include "SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A port that reports every byte it takes, so the feeding thread can send
// the next chunk only after the previous one was read: each chunk then
// arrives in reads of its own, whatever the machine's load.
class WatchedPort : public wxSerialPort
{
public:
    int Read(void* buf, std::size_t len) override
    {
        const int n = wxSerialPort::Read(buf, len);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken += static_cast<std::size_t>(n);
            m_changed.notify_all();
        }
        return n;
    }

    void ReadEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    // Until `bytes` were taken or the read ended (bounded, so a faulty read
    // that never takes them fails instead of hanging).
    void WaitTaken(std::size_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_ended || m_taken >= bytes; });
    }

    bool Ended()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_taken = 0;
    bool m_ended = false;
};

struct ReadCase
{
    const char* name;
    std::size_t maxLen;
    int timeoutMs;
    unsigned char eos;
    std::size_t eosPos;
    std::vector<std::string> chunks;  // sent one after the other as described above
    bool hangUp;                      // the far end closes after the last chunk was read
    std::string expected;             // what ReadvUntil returns
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string B(const char* s, std::size_t n)
{
    return std::string(s, n);
}

class SerialReadvUntil : public ::testing::TestWithParam<ReadCase>
{};

TEST_P(SerialReadvUntil, EndsAsTheTerminatorRulesSay)
{
    const ReadCase& c = GetParam();
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(6)) << pty.Error();
    WatchedPort port;
    wxSerialPortSettings line;
    line.baud = 230400;
    ASSERT_EQ(port.Open("com6", line), 0);

    std::thread feeder([&] {
        std::size_t sent = 0;
        for (const std::string& chunk : c.chunks) {
            pty.WriteAll(chunk.data(), chunk.size());
            sent += chunk.size();
            port.WaitTaken(sent);
        }
        if (c.hangUp && !port.Ended())
            pty.HangUp();
    });

    // Guard bytes past the maximum show any write beyond it.
    const unsigned char guard = 0xA5;
    std::vector<unsigned char> buf(c.maxLen + 16, guard);
    const int n = port.ReadvUntil(buf.data(), c.maxLen, c.timeoutMs, c.eos, c.eosPos);
    port.ReadEnded();
    feeder.join();

    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), c.expected);
    for (std::size_t i = static_cast<std::size_t>(n); i < buf.size(); ++i)
        ASSERT_EQ(buf[i], guard) << "byte " << i << " was written";

    if (c.hangUp)
        return;
    // Whatever the read did not return is still waiting, nothing more.
    std::string all;
    for (const std::string& chunk : c.chunks)
        all += chunk;
    const std::string rest = all.substr(c.expected.size());
    std::string left(rest.size() + 1, '\0');
    EXPECT_EQ(port.ReadvUntil(&left[0], rest.size(), 3000, 0, 0), static_cast<int>(rest.size()));
    left.resize(rest.size());
    EXPECT_EQ(left, rest);
    char extra;
    EXPECT_EQ(port.Read(&extra, 1), 0);
}

const unsigned char STX = 0x02, ETX = 0x03, CR = 0x0D, FE = 0xFE;

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialReadvUntil,
    ::testing::Values(
        // HARTING: 0xFE ends the answer wherever it lies; what came after it
        // in the same read is returned too.
        ReadCase{"fe_mid_chunk_ends_the_read",
                 512,
                 3000,
                 FE,
                 1,
                 {B("\x01\xFE\x02", 3), B("\x03\xFE", 2), "w"},
                 false,
                 B("\x01\xFE\x02", 3)},
        ReadCase{"fe_at_chunk_end",
                 512,
                 3000,
                 FE,
                 1,
                 {B("\xFF\xFF\x11\xFE", 4), B("\x55\xFE", 2)},
                 false,
                 B("\xFF\xFF\x11\xFE", 4)},
        // SCEMTEC: ETX two places before the end (ETX and BCC).
        ReadCase{"etx_then_bcc_in_next_read",
                 2048,
                 3000,
                 ETX,
                 2,
                 {B("\x02"
                    "1001\x03",
                    6),
                  B("\x01", 1), B("\x02Z", 2)},
                 false,
                 B("\x02"
                   "1001\x03\x01",
                   7)},
        ReadCase{"etx_and_bcc_in_one_chunk",
                 2048,
                 3000,
                 ETX,
                 2,
                 {B("\002AB\x03\x42", 5), B("\x02", 1)},
                 false,
                 B("\002AB\x03\x42", 5)},
        ReadCase{"etx_as_last_byte_waits_for_bcc",
                 2048,
                 3000,
                 ETX,
                 2,
                 {B("\002AB", 3), B("\x03", 1), B("\x00", 1), "Q"},
                 false,
                 B("\002AB\x03\x00", 5)},
        ReadCase{"single_etx_needs_one_more_byte", 2048, 3000, ETX, 2, {B("\x03", 1), "A", "B"}, false, B("\003A", 2)},
        ReadCase{"etx_and_bcc_mid_chunk_end_the_read",
                 2048,
                 3000,
                 ETX,
                 2,
                 {B("\002\003AB", 4), B("C\003D", 3), "E"},
                 false,
                 B("\002\003AB", 4)},
        // METRATEC: CR as the last byte.
        ReadCase{"cr_after_two_reads", 512, 3000, CR, 1, {"OK", "X\r", "Z"}, false, "OKX\r"},
        ReadCase{"cr_mid_chunk_ends_the_read", 512, 3000, CR, 1, {"A\rB", "C\r", "D"}, false, "A\rB"},
        ReadCase{"cr_lf_line_end", 512, 3000, CR, 1, {"OK\r\n", "Z"}, false, "OK\r\n"},
        ReadCase{"no_time_out_waits_for_terminator", 512, -1, CR, 1, {"A", "B", "\r", "Q"}, false, "AB\r"},
        // Time-out and maximum.
        ReadCase{"partial_answer_at_time_out",
                 2048,
                 300,
                 ETX,
                 2,
                 {B("\x02"
                    "12",
                    3)},
                 false,
                 B("\x02"
                   "12",
                   3)},
        ReadCase{"nothing_arrives", 512, 200, CR, 1, {}, false, ""},
        ReadCase{"stops_at_512", 512, 5000, CR, 1, {std::string(600, 'A')}, false, std::string(512, 'A')},
        ReadCase{"stops_at_2048", 2048, 5000, ETX, 2, {std::string(2100, 'B')}, false, std::string(2048, 'B')},
        ReadCase{"maximum_before_terminator", 4, 5000, CR, 1, {"abcd\r"}, false, "abcd"},
        ReadCase{"no_terminator_position", 2, 5000, CR, 0, {"\r\r\r"}, false, "\r\r"},
        // The far end hangs up: the read ends with what came, even without a time-out.
        ReadCase{"hang_up_ends_read", 512, -1, FE, 1, {B("\x01\x02", 2)}, true, B("\x01\x02", 2)},
        ReadCase{"hang_up_before_any_byte", 512, -1, FE, 1, {}, true, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(SerialReadvUntilPort, ClosedPortReturnsNothingAtOnce)
{
    wxSerialPort port;
    unsigned char buf[8] = {0};
    EXPECT_EQ(port.ReadvUntil(buf, sizeof buf, -1, CR, 1), 0);
    EXPECT_EQ(port.ReadvUntil(nullptr, sizeof buf, -1, CR, 1), 0);
}

// Padding behind the last answer (LF, NUL, a second CR) that lands in front
// of the next one is dropped; the answer ends at its own terminator and what
// followed it is returned behind it.
TEST(SerialReadvUntilPort, PaddingInFrontIsDroppedAndTheAnswerEndIsReported)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(6)) << pty.Error();
    wxSerialPort port;
    wxSerialPortSettings line;
    line.baud = 460800;
    ASSERT_EQ(port.Open("com6", line), 0);
    struct Case
    {
        std::string sent;
        std::string kept;
        std::size_t end;
    };
    const Case cases[] = {
        {B("\n\0\r", 3) + "OK\r", "OK\r", 3},
        {"OK\r\n", "OK\r\n", 3},
        {"AB\rCD\r", "AB\rCD\r", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        pty.WriteAll(c.sent.data(), c.sent.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buf[64] = {};
        std::size_t end = 99;
        const int n = port.ReadvUntil(buf, sizeof buf, 1000, CR, 1, &end, true);
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.kept);
        EXPECT_EQ(end, c.end);
    }
    // Nothing but padding: nothing kept, no answer.
    const std::string pad = B("\n\0", 2);
    pty.WriteAll(pad.data(), pad.size());
    char buf[8] = {};
    std::size_t end = 99;
    EXPECT_EQ(port.ReadvUntil(buf, sizeof buf, 100, CR, 1, &end, true), 0);
    EXPECT_EQ(end, 0u);
}

}  // namespace
