/*
 * Checks kol::SerialLine against a pseudo-terminal that the fixture links as port 5 in a temporary
 * port folder. The fixture first puts the slave into a cooked 9600 state, so each test can see
 * whether an open changed the terminal and whether closing or a failed open put it back. The tests
 * inspect the terminal settings, its exclusive flag and an flock lock through separate
 * descriptors, and check the result codes of Open, Apply and Close. Other tests feed Unmarker
 * hand-made read sequences to check how it strips the marks that PARMRK adds, and check
 * ParseFrameText on good and bad frame strings.
 */
#include "PtyLink.h"
#include "SerialLine.h"
#include "Termios.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds settings from a rate and an optional frame; Line(9600) gives 8 data bits, no parity and 1
// stop bit.
kol::SerialSettings Line(unsigned long baud, int dataBits = 8, kol::Parity parity = kol::Parity::None, int stopBits = 1)
{
    kol::SerialSettings s;
    s.baud = baud;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stopBits;
    return s;
}

// Puts the terminal in a cooked 9600 state, as a login line would have it.
void Cook(int fd)
{
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Only sets these flags and the rate on top of what the slave already had, so ExpectCooked can
    // check exactly these bits after a SerialLine has changed and restored them.
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

void ExpectCooked(int fd)
{
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_iflag & ICRNL);
    EXPECT_TRUE(t.c_oflag & OPOST);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

// Whether a second descriptor could take the lock that an open holds.
bool LockIsFree(const std::string& path)
{
    // A fresh open makes a new open file description, so the flock below conflicts with a lock the
    // line holds even within this process. An open that fails, as it does for a user other than
    // root while the exclusive flag is set, also counts as not free.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class SerialLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.Open(5)) << pty.Error();
        Cook(pty.SlaveFd());
    }

    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
};

TEST_F(SerialLineTest, ClosingGivesBackTheLineAsFound)
{
    kol::SerialLine line;
    ASSERT_EQ(line.Open(5, Line(115200, 7, kol::Parity::Even, 2)), kol::SerialResult::Ok);
    EXPECT_EQ(line.LineBaud(), 115200u);
    EXPECT_EQ(kol::sim::ExclusiveFlag(pty.SlavePath()), 1);
    EXPECT_FALSE(LockIsFree(pty.SlavePath()));
    // A refused change keeps the line as it was.
    EXPECT_EQ(line.Apply(Line(12345)), kol::SerialResult::Settings);
    EXPECT_EQ(line.LineBaud(), 115200u);
    EXPECT_EQ(line.Settings().dataBits, 7);

    EXPECT_EQ(line.Close(), kol::SerialResult::Ok);
    EXPECT_EQ(line.Close(), kol::SerialResult::NotOpen);
    ExpectCooked(pty.SlaveFd());
    // Closing clears the exclusive flag and drops the lock, although the fixture still holds its
    // own descriptor on the slave.
    EXPECT_EQ(kol::sim::ExclusiveFlag(pty.SlavePath()), 0);
    EXPECT_TRUE(LockIsFree(pty.SlavePath()));
}

struct RefusedSettings
{
    const char* name;
    kol::SerialSettings settings;
};

void PrintTo(const RefusedSettings& c, std::ostream* os)
{
    *os << c.name;
}

class SerialLineRefused : public SerialLineTest, public ::testing::WithParamInterface<RefusedSettings>
{};

