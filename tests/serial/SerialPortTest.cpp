/*
 * Checks wxSerialPort on pseudo-terminals that are linked as COM numbers in a temporary port
 * folder. It covers which names and numbers reach a port, the error code for each way an open can
 * fail, exclusive ownership from open until Close or destruction, and the terminal settings an
 * open leaves behind. The I/O tests pass every byte value both ways, check that Read returns at
 * once with whatever is waiting and reports a hang-up, and check that a timed write to a master
 * nobody drains stops short with an exact count. Each test builds its own folder and
 * pseudo-terminal, so no state is shared.
 */
#include "ComPorts.h"
#include "PtyLink.h"
#include "SerialPort.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

wxSerialPortSettings Line(unsigned long baud)
{
    wxSerialPortSettings s;
    s.baud = baud;
    return s;
}

TEST(SerialPortOpen, ComNameAndPathOpenThePseudoTerminal)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(7)) << pty.Error();

    // Lower case, upper case and the device namespace spelling all map to the com7 link, and
    // DevicePath reports that link rather than the slave it points to; a second Close gives the
    // not-open code.
    for (const char* name : {"com7", "COM7", "\\\\.\\COM7"}) {
        wxSerialPort port;
        EXPECT_EQ(port.Open(name, Line(115200)), 0) << name;
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.DevicePath(), pty.LinkPath());
        EXPECT_EQ(port.Close(), 0);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.Close(), wxSERIAL_ERR_NOTOPEN);
    }
    {
        // This object goes out of scope at the closing brace, which releases com7 before byPath
        // opens the slave directly.
        wxSerialPort byNumber;
        EXPECT_EQ(byNumber.Open(7, Line(115200)), 0);
        EXPECT_EQ(byNumber.DevicePath(), pty.LinkPath());
    }
    wxSerialPort byPath;
    EXPECT_EQ(byPath.Open(pty.SlavePath().c_str(), Line(9600)), 0);
    // byPath still holds the slave, so the wxString overload naming com7 is refused as busy.
    wxSerialPort byWxString;
    EXPECT_EQ(byWxString.Open(wxString("com7"), Line(9600)), wxSERIAL_ERR_BUSY);
}

struct OpenFailure
{
    const char* name;
    // How com9 is set up: "pty" a pseudo-terminal, "file" a plain file,
    // "dangling" a link to nothing, "" no entry.
    const char* com9;
    const char* device;
    wxSerialPortSettings settings;
    int expected;
};

void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.name;
}

wxSerialPortSettings With(unsigned long baud, int dataBits, int stopBits)
{
    wxSerialPortSettings s;
    s.baud = baud;
    s.dataBits = dataBits;
    s.stopBits = stopBits;
    return s;
}

class SerialPortOpenFails : public ::testing::TestWithParam<OpenFailure>
{};

