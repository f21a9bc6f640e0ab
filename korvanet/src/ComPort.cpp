#include "ComPort.h"

#include "ComPorts.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace korvanet {

namespace {

using Clock = std::chrono::steady_clock;

struct BaudPair {
    int baud;
    speed_t speed;
};

const BaudPair kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return static_cast<int>((left + 999) / 1000);
}

}  // namespace

speed_t SpeedOfBaud(int baudRate)
{
    for (const BaudPair &p : kBauds)
        if (p.baud == baudRate)
            return p.speed;
    return B0;
}

CComPort::~CComPort()
{
    Close();
}

int CComPort::Open(int portNumber, int baudRate, int readTimeoutMs)
{
    if (m_fd >= 0)
        return 1;
    const std::string path = kol::ComPortDevice(portNumber);
    if (path.empty()) {
        errno = ENOENT;
        return 0;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
        const int err = isatty(fd) ? errno : ENOTTY;
        ::close(fd);
        errno = err;
        return 0;
    }
    m_fd = fd;
    m_readTimeoutMs = readTimeoutMs;

    struct termios tio {};
    const speed_t speed = SpeedOfBaud(baudRate);
    bool ok = tcgetattr(fd, &m_saved) == 0;
    if (ok) {
        tio = m_saved;
        tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                              IXOFF | IXANY | INPCK | IGNPAR);
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (speed == B0) {
            errno = EINVAL;
            ok = false;
        } else {
            ok = cfsetispeed(&tio, speed) == 0 && cfsetospeed(&tio, speed) == 0 && tcsetattr(fd, TCSANOW, &tio) == 0;
        }
    }
    if (!ok) {
        const int err = errno;
        Close();
        errno = err;
        return 0;
    }
    // A pseudo-terminal refuses the modem lines; that is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &lines);
    return 1;
}

int CComPort::Close()
{
    if (m_fd < 0)
        return 1;
    (void)tcsetattr(m_fd, TCSANOW, &m_saved);
    (void)ioctl(m_fd, TIOCNXCL);
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 ? 1 : 0;
}

int CComPort::SetBaud(int baudRate)
{
    if (m_fd < 0) {
        errno = EBADF;
        return 0;
    }
    const speed_t speed = SpeedOfBaud(baudRate);
    struct termios tio {};
    if (speed == B0 || tcgetattr(m_fd, &tio) != 0)
        return 0;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return 0;
    return tcsetattr(m_fd, TCSANOW, &tio) == 0 ? 1 : 0;
}

int CComPort::Baud() const
{
    struct termios tio {};
    if (m_fd < 0 || tcgetattr(m_fd, &tio) != 0)
        return 0;
    const speed_t speed = cfgetospeed(&tio);
    for (const BaudPair &p : kBauds)
        if (p.speed == speed)
            return p.baud;
    return 0;
}

bool CComPort::SetReadTimeout(int ms)
{
    if (m_fd < 0)
        return false;
    m_readTimeoutMs = std::max(ms, 0);
    return true;
}

int CComPort::ReadByte(uint8_t *byte, const std::atomic<bool> *keepGoing, int sliceMs)
{
    if (m_fd < 0)
        return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs.load());
    for (;;) {
        const ssize_t got = ::read(m_fd, byte, 1);
        if (got == 1)
            return 1;
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return 0;  // the device went away
        if (keepGoing && !keepGoing->load())
            return 0;
        int wait = RemainingMs(deadline);
        if (wait == 0)
            return 0;
        if (keepGoing)
            wait = std::min(wait, sliceMs);
        struct pollfd pfd {m_fd, POLLIN, 0};
        const int rc = ::poll(&pfd, 1, wait);
        if (rc < 0 && errno != EINTR)
            return 0;
        if (rc > 0 && (pfd.revents & (POLLERR | POLLNVAL)))
            return 0;
    }
}

size_t CComPort::Write(const uint8_t *data, size_t n)
{
    if (m_fd < 0)
        return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(1000 + 1000 * static_cast<long long>(n));
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(m_fd, data + done, n - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const int wait = RemainingMs(deadline);
        if (wait == 0)
            break;
        struct pollfd pfd {m_fd, POLLOUT, 0};
        if (::poll(&pfd, 1, wait) < 0 && errno != EINTR)
            break;
    }
    return done;
}

void CComPort::FlushOutput()
{
    if (m_fd >= 0)
        (void)tcdrain(m_fd);
}

}  // namespace korvanet
