/*
 * Relays bytes between a program's port and a simulated reader's serial device on a thread of its
 * own, and can damage the reader's answers on the way back. Serve polls both sides, forwards
 * program bytes to the reader as they come, and cuts reader bytes into answers with AnswerLength.
 * Relay gives each answer the time a reader would finish sending it and, when a fault is armed,
 * delays, cuts, changes, repeats or pads it. The results wait in m_out until WriteDue writes them,
 * while FloodUntil writes random bytes at line rate for Flood. The test thread calls Arm, Disarm
 * and Injected while Serve runs, so both share m_mutex.
 */
#include "FaultyLine.h"

#include "SimCaenMessage.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace linefault {

namespace {

// Answers shorter than this carry no data words in any family (status
// answers, acknowledgements); faults wait for a longer one.
const size_t kDataAnswerBytes = 20;
// Bytes from the reader that no framing ends go through after this silence.
const auto kUnframedAfter = std::chrono::milliseconds(300);
// The number of random hex digits that Noise puts in front of an answer.
const int kNoiseBytes = 4;

}  // namespace

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "None";
    case Fault::Late: return "Late";
    case Fault::LateSlowReader: return "LateSlowReader";
    case Fault::Cut: return "Cut";
    case Fault::Slow: return "Slow";
    case Fault::Changed: return "Changed";
    case Fault::Noise: return "Noise";
    case Fault::Flood: return "Flood";
    case Fault::LateThenSlow: return "LateThenSlow";
    case Fault::TwoLate: return "TwoLate";
    case Fault::Twice: return "Twice";
    case Fault::TwiceSlowReader: return "TwiceSlowReader";
    case Fault::PadLf: return "PadLf";
    case Fault::PadNul: return "PadNul";
    case Fault::PadCr: return "PadCr";
    case Fault::PadLfLater: return "PadLfLater";
    case Fault::PadNulLater: return "PadNulLater";
    case Fault::PadCrLater: return "PadCrLater";
    case Fault::ErrorAnswer: return "ErrorAnswer";
    }
    return "?";
}

// Every timing comes from the program's answer wait. With 1000 ms: late 1500, byte 50, slowFollow
// 666, flood 2000, repeat 700 and twoLate 1200. lateMs is one and a half waits, so a Late answer
// arrives after the program has stopped waiting.
FaultTimes TimesFor(int answerWaitMs)
{
    FaultTimes times;
    times.lateMs = answerWaitMs + answerWaitMs / 2;
    times.byteMs = 50 * answerWaitMs / 1000;
    times.followMs = 40;
    times.slowFollowMs = 2 * answerWaitMs / 3;
    times.floodMs = 2 * answerWaitMs;
    times.repeatMs = 7 * answerWaitMs / 10;
    times.twoLateMs = 12 * answerWaitMs / 10;
    // As seen in the field; well inside any answer wait the tests use.
    times.paceMs = 150;
    times.copyMs = 30;
    return times;
}

// The seed makes the Noise digits and Flood bytes drawn from m_random the same from run to run.
FaultyLine::FaultyLine(Framing framing, int baud, unsigned seed) : m_framing(framing), m_baud(baud), m_random(seed) {}

FaultyLine::~FaultyLine()
{
    Stop();
}

