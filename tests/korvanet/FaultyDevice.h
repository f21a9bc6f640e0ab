// A Dravik device far end for the fault tables: it answers the version
// query (0x02) and block reads (0x83) strictly in order, at its own pace,
// on a pseudo-terminal (linked as comN) or on a loopback TCP port (which the
// fixture radio library also reaches), and puts one fault on one block-read
// answer. Block b holds the two bytes BlockData(b), so a caller can tell
// whose data it got.
#ifndef TESTS_KORVANET_FAULTYDEVICE_H
#define TESTS_KORVANET_FAULTYDEVICE_H

#include "KorvanetFrame.h"
#include "PtyLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvtest {

enum class Fault
{
    None,
    Late,          // the answer after 1.5 answer waits, then 40 ms per answer
    Slow30Copy,    // 30 ms per answer, and a copy of the answer 30 ms after it
    Slow150Copy,   // the same at 150 ms per answer
    Report,        // a tag report (0x41, with block data) just before the answer
    Split,         // the answer in two parts, 20 ms apart
    Noise,         // 4 random bytes before the answer
    Dribble,       // the answer one byte per 15 ms
    Stall,         // half the answer, the device stalls 1.5 answer waits, the rest
    ReportStream,  // a tag report every 20 ms while the calls run
};

inline const char* FaultName(Fault f)
{
    static const char* const kNames[] = {"None",  "Late",  "Slow30Copy", "Slow150Copy", "Report",
                                         "Split", "Noise", "Dribble",    "Stall",       "ReportStream"};
    return kNames[static_cast<int>(f)];
}

class FaultyDevice
{
public:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;
    static constexpr uint8_t kAddress = 0x3F;

    // The fault hits the answer to block read number faultAt (from 0);
    // answerWaitMs is the caller's answer wait, which the late and stalled
    // answers overrun.
    FaultyDevice(Fault fault, int faultAt, int answerWaitMs)
        : m_fault(fault), m_faultAt(faultAt), m_waitMs(answerWaitMs)
    {}
    ~FaultyDevice() { Stop(); }
    FaultyDevice(const FaultyDevice&) = delete;
    FaultyDevice& operator=(const FaultyDevice&) = delete;

    static Bytes BlockData(int block) { return {static_cast<uint8_t>(block), static_cast<uint8_t>(0xA5 ^ block)}; }

    bool StartPty(const std::string& folder, int com)
    {
        if (!m_pty.Open(com, folder))
            return false;
        m_fd = m_pty.MasterFd();
        Begin();
        return true;
    }

    // The loopback port, or -1.
    int StartTcp()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return -1;
        Begin();
        return ntohs(addr.sin_port);
    }

    void Stop()
    {
        if (!m_run.exchange(false))
            return;
        m_wake.notify_all();
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
        if (m_listen >= 0) {  // TCP: the sockets are ours; the pty closes its own
            if (m_fd >= 0)
                ::close(m_fd);
            ::close(m_listen);
        }
        m_listen = m_fd = -1;
        m_pty.Close();
    }

    // Pseudo-terminal: the line discipline leaves marks alone, so the
    // device's marks (0xFF 0x00 x) reach the program as a damaged byte x.
    bool PassMarksThrough()
    {
        termios t{};
        if (::tcgetattr(m_pty.SlaveFd(), &t) != 0)
            return false;
        t.c_iflag &= ~static_cast<tcflag_t>(PARMRK);
        return ::tcsetattr(m_pty.SlaveFd(), TCSANOW, &t) == 0;
    }
    // Every block-read answer then carries one data byte marked damaged.
    void MarkBlockAnswers(bool on) { m_mark = on; }

    // Whether the fault reached the line.
    bool Injected() const { return m_injected.load(); }
    int BlockReads() const { return m_blockReads.load(); }

