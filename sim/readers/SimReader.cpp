/*
 * Base of the simulated readers. It polls the pseudo-terminal master and a wake pipe, gathers
 * bytes, and lets the subclass's TakeRequest split requests; each request passes through the
 * test's fault options before any answer. The answer comes from the test's Responder when that
 * returns one, else from the subclass's Answer. It is then optionally garbled, logged and written
 * with pacing, delay and chunking. m_mutex guards the options, counters and responder shared with
 * the test thread.
 */
#include "SimReaders.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace kol::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Input that never forms a request is not kept without bound.
constexpr std::size_t kMaxPending = 65536;

// Time one byte takes on the line with a start and a stop bit.
Clock::duration ByteTime(int baud)
{
    // With 10 bits a byte: 10^10 ns / baud, e.g. 9600 baud gives 1041666 ns, about 1.04 ms; a rate
    // below 1 counts as 1.
    return std::chrono::nanoseconds(10'000'000'000LL / std::max(baud, 1));
}

}  // namespace

SimReader::SimReader(SimTag& tag) : m_tag(tag) {}

SimReader::~SimReader()
{
    Stop();
}

bool SimReader::Start(const std::string& portFolder, int comN)
{
    // A second Start while serving fails instead of replacing the thread.
    if (Running()) {
        m_error = "already running";
        return false;
    }
    if (!m_pty.Open(comN, portFolder)) {
        m_error = m_pty.Error();
        return false;
    }
    // On pipe failure the terminal is closed again, so a failed Start leaves it closed.
    if (pipe(m_wake) != 0) {
        m_error = "pipe failed";
        m_pty.Close();
        return false;
    }
    m_error.clear();
    m_stop = false;
    m_thread = std::thread(&SimReader::Serve, this);
    return true;
}

void SimReader::Stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        const char byte = 0;
        // The byte makes poll in Serve return at once; its result is ignored since the 200 ms poll
        // time-out also reaches the m_stop test.
        if (write(m_wake[1], &byte, 1) < 0) {
            // The poll time-out still ends the loop.
        }
        m_thread.join();
    }
    // Resetting to -1 keeps a second Stop, e.g. from the destructor, from closing them again.
    for (int& fd : m_wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    m_pty.Close();
}

std::string SimReader::SlavePath() const
{
    return m_pty.SlavePath();
}
std::string SimReader::LinkPath() const
{
    return m_pty.LinkPath();
}

void SimReader::SetOptions(const ReaderOptions& options)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options = options;
    // New options restart the drop and delay counters.
    m_dropLeft = options.dropNext;
    m_delayLeft = options.delayCount;
}

ReaderOptions SimReader::Options() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options;
}

int SimReader::ExtraWords() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::max(m_options.extraWords, 0);
}