// Stop runs first, so a second Start begins from a closed state. The reader side, com<simCom> in
// portFolder, is opened non-blocking and set to raw mode before the program side is opened. Any
// failure records m_error and closes whatever was opened.
bool FaultyLine::Start(const std::string& portFolder, int programCom, int simCom)
{
    Stop();
    const std::string simPath = portFolder + "/com" + std::to_string(simCom);
    m_sim = ::open(simPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios t;
    if (m_sim < 0 || tcgetattr(m_sim, &t) != 0) {
        m_error = simPath + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(m_sim, TCSANOW, &t) != 0 || !m_program.Open(programCom, portFolder)) {
        // The program side's own error is used when it has one; when it is empty, raw mode on the
        // reader side is what failed.
        m_error = m_program.Error().empty() ? simPath + ": raw mode" : m_program.Error();
        Stop();
        return false;
    }
    // m_stop is cleared before the thread starts, otherwise Serve would return at once after a
    // previous Stop.
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// The thread is joined before the descriptors it polls are closed. Calling Stop again changes
// nothing, because a joined thread is no longer joinable and the reader side is then -1.
void FaultyLine::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_program.Close();
    if (m_sim >= 0)
        ::close(m_sim);
    m_sim = -1;
}

// Arm resets the counters, so nth counts answers from this call on. m_pending marks a one-time
// fault that is still waiting for its answer. Flood instead opens a window of floodMs from now,
// which FloodUntil fills.
void FaultyLine::Arm(Fault fault, const FaultTimes& times, int nth, bool anyAnswer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
    m_times = times;
    m_nth = nth;
    m_anyAnswer = anyAnswer;
    m_answers = 0;
    m_injected = 0;
    m_nextAnswerMs.clear();
    m_pending = fault != Fault::None && fault != Fault::Flood;
    if (fault == Fault::Flood) {
        m_floodDone = Clock::now();
        m_floodEnd = m_floodDone + std::chrono::milliseconds(times.floodMs);
    }
}

// Setting m_floodEnd to m_floodDone ends a running flood, since FloodUntil returns as soon as done
// reaches end. Zeroing m_gapMs stops later answers from trailing behind a Late or Slow answer.
void FaultyLine::Disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = Fault::None;
    m_pending = false;
    m_gapMs = 0;
    m_nextAnswerMs.clear();
    m_floodEnd = m_floodDone;
}

int FaultyLine::Injected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_injected;
}

// The result is the length of the first whole answer at the front of in, or 0 while more bytes are
// needed. For Scemtec, 02 41 03 5C gives 2 + 1 + 1 = 4, while 02 41 03 alone gives 0 until the
// last byte arrives.
size_t FaultyLine::AnswerLength(Framing framing, const Bytes& in)
{
    auto after = [&in](uint8_t end, size_t trailing) -> size_t {
        const auto it = std::find(in.begin(), in.end(), end);
        if (it == in.end())
            return 0;
        const size_t length = static_cast<size_t>(it - in.begin()) + 1 + trailing;
        return length <= in.size() ? length : 0;
    };
    switch (framing) {
    case Framing::Scemtec: return after(0x03, 1);
    case Framing::Metratec: return after(0x0D, 0);
    case Framing::Korvanet: return after(0xFE, 0);
    case Framing::Feig: {
        if (in.empty() || (in[0] == 0x02 && in.size() < 3))
            return 0;
        // Frames that begin with 0x02 carry a two-byte big-endian length, so 02 00 0A means 10
        // bytes; other frames carry the length in the first byte.
        const size_t length = in[0] == 0x02 ? static_cast<size_t>(in[1] << 8 | in[2]) : in[0];
        // Returning 1 makes Serve relay that single byte alone and look for a frame again at the
        // next one.
        if (length < 5)
            return 1;  // no frame starts here
        return length <= in.size() ? length : 0;
    }
    case Framing::Caen: {
        if (in.size() < kol::sim::caenwire::kHeaderBytes)
            return 0;
        const size_t length = kol::sim::caenwire::MessageLength(in.data());
        // When MessageLength gives 0, the whole buffer is relayed unframed.
        if (length == 0)
            return in.size();  // no message: pass it on as it is
        return length <= in.size() ? length : 0;
    }
    }
    return 0;
}

