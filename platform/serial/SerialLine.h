// One serial line on POSIX termios: opened by COM number (through the COM
// port map) or by path, exclusively (the terminal's exclusive flag keeps
// other programs out, a lock keeps out a second open by root or by us), raw,
// with the caller's settings. Closing, and every open that fails after the
// line was taken, gives it back: the settings found at open are restored,
// the flag is cleared and the lock released. Waits use poll() against
// steady-clock deadlines. No wx, nothing throws.
//
// One object is used by one thread at a time, except that reads and waits
// may run while another thread only asks IsOpen().
#ifndef PLATFORM_SERIAL_SERIALLINE_H
#define PLATFORM_SERIAL_SERIALLINE_H

#include "SerialSettings.h"
#include "Termios.h"

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kol {

class SerialLine
{
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    static Deadline After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opening an open line closes it first. Ok, NoSuchPort (COM number
    // only), NoDevice, Busy or Settings.
    SerialResult Open(int comNumber, const SerialSettings& settings);
    SerialResult Open(const std::string& path, const SerialSettings& settings);
    // New settings for the open line; on failure the line keeps its old ones.
    SerialResult Apply(const SerialSettings& settings);
    // Ok, NotOpen, or Io when the descriptor did not close cleanly (the line
    // is released all the same).
    SerialResult Close();

    bool IsOpen() const { return m_fd >= 0; }
    const SerialSettings& Settings() const { return m_settings; }
    const std::string& Path() const { return m_path; }
    // The rate the line runs at now; 0 when closed or not a standard rate.
    unsigned long LineBaud() const;

    // What is waiting now, at most len bytes: Ok with got (0: nothing
    // waiting), or Io (also on hang-up). The line's marks are undone: a
    // damaged byte is handed out as it arrived, a break as 0, and each
    // counts in Damaged().
    SerialResult Read(void* data, std::size_t len, std::size_t& got);
    // Bytes this line has read with a framing or parity error, and breaks,
    // since it was made. An answer is whole only when the count did not
    // move while it was read: take it before the request, compare after.
    std::uint64_t Damaged() const { return m_unmark.Damaged(); }
    // What the line takes now: Ok with put (maybe 0), or Io.
    SerialResult Write(const void* data, std::size_t len, std::size_t& put);
    // Up to timeoutMs (negative: no limit) until a read or write can go on:
    // Ok, TimedOut (also when interrupted), or Io when the line failed or
    // hung up with nothing left to read.
    SerialResult WaitReadable(int timeoutMs);
    SerialResult WaitWritable(int timeoutMs);

    // Exactly len bytes unless the deadline passes (TimedOut) or the line
    // fails (Io) first; got counts what arrived.
    SerialResult ReadExact(void* data, std::size_t len, Deadline deadline, std::size_t& got);
    // All len bytes before the deadline; put counts what was taken.
    SerialResult WriteAll(const void* data, std::size_t len, Deadline deadline, std::size_t& put);

    // Drops whatever waits to be read.
    void DiscardInput();
    // Reads and drops what arrives until nothing has come for quietMs, and
    // not before notBefore, or until the limit passes (a line that never
    // falls quiet, or fails). Returns the bytes dropped; quiet tells whether
    // the line fell quiet.
    std::size_t DropUntilQuiet(int quietMs, Deadline notBefore, Deadline limit, bool& quiet);
    std::size_t DropUntilQuiet(int quietMs, Deadline limit, bool& quiet)
    {
        return DropUntilQuiet(quietMs, Deadline{}, limit, quiet);
    }
    // Waits until written bytes have left.
    void Drain();

    // Milliseconds until the deadline, rounded up so a wait never ends just
    // before it; 0 once it has passed.
    static int MsLeft(Deadline deadline);

private:
    SerialResult ApplyTo(int fd, const SerialSettings& settings);
    SerialResult Wait(short events, int timeoutMs);
    // Gives the descriptor back in the state it was found: settings, flag, lock.
    static int Release(int fd, const termios& saved);

    int m_fd = -1;
    serial::Unmarker m_unmark;
    termios m_saved{};
    SerialSettings m_settings;
    std::string m_path;
};

// Keeps every answer in step with its request.
//
// Time-based part (links that do not resynchronise yet): after an attempt
// without a whole, checked answer the line is unsettled; before each request
// it must then fall quiet, and what came meanwhile is dropped. It settles
// again once a quiet wait that followed a well answered request found
// nothing and that request's answer wait has passed.
//
// In-step part (links that resynchronise): a link reports every doubt, i.e.
// an attempt without a whole, checked answer or bytes that no request waited
// for. While in doubt, the link brings the line back in step before its next
// request: it sends a request whose answer cannot be taken for any other
// kind, drops everything until that answer has come, and reports InStep().
// Callers that took several answers in a row (a bank read, an operation)
// watch Doubts() and fetch again what they took. The guard also keeps the
// slowest answer of the operation: before the operation reports success the
// line must stay quiet for QuietWaitMs(), so that an answer still in flight
// (the sign of a shift) is seen.
class AnswerGuard
{
public:
    // Before every request: drops what waits, after the quiet wait while
    // unsettled. answerWaitMs is how long this request's answer may take
    // (0: the quiet period is enough, as where answers carry an id). The
    // wait is held to limitMs past the quiet wait's earliest end.
    void BeforeRequest(SerialLine& line, int quietMs, int limitMs, int answerWaitMs = 0);
    // For a link that waits for the quiet line itself: whether it must, the
    // time before which its quiet wait must not end, that the request goes
    // out now, and whether the wait found nothing.
    bool Unsettled() const { return m_unsettled; }
    SerialLine::Deadline QuietNotBefore() const;
    void Sent(int answerWaitMs) { m_answerDue = SerialLine::After(answerWaitMs); }
    void QuietWaitDone(bool foundNothing);
    // The request got a whole answer that passed its checks.
    void Answered() { m_answered = true; }
    // No answer, or one that is cut, damaged or not the request's.
    void Failed()
    {
        m_unsettled = true;
        m_answered = false;
    }
    // A new line starts settled and in step, with nothing taken.
    void Reset()
    {
        m_unsettled = m_answered = false;
        m_inDoubt = false;
        m_resyncsOwed = 0;
        OperationDone();
    }

    // In step.
    // The request goes out now: its answer time starts.
    void RequestSent() { m_sentAt = SerialLine::Clock::now(); }
    // A whole answer of the request's shape came (an error answer too).
    void AnswerTaken();
    // An answer taken may not be its request's.
    void Doubt();
    bool InDoubt() const { return m_inDoubt; }
    // The line is back in step: the resync answer came and nothing after it.
    void InStep()
    {
        m_inDoubt = false;
        m_resyncsOwed = 0;
    }
    // Resync requests whose answers have not come: a reader that answers in
    // order still owes them, before the answer to the latest one.
    void ResyncSent() { ++m_resyncsOwed; }
    void ResyncAnswered()
    {
        if (m_resyncsOwed > 0)
            --m_resyncsOwed;
    }
    unsigned ResyncsOwed() const { return m_resyncsOwed; }
    // The reader answered a later one and then stayed quiet: those still
    // owed were lost on the way.
    void ResyncsLost() { m_resyncsOwed = 0; }
    // Every doubt counts: a caller that sees the count change since it began
    // fetches again what it took.
    unsigned Doubts() const { return m_doubts; }
    // One step of an operation (a bank read, a write) ended well; a doubt
    // after it puts the operation in doubt.
    void StepDone() { ++m_steps; }
    bool OperationInDoubt() const { return m_operationInDoubt; }
    // How long the line must stay quiet before the operation reports success:
    // 1.25 x its slowest answer + 1 ms (an in-order reader hands over an
    // answer at most one of its answer times after the one before).
    int QuietWaitMs() const;
    // Waits until the line has been quiet for QuietWaitMs(); padding bytes
    // (see IsPadding) do not count. False when anything else came (a doubt
    // is reported); got (room gotRoom) receives what came, gotLength its
    // count. readNow(bytes, room) reads what waits (a count, 0 for nothing,
    // negative when the line failed); waitReadable(ms) waits for more
    // (false when the line failed).
    template <typename ReadNow, typename WaitReadable>
    bool ConfirmQuiet(ReadNow readNow, WaitReadable waitReadable, uint8_t* got, std::size_t gotRoom,
                      std::size_t& gotLength);
    bool ConfirmQuiet(SerialLine& line, uint8_t* got, std::size_t gotRoom, std::size_t& gotLength);
    // Starts the next operation.
    void OperationDone()
    {
        m_slowest = SerialLine::Clock::duration::zero();
        m_steps = 0;
        m_operationInDoubt = false;
    }

    // Bytes a reader may send after a whole answer: line ends and fill.
    static bool IsPadding(uint8_t b) { return b == '\r' || b == '\n' || b == 0; }
    // Reads what waits now through readNow (as for ConfirmQuiet), at most
    // room bytes (the rest stays): returns the count of bytes other than
    // padding; length receives the count of all bytes read.
    template <typename ReadNow>
    static std::size_t TakeWaiting(ReadNow readNow, uint8_t* bytes, std::size_t room, std::size_t& length);
    static std::size_t TakeWaiting(SerialLine& line, uint8_t* bytes, std::size_t room, std::size_t& length);

private:
    bool m_unsettled = false;
    bool m_answered = false;
    SerialLine::Deadline m_answerDue{};  // the last request's answer wait ends

    bool m_inDoubt = false;
    unsigned m_doubts = 0;
    unsigned m_resyncsOwed = 0;
    unsigned m_steps = 0;
    bool m_operationInDoubt = false;
    SerialLine::Clock::time_point m_sentAt{};
    SerialLine::Clock::duration m_slowest{};
};

template <typename ReadNow>
std::size_t AnswerGuard::TakeWaiting(ReadNow readNow, uint8_t* bytes, std::size_t room, std::size_t& length)
{
    length = 0;
    std::size_t unasked = 0;
    while (length < room) {
        const long got = readNow(bytes + length, room - length);
        if (got <= 0)
            break;
        for (std::size_t i = length; i < length + static_cast<std::size_t>(got); ++i)
            unasked += IsPadding(bytes[i]) ? 0 : 1;
        length += static_cast<std::size_t>(got);
    }
    return unasked;
}

template <typename ReadNow, typename WaitReadable>
bool AnswerGuard::ConfirmQuiet(ReadNow readNow, WaitReadable waitReadable, uint8_t* got, std::size_t gotRoom,
                               std::size_t& gotLength)
{
    gotLength = 0;
    const SerialLine::Deadline end = SerialLine::After(QuietWaitMs());
    bool quiet = true;
    for (;;) {
        std::size_t length = 0;
        if (TakeWaiting(readNow, got + gotLength, gotRoom - gotLength, length) > 0)
            quiet = false;
        gotLength += length;
        if (!quiet || gotLength == gotRoom)
            break;
        const int left = SerialLine::MsLeft(end);
        if (left == 0 || !waitReadable(left))
            break;
    }
    if (!quiet || gotLength == gotRoom) {
        Doubt();
        return false;
    }
    return true;
}

}  // namespace kol

#endif