TEST_P(SerialPortOpenFails, WithItsCode)
{
    const OpenFailure& c = GetParam();
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    const std::string com9 = ports.Ports() + "/com9";
    kol::sim::PtyLink pty;
    const std::string how = c.com9;
    if (how == "pty") {
        ASSERT_TRUE(pty.Open(9)) << pty.Error();
    } else if (how == "file") {
        // A plain file can be opened but is not a terminal, and this case expects the settings
        // code rather than no-device.
        std::ofstream(com9) << "not a terminal";
    } else if (how == "dangling") {
        ASSERT_EQ(symlink("/dev/kol-no-such-tty", com9.c_str()), 0);
    }

    std::string device = c.device;
    // For example, with three devices listed the name becomes com13.
    if (device == "next")  // the first number neither linked nor listed
        device = "com" + std::to_string(kol::ListSerialDevices().size() + 10);
    wxSerialPort port;
    EXPECT_EQ(port.Open(device.c_str(), c.settings), c.expected);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.DevicePath(), "");

    // A COM name and its number open the same port with the same result.
    int number = 0;
    char rest = 0;
    // sscanf returns 1 only for "com" followed by a number and nothing else: com9 and com0 take
    // this path, com9x also fills rest and returns 2, and ttyfoo or a path returns 0.
    if (std::sscanf(device.c_str(), "com%d%c", &number, &rest) == 1) {
        wxSerialPort byNumber;
        EXPECT_EQ(byNumber.Open(number, c.settings), c.expected) << number;
        EXPECT_FALSE(byNumber.IsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialPortOpenFails,
    ::testing::Values(OpenFailure{"unknown_name", "", "ttyfoo", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"empty_name", "", "", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"com0", "", "com0", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"com_trailing_text", "pty", "com9x", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"number_not_present", "", "next", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"dangling_link", "dangling", "com9", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"missing_path", "", "/dev/kol-no-such-tty", Line(9600), wxSERIAL_ERR_NODEVICE},
                      OpenFailure{"not_a_terminal", "file", "com9", Line(9600), wxSERIAL_ERR_SETTINGS},
                      OpenFailure{"odd_baud", "pty", "com9", Line(12345), wxSERIAL_ERR_SETTINGS},
                      OpenFailure{"nine_data_bits", "pty", "com9", With(9600, 9, 1), wxSERIAL_ERR_SETTINGS},
                      OpenFailure{"four_data_bits", "pty", "com9", With(9600, 4, 1), wxSERIAL_ERR_SETTINGS},
                      OpenFailure{"three_stop_bits", "pty", "com9", With(9600, 8, 3), wxSERIAL_ERR_SETTINGS}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST(SerialPortOpen, ExclusiveUntilClosed)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(4)) << pty.Error();
    int excl = -1;

    wxSerialPort first;
    ASSERT_EQ(first.Open("com4", Line(230400)), 0);
    // TIOCGEXCL reads the exclusive flag that the open set on the slave.
    ASSERT_EQ(ioctl(pty.SlaveFd(), TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    wxSerialPort second;
    // A second object is refused both by the COM name and by the slave path behind it.
    EXPECT_EQ(second.Open("com4", Line(230400)), wxSERIAL_ERR_BUSY);
    EXPECT_EQ(second.Open(pty.SlavePath().c_str(), Line(230400)), wxSERIAL_ERR_BUSY);

    // Closing must release the terminal although the simulator keeps it open.
    first.Close();
    ASSERT_EQ(ioctl(pty.SlaveFd(), TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
    EXPECT_EQ(second.Open("com4", Line(230400)), 0);
    // Releasing the object releases the port too.
    {
        wxSerialPort third;
        EXPECT_EQ(third.Open("com4", Line(230400)), wxSERIAL_ERR_BUSY);
    }
    second.Close();
    {
        wxSerialPort third;
        // This object opens and is then destroyed without Close, so the successful open by fourth
        // shows that the destructor released the port.
        EXPECT_EQ(third.Open("com4", Line(230400)), 0);
    }
    wxSerialPort fourth;
    EXPECT_EQ(fourth.Open("com4", Line(230400)), 0);
}

struct LineCase
{
    wxSerialPortSettings settings;
    speed_t speed;
};

wxSerialPortSettings Handshake(unsigned long baud, bool rtscts, bool xonxoff, int stopBits)
{
    wxSerialPortSettings s;
    s.baud = baud;
    s.rtscts = rtscts;
    s.xonxoff = xonxoff;
    s.stopBits = stopBits;
    return s;
}

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.settings.baud << (c.settings.rtscts ? " rtscts" : "") << (c.settings.xonxoff ? " xonxoff" : "") << " stop "
        << c.settings.stopBits;
}

class SerialPortLine : public ::testing::TestWithParam<LineCase>
{};

TEST_P(SerialPortLine, SettingsReachTheTerminalInRawMode)
{
    const LineCase& c = GetParam();
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(2)) << pty.Error();
    wxSerialPort port;
    ASSERT_EQ(port.Open("com2", c.settings), 0);

    struct termios t;
    ASSERT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
    // Input and output rates both match the request. The character size is 8 bits in every case,
    // the stop bits and both handshakes follow the settings, and CLOCAL with CREAD lets the port
    // receive without modem lines.
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSIZE), static_cast<tcflag_t>(CS8));
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.settings.rtscts);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.settings.stopBits == 2);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.settings.xonxoff);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.settings.xonxoff);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // Raw mode means no line editing, echo or signal keys, no carriage return or newline
    // translation, no stripping of the eighth bit and no output processing.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialPortLine,
                         ::testing::Values(LineCase{Line(230400), B230400}, LineCase{Line(115200), B115200},
                                           LineCase{Line(460800), B460800}, LineCase{Line(9600), B9600},
                                           LineCase{Handshake(57600, true, false, 1), B57600},
                                           LineCase{Handshake(38400, false, true, 2), B38400}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             // Names each instance after its settings, such as 57600_rtscts_stop1.
                             const wxSerialPortSettings& s = info.param.settings;
                             return std::to_string(s.baud) + (s.rtscts ? "_rtscts" : "") +
                                    (s.xonxoff ? "_xonxoff" : "") + "_stop" + std::to_string(s.stopBits);
                         });

