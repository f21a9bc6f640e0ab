/*
 * Adapts the program's SerialLine to the wxIOBase interface: port names become device paths,
 * settings and results are translated, and Writev and ReadvUntil loop over the immediate Read and
 * Write, waiting on the port between empty tries until a deadline. Counts are capped at INT_MAX to
 * fit the int results.
 */
#include "SerialPort.h"

#include "ComPorts.h"

#include <wx/utils.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <new>

namespace {

using Clock = kol::SerialLine::Clock;
using kol::SerialLine;

kol::SerialSettings LineSettings(const wxSerialPortSettings& s)
{
    kol::SerialSettings line;
    line.baud = s.baud;
    line.dataBits = s.dataBits;
    line.stopBits = s.stopBits;
    line.rtscts = s.rtscts;
    line.xonxoff = s.xonxoff;
    switch (s.parity) {
    case wxSERIAL_PARITY_NONE: line.parity = kol::Parity::None; break;
    case wxSERIAL_PARITY_ODD: line.parity = kol::Parity::Odd; break;
    case wxSERIAL_PARITY_EVEN: line.parity = kol::Parity::Even; break;
    case wxSERIAL_PARITY_MARK: line.parity = kol::Parity::Mark; break;
    case wxSERIAL_PARITY_SPACE: line.parity = kol::Parity::Space; break;
    default: line.parity = static_cast<kol::Parity>(-1); break;  // the line refuses it
    }
    return line;
}

int ErrorCode(kol::SerialResult r)
{
    switch (r) {
    case kol::SerialResult::Ok: return 0;
    case kol::SerialResult::NoSuchPort:
    case kol::SerialResult::NoDevice: return wxSERIAL_ERR_NODEVICE;
    case kol::SerialResult::Busy: return wxSERIAL_ERR_BUSY;
    case kol::SerialResult::Settings: return wxSERIAL_ERR_SETTINGS;
    case kol::SerialResult::NotOpen: return wxSERIAL_ERR_NOTOPEN;
    // A time-out maps to 0, which Read reports as nothing arrived and WaitReadable as its time-out
    // result.
    case kol::SerialResult::TimedOut: return 0;
    case kol::SerialResult::Io: break;
    }
    return wxSERIAL_ERR_IO;
}

// "comN" / "COMN" / "\\.\comN" -> N, else 0.
int ComNumber(const char* name)
{
    // Skips the four-character prefix, so "\\.\COM3" and "COM3" both give 3.
    if (std::strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    if ((name[0] != 'c' && name[0] != 'C') || (name[1] != 'o' && name[1] != 'O') || (name[2] != 'm' && name[2] != 'M'))
        return 0;
    const char* p = name + 3;
    // The first digit must be 1 to 9, so "com0", "com01" and a bare "com" give 0.
    if (*p < '1' || *p > '9')
        return 0;
    long n = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        n = n * 10 + (*p - '0');
        // Capping at a million keeps n well inside int before the cast; a longer number gives 0.
        if (n > 1000000)
            return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

int wxIOBase::Writev(const void* buf, std::size_t len, unsigned int timeoutMs)
{
    if (len > INT_MAX)
        len = INT_MAX;
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t written = 0;
    while (written < len) {
        const int r = Write(p + written, len - written);
        // After a partial write the count is returned, so bytes already sent are not hidden behind
        // an error.
        if (r < 0)
            return written > 0 ? static_cast<int>(written) : r;
        written += static_cast<std::size_t>(r);
        if (written == len)
            break;
        const int left = SerialLine::MsLeft(deadline);
        if (left == 0)
            break;
        // Only a write that took nothing waits; after a partial write the loop tries again at
        // once, and a failed wait ends it.
        if (r == 0 && WaitWritable(left) < 0)
            break;
    }
    return static_cast<int>(written);
}

int wxIOBase::ReadvUntil(void* buf, std::size_t len, int timeoutMs, unsigned char eos, std::size_t eosPos,
                         std::size_t* answerEnd, bool skipPadding)
{
    if (answerEnd)
        *answerEnd = 0;
    if (!buf)
        return 0;
    if (len > INT_MAX)
        len = INT_MAX;
    unsigned char* b = static_cast<unsigned char*>(buf);
    const bool timed = timeoutMs != -1;
    // A negative timeoutMs other than -1 puts the deadline at now, so the loop stops after the
    // first read; with -1 the waits get -1.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::size_t received = 0;
    std::size_t searched = 0;  // bytes before this hold no eos
    std::size_t end = 0;       // the answer's end once its eos came
    while (received < len) {
        const int r = Read(b + received, len - received);
        if (r < 0)
            break;
        std::size_t got = static_cast<std::size_t>(r);
        // Padding is dropped only while nothing has been kept: a read of only CR and LF leaves
        // received at 0, so the next read is trimmed too.
        if (skipPadding && received == 0) {
            std::size_t lead = 0;
            while (lead < got && kol::AnswerGuard::IsPadding(b[lead]))
                ++lead;
            std::memmove(b, b + lead, got - lead);
            got -= lead;
        }
        received += got;
        // searched skips bytes already scanned. With eosPos 2, an eos at index 5 gives end 7 and
        // the loop stops once 7 bytes are in; end is at least eosPos, so 0 still means no
        // terminator.
        if (eosPos > 0 && end == 0) {
            const void* at = std::memchr(b + searched, eos, received - searched);
            if (at)
                end = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - b) + eosPos;
            else
                searched = received;
        }
        if (end > 0 && received >= end)
            break;
        const int left = timed ? SerialLine::MsLeft(deadline) : -1;
        if (left == 0)
            break;
        // After data the loop reads again at once; it waits only on an empty read.
        if (r == 0 && WaitReadable(left) < 0)
            break;
    }
    // answerEnd stays 0 when the loop ended before the terminator's trailing bytes arrived.
    if (answerEnd && end > 0 && received >= end)
        *answerEnd = end;
    return static_cast<int>(received);
}

void wxIOBase::SleepMs(unsigned long ms)
{
    wxMilliSleep(ms);
}

wxSerialPort::~wxSerialPort()
{
    m_line.Close();
}

std::string wxSerialPort::ResolveDevice(const char* device)
{
    if (!device || !device[0])
        return std::string();
    // A failed allocation while building the path returns "", keeping the no-throw promise.
    try {
        const int n = ComNumber(device);
        if (n > 0)
            return kol::ComPortDevice(n);
        if (device[0] == '/')
            return device;
    } catch (const std::bad_alloc&) {
    }
    return std::string();
}

int wxSerialPort::Open(const wxString& device, const wxSerialPortSettings& settings)
{
    // The UTF-8 buffer lives until the end of the full expression, so the pointer stays valid
    // during the call.
    return Open(static_cast<const char*>(device.utf8_str()), settings);
}

int wxSerialPort::Open(const char* device, const wxSerialPortSettings& settings)
{
    // Closing first means a name that resolves to nothing still leaves the port closed.
    m_line.Close();
    const std::string path = ResolveDevice(device);
    if (path.empty())
        return wxSERIAL_ERR_NODEVICE;
    return Opened(m_line.Open(path, LineSettings(settings)));
}

int wxSerialPort::Open(int comNumber, const wxSerialPortSettings& settings)
{
    return Opened(m_line.Open(comNumber, LineSettings(settings)));
}

int wxSerialPort::Opened(kol::SerialResult r)
{
    if (r != kol::SerialResult::Ok)
        return ErrorCode(r);
    m_line.DiscardInput();
    return 0;
}

int wxSerialPort::Close()
{
    return ErrorCode(m_line.Close());
}

int wxSerialPort::Read(void* buf, std::size_t len)
{
    std::size_t got = 0;
    const kol::SerialResult r = m_line.Read(buf, len > INT_MAX ? INT_MAX : len, got);
    return r == kol::SerialResult::Ok ? static_cast<int>(got) : ErrorCode(r);
}

int wxSerialPort::Write(const void* buf, std::size_t len)
{
    std::size_t put = 0;
    const kol::SerialResult r = m_line.Write(buf, len > INT_MAX ? INT_MAX : len, put);
    return r == kol::SerialResult::Ok ? static_cast<int>(put) : ErrorCode(r);
}

int wxSerialPort::WaitReadable(int timeoutMs)
{
    const kol::SerialResult r = m_line.WaitReadable(timeoutMs);
    return r == kol::SerialResult::Ok ? 1 : ErrorCode(r);
}

int wxSerialPort::WaitWritable(int timeoutMs)
{
    const kol::SerialResult r = m_line.WaitWritable(timeoutMs);
    return r == kol::SerialResult::Ok ? 1 : ErrorCode(r);
}