// One byte inside the data is changed so that a checking program should reject the answer. It
// returns false when the answer is too short or the chosen byte is not of the expected kind; Relay
// then keeps the fault pending for a later answer.
bool FaultyLine::ChangeDataByte(Framing framing, Bytes& answer)
{
    const size_t n = answer.size();
    switch (framing) {
    case Framing::Scemtec: {
        // ACK STX, five echo bytes, the flag, hex data, ETX BCC: another
        // hex digit, so that only the BCC tells.
        if (n <= 12 || answer[0] != 0x06)
            return false;
        // This is the middle of the hex data between byte 8 and the ETX: with n = 20, byte 8 + 5 =
        // 13.
        uint8_t& c = answer[8 + (n - 10) / 2];
        if (!std::isxdigit(c))
            return false;
        // '0' becomes '1' and any other digit becomes '0', so the byte stays a hex digit.
        c = c == '0' ? '1' : '0';
        return true;
    }
    case Framing::Metratec: {
        // No check bytes at all: one bit flipped takes the digit out of the
        // hex digits, the only damage a line of text can show.
        uint8_t& c = answer[(n - 1) / 2];
        if (n < 5 || !std::isxdigit(c))
            return false;
        // XOR 0x40 moves a digit out of the hex range: '3' (0x33) becomes 's' (0x73), and 'A'
        // (0x41) becomes 0x01.
        c ^= 0x40;
        return true;
    }
    case Framing::Korvanet:
        // Seven bytes of preamble, start, addresses, command and status; the
        // CRC (perhaps stuffed) and the end byte last. A byte that is no
        // escape before or after the change.
        if (n < 16)
            return false;
        // The search runs from the middle and stops six bytes before the end, which leaves the
        // tail alone. The byte and its flipped value must both be below 0xF0: 0xEF becomes 0xEE,
        // while 0xF0 and 0xF1 are passed over.
        for (size_t i = n / 2; i + 6 <= n; ++i) {
            if (answer[i] < 0xF0 && (answer[i] ^ 0x01) < 0xF0) {
                answer[i] ^= 0x01;
                return true;
            }
        }
        return false;
    case Framing::Feig: {
        // Length, address, command and status first, the CRC last.
        const size_t first = (answer[0] == 0x02 ? 3 : 1) + 3;
        if (n < first + 3)
            return false;
        // The middle between the header and the last three bytes: a short-form frame with n = 12
        // has first = 4, so byte (4 + 9) / 2 = 6 is flipped.
        answer[(first + n - 3) / 2] ^= 0x01;
        return true;
    }
    case Framing::Caen:
        // No check bytes: a changed tag value would be a tag that holds
        // other words. The message id is what the protocol can check.
        if (n < kol::sim::caenwire::kHeaderBytes)
            return false;
        // The low bit of header byte 3 is flipped.
        answer[3] ^= 0x01;
        return true;
    }
    return false;
}

// Callers hold m_mutex. m_lastOut becomes the time of this entry, so the next answer starts after
// it. WriteDue takes entries from the front only while they are due, so they go out in the order
// they were scheduled.
void FaultyLine::Schedule(Clock::time_point at, Bytes bytes)
{
    m_out.push_back({at, std::move(bytes)});
    m_lastOut = at;
}

namespace {

// NUL is used for PadNul and PadNulLater, and for any fault that is not a pad fault.
uint8_t PadByte(Fault fault)
{
    switch (fault) {
    case Fault::PadLf:
    case Fault::PadLfLater: return '\n';
    case Fault::PadCr:
    case Fault::PadCrLater: return '\r';
    default: return 0;
    }
}

}  // namespace

