#include "SerialLine.h"

#include "ComPorts.h"
#include "Termios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace kol {

SerialLine::~SerialLine()
{
    Close();
}

int SerialLine::MsLeft(Deadline deadline)
{
    const Deadline now = Clock::now();
    if (now >= deadline)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

SerialResult SerialLine::Open(int comNumber, const SerialSettings& settings)
{
    Close();
    const std::string path = ComPortDevice(comNumber);
    if (path.empty())
        return SerialResult::NoSuchPort;
    return Open(path, settings);
}

SerialResult SerialLine::Open(const std::string& path, const SerialSettings& settings)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? SerialResult::Busy : SerialResult::NoDevice;
    // The exclusive flag keeps other programs out, though not a privileged
    // one; the lock also keeps out a second open by this or another
    // instance of ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SerialResult::Busy;
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return SerialResult::Settings;
    }
    SerialResult r = ApplyTo(fd, settings);
    if (r == SerialResult::Ok && ::ioctl(fd, TIOCEXCL) != 0)
        r = SerialResult::Busy;
    if (r == SerialResult::Ok) {
        try {
            m_path = path;
        } catch (const std::bad_alloc&) {
            r = SerialResult::NoDevice;
        }
    }
    if (r != SerialResult::Ok) {
        Release(fd, saved);
        return r;
    }
    // A pseudo-terminal refuses the modem lines; that is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines);
    m_fd = fd;
    m_unmark.Reset();
    m_saved = saved;
    m_settings = settings;
    return SerialResult::Ok;
}

SerialResult SerialLine::Apply(const SerialSettings& settings)
{
    if (m_fd < 0)
        return SerialResult::NotOpen;
    const SerialResult r = ApplyTo(m_fd, settings);
    if (r == SerialResult::Ok)
        m_settings = settings;
    return r;
}

SerialResult SerialLine::ApplyTo(int fd, const SerialSettings& settings)
{
    termios before{};
    if (::tcgetattr(fd, &before) != 0)
        return SerialResult::Settings;
    termios t = before;
    if (!serial::BuildTermios(settings, t))
        return SerialResult::Settings;
    bool set = ::tcsetattr(fd, TCSANOW, &t) == 0;
    if (!set && (t.c_cflag & PARENB) && serial::IsPseudoTerminal(fd)) {
        // Some kernels refuse a parity bit on a pseudo-terminal, which has
        // none; the bytes pass all the same.
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        set = ::tcsetattr(fd, TCSANOW, &t) == 0;
    }
    // tcsetattr succeeds when any part was applied: the rate must have been.
    termios check{};
    if (!set || ::tcgetattr(fd, &check) != 0 || cfgetospeed(&check) != cfgetospeed(&t)) {
        (void)::tcsetattr(fd, TCSANOW, &before);
        return SerialResult::Settings;
    }
    return SerialResult::Ok;
}

int SerialLine::Release(int fd, const termios& saved)
{
    (void)::tcsetattr(fd, TCSANOW, &saved);
    // The exclusive flag belongs to the terminal and outlives this
    // descriptor while another one holds the terminal open (a simulator
    // does): left set, it would lock everybody but root out of the port.
    (void)::ioctl(fd, TIOCNXCL);
    return ::close(fd);  // releases the lock
}

SerialResult SerialLine::Close()
{
    if (m_fd < 0)
        return SerialResult::NotOpen;
    const int rc = Release(m_fd, m_saved);
    m_fd = -1;
    m_path.clear();
    return rc == 0 ? SerialResult::Ok : SerialResult::Io;
}

unsigned long SerialLine::LineBaud() const
{
    termios t{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0)
        return 0;
    return serial::BaudOfSpeed(cfgetospeed(&t));
}

SerialResult SerialLine::Read(void* data, std::size_t len, std::size_t& got)
{
    got = 0;
    if (m_fd < 0)
        return SerialResult::NotOpen;
    if (len == 0)
        return SerialResult::Ok;
    // Unmarked apart, so that the caller's bytes past what is handed out
    // stay untouched.
    unsigned char raw[1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, raw, std::min(len, sizeof raw));
        if (n > 0) {
            // A read that ended inside a mark gave nothing yet; the rest of
            // the mark is already queued.
            got = m_unmark.Unmark(raw, static_cast<std::size_t>(n));
            if (got == 0)
                continue;
            std::memcpy(data, raw, got);
            return SerialResult::Ok;
        }
        if (n == 0)
            return SerialResult::Io;  // end of file: the far end hung up
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SerialResult::Ok;
        return SerialResult::Io;
    }
}