// An open that fails after the line was taken leaves nothing behind.
TEST_P(SerialLineRefused, FailedOpenReleasesTheLine)
{
    kol::SerialLine line;
    // Each parameter is refused with Settings, and the checks after it require that the flag, the
    // lock and the termios change made during the open were all undone.
    EXPECT_EQ(line.Open(5, GetParam().settings), kol::SerialResult::Settings);
    EXPECT_FALSE(line.IsOpen());
    ExpectCooked(pty.SlaveFd());
    EXPECT_EQ(kol::sim::ExclusiveFlag(pty.SlavePath()), 0);
    EXPECT_TRUE(LockIsFree(pty.SlavePath()));
    EXPECT_EQ(line.Open(5, Line(57600)), kol::SerialResult::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLineRefused,
    ::testing::Values(RefusedSettings{"odd_rate", Line(12345)}, RefusedSettings{"zero_rate", Line(0)},
                      RefusedSettings{"four_data_bits", Line(9600, 4)},
                      RefusedSettings{"three_stop_bits", Line(9600, 8, kol::Parity::None, 3)},
                      RefusedSettings{"unknown_parity", Line(9600, 8, static_cast<kol::Parity>(9))}),
    [](const ::testing::TestParamInfo<RefusedSettings>& info) { return std::string(info.param.name); });

TEST_F(SerialLineTest, LockHeldElsewhereRefusesTheOpen)
{
    // Root passes the exclusive flag; the lock still keeps a second user out.
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    kol::SerialLine line;
    // Opening by path rather than by number still meets the held lock and returns Busy; the flag
    // and the cooked state show that the refused open changed nothing.
    EXPECT_EQ(line.Open(pty.SlavePath(), Line(9600)), kol::SerialResult::Busy);
    EXPECT_EQ(kol::sim::ExclusiveFlag(pty.SlavePath()), 0);
    ExpectCooked(pty.SlaveFd());
    ::close(holder);
    EXPECT_EQ(line.Open(pty.SlavePath(), Line(9600)), kol::SerialResult::Ok);
}

using Bytes = std::vector<uint8_t>;

// An answer of a FEIG reader to a one-word read whose bus address and both
// CRC bytes are 0xFF, as the line delivers it with the marking on: every
// 0xFF doubled.
const Bytes kFeigAnswer = {0x0B, 0xFF, 0xB0, 0x00, 0x01, 0x02, 0x00, 0xEE, 0x3C, 0xFF, 0xFF};
// Adds the doubling that PARMRK without ISTRIP gives a real 0xFF: {0x41, 0xFF} becomes {0x41,
// 0xFF, 0xFF}, and no other byte changes.
Bytes Marked(const Bytes& plain)
{
    Bytes out;
    for (uint8_t b : plain) {
        out.push_back(b);
        if (b == 0xFF)
            out.push_back(0xFF);
    }
    return out;
}

TEST(Unmarker, UndoesTheLinesMarksAcrossReads)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> reads;  // what each read of the descriptor gave
        Bytes bytes;
        uint64_t damaged;
        bool inMark;
    };
    // Gives every byte of the marked answer its own read, so each doubled 0xFF is split across two
    // Unmark calls and the first half must be carried between them.
    std::vector<Bytes> oneByteReads;
    for (uint8_t b : Marked(kFeigAnswer))
        oneByteReads.push_back({b});
    // Marks follow POSIX PARMRK: 0xFF 0xFF is one real 0xFF, 0xFF 0x00 X is a byte X received with
    // an error that is kept and counted as damaged, and a break arrives as 0xFF 0x00 0x00; a lone
    // 0xFF before another byte is dropped and counted. For example, 41 FF 00 37 42 yields 41 37 42
    // with one damaged.
    const Case cases[] = {
        {"plain bytes", {{0x41, 0x00, 0x42}}, {0x41, 0x00, 0x42}, 0, false},
        {"a real 0xFF", {{0x41, 0xFF, 0xFF, 0x42}}, {0x41, 0xFF, 0x42}, 0, false},
        {"a damaged byte", {{0x41, 0xFF, 0x00, 0x37, 0x42}}, {0x41, 0x37, 0x42}, 1, false},
        {"a damaged 0xFF", {{0xFF, 0x00, 0xFF, 0x42}}, {0xFF, 0x42}, 1, false},
        {"a damaged NUL", {{0xFF, 0x00, 0x00}}, {0x00}, 1, false},  // a break reads the same
        {"three damaged bytes", {{0xFF, 0x00, 0x01, 0xFF, 0x00, 0x02, 0xFF, 0x00, 0x00}}, {0x01, 0x02, 0x00}, 3, false},
        {"0xFF cut after its first half", {{0x41, 0xFF}, {0xFF, 0x42}}, {0x41, 0xFF, 0x42}, 0, false},
        {"damage mark cut after \\377", {{0x41, 0xFF}, {0x00, 0x37}}, {0x41, 0x37}, 1, false},
        {"damage mark cut after \\377 \\0", {{0xFF, 0x00}, {0x37, 0x42}}, {0x37, 0x42}, 1, false},
        {"a read that ends inside a mark", {{0x41, 0xFF, 0x00}}, {0x41}, 0, true},
        {"FEIG answer with 0xFF address and CRC", {Marked(kFeigAnswer)}, kFeigAnswer, 0, false},
        {"the same answer a byte a read", oneByteReads, kFeigAnswer, 0, false},
        {"\\377 before another byte", {{0xFF, 0x41}}, {0x41}, 1, false},
    };
    for (const Case& c : cases) {
        kol::serial::Unmarker u;
        Bytes got;
        // Each read is copied because Unmark rewrites the buffer in place and returns how many
        // decoded bytes now sit at its front; only those n are kept.
        for (Bytes read : c.reads) {
            const size_t n = u.Unmark(read.data(), read.size());
            ASSERT_LE(n, read.size()) << c.name;
            got.insert(got.end(), read.begin(), read.begin() + static_cast<long>(n));
        }
        EXPECT_EQ(got, c.bytes) << c.name;
        EXPECT_EQ(u.Damaged(), c.damaged) << c.name;
        EXPECT_EQ(u.InMark(), c.inMark) << c.name;
    }
}

