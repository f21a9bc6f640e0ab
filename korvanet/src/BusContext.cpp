#include "BusContext.h"

#include "Korvanet.h"
#include "ResultCode.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace korvanet {

namespace {

using Clock = std::chrono::steady_clock;

// Wipes a buffer when it goes out of scope: requests may hold key bytes.
struct WipeOnExit
{
    void* data;
    size_t size;
    ~WipeOnExit() { explicit_bzero(data, size); }
};

}  // namespace

// ---- event queue ----

void CLinkedListSingle::Append(const QueuedFrame& frame)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    while (m_frames.size() >= kMaxFrames)
        m_frames.pop_front();
    m_frames.push_back(frame);
}

int CLinkedListSingle::PopFront(QueuedFrame& out)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    out.length = 0;
    if (m_frames.empty())
        return QRT_ERR_QUEUE_EMPTY;
    const QueuedFrame& head = m_frames.front();
    const int32_t n = std::min<int32_t>(std::max<int32_t>(head.length, 0), sizeof out.bytes);
    std::memcpy(out.bytes, head.bytes, static_cast<size_t>(n));
    out.length = n;
    m_frames.pop_front();
    return 0;
}

void CLinkedListSingle::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_frames.clear();
}

size_t CLinkedListSingle::Count() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frames.size();
}

// ---- context ----

CBusContext::CBusContext()
{
    // The radio library is bound while this library loads.
    radio.Load();
}

CBusContext::~CBusContext()
{
    try {
        Shutdown();
    } catch (...) {
        // Unloading goes on; the process keeps what could not be released.
    }
}

void CBusContext::Shutdown()
{
    const std::lock_guard<CBusLock> hold(m_busLock);
    StopListenerHeld();
    comPort.Close();
    tcp.Close();
}

int CBusContext::SetSerialTimeout(int ms)
{
    const std::lock_guard<CBusLock> hold(m_busLock);
    serialTimeoutMs = std::max(ms, 0);
    if (!comPort.IsOpen())
        return 1;
    return comPort.SetReadTimeout(serialTimeoutMs) ? 1 : 0;
}

void CBusContext::LineOpened()
{
    m_outOfStep.store(false);
    std::fill(std::begin(m_answerTimes), std::end(m_answerTimes), 0);
    m_transactionInput.Discard();
    m_transactionFrames.Reset();
}

std::chrono::milliseconds CBusContext::AnswerWait() const
{
    switch (transport.load()) {
    case TRANSPORT_COM: {
        // The answer wait plus the wire time of a longest frame.
        const long long baud = std::max(comPort.Baud(), 300);
        return std::chrono::milliseconds(serialTimeoutMs.load() + (kFrameCapacity * 10 * 1000 + baud - 1) / baud);
    }
    case TRANSPORT_TCP: return std::chrono::milliseconds(timings.tcpAnswerMs + timings.tcpQuietMs);
    default: return std::chrono::milliseconds(timings.radioReceiveMs);
    }
}

size_t CBusContext::FetchRadio(PendingInput& into)
{
    uint32_t waiting = 0;
    if (radio.NewDataAvailable(&waiting) == QRT_ERR_RADIO || waiting == 0)
        return 0;
    const size_t n = std::min<size_t>(waiting, into.bytes.size());
    radio.ReceiveData(into.bytes.data(), static_cast<int>(n));
    into.start = 0;
    into.count = n;
    return n;
}

// The request as it goes on the wire, inside the router's envelope while
// routing is on. 0 when it does not fit a frame.
size_t CBusContext::EnvelopeFrame(const uint8_t* request, size_t length, uint8_t* frame) const
{
    uint8_t body[kFrameCapacity + 3];
    WipeOnExit wipeBody{body, sizeof body};
    size_t n = 0;
    if (routingOn) {
        body[n++] = route[0];
        body[n++] = request[1];
        body[n++] = kRoutingCommand;
        body[n++] = request[0];
        std::memcpy(body + n, request + 2, length - 2);
        n += length - 2;
    } else {
        std::memcpy(body, request, length);
        n = length;
    }
    return BuildFrame(body, n, frame);
}

bool CBusContext::SendOnce(const uint8_t* frame, size_t n)
{
    switch (transport.load()) {
    case TRANSPORT_COM: return comPort.Write(frame, n) == n;
    case TRANSPORT_TCP: return tcp.Send(frame, n) == n;
    case TRANSPORT_RADIO: return radio.SendData(frame, static_cast<int>(n)) == 0;
    default: return false;
    }
}

