// The far end of a pseudo-terminal for the FEIG and CAEN targets: it takes
// each request whole (by the family's framing), answers it with the next
// answer of the input, and hangs up once the input is used up or an answer
// is shorter than the reader side will wait for, so no read sits out its
// time-out. For the seed tool it can pass each request on to a simulated
// reader instead and keep the answers.
#ifndef FUZZ_READER_VENDORPEER_H
#define FUZZ_READER_VENDORPEER_H

#include "FuzzInput.h"
#include "PtyLink.h"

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

class VendorPeer {
public:
    // Answers from the input.
    VendorPeer(kol::sim::PtyLink& link, FrameLength frameLength, std::vector<Bytes> answers)
        : m_link(link), m_frameLength(frameLength), m_answers(std::move(answers))
    {
        Start();
    }
    // Answers from a simulated reader reached through its own descriptor.
    VendorPeer(kol::sim::PtyLink& link, FrameLength frameLength, int simulator)
        : m_link(link), m_frameLength(frameLength), m_simulator(simulator)
    {
        Start();
    }
    ~VendorPeer() { Stop(); }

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
            const size_t need = m_frameLength(answer);
            if (need == 0 || answer.size() < need)
                break;  // the reader side would wait for the rest
        }
        m_link.HangUp();
    }

    kol::sim::PtyLink& m_link;
    FrameLength m_frameLength;
    std::vector<Bytes> m_answers;
    int m_simulator = -1;
    std::vector<Bytes> m_recorded;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace kolfuzz

#endif
