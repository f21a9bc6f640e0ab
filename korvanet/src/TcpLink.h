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

    // A connected IPv4 stream socket to host (dotted address, else the
    // first IPv4 address of a name lookup), or -1. The connect gives up
    // after limitMs. Touches no link: it runs without the bus held.
    static int Connect(const char* host, int port, int limitMs);
    // Takes over a socket from Connect: 1, or 0 (and the socket is closed)
    // when there is none or a connection stands already.
    int Adopt(int fd);
    // 1 when a socket was closed, 0 when there was none.
    int Close();
    // May be asked without the bus held.
    bool Connected() const { return m_connected.load(); }
    bool HasSocket() const { return m_socket >= 0; }
    // Bytes sent (never raises SIGPIPE).
    size_t Send(const uint8_t* data, size_t n);
    // Waits for a block and collects it until the line falls quiet; returns
    // the count placed in buffer (kBlockCapacity bytes of room), 0 when
    // nothing came. Bytes that came before the peer closed are kept. Both
    // waits end at their deadlines, whatever signals arrive. With keepGoing,
    // the flag is looked at at least every listener slice, and a block cut
    // short by its clearing is dropped (0).
    size_t Receive(uint8_t* buffer, const Timings& t, const std::atomic<bool>* keepGoing = nullptr);
    // Throws away input that is already waiting.
    void Drain();

private:
    int m_socket = -1;
    std::atomic<bool> m_connected{false};
};

}  // namespace korvanet

#endif
