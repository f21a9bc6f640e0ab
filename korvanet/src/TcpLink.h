// The TCP connection: an IPv4 stream socket.
#ifndef KORVANET_TCPLINK_H
#define KORVANET_TCPLINK_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvanet {

struct Timings;

class CTcpLink
{
public:
    // Largest block one Receive delivers; its buffer must hold this many.
    static constexpr size_t kBlockCapacity = 2046;

    CTcpLink() = default;
    ~CTcpLink();
    CTcpLink(const CTcpLink&) = delete;
    CTcpLink& operator=(const CTcpLink&) = delete;

    // 1 when connected, 0 otherwise (also while a connection stands).
    int Connect(const char* host, int port);
    // 1 when a socket was closed, 0 when there was none.
    int Close();
    bool Connected() const { return m_connected; }
    bool HasSocket() const { return m_socket >= 0; }
    // Bytes sent (never raises SIGPIPE).
    size_t Send(const uint8_t* data, size_t n);
    // Waits for a block and collects it until the line falls quiet; returns
    // the count placed in buffer (kBlockCapacity bytes of room), 0 when
    // nothing came. Bytes that came before the peer closed are kept.
    size_t Receive(uint8_t* buffer, const Timings& t, const std::atomic<bool>* keepGoing = nullptr);
    // Throws away input that is already waiting.
    void Drain();

private:
    int m_socket = -1;
    bool m_connected = false;
};

}  // namespace korvanet

#endif
