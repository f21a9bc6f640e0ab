#include "SerialPort.h"

#include "ComPorts.h"

#include <wx/utils.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up so a wait never ends
// just before it; 0 once it has passed.
int MsLeft(Clock::time_point deadline)
{
    const Clock::time_point now = Clock::now();
    if (now >= deadline)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

struct BaudCode
{
    unsigned long baud;
    speed_t code;
};

const BaudCode kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool BaudToCode(unsigned long baud, speed_t* code)
{
    for (const BaudCode& b : kBauds) {
        if (b.baud == baud) {
            *code = b.code;
            return true;
        }
    }
    return false;
}

// Raw line with the asked framing; false when a value is out of range.
bool BuildTermios(const wxSerialPortSettings& s, struct termios* t)
{
    speed_t speed;
    if (!BaudToCode(s.baud, &speed))
        return false;
    tcflag_t size;
    switch (s.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    if (s.stopBits != 1 && s.stopBits != 2)
        return false;

    cfmakeraw(t);
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= size | CLOCAL | CREAD;
    switch (s.parity) {
    case wxSERIAL_PARITY_NONE: break;
    case wxSERIAL_PARITY_ODD: t->c_cflag |= PARENB | PARODD; break;
    case wxSERIAL_PARITY_EVEN: t->c_cflag |= PARENB; break;
    case wxSERIAL_PARITY_MARK: t->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case wxSERIAL_PARITY_SPACE: t->c_cflag |= PARENB | CMSPAR; break;
    default: return false;
    }
    if (s.stopBits == 2)
        t->c_cflag |= CSTOPB;
    if (s.rtscts)
        t->c_cflag |= CRTSCTS;
    t->c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.xonxoff)
        t->c_iflag |= IXON | IXOFF;
    // One byte satisfies a read; with O_NONBLOCK an empty port gives EAGAIN
    // and a read of 0 means end of file (hang-up).
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    if (cfsetispeed(t, speed) != 0 || cfsetospeed(t, speed) != 0)
        return false;
    return true;
}

// "comN" / "COMN" / "\\.\comN" -> N, else 0.
int ComNumber(const char* name)
{
    if (std::strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    if ((name[0] != 'c' && name[0] != 'C') || (name[1] != 'o' && name[1] != 'O') ||
        (name[2] != 'm' && name[2] != 'M'))
        return 0;
    const char* p = name + 3;
    if (*p < '1' || *p > '9')
        return 0;
    long n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        n = n * 10 + (*p - '0');
        if (n > 1000000)
            return 0;
    }
    return static_cast<int>(n);
}

} // namespace

int wxIOBase::Writev(const void* buf, std::size_t len, unsigned int timeoutMs)
{
    if (len > INT_MAX)
        len = INT_MAX;
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t written = 0;
    while (written < len) {
        const int r = Write(p + written, len - written);
        if (r < 0)
            return written > 0 ? static_cast<int>(written) : r;
        written += static_cast<std::size_t>(r);
        if (written == len)
            break;
        const int left = MsLeft(deadline);
        if (left == 0)
            break;
        if (r == 0 && WaitWritable(left) < 0)
            break;
    }
    return static_cast<int>(written);
}

int wxIOBase::ReadvUntil(void* buf, std::size_t len, int timeoutMs, unsigned char eos,
                         std::size_t eosPos)
{
    if (!buf)
        return 0;
    if (len > INT_MAX)
        len = INT_MAX;
    unsigned char* b = static_cast<unsigned char*>(buf);
    const bool timed = timeoutMs != -1;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::size_t received = 0;
    std::size_t remaining = len;
    while (remaining > 0) {
        const int r = Read(b + received, remaining);
        if (r < 0)
            break;
        received += static_cast<std::size_t>(r);
        remaining -= static_cast<std::size_t>(r);
        if (eosPos > 0 && received >= eosPos && b[received - eosPos] == eos)
            break;
        if (remaining == 0)
            break;
        const int left = timed ? MsLeft(deadline) : -1;
        if (left == 0)
            break;
        if (r == 0 && WaitReadable(left) < 0)
            break;
    }
    return static_cast<int>(received);
}

