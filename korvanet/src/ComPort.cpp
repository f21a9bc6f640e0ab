#include "ComPort.h"

#include <algorithm>

namespace korvanet {

namespace {

kol::SerialSettings Line8N1(int baudRate)
{
    kol::SerialSettings s;
    s.baud = baudRate > 0 ? static_cast<unsigned long>(baudRate) : 0;
    return s;
}

}  // namespace

int CComPort::Open(int portNumber, int baudRate, int readTimeoutMs)
{
    if (m_line.IsOpen())
        return 1;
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

int CComPort::ReadByte(uint8_t* byte, const std::atomic<bool>* keepGoing, int sliceMs)
{
    const kol::SerialLine::Deadline deadline = kol::SerialLine::After(m_readTimeoutMs.load());
    for (;;) {
        size_t got = 0;
        if (m_line.Read(byte, 1, got) != kol::SerialResult::Ok)
            return 0;  // closed, or the device went away
        if (got == 1)
            return 1;
        if (keepGoing && !keepGoing->load())
            return 0;
        int wait = kol::SerialLine::MsLeft(deadline);
        if (wait == 0)
            return 0;
        if (keepGoing)
            wait = std::min(wait, sliceMs);
        if (m_line.WaitReadable(wait) == kol::SerialResult::Io)
            return 0;
    }
}

size_t CComPort::Write(const uint8_t* data, size_t n)
{
    const kol::SerialLine::Deadline deadline =
        kol::SerialLine::Clock::now() + std::chrono::milliseconds(1000 + 1000 * static_cast<long long>(n));
    size_t put = 0;
    (void)m_line.WriteAll(data, n, deadline, put);
    return put;
}

}  // namespace korvanet
