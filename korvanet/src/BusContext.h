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
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace korvanet {

enum TransportKind : int {
    TRANSPORT_UNSET = -1,
    TRANSPORT_COM = 0,
    TRANSPORT_RADIO = 1,
    TRANSPORT_TCP = 2,
    TRANSPORT_NONE = 3
};

// A checked answer: start byte through the last data byte, unstuffed.
struct Answer {
    uint8_t bytes[kFrameCapacity];
    int length = 0;
};

// An unsolicited frame as queued: start byte through the last data byte.
struct QueuedFrame {
    int32_t length = 0;
    uint8_t bytes[256];
};

// The listener's first-in, first-out queue. Its lock may be taken again by
// the thread that holds it.
class CLinkedListSingle {
public:
    static constexpr size_t kMaxFrames = 1024;  // the oldest frame goes first

    void Append(const QueuedFrame &frame);
    // 0 and the oldest frame, or -1006 when empty (out.length is then 0).
    int PopFront(QueuedFrame &out);
    void Clear();
    size_t Count() const;

private:
    mutable std::recursive_mutex m_lock;
    std::deque<QueuedFrame> m_frames;
};

class CBusContext {
public:
    static constexpr size_t kStreamCapacity = 20000;

    CBusContext();
    ~CBusContext();
    CBusContext(const CBusContext &) = delete;
    CBusContext &operator=(const CBusContext &) = delete;

    // Stops the listener and closes the COM port and the socket.
    void Shutdown();

    // One request (destination, source, command, data) out, its checked
    // answer back. tooLongCode is raised when the frame would not fit; sent
    // tells whether the request left at least once.
    Answer Transact(const uint8_t *request, int length, int tooLongCode, bool *sent = nullptr);

    // The serial timeout, applied to an open port; 1, or 0 when setting it failed.
    int SetSerialTimeout(int ms);

    // 0, or -1007 while a listener is recorded, -1000 when no thread starts.
    int StartListener();
    // Clears the run flag, wakes and joins the thread, empties the queue.
    void StopListener();
    bool ListenerRunning() const { return listenerRun.load(); }

    std::atomic<int> transport{TRANSPORT_UNSET};
    int serialTimeoutMs = 1000;
    std::atomic<bool> busy{false};
    uint8_t ownAddress = 0x11;
    CLinkedListSingle eventQueue;
    CComPort comPort;
    CRadioLib radio;
    CTcpLink tcp;
    std::atomic<bool> listenerRun{false};
    bool routingOn = false;
    uint8_t route[1] = {0};
    int routeLength = 0;
    Timings timings;

private:
    void DrainSerialInput();
    bool SendOnce(const uint8_t *frame, size_t n);
    size_t ReceiveRaw(uint8_t *raw);
    void DiscardPending();
    size_t FetchRadio();

    void ListenerLoop();
    size_t CollectComFrame(uint8_t *frame);
    size_t CollectStreamFrame(uint8_t *frame, bool tcpStream);
    void QueueIfEvent(const uint8_t *frame, size_t n);

    // Received bytes not yet used: the radio's last block, or the listener's
    // TCP stream.
    std::vector<uint8_t> m_pending;
    size_t m_pendingStart = 0;
    size_t m_pendingCount = 0;

    std::thread m_listener;
    std::mutex m_sleepLock;
    std::condition_variable m_wake;
};

}  // namespace korvanet

#endif