// Drops what waits before a request. Noise is harmless (padding after an
// answer, a frame's remainder); true when a frame, or the start of one, was
// among it: an answer nobody waited for, so the line may be out of step. A
// line that keeps sending past the limit counts as such.
bool CBusContext::DropWaitingInput()
{
    const Clock::time_point now = Clock::now();
    const Clock::time_point limit = now + std::chrono::milliseconds(timings.drainDeadlineMs);
    bool frames = false;
    for (;;) {
        while (m_transactionInput.count > 0) {
            const uint8_t b = m_transactionInput.bytes[m_transactionInput.start++];
            --m_transactionInput.count;
            frames = m_transactionFrames.Feed(b) || frames;
        }
        if (!Fill(m_transactionInput, now, nullptr))
            break;
        if (Clock::now() > limit) {
            frames = true;
            break;
        }
    }
    frames = frames || m_transactionFrames.InFrame();
    m_transactionInput.Discard();
    m_transactionFrames.Reset();
    return frames;
}

// Takes the next received bytes into `in` before `until`: false when none
// came (the deadline passed, keepGoing cleared, or the line failed).
bool CBusContext::Fill(PendingInput& in, Clock::time_point until, const std::atomic<bool>* keepGoing)
{
    const int slice = timings.listenerSliceMs;
    switch (transport.load()) {
    case TRANSPORT_COM:
        for (;;) {
            size_t got = 0;
            if (!comPort.ReadSome(in.bytes.data(), in.bytes.size(), got))
                return false;
            if (got > 0) {
                in.start = 0;
                in.count = got;
                return true;
            }
            if (keepGoing && !keepGoing->load())
                return false;
            int wait = kol::SerialLine::MsLeft(until);
            if (wait == 0)
                return false;
            if (keepGoing)
                wait = std::min(wait, slice);
            (void)comPort.WaitReadable(wait);
        }
    case TRANSPORT_TCP: {
        const long got = tcp.ReceiveSome(in.bytes.data(), in.bytes.size(), until, keepGoing, slice);
        if (got <= 0)
            return false;
        in.start = 0;
        in.count = static_cast<size_t>(got);
        return true;
    }
    case TRANSPORT_RADIO:
        for (;;) {
            if (FetchRadio(in) > 0)
                return true;
            if ((keepGoing && !keepGoing->load()) || Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    default: return false;
    }
}

size_t CBusContext::NextFrame(PendingInput& in, FrameAssembler& frames, Clock::time_point until,
                              const std::atomic<bool>* keepGoing)
{
    for (;;) {
        while (in.count > 0) {
            const uint8_t b = in.bytes[in.start++];
            --in.count;
            if (frames.Feed(b))
                return frames.Length();
        }
        if (!Fill(in, until, keepGoing))
            return 0;
    }
}

// The raw frame opened, and inside the router's envelope while routing is
// on: false when it is no answer frame at all.
bool CBusContext::OpenAnswer(const uint8_t* raw, size_t n, Answer& answer, bool& crcGood) const
{
    const size_t minimum = routingOn ? 8 : 5;
    const OpenedFrame opened = OpenFrame(raw, n, 2, minimum, answer.bytes, sizeof answer.bytes);
    crcGood = opened.crcGood;
    if (opened.length == 0)
        return false;
    answer.length = static_cast<int>(opened.length);
    if (routingOn) {
        if (answer.bytes[2] != route[0] || answer.bytes[3] != kRoutingCommand) {
            answer.length = 0;  // a frame, but no answer through the router
            return true;
        }
        std::memmove(answer.bytes + 2, answer.bytes + 5, opened.length - 5);
        answer.length -= 3;
    }
    return true;
}

struct CBusContext::Expected
{
    uint8_t device;
    uint8_t master;
    const uint8_t* commands;
    int count;
    bool sync;  // the version query that brings the line back in step
    bool Matches(const Answer& a) const
    {
        for (int i = 0; i < count; ++i)
            if (AnswersRequest(a.bytes, static_cast<size_t>(a.length), device, master, commands[i]))
                return true;
        return false;
    }
};

namespace {
enum Outcome
{
    ANSWERED,
    DAMAGED,
    NONE
};
enum TailResult
{
    TAIL_QUIET,    // nothing came
    TAIL_COPY,     // only copies of the answer
    TAIL_STRAY,    // other bytes or frames: the answer stands, the line may be out of step
    TAIL_IN_DOUBT  // another matching or a damaged frame: whose answer came first is unknown
};
}  // namespace

int CBusContext::AwaitAnswer(const Expected& expected, Clock::time_point sentAt, Clock::time_point deadline,
                             Answer& answer, int& tail, bool& strays)
{
    strays = false;
    for (;;) {
        const size_t n = NextFrame(m_transactionInput, m_transactionFrames, deadline);
        if (n == 0)
            return NONE;
        bool crcGood = false;
        const bool opened = OpenAnswer(m_transactionFrames.Frame(), n, answer, crcGood);
        if (LineDamaged())
            return DAMAGED;  // a byte of it, or just before it, came damaged
        if (!opened) {
            strays = true;
            continue;
        }
        if (!crcGood)
            return DAMAGED;
        if (!expected.Matches(answer)) {
            // A report the device sent on its own is dropped; any other frame
            // is an answer nobody waits for any more.
            strays = strays || !IsReport(answer.bytes[3]);
            continue;
        }
        const int taken =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count());
        tail = Tail(expected, sentAt, answer);
        if (tail != TAIL_IN_DOUBT)
            m_answerTimes[m_nextAnswerTime++ % (sizeof m_answerTimes / sizeof m_answerTimes[0])] = taken;
        return ANSWERED;
    }
}

// After an answer, the line must stay quiet for a while: a copy of it, or
// the answer of a reader that answered an earlier request with it, arrives
// within about one answer time. The tail lasts 1.25 x the slower of this
// answer's time and the recent ones, plus 1 ms, at least the line's quiet
// period after the last byte, and ends on a line that never falls quiet.
int CBusContext::Tail(const Expected& expected, Clock::time_point sentAt, const Answer& taken)
{
    using std::chrono::milliseconds;
    const Clock::time_point answeredAt = Clock::now();
    long long answerMs = std::chrono::duration_cast<milliseconds>(answeredAt - sentAt).count();
    for (int t : m_answerTimes)
        answerMs = std::max<long long>(answerMs, t);
    const int comQuietMs = expected.sync ? timings.unsettledQuietMs : timings.drainQuietMs;
    const milliseconds quiet(transport.load() == TRANSPORT_COM ? comQuietMs : timings.tcpQuietMs);
    Clock::time_point end = answeredAt + std::max(quiet, milliseconds(answerMs + answerMs / 4 + 1));
    const Clock::time_point limit = end + milliseconds(timings.drainDeadlineMs);
    int result = TAIL_QUIET;
    for (;;) {
        const size_t n = NextFrame(m_transactionInput, m_transactionFrames, end);
        const Clock::time_point now = Clock::now();
        if (n == 0) {
            if (m_transactionFrames.InFrame() && now < limit) {
                end = std::min(limit, now + quiet);  // let a frame under way end
                continue;
            }
            break;
        }
        end = std::min(limit, std::max(end, now + quiet));
        Answer other;
        bool crcGood = false;
        const bool opened = OpenAnswer(m_transactionFrames.Frame(), n, other, crcGood);
        if (LineDamaged()) {
            result = TAIL_IN_DOUBT;
            continue;
        }
        if (!opened) {
            result = std::max(result, static_cast<int>(TAIL_STRAY));
            continue;
        }
        if (crcGood && other.length == taken.length &&
            std::memcmp(other.bytes, taken.bytes, static_cast<size_t>(taken.length)) == 0)
            result = std::max(result, static_cast<int>(TAIL_COPY));
        else if (!crcGood || expected.Matches(other))
            result = TAIL_IN_DOUBT;
        else if (other.length < 4 || !IsReport(other.bytes[3]))
            result = std::max(result, static_cast<int>(TAIL_STRAY));
    }
    // A frame cut at the limit may end in the next call. Noise without a
    // start byte (padding after the answer) is harmless.
    if (m_transactionFrames.InFrame() || m_transactionInput.count > 0)
        result = std::max(result, static_cast<int>(TAIL_STRAY));
    if (LineDamaged())
        result = TAIL_IN_DOUBT;
    return result;
}

// Brings the line back in step: the version query goes out, and what comes
// is dropped until its answer, after which the line stays quiet for a tail
// (copies of that answer aside). A reader that answers in order has then
// answered everything asked before. Fails with -1004 at the deadline.
void CBusContext::Resync(uint8_t device, uint8_t master, Clock::time_point callEnd)
{
    uint8_t query[4] = {device, master, kVersionCommand, 0x00};
    uint8_t frame[kFrameCapacity];
    const size_t frameLength = EnvelopeFrame(query, sizeof query, frame);
    const uint8_t command = kVersionCommand;
    const Expected expected{device, master, &command, 1, true};
    for (int round = 0; round < 3 && Clock::now() < callEnd; ++round) {
        if (!SendOnce(frame, frameLength))
            Fail(QRT_ERR_SEND);
        const Clock::time_point deadline = std::min(Clock::now() + AnswerWait(), callEnd);
        Answer answer;
        int tail = TAIL_QUIET;
        bool strays = false;  // the answers it is there to drop
        if (AwaitAnswer(expected, Clock::now(), deadline, answer, tail, strays) == ANSWERED &&
            (tail == TAIL_QUIET || tail == TAIL_COPY)) {
            m_outOfStep.store(false);
            return;
        }
        // A damaged frame, something beside the answer, or nothing.
    }
    Fail(QRT_ERR_NO_ANSWER);
}

Answer CBusContext::Transact(const uint8_t* request, int length, int tooLongCode, bool* sent, const uint8_t* accepted,
                             int acceptedCount)
{
    if (sent)
        *sent = false;
    if (busy.exchange(true))
        Fail(QRT_ERR_BUSY);
    // Released in this order: busy is clear before the bus is, so a
    // listener started next finds the transport free.
    BusHold hold(m_busLock, std::defer_lock);
    struct BusyReset
    {
        std::atomic<bool>& flag;
        ~BusyReset() { flag.store(false); }
    } busyReset{busy};

    uint8_t frame[kFrameCapacity];
    WipeOnExit wipeFrame{frame, sizeof frame};
    if (length < 3 || length > static_cast<int>(kFrameCapacity))
        Fail(tooLongCode);
    hold.lock();
    const size_t frameLength = EnvelopeFrame(request, static_cast<size_t>(length), frame);
    if (frameLength == 0)
        Fail(tooLongCode);
    try {
        StopListenerHeld();
        const int kind = transport.load();
        if ((kind == TRANSPORT_COM && !comPort.IsOpen()) || (kind == TRANSPORT_TCP && !tcp.HasSocket()))
            Fail(QRT_ERR_NO_TRANSPORT);
        const Expected expected{request[0], request[1], accepted ? accepted : request + 2, accepted ? acceptedCount : 1,
                                false};

        // Each exchange has one deadline, one answer wait from its send; a
        // transaction (with the version query after a failure, and a repeat
        // after a damaged answer) ends within two.
        const Clock::time_point callEnd = Clock::now() + 2 * AnswerWait();
        if (DropWaitingInput())
            m_outOfStep.store(true);
        (void)LineDamaged();  // what came before this transaction is no part of it
        for (int round = 0; round < 3; ++round) {
            if (m_outOfStep.load())
                Resync(request[0], request[1], callEnd);
            if (Clock::now() >= callEnd)
                Fail(QRT_ERR_NO_ANSWER);
            bool delivered = false;
            for (int attempt = 0; attempt < 3 && !delivered; ++attempt)
                delivered = SendOnce(frame, frameLength);
            if (!delivered)
                Fail(QRT_ERR_SEND);
            if (sent)
                *sent = true;
            const Clock::time_point sentAt = Clock::now();
            const Clock::time_point deadline = std::min(sentAt + AnswerWait(), callEnd);
            Answer answer;
            int tail = TAIL_QUIET;
            bool strays = false;
            const int outcome = AwaitAnswer(expected, sentAt, deadline, answer, tail, strays);
            if (outcome == NONE)
                Fail(QRT_ERR_NO_ANSWER);
            m_outOfStep.store(outcome != ANSWERED || strays || tail != TAIL_QUIET);
            if (outcome == ANSWERED && tail != TAIL_IN_DOUBT)
                return answer;
            // A damaged answer, or one in doubt: in step again, then the
            // same frame once more.
        }
        Fail(QRT_ERR_NO_ANSWER);
    } catch (const ResultCode& r) {
        // Whatever answer is still on its way is not the next request's.
        if (r.code != QRT_ERR_NO_TRANSPORT)
            m_outOfStep.store(true);
        throw;
    } catch (...) {
        m_outOfStep.store(true);
        Fail(QRT_ERR_SEND);
    }
}

// Whether the COM line received a damaged byte or a break since last asked.
bool CBusContext::LineDamaged()
{
    if (transport.load() != TRANSPORT_COM)
        return false;
    const uint64_t damaged = comPort.Damaged();
    const bool news = damaged != m_damageSeen;
    m_damageSeen = damaged;
    return news;
}

bool CBusContext::InputWaiting()
{
    if (m_listenerInput.count > 0)
        return true;
    switch (transport.load()) {
    case TRANSPORT_COM: return comPort.WaitReadable(0);
    case TRANSPORT_TCP: return tcp.InputWaiting();
    case TRANSPORT_RADIO: {
        uint32_t waiting = 0;
        return radio.NewDataAvailable(&waiting) != QRT_ERR_RADIO && waiting > 0;
    }
    default: return false;
    }
}

// ---- listener ----

int CBusContext::StartListener()
{
    const std::lock_guard<CBusLock> hold(m_busLock);
    if (m_listener.joinable())
        return QRT_ERR_LISTENER_RUNNING;
    m_listenerInput.Discard();
    m_listenerFrames.Reset();
    listenerRun.store(true);
    // The thread takes no caller's signals: a handler that ends the process
    // then never runs on it, where it may hold the listener's own locks.
    sigset_t all, callers;
    sigfillset(&all);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP})
        sigdelset(&all, synchronous);
    pthread_sigmask(SIG_SETMASK, &all, &callers);
    try {
        m_listener = std::thread(&CBusContext::ListenerLoop, this);
    } catch (...) {
        listenerRun.store(false);
    }
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    return m_listener.joinable() ? 0 : QRT_ERR_SEND;
}