TEST(SerialPortIo, ControlBytesPassUntranslated)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(3)) << pty.Error();
    wxSerialPort port;
    ASSERT_EQ(port.Open("com3", Line(460800)), 0);

    // Every byte value, both ways: CR stays CR, no XON/XOFF or signal byte
    // is swallowed, nothing is added.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Writev returns the count written within 2000 ms, and all 256 bytes must go through.
    EXPECT_EQ(port.Writev(all.data(), all.size(), 2000), 256);
    std::string atMaster(all.size(), '\0');
    ASSERT_EQ(pty.ReadExactly(&atMaster[0], atMaster.size(), 2000), all.size());
    EXPECT_EQ(atMaster, all);
    char extra;
    // A 50 ms look for a 257th byte at the master must come back empty.
    EXPECT_EQ(pty.ReadSome(&extra, 1, 50), 0);

    ASSERT_TRUE(pty.WriteAll(all.data(), all.size()));
    std::string atPort(all.size() + 1, '\0');
    // ReadvUntil must return all 256 bytes within 3000 ms; the extra byte in atPort is cut off
    // before the compare.
    EXPECT_EQ(port.ReadvUntil(&atPort[0], all.size(), 3000, 0, 0), 256);
    atPort.resize(all.size());
    EXPECT_EQ(atPort, all);
}

TEST(SerialPortIo, ReadReturnsAtOnceWithWhatIsWaiting)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(3)) << pty.Error();
    wxSerialPort port;
    char buf[16];
    EXPECT_LT(port.Read(buf, sizeof buf), 0);  // not open yet
    ASSERT_EQ(port.Open("com3", Line(115200)), 0);

    // With nothing waiting, Read returns 0 at once instead of blocking.
    EXPECT_EQ(port.Read(buf, sizeof buf), 0);
    ASSERT_TRUE(pty.WriteAll("abcdef", 6));
    ASSERT_EQ(port.WaitReadable(2000), 1);
    // A small buffer takes its share; the rest stays waiting.
    std::string got;
    // Read may return fewer than 4 bytes; the loop gathers the rest each time WaitReadable reports
    // data.
    int n = port.Read(buf, 4);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 4);
    got.append(buf, static_cast<std::size_t>(n));
    while (got.size() < 6 && port.WaitReadable(2000) == 1) {
        n = port.Read(buf, sizeof buf);
        ASSERT_GE(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(port.Read(buf, sizeof buf), 0);

    // After the far end hangs up, even an unbounded wait must return, and Read then reports an
    // error rather than 0.
    pty.HangUp();
    EXPECT_NE(port.WaitReadable(-1), 0);
    EXPECT_LT(port.Read(buf, sizeof buf), 0);
}

TEST(SerialPortIo, TimedWriteStopsWhenNobodyReads)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open(3)) << pty.Error();
    wxSerialPort port;
    ASSERT_EQ(port.Open("com3", Line(115200)), 0);

    // Far more than a pseudo-terminal buffers: the write ends at its
    // time-out with the count the terminal really took.
    const std::vector<char> big(4 * 1024 * 1024, 'w');
    const int written = port.Writev(big.data(), big.size(), 200);
    ASSERT_GT(written, 0);
    ASSERT_LT(static_cast<std::size_t>(written), big.size());

    std::size_t drained = 0;
    std::vector<char> sink(65536);
    // Drains the master until it stays quiet for 300 ms. The total must equal written exactly, so
    // Writev neither counts a byte it did not hand over nor loses one it did.
    for (;;) {
        const ssize_t n = pty.ReadSome(sink.data(), sink.size(), 300);
        if (n <= 0)
            break;
        drained += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(drained, static_cast<std::size_t>(written));

    port.Close();
    // A closed port refuses the write with a negative value.
    EXPECT_LT(port.Writev("x", 1, 100), 0);
}

}  // namespace
