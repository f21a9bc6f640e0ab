// A stand-in radio library for tests: radio number n is the simulated
// device listening on loopback TCP port n; frames travel over that socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Every entry point takes g_lock, because all of them share the socket and the received bytes.
std::mutex g_lock;
int g_socket = -1;
// Bytes already drained from the socket but not yet handed out: Q9xLib_NewDataAvailable appends to
// it and Q9xLib_ReceiveData takes from its front.
std::vector<unsigned char> g_received;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Q9xLib_Init()
{
    return 0;
}

__attribute__((visibility("default"))) int Q9xLib_SelRadio(int radio)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_socket >= 0)
        ::close(g_socket);
    g_received.clear();
    g_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(radio));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The range test comes first in the condition, so 0 or 70000 never reaches connect, and the
    // fresh socket is closed on every failure.
    if (radio <= 0 || radio > 65535 || ::connect(g_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(g_socket);
        g_socket = -1;
        return 1;
    }
    // TCP_NODELAY sends each small frame at once instead of holding it back to join the next one.
    const int on = 1;
    (void)::setsockopt(g_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return 0;
}

__attribute__((visibility("default"))) int Q9xLib_SendData(unsigned char* data, int n)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_socket < 0 || n < 0)
        return 1;
    // It succeeds only when one send takes the whole frame; MSG_NOSIGNAL turns a closed peer into
    // a failed send rather than SIGPIPE.
    return ::send(g_socket, data, static_cast<size_t>(n), MSG_NOSIGNAL) == n ? 0 : 1;
}

// Everything readable right now is moved into g_received without blocking, and count is the whole
// buffer, so it keeps growing across calls until Q9xLib_ReceiveData takes bytes.
__attribute__((visibility("default"))) int Q9xLib_NewDataAvailable(uint32_t* count)
{
    std::lock_guard<std::mutex> g(g_lock);
    unsigned char buf[512];
    ssize_t got;
    // A radio link has no delayed acknowledgements holding frames back.
    const int on = 1;
    if (g_socket >= 0)
        (void)::setsockopt(g_socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    // The loop stops when recv returns 0 (the peer closed) or -1 (nothing left, or an error).
    while (g_socket >= 0 && (got = ::recv(g_socket, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        g_received.insert(g_received.end(), buf, buf + got);
    *count = static_cast<uint32_t>(g_received.size());
    return 0;
}

// At most n bytes are copied from the front and then removed; a negative n or an empty buffer
// copies nothing, and the result is 0 either way.
__attribute__((visibility("default"))) int Q9xLib_ReceiveData(unsigned char* buffer, int n)
{
    std::lock_guard<std::mutex> g(g_lock);
    const size_t take = n < 0 ? 0 : std::min(static_cast<size_t>(n), g_received.size());
    std::memcpy(buffer, g_received.data(), take);
    g_received.erase(g_received.begin(), g_received.begin() + static_cast<long>(take));
    return 0;
}

__attribute__((visibility("default"))) int Q9xLib_Close()
{
    return 0;
}

// This closes whichever radio is selected and ignores its argument; it returns 1 only when no
// socket is open.
__attribute__((visibility("default"))) int Q9xLib_CloseRadio(int)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_socket < 0)
        return 1;
    ::close(g_socket);
    g_socket = -1;
    g_received.clear();
    return 0;
}

__attribute__((visibility("default"))) int Q9xLib_AttachedRadios(int32_t* count)
{
    *count = 2;
    return 0;
}

}  // extern "C"