TEST_F(SerialLineTest, LineMarksDamagedBytesAndDoublesARealFF)
{
    kol::SerialLine line;
    ASSERT_EQ(line.Open(5, Line(38400, 8, kol::Parity::Even)), kol::SerialResult::Ok);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
    // With even parity the slave checks input parity and marks errors. IGNPAR and IGNBRK are
    // cleared so that bad bytes and breaks stay in the stream, and BRKINT is cleared so that a
    // break neither flushes input nor raises a signal.
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_TRUE(t.c_iflag & PARMRK);
    EXPECT_FALSE(t.c_iflag & IGNPAR);
    EXPECT_FALSE(t.c_iflag & (IGNBRK | BRKINT));

    // The pseudo-terminal doubles every 0xFF the far end sends; one-byte
    // reads, as the Korvanet library's port makes, still see each once.
    ASSERT_TRUE(pty.WriteAll(kFeigAnswer.data(), kFeigAnswer.size()));
    Bytes got;
    // One deadline serves the whole loop, so each wait gets only what is left of the 2000 ms and a
    // stalled terminal fails the test instead of looping.
    const auto deadline = kol::SerialLine::After(2000);
    while (got.size() < kFeigAnswer.size()) {
        uint8_t b = 0;
        size_t n = 0;
        ASSERT_EQ(line.Read(&b, 1, n), kol::SerialResult::Ok);
        if (n == 1)
            got.push_back(b);
        else
            ASSERT_NE(line.WaitReadable(kol::SerialLine::MsLeft(deadline)), kol::SerialResult::TimedOut);
    }
    // The three 0xFF in the answer arrive doubled on the slave and come back as the 11 bytes sent,
    // with none counted as damaged.
    EXPECT_EQ(got, kFeigAnswer);
    EXPECT_EQ(line.Damaged(), 0u);
}