void wxIOBase::SleepMs(unsigned long ms)
{
    wxMilliSleep(ms);
}

wxSerialPort::~wxSerialPort()
{
    if (m_fd >= 0)
        Close();
}

std::string wxSerialPort::ResolveDevice(const char* device)
{
    if (!device || !device[0])
        return std::string();
    try {
        const int n = ComNumber(device);
        if (n > 0)
            return kol::ComPortDevice(n);
        if (device[0] == '/')
            return device;
    } catch (const std::bad_alloc&) {
    }
    return std::string();
}

int wxSerialPort::Open(const wxString& device, const wxSerialPortSettings& settings)
{
    return Open(static_cast<const char*>(device.utf8_str()), settings);
}

int wxSerialPort::Open(const char* device, const wxSerialPortSettings& settings)
{
    if (m_fd >= 0)
        Close();
    const std::string path = ResolveDevice(device);
    if (path.empty())
        return wxSERIAL_ERR_NODEVICE;

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? wxSERIAL_ERR_BUSY : wxSERIAL_ERR_NODEVICE;

    // TIOCEXCL keeps other programs out (not a privileged one); the lock
    // also keeps out a second open by this or another instance of ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return wxSERIAL_ERR_BUSY;
    }
    struct termios t;
    if (::tcgetattr(fd, &t) != 0 || !BuildTermios(settings, &t) ||
        ::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return wxSERIAL_ERR_SETTINGS;
    }
    // tcsetattr succeeds when any part was applied: the rate must have been.
    struct termios check;
    if (::tcgetattr(fd, &check) != 0 || cfgetospeed(&check) != cfgetospeed(&t)) {
        ::close(fd);
        return wxSERIAL_ERR_SETTINGS;
    }
    ::ioctl(fd, TIOCEXCL);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines); // best effort: a pseudo-terminal refuses it
    ::tcflush(fd, TCIOFLUSH);

    try {
        m_path = path;
    } catch (const std::bad_alloc&) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return wxSERIAL_ERR_NODEVICE;
    }
    m_fd = fd;
    return 0;
}

int wxSerialPort::Close()
{
    if (m_fd < 0)
        return wxSERIAL_ERR_NOTOPEN;
    // The exclusive flag outlives this descriptor while another one (a
    // simulator's) keeps the terminal open; clear it so the port can be
    // opened again.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    return 0;
}

int wxSerialPort::Read(void* buf, std::size_t len)
{
    if (m_fd < 0)
        return wxSERIAL_ERR_NOTOPEN;
    if (len == 0)
        return 0;
    if (len > INT_MAX)
        len = INT_MAX;
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, len);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return wxSERIAL_ERR_IO; // end of file: the far end hung up
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return wxSERIAL_ERR_IO;
    }
}

int wxSerialPort::Write(const void* buf, std::size_t len)
{
    if (m_fd < 0)
        return wxSERIAL_ERR_NOTOPEN;
    if (len == 0)
        return 0;
    if (len > INT_MAX)
        len = INT_MAX;
    for (;;) {
        const ssize_t n = ::write(m_fd, buf, len);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return wxSERIAL_ERR_IO;
    }
}

namespace {

int WaitFor(int fd, short events, int timeoutMs)
{
    if (fd < 0)
        return wxSERIAL_ERR_NOTOPEN;
    struct pollfd pfd = {fd, events, 0};
    const int r = ::poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : wxSERIAL_ERR_IO;
    if (r == 0)
        return 0;
    if (pfd.revents & events)
        return 1;
    return wxSERIAL_ERR_IO; // POLLHUP, POLLERR or POLLNVAL alone
}

} // namespace

int wxSerialPort::WaitReadable(int timeoutMs)
{
    return WaitFor(m_fd, POLLIN, timeoutMs);
}

int wxSerialPort::WaitWritable(int timeoutMs)
{
    return WaitFor(m_fd, POLLOUT, timeoutMs);
}