void SimReader::SetResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void SimReader::Serve()
{
    Bytes in;
    // When the request now being gathered began to arrive; pacing measures the answer from here.
    Clock::time_point firstByte = Clock::now();
    uint8_t buf[4096];
    while (!m_stop) {
        pollfd fds[2] = {{m_pty.MasterFd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR)
            break;
        // A wake byte or m_stop ends the loop before more input is handled.
        if (m_stop || (ready > 0 && fds[1].revents))
            break;
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(m_pty.MasterFd(), buf, sizeof buf);
            if (n > 0) {
                if (in.empty())
                    firstByte = Clock::now();
                in.insert(in.end(), buf, buf + n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Read errors other than would-block or interrupt back off 10 ms instead of
                // spinning, as does a hang-up below.
                SleepUntil(Clock::now() + std::chrono::milliseconds(10));
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            SleepUntil(Clock::now() + std::chrono::milliseconds(10));
        }
        for (;;) {
            Bytes request;
            // A count larger than the buffer is clamped so the erase stays in range.
            const std::size_t used = std::min(TakeRequest(in, request), in.size());
            if (used == 0)
                break;
            in.erase(in.begin(), in.begin() + std::ptrdiff_t(used));
            if (!request.empty())
                Handle(request, firstByte);
            // Restarts the pacing clock for the bytes now at the front.
            firstByte = Clock::now();
            if (m_stop)
                return;
        }
        // Past 64 KiB only the newest 32 KiB are kept.
        if (in.size() > kMaxPending)
            in.erase(in.begin(), in.end() - std::ptrdiff_t(kMaxPending / 2));
    }
}

void SimReader::Handle(const Bytes& request, Clock::time_point firstByte)
{
    ReaderOptions options;
    Responder responder;
    bool drop = false;
    bool delay = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        options = m_options;
        responder = m_responder;
        // Drops count down first; a dropped request uses up no delay.
        if (m_dropLeft > 0) {
            --m_dropLeft;
            drop = true;
        }
        // A negative m_delayLeft delays every answer; a positive one counts down to 0, after which
        // answers go undelayed.
        if (!drop && !options.silent && options.delayMs > 0 && m_delayLeft != 0) {
            delay = true;
            if (m_delayLeft > 0)
                --m_delayLeft;
        }
    }
    // Logged once its options are taken: a test that saw it may change them.
    LogRequest(request);
    if (options.silent || drop)
        return;

    std::optional<Bytes> answer;
    if (responder)
        answer = responder(request);
    if (!answer)
        answer = Answer(request);
    // An empty answer counts as no answer.
    if (!answer || answer->empty())
        return;

    const Bytes out = ApplyGarble(*answer, options);
    const Clock::time_point now = Clock::now();
    Clock::time_point notBefore = now;
    const int baud = options.baud > 0 ? options.baud : DefaultBaud();
    if (options.pace)
        notBefore = std::max(notBefore, firstByte + ByteTime(baud) * std::ptrdiff_t(request.size()));
    if (delay)
        notBefore = std::max(notBefore, now + std::chrono::milliseconds(options.delayMs));
    // Logged before it goes out, so whoever received it finds it here.
    LogAnswer(out);
    Send(out, options, notBefore);
}

Bytes SimReader::ApplyGarble(const Bytes& answer, const ReaderOptions& options) const
{
    // The last TerminatorLength bytes survive every mode. Corrupt swaps the body for junk of equal
    // length, Truncate keeps half the body, and Oversize pads with junk up to oversizeBytes in
    // all, always adding at least one byte.
    const std::size_t tail = std::min(TerminatorLength(), answer.size());
    const std::size_t body = answer.size() - tail;
    // A fixed seed garbles each answer into the same junk every time; junk bytes lie in 0x80 to
    // 0xF7.
    uint32_t seed = 0x2545F491u;
    auto junk = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(0x80 + (seed >> 16) % 0x78);
    };
    Bytes out;
    switch (options.garble) {
    case Garble::None: return answer;
    case Garble::Corrupt:
        for (std::size_t i = 0; i < body; ++i)
            out.push_back(junk());
        break;
    case Garble::Truncate: out.assign(answer.begin(), answer.begin() + std::ptrdiff_t(body / 2)); break;
    case Garble::Oversize:
        out.assign(answer.begin(), answer.begin() + std::ptrdiff_t(body));
        while (out.size() + tail < options.oversizeBytes || out.size() == body)
            out.push_back(junk());
        break;
    }
    out.insert(out.end(), answer.end() - std::ptrdiff_t(tail), answer.end());
    return out;
}

void SimReader::Send(const Bytes& answer, const ReaderOptions& options, Clock::time_point notBefore)
{
    if (!SleepUntil(notBefore))
        return;
    const int baud = options.baud > 0 ? options.baud : DefaultBaud();
    const Clock::duration byteTime = ByteTime(baud);
    // Paced output goes out in groups of about half a millisecond of line time.
    const std::size_t group = options.pace ? std::max(1, baud / 20000) : answer.size();

    std::size_t pos = 0;
    std::size_t piece = 0;
    while (pos < answer.size()) {
        std::size_t len = answer.size() - pos;
        // chunks splits the answer into pieces of the listed sizes; a 0 entry, or any piece past
        // the list, takes the whole rest.
        if (piece < options.chunks.size() && options.chunks[piece] > 0)
            len = std::min(len, options.chunks[piece]);
        const Clock::time_point start = Clock::now();
        for (std::size_t done = 0; done < len;) {
            const std::size_t n = std::min(group, len - done);
            // Each group waits until its last byte's line time from the piece's start, so late
            // writes do not slow the average rate.
            if (options.pace && !SleepUntil(start + byteTime * std::ptrdiff_t(done + n)))
                return;
            if (!m_pty.WriteAll(answer.data() + pos + done, n))
                return;
            done += n;
        }
        pos += len;
        ++piece;
        // A gap follows every piece but the last.
        if (pos < answer.size() && !SleepUntil(Clock::now() + std::chrono::milliseconds(options.chunkGapMs)))
            return;
    }
}

bool SimReader::SleepUntil(Clock::time_point until)
{
    for (;;) {
        // Sleeping in steps of at most 20 ms, it returns false once m_stop is set, so Stop never
        // waits out a long delay.
        if (m_stop)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_until(std::min(until, now + std::chrono::milliseconds(20)));
    }
}

std::unique_ptr<SimReader> MakeSimReader(const std::string& family, SimTag& tag)
{
    if (family == "scemtec")
        return std::make_unique<SimScemtecReader>(tag);
    if (family == "metratec")
        return std::make_unique<SimMetratecReader>(tag);
    if (family == "harting")
        return std::make_unique<SimHartingReader>(tag);
    // An unknown family name gives nullptr.
    return nullptr;
}

}  // namespace kol::sim
