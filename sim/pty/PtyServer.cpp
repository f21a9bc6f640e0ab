/*
 * Runs the serving loop of a simulated device on one pseudo-terminal. Start opens the terminal and
 * spawns a thread running Serve, which gathers bytes and asks the subclass's TakeRequest to split
 * them into requests; each whole request is counted, logged and passed to Handle. Answers come
 * back through SendAnswer, which counts and logs them, optionally sleeps for the line time, and
 * writes them to the master. m_mutex guards the counters and line rate shared by the test and
 * serving threads. Stop must join the thread before the terminal is closed.
 */
#include "PtyServer.h"

#include <chrono>

namespace kol::sim {

PtyServer::PtyServer(int bitsPerByte) : m_bitsPerByte(bitsPerByte) {}

PtyServer::~PtyServer()
{
    Stop();
}

bool PtyServer::Start(const std::string& portFolder, int comNumber)
{
    // Stopping first makes a second Start join the previous thread and close its terminal;
    // assigning a new std::thread over a joinable one would terminate the program.
    Stop();
    if (!m_pty.Open(comNumber, portFolder)) {
        m_error = m_pty.Error();
        return false;
    }
    // Stop left the flag set, so it is cleared before the new thread can test it.
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void PtyServer::Stop()
{
    // Set before joining: Serve tests it once per read, and a read waits at most 50 ms, so the
    // join returns within about one read time-out plus any Handle in progress.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, so the serving thread never reads a closed terminal.
    m_pty.Close();
}

void PtyServer::SetSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = on;
}

void PtyServer::SetLineRate(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative rates clamp to 0, which turns pacing off.
    m_baud = baud > 0 ? baud : 0;
}

PtyServer::Traffic PtyServer::Wire() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wire;
}

void PtyServer::ClearRequests()
{
    // ClearLog takes the log's own lock before m_mutex is taken, so the two locks are never held
    // together here.
    ClearLog();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wire = Traffic{};
}

void PtyServer::Serve()
{
    std::vector<uint8_t> in;
    auto lastByte = std::chrono::steady_clock::now();
    while (!m_stop) {
        uint8_t chunk[512];
        ssize_t n = m_pty.ReadSome(chunk, sizeof chunk, 50);
        auto now = std::chrono::steady_clock::now();
        if (n > 0) {
            in.insert(in.end(), chunk, chunk + n);
            lastByte = now;
        } else if (!in.empty() && now - lastByte > std::chrono::milliseconds(500)) {
            in.clear();  // a torn request: start afresh
        }
        // Drains every whole request now buffered before reading again; TakeRequest returning 0
        // means the front is incomplete or the buffer is empty.
        for (;;) {
            std::vector<uint8_t> request;
            size_t used = TakeRequest(in, request);
            if (used == 0)
                break;
            in.erase(in.begin(), in.begin() + static_cast<long>(used));
            // A nonzero count with an empty request means noise was dropped; it is neither logged
            // nor counted.
            if (request.empty())
                continue;
            LogRequest(request);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_wire.requestBytes += request.size();
            }
            Handle(request);
        }
    }
}

void PtyServer::SendAnswer(const std::vector<uint8_t>& answer, size_t requestSize)
{
    int baud;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wire.answerBytes += answer.size();
        // The rate is copied under the lock so the sleep below runs without holding m_mutex.
        baud = m_baud;
    }
    LogAnswer(answer);
    if (baud > 0) {
        // Worked example: a 6-byte request and an 8-byte answer at 10 bits a byte and 9600 baud
        // give 14 × 10 × 1000000 / 9600 = 14583 µs. Multiplying in long long before dividing keeps
        // small values from rounding to zero early.
        long long micros = static_cast<long long>(answer.size() + requestSize) * m_bitsPerByte * 1000000LL / baud;
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
    m_pty.WriteAll(answer.data(), answer.size());
}

}  // namespace kol::sim
