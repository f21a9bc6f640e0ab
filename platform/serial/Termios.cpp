/*
 * Translates the settings record into a raw termios and strips the line discipline's error marks
 * from received bytes. BuildTermios validates rate, size, stop bits and parity before changing
 * anything, and hands back a finished copy. Unmarker keeps state between calls, so every read of
 * one line must pass through the same instance in arrival order.
 */
#include "Termios.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kol::serial {

namespace {

struct BaudCode
{
    unsigned long baud;
    speed_t speed;
};

// Pairs of rate and termios speed, scanned linearly both ways; a rate not listed here is refused
// by BuildTermios.
const BaudCode kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

bool SpeedOfBaud(unsigned long baud, speed_t& speed)
{
    for (const BaudCode& b : kBauds) {
        if (b.baud == baud) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

unsigned long BaudOfSpeed(speed_t speed)
{
    for (const BaudCode& b : kBauds)
        if (b.speed == speed)
            return b.baud;
    return 0;
}

bool BuildTermios(const SerialSettings& s, termios& out)
{
    speed_t speed;
    if (!SpeedOfBaud(s.baud, speed))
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
    tcflag_t parity;
    switch (s.parity) {
    case Parity::None: parity = 0; break;
    case Parity::Odd: parity = PARENB | PARODD; break;
    case Parity::Even: parity = PARENB; break;
    case Parity::Mark: parity = PARENB | CMSPAR | PARODD; break;
    case Parity::Space: parity = PARENB | CMSPAR; break;
    default: return false;
    }

    // A copy keeps out unchanged on any failure below; starting from out keeps the fields this
    // function does not set.
    termios t = out;
    cfmakeraw(&t);
    // All framing bits are cleared before the asked ones are set; CLOCAL ignores the modem control
    // lines and CREAD enables the receiver.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= size | parity | CLOCAL | CREAD;
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (s.rtscts)
        t.c_cflag |= CRTSCTS;
    // Without IGNPAR, IGNBRK and BRKINT, errors and breaks arrive as marks rather than being
    // dropped or raising a signal; without ISTRIP the eighth bit stays.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT | ISTRIP);
    // Damaged bytes and breaks come marked, not as plain data.
    t.c_iflag |= INPCK | PARMRK;
    if (s.xonxoff)
        t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return false;
    out = t;
    return true;
}

std::size_t Unmarker::Unmark(unsigned char* bytes, std::size_t n)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = bytes[i];
        switch (m_state) {
        case State::Plain:
            if (b == 0xFF)
                m_state = State::Escape;
            else
                bytes[out++] = b;
            break;
        // Across two reads: the first ends with 0xFF and yields nothing for it; the second begins
        // 0x00 0x41, which yields 0x41 and one more damaged count. The output index never passes
        // i, so writing in place never overwrites an unread byte.
        case State::Escape:
            if (b == 0x00) {
                m_state = State::Damaged;
            } else {
                if (b != 0xFF)
                    ++m_damaged;
                bytes[out++] = b;
                m_state = State::Plain;
            }
            break;
        case State::Damaged:
            ++m_damaged;
            bytes[out++] = b;
            m_state = State::Plain;
            break;
        }
    }
    return out;
}

bool IsPseudoTerminal(int fd)
{
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

}  // namespace kol::serial