private:
    struct Piece
    {
        Bytes bytes;
        int byteGapMs = 0;  // between single bytes (dribble)
    };

    void Begin()
    {
        m_run = true;
        m_busyUntil = Clock::now();
        m_reader = std::thread([this] { ReadLoop(); });
        m_writer = std::thread([this] { WriteLoop(); });
    }

    static Bytes Frame(const Bytes& body)
    {
        uint8_t out[korvanet::kFrameCapacity];
        return Bytes(out, out + korvanet::BuildFrame(body.data(), body.size(), out));
    }

    void Schedule(Clock::time_point at, Piece piece)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_out.emplace(at, std::move(piece));
        m_wake.notify_all();
    }

    static Bytes Report(uint8_t master)
    {
        // A tag report carrying one block of data no block holds.
        return Frame(
            {master, kAddress, 0x41, 0x00, 0, 0, 0, 0x10, 0x00, 0, 2, 0xEE, 0xEF, 1, 0x10, 0x00, 0, 2, 0xEE, 0xEE});
    }

    void Answer(const Bytes& body, Clock::time_point arrived)
    {
        if (body.size() < 3 || (body[0] != kAddress && body[0] != 0))
            return;
        const uint8_t master = body[1];
        const bool blockRead = body[2] == 0x83 && body.size() >= 6;
        const int index = blockRead ? m_blockReads++ : -1;
        const bool hit = blockRead && index == m_faultAt;
        Bytes reply;
        if (body[2] == 0x02) {
            reply = {master, kAddress, 0x02, 0x00, 0x78, 0x56, 0x34, 0x12, 0x72, 0x20, 1, 2, 3, 4};
        } else if (blockRead) {
            const int block = body[5];
            reply = {master, kAddress, 0x83, 0x00, 0, 0, 0, 0x10, 0x00, 0, 0, 1, 0x10, 0x00, 0, 2};
            const Bytes data = BlockData(block);
            reply.insert(reply.end(), data.begin(), data.end());
        } else {
            return;
        }
        Bytes frame = Frame(reply);
        if (blockRead && m_mark) {
            // The first data byte as it would come with a framing error;
            // check bytes unchanged, so only the mark tells.
            const auto at = frame.end() - 5;
            frame.insert(at, {0xFF, 0x00});
            m_injected = true;
        }

        int processMs = 2;
        if (m_fault == Fault::Slow30Copy)
            processMs = 30;
        else if (m_fault == Fault::Slow150Copy)
            processMs = 150;
        else if ((m_fault == Fault::Late && index > m_faultAt) || (m_fault == Fault::Late && m_lateSeen))
            processMs = 40;
        if (hit && m_fault == Fault::Late) {
            processMs = m_waitMs * 3 / 2;
            m_lateSeen = true;
        }
        const Clock::time_point start = std::max(arrived, m_busyUntil);
        Clock::time_point done = start + std::chrono::milliseconds(processMs);
        using std::chrono::milliseconds;
        if (hit) {
            m_injected = true;
            switch (m_fault) {
            case Fault::Slow30Copy:
            case Fault::Slow150Copy: Schedule(done + milliseconds(30), {frame}); break;
            case Fault::Report: Schedule(done - milliseconds(1), {Report(master)}); break;
            case Fault::Split: {
                const size_t half = frame.size() / 2;
                Schedule(done, {Bytes(frame.begin(), frame.begin() + half)});
                done += milliseconds(20);
                Schedule(done, {Bytes(frame.begin() + half, frame.end())});
                m_busyUntil = done;
                return;
            }
            case Fault::Noise: {
                std::mt19937 random(static_cast<unsigned>(index) + 7);
                Bytes noise(4);
                for (uint8_t& b : noise)
                    b = static_cast<uint8_t>(random());
                Schedule(done - milliseconds(1), {noise});
                break;
            }
            case Fault::Dribble:
                Schedule(done, {frame, 15});
                m_busyUntil = done + milliseconds(15 * static_cast<int>(frame.size()));
                return;
            case Fault::Stall: {
                const size_t half = frame.size() / 2;
                Schedule(done, {Bytes(frame.begin(), frame.begin() + half)});
                done += milliseconds(m_waitMs * 3 / 2);
                Schedule(done, {Bytes(frame.begin() + half, frame.end())});
                m_busyUntil = done;
                return;
            }
            default: break;
            }
        }
        Schedule(done, {frame});
        m_busyUntil = done;
    }

    void ReadLoop()
    {
        korvanet::FrameAssembler frames;
        Clock::time_point nextReport = Clock::now();
        uint8_t lastMaster = 0x11;
        while (m_run) {
            if (m_fault == Fault::ReportStream && Clock::now() >= nextReport) {
                Schedule(Clock::now(), {Report(lastMaster)});
                m_injected = true;
                nextReport = Clock::now() + std::chrono::milliseconds(20);
            }
            std::vector<pollfd> fds;
            if (m_fd >= 0)
                fds.push_back({m_fd, POLLIN, 0});
            if (m_listen >= 0)
                fds.push_back({m_listen, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 5) <= 0)
                continue;
            for (const pollfd& p : fds) {
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (p.fd == m_listen) {
                    const int client = ::accept(m_listen, nullptr, nullptr);
                    if (client >= 0) {
                        std::lock_guard<std::mutex> g(m_lock);
                        if (m_fd >= 0)
                            ::close(m_fd);
                        m_fd = client;
                        frames.Reset();
                    }
                    continue;
                }
                uint8_t buf[512];
                const ssize_t got = ::read(p.fd, buf, sizeof buf);
                if (got <= 0) {
                    if (m_listen >= 0) {  // the peer went; wait for the next
                        std::lock_guard<std::mutex> g(m_lock);
                        ::close(m_fd);
                        m_fd = -1;
                    }
                    continue;
                }
                const Clock::time_point arrived = Clock::now();
                for (ssize_t i = 0; i < got; ++i) {
                    if (!frames.Feed(buf[i]))
                        continue;
                    uint8_t body[korvanet::kFrameCapacity];
                    const korvanet::OpenedFrame opened =
                        korvanet::OpenFrame(frames.Frame(), frames.Length(), 2, 3, body, sizeof body);
                    if (opened.length == 0 || !opened.crcGood)
                        continue;
                    lastMaster = body[2];
                    Answer(Bytes(body + 1, body + opened.length), arrived);
                }
            }
        }
    }

    void Write(const Bytes& bytes)
    {
        int fd;
        {
            std::lock_guard<std::mutex> g(m_lock);
            fd = m_fd;
        }
        if (fd < 0)
            return;
        if (m_listen < 0)
            (void)m_pty.WriteAll(bytes.data(), bytes.size());
        else
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void WriteLoop()
    {
        std::unique_lock<std::mutex> g(m_lock);
        while (m_run) {
            if (m_out.empty()) {
                m_wake.wait_for(g, std::chrono::milliseconds(20));
                continue;
            }
            const auto first = m_out.begin();
            if (Clock::now() < first->first) {
                m_wake.wait_until(g, first->first);
                continue;
            }
            Piece piece = std::move(first->second);
            m_out.erase(first);
            g.unlock();
            if (piece.byteGapMs == 0) {
                Write(piece.bytes);
            } else {
                for (size_t i = 0; i < piece.bytes.size() && m_run; ++i) {
                    Write({piece.bytes[i]});
                    std::this_thread::sleep_for(std::chrono::milliseconds(piece.byteGapMs));
                }
            }
            g.lock();
        }
    }

    const Fault m_fault;
    const int m_faultAt;
    const int m_waitMs;
    kol::sim::PtyLink m_pty;
    int m_fd = -1;
    int m_listen = -1;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_injected{false};
    std::atomic<int> m_blockReads{0};
    std::atomic<bool> m_mark{false};
    bool m_lateSeen = false;        // reader thread
    Clock::time_point m_busyUntil;  // reader thread
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, Piece> m_out;
    std::thread m_reader;
    std::thread m_writer;
};

}  // namespace korvtest

#endif
