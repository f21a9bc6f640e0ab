/*
 * Drives a serial device for the vendor layer through non-blocking POSIX calls. Open finds the
 * device path for a COM number, claims the terminal exclusively, applies the settings and empties
 * the input. Apply may run again later on the open descriptor. WriteAll and ReadExact loop over
 * write and read, waiting with poll until a deadline. Close releases the exclusive claim before
 * closing so the terminal can be opened again.
 */
#include "VendorLine.h"

#include "ComPorts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kol {

namespace {

// Any rate not listed here makes Apply fail without touching the line.
bool BaudConstant(int baud, speed_t& out)
{
    switch (baud) {
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    case 460800: out = B460800; return true;
    case 921600: out = B921600; return true;
    default: return false;
    }
}

bool IsPseudoTerminal(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143; // Unix98 pseudo-terminal slaves
}

// Clamped to 0..60000 for poll. Once the deadline has passed it is 0, which every caller treats as
// expiry. A deadline 90 s away gives 60000, and the caller's loop waits again.
int RemainingMs(VendorLine::Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left < 0)
        return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

} // namespace

// Takes exactly three characters, e.g. "8e1": 8 data bits, even parity, 1 stop bit. A lowercase
// parity letter is raised to uppercase. "9N1" or "8N3" fail and leave settings unchanged.
bool ParseFrameText(const char* text, LineSettings& settings)
{
    if (text == nullptr || std::strlen(text) != 3)
        return false;
    int bits = text[0] - '0';
    char parity = text[1];
    if (parity >= 'a' && parity <= 'z')
        parity = static_cast<char>(parity - 'a' + 'A');
    int stop = text[2] - '0';
    if (bits < 5 || bits > 8 || (parity != 'N' && parity != 'E' && parity != 'O') || (stop != 1 && stop != 2))
        return false;
    settings.dataBits = bits;
    settings.parity = parity;
    settings.stopBits = stop;
    return true;
}

VendorLine::~VendorLine()
{
    Close();
}

// Returns 0 on success, -1 when the COM number has no device path, and -2 when the device cannot
// be opened, claimed or set up.
int VendorLine::Open(int comNumber, const LineSettings& settings)
{
    Close();
    std::string path = ComPortDevice(comNumber);
    if (path.empty())
        return -1;
    // Non-blocking, so read and write never hang; all waiting is done with poll against a
    // deadline.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -2;
    // ENOTTY is let through so that a descriptor which is not a terminal still opens.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        ::close(fd);
        return -2;
    }
    // Set before Apply, because Apply refuses a closed line.
    m_fd = fd;
    if (!Apply(settings)) {
        Close();
        return -2;
    }
    DropInput();
    return 0;
}

bool VendorLine::Apply(const LineSettings& settings)
{
    if (m_fd < 0)
        return false;
    speed_t speed;
    if (!BaudConstant(settings.baud, speed))
        return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    // The size, parity, stop and hardware flow bits are cleared before the requested ones are set.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (settings.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    if (settings.parity == 'E')
        tio.c_cflag |= PARENB;
    else if (settings.parity == 'O')
        tio.c_cflag |= PARENB | PARODD;
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // Software flow control would swallow XON/XOFF bytes inside binary frames.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both values zero, a read returns at once with whatever is waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        // A pseudo-terminal carries no parity bit and refuses PARENB; the
        // bytes still pass, so the line runs without it there.
        if (!(tio.c_cflag & PARENB) || !IsPseudoTerminal(m_fd))
            return false;
        tio.c_cflag &= ~(PARENB | PARODD);
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
            return false;
    }
    // After the pseudo-terminal fallback, this still records the requested parity.
    m_settings = settings;
    return true;
}

void VendorLine::Close()
{
    if (m_fd >= 0) {
        // The exclusive flag belongs to the terminal and outlives this
        // descriptor while another one holds the terminal open (a simulator
        // does): left set, it would lock everybody but root out of the port.
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

void VendorLine::DropInput()
{
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, TCIFLUSH);
    // A pseudo-terminal may hold bytes that tcflush did not reach.
    uint8_t scrap[256];
    while (::read(m_fd, scrap, sizeof scrap) > 0) {
    }
}

bool VendorLine::WriteAll(const uint8_t* data, size_t length, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    // One deadline covers the whole frame, not each partial write.
    Deadline deadline = After(timeoutMs);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(m_fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        int wait = RemainingMs(deadline);
        if (wait == 0)
            return false;
        if (::poll(&p, 1, wait) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

size_t VendorLine::ReadExact(uint8_t* data, size_t length, Deadline deadline)
{
    if (m_fd < 0)
        return 0;
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(m_fd, data + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        // EIO is waited out like EAGAIN instead of ending the read; any other error ends it early.
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
            break;
        int wait = RemainingMs(deadline);
        if (wait == 0)
            break;
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL)))
            break;
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // The far end of a pseudo-terminal is gone: nothing more comes.
            break;
        }
    }
    // Fewer than length bytes when the deadline passed, an error came or the far end hung up.
    return got;
}

} // namespace kol
