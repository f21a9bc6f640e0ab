#include "TcpLink.h"

#include "Timings.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace korvanet {

namespace {

constexpr size_t kRecvChunk = 1023;
constexpr size_t kStopAfter = 1024;

bool Readable(int fd, int timeoutMs)
{
    struct pollfd pfd
    {
        fd, POLLIN, 0
    };
    const int rc = ::poll(&pfd, 1, timeoutMs);
    return rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR));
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

int CTcpLink::Connect(const char* host, int port)
{
    if (m_connected || !host)
        return 0;
    struct in_addr address
    {};
    if (!ResolveIpv4(host, &address))
        return 0;
    if (m_socket >= 0)
        Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_in peer
    {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr = address;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&peer), sizeof peer);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return 0;
    }
    m_socket = fd;
    m_connected = true;
    return 1;
}

int CTcpLink::Close()
{
    if (m_socket < 0)
        return 0;
    const int fd = m_socket;
    m_socket = -1;  // never closed twice, whatever close says
    m_connected = false;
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

size_t CTcpLink::Receive(uint8_t* buffer, const Timings& t, const std::atomic<bool>* keepGoing)
{
    if (m_socket < 0)
        return 0;
    bool ready = false;
    for (int slice = 0; slice < t.tcpWaitSlices; ++slice) {
        if (keepGoing && !keepGoing->load())
            return 0;
        if (Readable(m_socket, t.tcpSliceMs)) {
            ready = true;
            break;
        }
        std::this_thread::yield();
    }
    if (!ready)
        return 0;
    size_t collected = 0;
    for (;;) {
        const ssize_t got = ::recv(m_socket, buffer + collected, kRecvChunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // peer closed or error: keep what came before
        collected += static_cast<size_t>(got);
        if (collected >= kStopAfter || !Readable(m_socket, t.tcpQuietMs))
            break;
    }
    return collected;
}

void CTcpLink::Drain()
{
    if (m_socket < 0)
        return;
    uint8_t scratch[kRecvChunk];
    while (Readable(m_socket, 0)) {
        const ssize_t got = ::recv(m_socket, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got <= 0)
            break;
    }
}

}  // namespace korvanet
