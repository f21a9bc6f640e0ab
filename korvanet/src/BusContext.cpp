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

bool IsStartByte(uint8_t b)
{
    return b == kStart || b == kStartAlt;
}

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

void CBusContext::DrainSerialInput()
{
    comPort.FlushOutput();
    comPort.FlushOutput();
    const bool unsettled = m_answerGuard.Unsettled();
    const int quietMs = unsettled ? timings.unsettledQuietMs : timings.drainQuietMs;
    // The wait that may settle the line also lasts out the answer wait of
    // the well answered request before it.
    const kol::SerialLine::Deadline notBefore = m_answerGuard.QuietNotBefore();
    const Clock::time_point deadline =
        std::max(Clock::now(), notBefore) + std::chrono::milliseconds(timings.drainDeadlineMs);
    size_t dropped = 0;
    uint8_t b;
    for (;;) {
        comPort.SetReadTimeout(std::max(quietMs, kol::SerialLine::MsLeft(notBefore)));
        if (!comPort.ReadByte(&b))
            break;
        ++dropped;
        if (Clock::now() > deadline) {
            comPort.SetReadTimeout(serialTimeoutMs);
            Fail(QRT_ERR_NO_ANSWER);
        }
    }
    comPort.SetReadTimeout(serialTimeoutMs);
    if (unsettled)
        m_answerGuard.QuietWaitDone(dropped == 0);
    m_answerGuard.Sent(serialTimeoutMs);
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

bool CBusContext::SendOnce(const uint8_t* frame, size_t n)
{
    switch (transport.load()) {
    case TRANSPORT_COM: DrainSerialInput(); return comPort.Write(frame, n) == n;
    case TRANSPORT_TCP: tcp.Drain(); return tcp.Send(frame, n) == n;
    case TRANSPORT_RADIO: {
        // Whatever waits now is no answer to this request.
        while (FetchRadio(m_transactionInput) > 0)
            m_transactionInput.Discard();
        return radio.SendData(frame, static_cast<int>(n)) == 0;
    }
    default: return false;
    }
}

// Collects one raw answer (possibly with preamble) into raw; returns its
// length. Raises -1004 when it grows past the buffer without an end byte.
size_t CBusContext::ReceiveRaw(uint8_t* raw)
{
    size_t len = 0;
    auto append = [&](uint8_t b) {
        if (len >= kFrameCapacity)
            Fail(QRT_ERR_NO_ANSWER);
        raw[len++] = b;
        return b == kEnd;
    };
    switch (transport.load()) {
    case TRANSPORT_COM: {
        uint8_t b;
        while (comPort.ReadByte(&b)) {
            if (IsStartByte(b))
                len = 0;
            if (append(b))
                break;
        }
        break;
    }
    case TRANSPORT_TCP: {
        std::vector<uint8_t> block(CTcpLink::kBlockCapacity);
        for (;;) {
            const size_t got = tcp.Receive(block.data(), timings);
            if (got == 0)
                return len;
            for (size_t i = 0; i < got; ++i)
                if (append(block[i]))
                    return len;  // later bytes of the block are dropped
        }
    }
    case TRANSPORT_RADIO: {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timings.radioReceiveMs);
        while (Clock::now() < deadline) {
            PendingInput& in = m_transactionInput;
            if (FetchRadio(in) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            while (in.count > 0) {
                const uint8_t b = in.bytes[in.start++];
                --in.count;
                if (append(b))
                    return len;  // the rest stays pending
            }
        }
        break;
    }
    default: break;
    }
    return len;
}

Answer CBusContext::Transact(const uint8_t* request, int length, int tooLongCode, bool* sent)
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

    try {
        hold.lock();
        StopListenerHeld();
        m_transactionInput.Discard();
        if (transport.load() == TRANSPORT_COM && !comPort.IsOpen())
            Fail(QRT_ERR_NO_TRANSPORT);
        if (length < 3 || length > static_cast<int>(kFrameCapacity))
            Fail(tooLongCode);

        uint8_t body[kFrameCapacity + 3];
        WipeOnExit wipeBody{body, sizeof body};
        size_t n = 0;
        uint8_t expected = request[0];
        if (routingOn) {
            body[n++] = route[0];
            body[n++] = request[1];
            body[n++] = kRoutingCommand;
            body[n++] = request[0];
            std::memcpy(body + n, request + 2, static_cast<size_t>(length - 2));
            n += static_cast<size_t>(length - 2);
            expected = route[0];
        } else {
            std::memcpy(body, request, static_cast<size_t>(length));
            n = static_cast<size_t>(length);
        }
        uint8_t frame[kFrameCapacity];
        WipeOnExit wipeFrame{frame, sizeof frame};
        const size_t frameLength = BuildFrame(body, n, frame);
        if (frameLength == 0)
            Fail(tooLongCode);

        const size_t minimum = routingOn ? 8 : 5;
        for (int round = 0; round < 3; ++round) {
            bool delivered = false;
            for (int attempt = 0; attempt < 3 && !delivered; ++attempt)
                delivered = SendOnce(frame, frameLength);
            if (!delivered)
                Fail(QRT_ERR_SEND);
            if (sent)
                *sent = true;

            uint8_t raw[kFrameCapacity];
            const size_t rawLength = ReceiveRaw(raw);
            Answer answer;
            // Up to two preamble bytes go; the start byte through the status.
            const OpenedFrame opened = OpenFrame(raw, rawLength, 2, minimum, answer.bytes, sizeof answer.bytes);
            if (opened.length == 0)
                Fail(QRT_ERR_NO_ANSWER);
            const size_t answerLength = opened.length;
            if (expected != 0 && answer.bytes[2] != expected)
                Fail(QRT_ERR_NO_ANSWER);
            if (!opened.crcGood) {
                m_answerGuard.Failed();
                continue;  // the next round sends the same frame again
            }
            m_answerGuard.Answered();
            answer.length = static_cast<int>(answerLength);
            if (routingOn) {
                std::memmove(answer.bytes + 2, answer.bytes + 5, answerLength - 5);
                answer.length -= 3;
            }
            return answer;
        }
        Fail(QRT_ERR_NO_ANSWER);
    } catch (const ResultCode&) {
        // Whatever answer is still on its way is not the next request's.
        m_answerGuard.Failed();
        throw;
    } catch (...) {
        m_answerGuard.Failed();
        Fail(QRT_ERR_SEND);
    }
}

