// The one bus context of the process: transports, transaction, listener and
// its event queue. Every export works on it.
#ifndef KORVANET_BUSCONTEXT_H
#define KORVANET_BUSCONTEXT_H

#include "ComPort.h"
#include "KorvanetFrame.h"
#include "RadioLib.h"
#include "TcpLink.h"
#include "Timings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace korvanet {

enum TransportKind : int
{
    TRANSPORT_UNSET = -1,
    TRANSPORT_COM = 0,
    TRANSPORT_RADIO = 1,
    TRANSPORT_TCP = 2,
    TRANSPORT_NONE = 3
};

// A checked answer: start byte through the last data byte, unstuffed.
struct Answer
{
    uint8_t bytes[kFrameCapacity];
    int length = 0;
};

// An unsolicited frame as queued: start byte through the last data byte.
struct QueuedFrame
{
    int32_t length = 0;
    uint8_t bytes[256];
};

// The listener's first-in, first-out queue. Its lock may be taken again by
// the thread that holds it.
class CLinkedListSingle
{
public:
    static constexpr size_t kMaxFrames = 1024;  // the oldest frame goes first

    void Append(const QueuedFrame& frame);
    // 0 and the oldest frame, or -1006 when empty (out.length is then 0).
    int PopFront(QueuedFrame& out);
    void Clear();
    size_t Count() const;

private:
    mutable std::recursive_mutex m_lock;
    std::deque<QueuedFrame> m_frames;
};

// Received bytes not yet used, owned by one reader of the transport.
struct PendingInput
{
    explicit PendingInput(size_t capacity) : bytes(capacity) {}
    void Discard() { start = count = 0; }

    std::vector<uint8_t> bytes;
    size_t start = 0;
    size_t count = 0;
};

// The bus lock: first come, first served. A caller that waits for it gets
// it before a thread that lets it go and comes straight back for it, so a
// thread that runs transactions back to back cannot starve the others.
class CBusLock
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_turns);
        const unsigned long long ticket = m_nextTicket++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }
    void unlock()
    {
        {
            const std::lock_guard<std::mutex> guard(m_turns);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_turns;
    std::condition_variable m_turn;
    unsigned long long m_nextTicket = 0;
    unsigned long long m_serving = 0;
};

using BusHold = std::unique_lock<CBusLock>;

// Threads. One lock, the bus lock, orders everything that changes who uses
// the transport: a transaction holds it from before it stops the listener
// until its answer is in; every transport export, every start and stop of
// the listener and every change of the routing or the port settings holds
// it while it works. So a descriptor is closed only while nobody reads it,
// exactly one caller joins a given listener thread, and a start never
// replaces a thread that runs. Nothing slow that does not use the
// transport (a name lookup, a connect) runs under it, and the status
// queries do without it. The listener thread itself never takes the
// bus lock: a holder may join it. The busy flag is tested before the lock
// is taken, so a second transaction still fails at once with -1002.
class CBusContext
{
public:
    static constexpr size_t kStreamCapacity = 20000;

    CBusContext();
    ~CBusContext();
    CBusContext(const CBusContext&) = delete;
    CBusContext& operator=(const CBusContext&) = delete;

    // Stops the listener and closes the COM port and the socket.
    void Shutdown();

    // The bus lock, for the transport exports.
    BusHold HoldBus() { return BusHold(m_busLock); }

    // One request (destination, source, command, data) out, its checked
    // answer back: from the device asked (any when it is 0), to the source
    // address, echoing one of the accepted commands (the request's own when
    // none are given). tooLongCode is raised when the frame would not fit;
    // sent tells whether the request left at least once.
    Answer Transact(const uint8_t* request, int length, int tooLongCode, bool* sent = nullptr,
                    const uint8_t* accepted = nullptr, int acceptedCount = 0);
    // A newly opened line has no answer on its way (bus held).
    void LineOpened();
    // How long a transaction may take from its first send on the current
    // transport (bus held).
    std::chrono::milliseconds AnswerWait() const;

    // The serial timeout, applied to an open port; 1, or 0 when setting it
    // failed. Holds the bus.
    int SetSerialTimeout(int ms);

    // Both hold the bus while they work.
    // 0, or -1007 while a listener is recorded, -1000 when no thread starts.
    int StartListener();
    // Clears the run flag, wakes and joins the thread, empties the queue.
    void StopListener();
    // The same for a caller that holds the bus already.
    void StopListenerHeld();
    bool ListenerRunning() const { return listenerRun.load(); }

    std::atomic<int> transport{TRANSPORT_UNSET};
    std::atomic<int> serialTimeoutMs{1000};
    std::atomic<bool> busy{false};
    std::atomic<uint8_t> ownAddress{0x11};
    CLinkedListSingle eventQueue;
    // The transports: opened, closed and tuned only with the bus held and
    // the listener stopped; read by a transaction (bus held) or by the
    // listener.
    CComPort comPort;
    CRadioLib radio;
    CTcpLink tcp;
    std::atomic<bool> listenerRun{false};
    // Routing: changed with the bus held, read by the transaction.
    bool routingOn = false;
    uint8_t route[1] = {0};
    int routeLength = 0;
    Timings timings;

private:
    using Clock = std::chrono::steady_clock;
    struct Expected;

    size_t EnvelopeFrame(const uint8_t* request, size_t length, uint8_t* frame) const;
    bool SendOnce(const uint8_t* frame, size_t n);
    bool DropWaitingInput();
    size_t FetchRadio(PendingInput& into);
    bool Fill(PendingInput& in, Clock::time_point until, const std::atomic<bool>* keepGoing);
    size_t NextFrame(PendingInput& in, FrameAssembler& frames, Clock::time_point until,
                     const std::atomic<bool>* keepGoing = nullptr);
    bool OpenAnswer(const uint8_t* raw, size_t n, Answer& answer, bool& crcGood) const;
    // Reads until a frame answers `expected`: ANSWERED (tail tells what came
    // after it), DAMAGED, or NONE at the deadline; strays whether other
    // frames came before it.
    int AwaitAnswer(const Expected& expected, Clock::time_point sentAt, Clock::time_point deadline, Answer& answer,
                    int& tail, bool& strays);
    int Tail(const Expected& expected, Clock::time_point sentAt, const Answer& taken);
    void Resync(uint8_t device, uint8_t master, Clock::time_point callEnd);
    bool InputWaiting();
    bool LineDamaged();

    void ListenerLoop();
    void QueueIfEvent(const uint8_t* frame, size_t n);

    CBusLock m_busLock;
    // Set after a transaction without its answer, and whenever a frame
    // arrived that no call waited for (also by the listener): the next
    // transaction first brings the line back in step.
    std::atomic<bool> m_outOfStep{false};
    // Answer times of the last well answered requests (bus held), in ms.
    int m_answerTimes[8] = {};
    size_t m_nextAnswerTime = 0;
    uint64_t m_damageSeen = 0;  // the COM line's damage count last looked at
    // Received bytes and the frame being collected, the transaction's (bus
    // held) and the listener's (its thread only). Either is discarded when
    // its owner starts or stops.
    PendingInput m_transactionInput{kStreamCapacity};
    PendingInput m_listenerInput{kStreamCapacity};
    FrameAssembler m_transactionFrames;
    FrameAssembler m_listenerFrames;

    std::thread m_listener;  // bus held
    std::mutex m_sleepLock;
    std::condition_variable m_wake;
};

}  // namespace korvanet

#endif
