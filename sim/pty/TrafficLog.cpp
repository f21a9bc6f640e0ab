/*
 * Keeps copies of each logged request and answer behind one mutex, and wakes WaitForRequests
 * callers through a condition variable whenever LogRequest adds a request; LogAnswer notifies no
 * one.
 */
#include "TrafficLog.h"

#include <chrono>

namespace kol::sim {

std::vector<std::vector<uint8_t>> TrafficLog::Requests() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_requests;
}

std::vector<std::vector<uint8_t>> TrafficLog::Answers() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_answers;
}

void TrafficLog::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_requests.clear();
    m_answers.clear();
}

bool TrafficLog::WaitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_logMutex);
    // The predicate is checked at the start and after every wake, so requests logged before the
    // call count and spurious wake-ups do not end the wait early.
    return m_logged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

void TrafficLog::LogRequest(const std::vector<uint8_t>& request)
{
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_requests.push_back(request);
    }
    // Notified after the lock is released so woken waiters need not block on it at once.
    m_logged.notify_all();
}

void TrafficLog::LogAnswer(const std::vector<uint8_t>& answer)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_answers.push_back(answer);
}

}  // namespace kol::sim
