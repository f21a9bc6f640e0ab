// The TCP connection: an IPv4 stream socket.
#ifndef KORVANET_TCPLINK_H
#define KORVANET_TCPLINK_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace korvanet {

class CTcpLink
{
public:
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
    // Waits until the deadline for bytes and takes what waits, at most cap:
    // the count, 0 when the deadline passed first (or keepGoing cleared; the
    // flag is looked at at least every sliceMs), -1 when the peer closed or
    // the socket failed. Signals neither shorten nor lengthen the wait.
    long ReceiveSome(uint8_t* buffer, size_t cap, std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>* keepGoing = nullptr, int sliceMs = 10);
    // Whether bytes wait to be read.
    bool InputWaiting() const;

private:
    int m_socket = -1;
    std::atomic<bool> m_connected{false};
};

}  // namespace korvanet

#endif