void CBusContext::StopListener()
{
    const std::lock_guard<CBusLock> hold(m_busLock);
    StopListenerHeld();
}

void CBusContext::StopListenerHeld()
{
    {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        listenerRun.store(false);
    }
    m_wake.notify_all();
    if (m_listener.joinable())
        m_listener.join();
    eventQueue.Clear();
    m_listenerInput.Discard();
    m_listenerFrames.Reset();
}

void CBusContext::QueueIfEvent(const uint8_t* frame, size_t n)
{
    // Every leading preamble byte goes; the start byte through the status.
    QueuedFrame queued;
    const OpenedFrame opened = OpenFrame(frame, n, SIZE_MAX, 5, queued.bytes, kFrameCapacity);
    const uint8_t type = opened.length > 0 ? queued.bytes[3] : 0;
    if (!opened.crcGood || !IsReport(type)) {
        // Not a report: an answer nobody waits for any more, or a damaged
        // frame. The next transaction brings the line back in step first.
        m_outOfStep.store(true);
        return;
    }
    queued.length = static_cast<int32_t>(opened.length);
    eventQueue.Append(queued);
}

void CBusContext::ListenerLoop()
{
    // Above normal when allowed; an unprivileged process may not raise it.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, tid, nice - 1);

    // Nothing may leave the thread: a failure ends listening quietly and
    // leaves it recorded until it is stopped.
    try {
        while (listenerRun.load()) {
            bool took = false;
            if (!busy.load()) {
                std::chrono::milliseconds window(timings.radioReceiveMs);
                if (transport.load() == TRANSPORT_COM)
                    window = std::chrono::milliseconds(comPort.ReadTimeout());
                else if (transport.load() == TRANSPORT_TCP)
                    window = std::chrono::milliseconds(timings.tcpAnswerMs);
                const size_t n = NextFrame(m_listenerInput, m_listenerFrames, Clock::now() + window, &listenerRun);
                if (n > 0)
                    QueueIfEvent(m_listenerFrames.Frame(), n);
                took = n > 0;
            }
            // The pause is for a quiet line only: after a frame, bytes that
            // wait are taken at once. (A pass that took nothing pauses: a
            // closed peer or a hung-up port reads as always readable.)
            if (!took || !InputWaiting()) {
                std::unique_lock<std::mutex> lock(m_sleepLock);
                m_wake.wait_for(lock, std::chrono::milliseconds(timings.listenerSleepMs),
                                [this] { return !listenerRun.load(); });
            }
        }
    } catch (...) {
    }
}

}  // namespace korvanet
