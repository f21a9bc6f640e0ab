#include "TcpLink.h"

#include "SerialLine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace korvanet {

namespace {

constexpr size_t kRecvChunk = 1023;

using kol::SerialLine;  // its steady-clock deadlines

// Waits until fd is ready for events (or failed) before the deadline. A
// signal only makes it wait again for the time that is left. With
// keepGoing the wait is cut into slices and ends when the flag clears.
bool WaitUntil(int fd, short events, SerialLine::Deadline deadline, const std::atomic<bool>* keepGoing, int sliceMs)
{
    for (;;) {
        if (keepGoing && !keepGoing->load())
            return false;
        int wait = SerialLine::MsLeft(deadline);
        if (keepGoing)
            wait = std::min(wait, sliceMs);
        struct pollfd pfd
        {
            fd, events, 0
        };
        const int rc = ::poll(&pfd, 1, wait);
        if (rc > 0)
            return true;  // what follows (recv, SO_ERROR) tells a failure
        if (rc < 0 && errno != EINTR)
            return false;
        if (SerialLine::MsLeft(deadline) == 0)
            return false;
    }
}

bool Readable(int fd)
{
    return WaitUntil(fd, POLLIN, SerialLine::Clock::now(), nullptr, 0);
}

bool ResolveIpv4(const char* host, struct in_addr* out)
{
    if (inet_pton(AF_INET, host, out) == 1)
        return true;
    struct addrinfo hints
    {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return false;
    bool found = false;
    for (struct addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(struct sockaddr_in)) {
            *out = reinterpret_cast<const struct sockaddr_in*>(ai->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

}  // namespace

CTcpLink::~CTcpLink()
{
    Close();
}

int CTcpLink::Connect(const char* host, int port, int limitMs)
{
    struct in_addr address
    {};
    if (!host || !ResolveIpv4(host, &address))
        return -1;
    const SerialLine::Deadline deadline = SerialLine::After(limitMs);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in peer
    {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr = address;
    bool connected = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&peer), sizeof peer) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = WaitUntil(fd, POLLOUT, deadline, nullptr, 0) &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    // Blocking again: sends go out whole.
    const int flags = connected ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int CTcpLink::Adopt(int fd)
{
    if (fd < 0)
        return 0;
    if (m_connected.load()) {
        ::close(fd);
        return 0;
    }
    if (m_socket >= 0)
        Close();
    m_socket = fd;
    m_connected.store(true);
    return 1;
}

int CTcpLink::Close()
{
    if (m_socket < 0)
        return 0;
    const int fd = m_socket;
    m_socket = -1;  // never closed twice, whatever close says
    m_connected.store(false);
    ::close(fd);
    return 1;
}

size_t CTcpLink::Send(const uint8_t* data, size_t n)
{
    if (m_socket < 0)
        return 0;
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::send(m_socket, data + done, n - done, MSG_NOSIGNAL);
        if (put > 0)
            done += static_cast<size_t>(put);
        else if (put < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

long CTcpLink::ReceiveSome(uint8_t* buffer, size_t cap, SerialLine::Deadline deadline,
                           const std::atomic<bool>* keepGoing, int sliceMs)
{
    if (m_socket < 0)
        return -1;
    // Acknowledge at once: a device's Nagle would otherwise hold a second
    // frame (a copy of its answer) until our delayed ACK, past the answer's
    // tail and into the next call.
    const int on = 1;
    (void)::setsockopt(m_socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    if (!WaitUntil(m_socket, POLLIN, deadline, keepGoing, sliceMs))
        return 0;
    for (;;) {
        const ssize_t got = ::recv(m_socket, buffer, cap, MSG_DONTWAIT);
        if (got > 0)
            return static_cast<long>(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return -1;  // peer closed or failed
    }
}

bool CTcpLink::InputWaiting() const
{
    return m_socket >= 0 && Readable(m_socket);
}

}  // namespace korvanet
