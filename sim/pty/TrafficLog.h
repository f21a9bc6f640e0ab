// What a simulated device took and sent: every whole request and every
// answer, byte for byte, oldest first. The serving thread writes it while
// the test reads it, so every member locks.
#ifndef SIM_PTY_TRAFFICLOG_H
#define SIM_PTY_TRAFFICLOG_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kol::sim {

class TrafficLog
{
public:
    std::vector<std::vector<uint8_t>> Requests() const;
    std::vector<std::vector<uint8_t>> Answers() const;
    void ClearLog();
    // Waits until at least `count` requests were logged (false on time-out).
    bool WaitForRequests(size_t count, int timeoutMs) const;

protected:
    void LogRequest(const std::vector<uint8_t>& request);
    void LogAnswer(const std::vector<uint8_t>& answer);

private:
    mutable std::mutex m_logMutex;
    mutable std::condition_variable m_logged;
    std::vector<std::vector<uint8_t>> m_requests;
    std::vector<std::vector<uint8_t>> m_answers;
};

}  // namespace kol::sim

#endif
