// The far end of a line (a pseudo-terminal or a socket) for the targets
// whose code under test talks to a device: it takes each request whole (by
// the protocol's framing), answers it with the next answer of the input, and
// hangs up once the input is used up or an answer is shorter than the other
// side will wait for, so no read sits out its time-out. For the seed tool it
// can pass each request on to a simulated device instead and keep the
// answers.
//
// A Line offers MasterFd(), WriteAll(data, length, timeoutMs) and HangUp()
// (which may be called more than once).
#ifndef FUZZ_COMMON_PEER_H
#define FUZZ_COMMON_PEER_H

#include "FuzzInput.h"

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace kolfuzz {

// Bytes a whole frame takes, judged from its first bytes: 0 while more are
// needed to tell; a frame the reader side refuses at once counts as whole.
using FrameLength = size_t (*)(const Bytes& bytes);
// Whether the other side, having sent request, stops reading at the end of
// answer; without it an answer is whole by FrameLength.
using AnswerWhole = bool (*)(const Bytes& request, const Bytes& answer);

template <class Line> class Peer
{
public:
    // Answers from the input.
    Peer(Line& link, FrameLength frameLength, std::vector<Bytes> answers, AnswerWhole answerWhole = nullptr)
        : m_link(link), m_frameLength(frameLength), m_answerWhole(answerWhole), m_answers(std::move(answers))
    {
        Start();
    }
    // Answers from a simulated reader reached through its own descriptor.
    Peer(Line& link, FrameLength frameLength, int simulator)
        : m_link(link), m_frameLength(frameLength), m_simulator(simulator)
    {
        Start();
    }
    ~Peer() { Stop(); }

    // Hangs up (if it has not already) and ends the thread.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        const char b = 1;
        (void)!write(m_wake[1], &b, 1);
        m_thread.join();
        close(m_wake[0]);
        close(m_wake[1]);
        m_link.HangUp();
    }

    const std::vector<Bytes>& Recorded() const { return m_recorded; }

private:
    void Start()
    {
        if (pipe(m_wake) != 0)
            return;
        m_thread = std::thread([this] { Serve(); });
    }

    // Reads whole frames from fd into buf; false on hang-up, wake-up or
    // time-out.
    bool ReadFrame(int fd, Bytes& buf, Bytes& frame, int timeoutMs)
    {
        for (;;) {
            const size_t need = m_frameLength(buf);
            if (need > 0 && buf.size() >= need) {
                frame.assign(buf.begin(), buf.begin() + static_cast<long>(need));
                buf.erase(buf.begin(), buf.begin() + static_cast<long>(need));
                return true;
            }
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(p, 2, timeoutMs) <= 0 || (p[1].revents & POLLIN))
                return false;
            if (!(p[0].revents & POLLIN))
                return false;
            uint8_t chunk[512];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buf.insert(buf.end(), chunk, chunk + n);
        }
    }

    bool Whole(const Bytes& request, const Bytes& answer) const
    {
        if (m_answerWhole)
            return m_answerWhole(request, answer);
        const size_t need = m_frameLength(answer);
        return need > 0 && answer.size() >= need;
    }

    void Serve()
    {
        Bytes in;
        Bytes fromSimulator;
        size_t next = 0;
        for (;;) {
            Bytes request;
            if (!ReadFrame(m_link.MasterFd(), in, request, -1))
                return;
            Bytes answer;
            if (m_simulator >= 0) {
                if (write(m_simulator, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
                    !ReadFrame(m_simulator, fromSimulator, answer, 2000))
                    return;
                m_recorded.push_back(answer);
            } else {
                if (next >= m_answers.size())
                    break;
                answer = m_answers[next++];
            }
            if (!m_link.WriteAll(answer.data(), answer.size(), 1000))
                break;
            if (!Whole(request, answer))
                break;  // the other side would wait for the rest
        }
        m_link.HangUp();
    }

    Line& m_link;
    FrameLength m_frameLength;
    AnswerWhole m_answerWhole = nullptr;
    std::vector<Bytes> m_answers;
    int m_simulator = -1;
    std::vector<Bytes> m_recorded;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace kolfuzz

#endif
