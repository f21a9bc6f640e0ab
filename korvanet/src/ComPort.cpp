/*
 * Wraps a kol::SerialLine so the bus code gets 1 or 0 results and a stored read wait. Open,
 * SetBaud and Close pass on settings built by Line8N1. m_open mirrors the line's state so IsOpen
 * can be asked without the bus held, and the read wait is only stored here, never applied to the
 * line.
 */
#include "ComPort.h"

#include <algorithm>

namespace korvanet {

namespace {

kol::SerialSettings Line8N1(int baudRate)
{
    kol::SerialSettings s;
    // A zero or negative rate is passed on as 0.
    s.baud = baudRate > 0 ? static_cast<unsigned long>(baudRate) : 0;
    return s;
}

}  // namespace

int CComPort::Open(int portNumber, int baudRate, int readTimeoutMs)
{
    if (m_line.IsOpen())
        return 1;
    // Stored before the open attempt and without the clamp SetReadTimeout applies, so it is kept
    // even when the open fails.
    m_readTimeoutMs = readTimeoutMs;
    if (m_line.Open(portNumber, Line8N1(baudRate)) != kol::SerialResult::Ok)
        return 0;
    m_open.store(true);
    return 1;
}

int CComPort::Close()
{
    if (!m_line.IsOpen())
        return 1;
    // Cleared before the close, so IsOpen reads false even when the close reports failure.
    m_open.store(false);
    return m_line.Close() == kol::SerialResult::Ok ? 1 : 0;
}

int CComPort::SetBaud(int baudRate)
{
    return m_line.Apply(Line8N1(baudRate)) == kol::SerialResult::Ok ? 1 : 0;
}

bool CComPort::SetReadTimeout(int ms)
{
    if (!m_line.IsOpen())
        return false;
    m_readTimeoutMs = std::max(ms, 0);
    return true;
}

bool CComPort::ReadSome(uint8_t* data, size_t cap, size_t& got)
{
    got = 0;
    return m_line.IsOpen() && m_line.Read(data, cap, got) == kol::SerialResult::Ok;
}

bool CComPort::WaitReadable(int ms)
{
    return m_line.IsOpen() && m_line.WaitReadable(ms) == kol::SerialResult::Ok;
}

size_t CComPort::Write(const uint8_t* data, size_t n)
{
    // The deadline grows with the length: 4 bytes get 1000 + 4000 = 5000 ms. Only the count
    // written is returned, not the line's result.
    const kol::SerialLine::Deadline deadline =
        kol::SerialLine::Clock::now() + std::chrono::milliseconds(1000 + 1000 * static_cast<long long>(n));
    size_t put = 0;
    (void)m_line.WriteAll(data, n, deadline, put);
    return put;
}

}  // namespace korvanet
