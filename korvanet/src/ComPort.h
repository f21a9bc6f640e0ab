// The COM port: the program's serial line, reached through the shared COM
// port map, with the per-byte read wait the bus transactions use.
#ifndef KORVANET_COMPORT_H
#define KORVANET_COMPORT_H

#include "SerialLine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvanet {

class CComPort
{
public:
    CComPort() = default;
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // 1 when open (also when it was open already), 0 on failure.
    int Open(int portNumber, int baudRate, int readTimeoutMs);
    // 1 when closed already; otherwise restores the saved settings, closes,
    // and returns 1 for a good close, 0 otherwise.
    int Close();
    // May be asked without the bus held.
    bool IsOpen() const { return m_open.load(); }
    // Baud rate with 8N1; 1 or 0 (0 on a closed port or an unknown rate).
    int SetBaud(int baudRate);
    // The read wait the transactions use (serialTimeoutMs).
    bool SetReadTimeout(int ms);
    int ReadTimeout() const { return m_readTimeoutMs.load(); }
    // What waits now, at most cap bytes: false when the line failed or is
    // closed.
    bool ReadSome(uint8_t* data, size_t cap, size_t& got);
    // Bytes received damaged (framing, parity) or breaks so far: a running count.
    uint64_t Damaged() const { return m_line.Damaged(); }
    // Up to ms until bytes wait to be read: whether they do.
    bool WaitReadable(int ms);
    // Bytes written, within 1000 ms plus 1000 ms per byte.
    size_t Write(const uint8_t* data, size_t n);
    // Waits until written bytes have left.
    void FlushOutput() { m_line.Drain(); }
    // Current line speed in baud, 0 when closed.
    int Baud() const { return static_cast<int>(m_line.LineBaud()); }

private:
    kol::SerialLine m_line;
    std::atomic<bool> m_open{false};      // m_line's state, for askers without the bus
    std::atomic<int> m_readTimeoutMs{0};  // the listener reads it while a caller may set it
};

}  // namespace korvanet

#endif