TEST_F(SerialLineTest, DamagedBytesAndBreaksAreCountedWhereverTheReadsEnd)
{
    // A pseudo-terminal has no framing errors: with the marking off on the
    // slave, the far end writes the marks a UART's line would carry, cut
    // in the middle of one, as two arrivals.
    kol::SerialLine line;
    ASSERT_EQ(line.Open(5, Line(38400)), kol::SerialResult::Ok);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
    // With PARMRK cleared, the terminal no longer doubles the far end's 0xFF, so the bytes written
    // below reach the line exactly as a marking UART would deliver them.
    t.c_iflag &= ~PARMRK;
    ASSERT_EQ(tcsetattr(pty.SlaveFd(), TCSANOW, &t), 0);
    // Traced through the decoding: 41, FF FF as one 0xFF, 42, then a mark split across the writes
    // (FF | 00 37) giving a damaged 37, then FF 00 00 giving a damaged NUL, and finally 43: six
    // bytes out, two damaged.
    const Bytes first = {0x41, 0xFF, 0xFF, 0x42, 0xFF};
    const Bytes second = {0x00, 0x37, 0xFF, 0x00, 0x00, 0x43};
    std::thread far([&] {
        pty.WriteAll(first.data(), first.size());
        // The pause makes the writes arrive separately, so the mark begun at the end of the first
        // write must survive between reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.WriteAll(second.data(), second.size());
    });
    uint8_t got[5] = {};
    size_t n = 0;
    EXPECT_EQ(line.ReadExact(got, sizeof got, kol::SerialLine::After(2000), n), kol::SerialResult::Ok);
    far.join();
    EXPECT_EQ(Bytes(got, got + n), Bytes({0x41, 0xFF, 0x42, 0x37, 0x00}));
    EXPECT_EQ(line.Damaged(), 2u);
    n = 0;
    uint8_t last = 0;
    EXPECT_EQ(line.ReadExact(&last, 1, kol::SerialLine::After(2000), n), kol::SerialResult::Ok);
    EXPECT_EQ(last, 0x43);
    EXPECT_EQ(line.Damaged(), 2u);
}

TEST(SerialLineOpen, UnmappedComNumberIsNoPort)
{
    kol::sim::TempPortFolder ports;
    kol::SerialLine line;
    // With an empty port folder, a number with no link gives NoSuchPort while a path to nothing
    // gives NoDevice, which keeps the two failures apart.
    EXPECT_EQ(line.Open(0, Line(9600)), kol::SerialResult::NoSuchPort);
    EXPECT_EQ(line.Open("/dev/kol-no-such-tty", Line(9600)), kol::SerialResult::NoDevice);
}

struct FrameCase
{
    const char* text;
    bool ok;
    int dataBits;
    kol::Parity parity;
    int stopBits;
};

TEST(SerialFrameText, ParsesOrLeavesTheSettingsAlone)
{
    const FrameCase cases[] = {
        {"8E1", true, 8, kol::Parity::Even, 1},
        {"7o2", true, 7, kol::Parity::Odd, 2},
        {"5N1", true, 5, kol::Parity::None, 1},
        {"9N1", false, 0, {}, 0},
        {"4N1", false, 0, {}, 0},
        {"8M1", false, 0, {}, 0},
        {"8N3", false, 0, {}, 0},
        {"8N", false, 0, {}, 0},
        {"8N11", false, 0, {}, 0},
        {"", false, 0, {}, 0},
        {nullptr, false, 0, {}, 0},
    };
    for (const FrameCase& c : cases) {
        const char* shown = c.text ? c.text : "(null)";
        // s starts from 6 data bits and space parity, which no case parses to, so a failed parse
        // that wrote any field would show; the rate is not part of the text and must stay 38400.
        kol::SerialSettings s = Line(38400, 6, kol::Parity::Space, 2);
        EXPECT_EQ(kol::ParseFrameText(c.text, s), c.ok) << shown;
        EXPECT_EQ(s.baud, 38400u) << shown;
        EXPECT_EQ(s.dataBits, c.ok ? c.dataBits : 6) << shown;
        EXPECT_EQ(s.parity, c.ok ? c.parity : kol::Parity::Space) << shown;
        EXPECT_EQ(s.stopBits, c.ok ? c.stopBits : 2) << shown;
    }
}

}  // namespace