void FaultyLine::Relay(Bytes answer, Clock::time_point ready)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_answers;
    // One answer after the other, as a reader busy with one request at a
    // time: it starts on a request once the answer before has gone out, and
    // an answer is whole once its bytes have crossed the wire.
    const auto wire = std::chrono::microseconds(static_cast<long long>(answer.size()) * 10 * 1000000 / m_baud);
    const Clock::time_point start = std::max(ready, m_lastOut);
    // Normally an answer ends one wire time after the later of two moments: the reader being
    // ready, or m_gapMs after the previous output. m_gapMs is nonzero after Late or Slow, so the
    // answers that follow trail too.
    Clock::time_point at = std::max(ready, m_lastOut + std::chrono::milliseconds(m_gapMs)) + wire;
    // A delay queued by LateThenSlow or TwoLate on an earlier answer replaces the normal time for
    // this one.
    if (!m_nextAnswerMs.empty()) {
        at = start + std::chrono::milliseconds(m_nextAnswerMs.front()) + wire;
        m_nextAnswerMs.pop_front();
    } else if (m_fault == Fault::TwiceSlowReader) {
        at = start + std::chrono::milliseconds(m_times.paceMs) + wire;
    }
    // Pad faults act on every answer, not once. The Later variants schedule the pad byte
    // padLaterMs after the answer and return before the one-time fault logic.
    switch (m_fault) {
    case Fault::PadLf:
    case Fault::PadNul:
    case Fault::PadCr:
        answer.push_back(PadByte(m_fault));
        m_injected = 1;
        break;
    case Fault::PadLfLater:
    case Fault::PadNulLater:
    case Fault::PadCrLater:
        Schedule(at, answer);
        Schedule(at + std::chrono::milliseconds(m_times.padLaterMs), Bytes{PadByte(m_fault)});
        m_injected = 1;
        return;
    default: break;
    }
    // A one-time fault applies once it is armed, at least nth answers have come since Arm, and the
    // answer is long enough unless anyAnswer is set. With nth = 2, the first answer passes
    // untouched and the second is hit, because m_answers was already counted above.
    if (m_pending && m_answers >= m_nth && (m_anyAnswer || answer.size() >= kDataAnswerBytes)) {
        bool applied = true;
        switch (m_fault) {
        case Fault::LateThenSlow:
            // This answer ends lateMs after its start, and the next one repeatMs after its own
            // start.
            at = start + std::chrono::milliseconds(m_times.lateMs) + wire;
            m_nextAnswerMs.push_back(m_times.repeatMs);
            break;
        case Fault::TwoLate:
            // Both this answer and the next one arrive twoLateMs after their start.
            at = start + std::chrono::milliseconds(m_times.twoLateMs) + wire;
            m_nextAnswerMs.push_back(m_times.twoLateMs);
            break;
        // The answer goes out twice, back to back, in one write.
        case Fault::Twice: answer.insert(answer.end(), answer.begin(), answer.end()); break;
        case Fault::TwiceSlowReader:
            // The answer, then its copy.
            Schedule(at, answer);
            at += std::chrono::milliseconds(m_times.copyMs) + wire;
            break;
        case Fault::ErrorAnswer:
            // Only Metratec gets an error answer; for any other framing applied stays false, so
            // the answer passes unchanged and the fault stays pending.
            if (m_framing == Framing::Metratec)
                answer = Bytes{'T', 'N', 'R', '\r'};
            else
                applied = false;
            break;
        case Fault::Late:
        case Fault::LateSlowReader:
            // The answer ends at least lateMs after the reader was ready, and m_gapMs then keeps
            // the following answers apart.
            at = std::max(at, ready + std::chrono::milliseconds(m_times.lateMs));
            m_gapMs = m_fault == Fault::Late ? m_times.followMs : m_times.slowFollowMs;
            break;
        // Only the first half is kept: 21 bytes become 10.
        case Fault::Cut: answer.resize(answer.size() / 2); break;
        case Fault::Slow:
            // Each byte becomes its own entry, byteMs after the one before: 20 bytes at 50 ms end
            // 1000 ms after the normal time. The answer is then cleared, so nothing more is
            // scheduled below.
            for (uint8_t b : answer) {
                at += std::chrono::milliseconds(m_times.byteMs);
                Schedule(at, Bytes{b});
            }
            m_gapMs = m_times.followMs;
            answer.clear();
            break;
        case Fault::Changed: applied = ChangeDataByte(m_framing, answer); break;
        case Fault::Noise: {
            static const char kHex[] = "0123456789ABCDEF";
            Bytes noise;
            for (int i = 0; i < kNoiseBytes; ++i)
                noise.push_back(static_cast<uint8_t>(kHex[m_random() % 16]));
            answer.insert(answer.begin(), noise.begin(), noise.end());
            break;
        }
        default: applied = false; break;
        }
        // Only a fault that took effect is counted and disarmed; a change that was refused stays
        // pending for a later answer.
        if (applied) {
            ++m_injected;
            m_pending = false;
        }
    }
    if (!answer.empty())
        Schedule(at, std::move(answer));
}

// Due entries are collected under the lock but written after it, so Arm or Injected on the test
// thread never waits on a slow write.
void FaultyLine::WriteDue(Clock::time_point now)
{
    std::vector<Bytes> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_out.empty() && m_out.front().at <= now) {
            due.push_back(std::move(m_out.front().bytes));
            m_out.pop_front();
        }
    }
    for (const Bytes& bytes : due)
        m_program.WriteAll(bytes.data(), bytes.size());
}

