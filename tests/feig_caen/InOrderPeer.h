// A reader on a bare pseudo-terminal that answers strictly in order at its
// own pace, as busy readers do: it starts on an answer only once it has sent
// the one before, and the test says per request how long the reader takes
// and what goes back (an answer late, twice, after an echo of the request,
// with damaged bytes).
//
// Damaged bytes: a pseudo-terminal has no framing errors. MarkLine() clears
// the marking on the program's side of the pseudo-terminal (after the
// program opened it) and the peer then writes what a UART's line would hand
// over: a real 0xFF doubled, a damaged byte as \377 \0 x.
#ifndef TESTS_FEIG_CAEN_INORDERPEER_H
#define TESTS_FEIG_CAEN_INORDERPEER_H

#include "PtyLink.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class InOrderPeer
{
public:
    using Bytes = std::vector<uint8_t>;
    struct Send
    {
        int afterMs = 0;  // after the reader's answer time, or after the send before
        Bytes bytes;
        std::vector<size_t> damaged = {};  // bytes that arrive with a framing error
    };
    struct Reply
    {
        int answerMs = 0;
        std::vector<Send> sends;
    };
    // The length of the whole request at the front of `in`; 0 while incomplete.
    using Framing = std::function<size_t(const Bytes& in)>;
    // What the reader does with its index-th request (from 0).
    using Script = std::function<Reply(int index, const Bytes& request)>;

    InOrderPeer(kol::sim::PtyLink& pty, Framing framing, Script script);
    ~InOrderPeer();
    InOrderPeer(const InOrderPeer&) = delete;
    InOrderPeer& operator=(const InOrderPeer&) = delete;

    void MarkLine();
    std::vector<Bytes> Requests() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Out
    {
        Clock::time_point at;
        Bytes bytes;
    };
    void Serve();
    Bytes OnLine(const Send& send) const;

    kol::sim::PtyLink& m_pty;
    Framing m_framing;
    Script m_script;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_marking{false};
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_requests;
    std::thread m_thread;
};

// A FEIG reader for the peer: the words of its tag (each differs from its
// neighbours, some carry 0xFF bytes, whatever the bank), its answer to a
// request (reader information, reads of those words, status 0 for the
// rest) and the length of a request.
uint16_t TagWord(int address);
InOrderPeer::Bytes FeigAnswerTo(const InOrderPeer::Bytes& request);
size_t FeigRequestLength(const InOrderPeer::Bytes& in);

#endif