SerialResult SerialLine::Write(const void* data, std::size_t len, std::size_t& put)
{
    put = 0;
    if (m_fd < 0)
        return SerialResult::NotOpen;
    if (len == 0)
        return SerialResult::Ok;
    for (;;) {
        const ssize_t n = ::write(m_fd, data, len);
        if (n >= 0) {
            put = static_cast<std::size_t>(n);
            return SerialResult::Ok;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SerialResult::Ok;
        return SerialResult::Io;
    }
}

SerialResult SerialLine::Wait(short events, int timeoutMs)
{
    if (m_fd < 0)
        return SerialResult::NotOpen;
    pollfd p{m_fd, events, 0};
    const int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (r < 0)
        return errno == EINTR ? SerialResult::TimedOut : SerialResult::Io;
    if (r == 0)
        return SerialResult::TimedOut;
    if (p.revents & events)
        return SerialResult::Ok;
    return SerialResult::Io;  // POLLHUP, POLLERR or POLLNVAL alone
}

SerialResult SerialLine::WaitReadable(int timeoutMs)
{
    return Wait(POLLIN, timeoutMs);
}

SerialResult SerialLine::WaitWritable(int timeoutMs)
{
    return Wait(POLLOUT, timeoutMs);
}

namespace {

// Moves len bytes one step at a time, waiting between steps that moved
// nothing, until all are moved, the deadline passes or the line fails.
template <typename Step, typename Wait>
SerialResult Transfer(std::size_t len, SerialLine::Deadline deadline, std::size_t& done, Step step, Wait wait)
{
    done = 0;
    while (done < len) {
        std::size_t n = 0;
        SerialResult r = step(done, n);
        if (r != SerialResult::Ok)
            return r;
        done += n;
        if (n > 0)
            continue;
        const int left = SerialLine::MsLeft(deadline);
        if (left == 0)
            return SerialResult::TimedOut;
        r = wait(left);
        if (r == SerialResult::Io)
            return r;
    }
    return SerialResult::Ok;
}

}  // namespace

SerialResult SerialLine::ReadExact(void* data, std::size_t len, Deadline deadline, std::size_t& got)
{
    unsigned char* b = static_cast<unsigned char*>(data);
    return Transfer(
        len, deadline, got, [&](std::size_t at, std::size_t& n) { return Read(b + at, len - at, n); },
        [this](int ms) { return WaitReadable(ms); });
}

SerialResult SerialLine::WriteAll(const void* data, std::size_t len, Deadline deadline, std::size_t& put)
{
    const unsigned char* b = static_cast<const unsigned char*>(data);
    return Transfer(
        len, deadline, put, [&](std::size_t at, std::size_t& n) { return Write(b + at, len - at, n); },
        [this](int ms) { return WaitWritable(ms); });
}

void SerialLine::DiscardInput()
{
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, TCIFLUSH);
    // A pseudo-terminal may hold bytes that tcflush did not reach.
    unsigned char scrap[256];
    while (::read(m_fd, scrap, sizeof scrap) > 0) {
    }
    m_unmark.Reset();
}

std::size_t SerialLine::DropUntilQuiet(int quietMs, Deadline notBefore, Deadline limit, bool& quiet)
{
    quiet = false;
    std::size_t dropped = 0;
    Deadline quietEnd = std::max(After(quietMs), notBefore);
    unsigned char scrap[256];
    for (;;) {
        std::size_t got = 0;
        if (Read(scrap, sizeof scrap, got) != SerialResult::Ok)
            return dropped;
        const Deadline now = Clock::now();
        if (got > 0) {
            dropped += got;
            quietEnd = std::max(now + std::chrono::milliseconds(quietMs), notBefore);
        } else if (now >= quietEnd) {
            quiet = true;
            return dropped;
        }
        if (now >= limit)
            return dropped;
        if (got > 0)
            continue;
        const int wait = std::min(MsLeft(quietEnd), MsLeft(limit));
        if (WaitReadable(wait) == SerialResult::Io)
            return dropped;
    }
}

void AnswerGuard::BeforeRequest(SerialLine& line, int quietMs, int limitMs, int answerWaitMs)
{
    if (!m_unsettled) {
        line.DiscardInput();
    } else {
        const SerialLine::Deadline notBefore = QuietNotBefore();
        const SerialLine::Deadline limit =
            std::max(SerialLine::After(limitMs), notBefore + std::chrono::milliseconds(limitMs));
        bool quiet = false;
        const std::size_t dropped = line.DropUntilQuiet(quietMs, notBefore, limit, quiet);
        QuietWaitDone(quiet && dropped == 0);
    }
    Sent(answerWaitMs);
}

SerialLine::Deadline AnswerGuard::QuietNotBefore() const
{
    // Only the wait that may settle the line pays for a slow reader; a
    // silent one never gets there.
    return m_unsettled && m_answered ? m_answerDue : SerialLine::Deadline{};
}

void AnswerGuard::QuietWaitDone(bool foundNothing)
{
    if (foundNothing && m_answered)
        m_unsettled = false;
    m_answered = false;
}

void AnswerGuard::AnswerTaken()
{
    const SerialLine::Clock::duration took = SerialLine::Clock::now() - m_sentAt;
    if (took > m_slowest)
        m_slowest = took;
}

void AnswerGuard::Doubt()
{
    m_inDoubt = true;
    ++m_doubts;
    if (m_steps > 0)
        m_operationInDoubt = true;
}

int AnswerGuard::QuietWaitMs() const
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(m_slowest).count();
    // Rounded up: the wait never ends just before the answer could come.
    return static_cast<int>((us * 5 / 4 + 999) / 1000) + 1;
}

namespace {

long ReadNowFrom(SerialLine& line, uint8_t* bytes, std::size_t room)
{
    std::size_t got = 0;
    return line.Read(bytes, room, got) == SerialResult::Ok ? static_cast<long>(got) : -1;
}

}  // namespace

std::size_t AnswerGuard::TakeWaiting(SerialLine& line, uint8_t* bytes, std::size_t room, std::size_t& length)
{
    return TakeWaiting([&line](uint8_t* b, std::size_t n) { return ReadNowFrom(line, b, n); }, bytes, room, length);
}

bool AnswerGuard::ConfirmQuiet(SerialLine& line, uint8_t* got, std::size_t gotRoom, std::size_t& gotLength)
{
    return ConfirmQuiet([&line](uint8_t* b, std::size_t n) { return ReadNowFrom(line, b, n); },
                        [&line](int ms) { return line.WaitReadable(ms) != SerialResult::Io; }, got, gotRoom, gotLength);
}

void SerialLine::Drain()
{
    if (m_fd >= 0)
        (void)::tcdrain(m_fd);
}

}  // namespace kol