// The flood catches up on the time since m_floodDone, up to m_floodEnd. At 9600 baud, 10 ms gives
// 10000 × 9600 / 10 / 1000000 = 9 bytes, and m_floodDone moves only 9 × 10 × 1000000 / 9600 = 9375
// µs, so the remaining fraction of a byte carries over to the next call.
void FaultyLine::FloodUntil(Clock::time_point now)
{
    Bytes junk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_floodDone >= m_floodEnd)
            return;
        const Clock::time_point until = std::min(now, m_floodEnd);
        // Ten bits a byte at the line rate.
        const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(until - m_floodDone).count();
        const long long count = micros * m_baud / 10 / 1000000;
        // Less than one byte time has passed, so nothing is sent yet.
        if (count <= 0)
            return;
        m_floodDone += std::chrono::microseconds(count * 10 * 1000000 / m_baud);
        for (long long i = 0; i < count; ++i)
            junk.push_back(static_cast<uint8_t>(m_random()));
    }
    // What the program does not take in time is lost, as on a real line.
    const ssize_t written = ::write(m_program.MasterFd(), junk.data(), junk.size());
    if (written > 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Injected becomes 1 the first time flood bytes get through, and only while Flood is still
        // armed.
        if (m_fault == Fault::Flood && m_injected == 0)
            m_injected = 1;
    }
}

// Partial writes continue from where they stopped, and a full buffer is waited on for up to 2 s.
// It returns false on any other error or on that timeout.
bool FaultyLine::WriteToSim(const uint8_t* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(m_sim, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        struct pollfd pfd = {m_sim, POLLOUT, 0};
        if (::poll(&pfd, 1, 2000) <= 0)
            return false;
    }
    return true;
}

void FaultyLine::Serve()
{
    Bytes fromSim;
    Clock::time_point lastSimByte = Clock::now();
    while (!m_stop) {
        // The wait is 20 ms by default, shortened to the next scheduled write and to 2 ms during a
        // flood, so junk keeps near line rate.
        int waitMs = 20;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const Clock::time_point now = Clock::now();
            if (!m_out.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_out.front().at - now);
                waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, waitMs));
            }
            if (m_floodDone < m_floodEnd)
                waitMs = std::min(waitMs, 2);
        }
        struct pollfd fds[2] = {{m_program.MasterFd(), POLLIN, 0}, {m_sim, POLLIN, 0}};
        // A signal only sends the loop round again; any other poll error ends the thread.
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR)
            break;
        uint8_t chunk[512];
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(fds[0].fd, chunk, sizeof chunk);
            if (n > 0) {
                // The program set its speed before it wrote: the request
                // goes out at that speed.
                FollowLineSpeed();
                WriteToSim(chunk, static_cast<size_t>(n));
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(fds[1].fd, chunk, sizeof chunk);
            if (n > 0) {
                fromSim.insert(fromSim.end(), chunk, chunk + n);
                lastSimByte = Clock::now();
            }
        }
        // A side that has hung up makes poll return at once, and the short sleep keeps the loop
        // from spinning.
        if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no busy loop on a closed side

        // Every whole answer in the buffer is relayed, each one marked ready at the time the last
        // reader byte arrived.
        for (size_t n; (n = AnswerLength(m_framing, fromSim)) > 0;) {
            Relay(Bytes(fromSim.begin(), fromSim.begin() + static_cast<long>(n)), lastSimByte);
            fromSim.erase(fromSim.begin(), fromSim.begin() + static_cast<long>(n));
        }
        const Clock::time_point now = Clock::now();
        // Bytes that no framing completes go out together after 300 ms of silence from the reader.
        if (!fromSim.empty() && now - lastSimByte > kUnframedAfter) {
            Relay(fromSim, lastSimByte);
            fromSim.clear();
        }
        // Writing comes after reading, so an answer relayed in this round can go out now if it is
        // already due.
        WriteDue(now);
        FloodUntil(now);
    }
}

// The reader side takes on the program side's input and output speeds when they differ; nothing
// changes when they match or when either tcgetattr fails.
void FaultyLine::FollowLineSpeed()
{
    // The speed the program set on its side, which a simulated reader may
    // check on its own.
    struct termios program, sim;
    if (tcgetattr(m_program.SlaveFd(), &program) != 0 || tcgetattr(m_sim, &sim) != 0)
        return;
    if (cfgetospeed(&program) == cfgetospeed(&sim) && cfgetispeed(&program) == cfgetispeed(&sim))
        return;
    cfsetospeed(&sim, cfgetospeed(&program));
    cfsetispeed(&sim, cfgetispeed(&program));
    tcsetattr(m_sim, TCSANOW, &sim);
}

}  // namespace linefault
