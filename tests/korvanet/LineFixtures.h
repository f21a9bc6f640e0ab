// What the Korvanet suites put around a line to make it misbehave: a TCP
// address whose connect never completes, a timer signal that keeps
// interrupting waits, a peer that keeps sending, and waits with a bound.
#ifndef TESTS_KORVANET_LINEFIXTURES_H
#define TESTS_KORVANET_LINEFIXTURES_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvtest {

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// How long fn takes, in ms.
inline long long MsTaken(const std::function<void()>& fn)
{
    const Clock::time_point start = Clock::now();
    fn();
    return MsSince(start);
}

// Waits until pred holds or timeoutMs passed.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// A loopback port whose accept queue is full: the kernel drops further
// connection requests, so a connect to it neither completes nor fails until
// the listener goes (then the next retry is refused).
class FullListener
{
public:
    FullListener()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 0) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        // Connect until one stays pending: the queue is then full.
        for (int i = 0; i < 16 && !m_full; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return;
            m_clients.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            m_full = errno == EINPROGRESS && ::poll(&p, 1, 200) == 0;
        }
    }
    ~FullListener() { Close(); }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    bool Full() const { return m_full; }
    // Ends the listener: pending connects are refused at their next retry.
    void Close()
    {
        const int fd = m_listen.exchange(-1);
        if (fd >= 0)
            ::close(fd);
        for (int c : m_clients)
            ::close(c);
        m_clients.clear();
    }

    int port = 0;

private:
    std::atomic<int> m_listen{-1};
    std::vector<int> m_clients;
    bool m_full = false;
};

// Sockets of this machine that are still connecting to a loopback port.
inline int ConnectingTo(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // header
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const size_t colon = remote.find(':');
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "02")
            ++n;
    }
    return n;
}

// A signal to the calling thread every periodUs microseconds while the object
// lives; its handler does nothing, so every wait of the thread is cut short
// with EINTR. The handler stays installed: a signal still pending afterwards
// must not end the process.
class TimerSignals
{
public:
    explicit TimerSignals(long periodUs = 1000)
    {
        struct sigaction action
        {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR1;
        event._sigev_un._tid = gettid();
        m_armed = timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        const timespec period{0, periodUs * 1000};
        const itimerspec spec{period, period};
        m_armed = m_armed && timer_settime(m_timer, 0, &spec, nullptr) == 0;
    }
    ~TimerSignals()
    {
        if (m_armed)
            timer_delete(m_timer);
    }
    TimerSignals(const TimerSignals&) = delete;
    TimerSignals& operator=(const TimerSignals&) = delete;

    bool Armed() const { return m_armed; }

private:
    timer_t m_timer{};
    bool m_armed = false;
};

// Calls send every periodMs on a thread of its own until stopped, or until
// limitMs passed (so a case that fails still ends).
class Trickle
{
public:
    Trickle(std::function<void()> send, int periodMs, int limitMs)
        : m_thread([this, send, periodMs, limitMs] {
              const Clock::time_point start = Clock::now();
              while (m_run.load() && MsSince(start) < limitMs) {
                  send();
                  std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
              }
          })
    {}
    ~Trickle() { Stop(); }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

    void Stop()
    {
        m_run.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_run{true};
    std::thread m_thread;
};

}  // namespace korvtest

#endif