// ---- listener ----

int CBusContext::StartListener()
{
    const std::lock_guard<CBusLock> hold(m_busLock);
    if (m_listener.joinable())
        return QRT_ERR_LISTENER_RUNNING;
    m_listenerInput.Discard();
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
}

size_t CBusContext::CollectComFrame(uint8_t* frame)
{
    size_t len = 0;
    bool skipping = false;  // after an oversized frame, until the next start byte
    uint8_t b;
    // The run flag is looked at before every byte: a line that never falls
    // quiet holds up no stop. A frame cut by a stop is dropped.
    while (listenerRun.load() && comPort.ReadByte(&b, &listenerRun, timings.listenerSliceMs)) {
        if (IsStartByte(b)) {
            len = 0;
            skipping = false;
        }
        if (skipping) {
            if (b == kEnd)
                return 0;
            continue;
        }
        if (len >= kFrameCapacity) {
            len = 0;
            skipping = true;
            continue;
        }
        frame[len++] = b;
        if (b == kEnd)
            return len;
    }
    return 0;  // cut off
}

size_t CBusContext::CollectStreamFrame(uint8_t* frame, bool tcpStream)
{
    size_t len = 0;
    bool skipping = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timings.radioReceiveMs);
    PendingInput& in = m_listenerInput;
    while (listenerRun.load()) {
        if (in.count == 0) {
            if (tcpStream) {
                in.start = 0;
                in.count = tcp.Receive(in.bytes.data(), timings, &listenerRun);
                if (in.count == 0)
                    return 0;
            } else {
                if (Clock::now() >= deadline)
                    return 0;
                if (FetchRadio(in) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
            }
        }
        while (in.count > 0) {
            const uint8_t b = in.bytes[in.start++];
            --in.count;
            if (skipping) {
                if (!IsStartByte(b))
                    continue;
                skipping = false;
                len = 0;
            }
            if (len >= kFrameCapacity) {
                skipping = !IsStartByte(b);
                len = 0;
                if (skipping)
                    continue;
            }
            frame[len++] = b;
            if (b == kEnd)
                return len;
        }
    }
    return 0;
}

void CBusContext::QueueIfEvent(const uint8_t* frame, size_t n)
{
    // Every leading preamble byte goes; the start byte through the status.
    QueuedFrame queued;
    const OpenedFrame opened = OpenFrame(frame, n, SIZE_MAX, 5, queued.bytes, kFrameCapacity);
    if (opened.length == 0 || !opened.crcGood)
        return;
    const uint8_t type = queued.bytes[3];
    if (type != 0x41 && type != 0x40 && type != 0x0D)
        return;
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
            if (!busy.load()) {
                uint8_t frame[kFrameCapacity];
                size_t n = 0;
                switch (transport.load()) {
                case TRANSPORT_COM: n = CollectComFrame(frame); break;
                case TRANSPORT_TCP: n = CollectStreamFrame(frame, true); break;
                case TRANSPORT_RADIO: n = CollectStreamFrame(frame, false); break;
                default: break;
                }
                QueueIfEvent(frame, n);
            }
            if (m_listenerInput.count == 0) {
                std::unique_lock<std::mutex> lock(m_sleepLock);
                m_wake.wait_for(lock, std::chrono::milliseconds(timings.listenerSleepMs),
                                [this] { return !listenerRun.load(); });
            }
        }
    } catch (...) {
    }
}

}  // namespace korvanet
