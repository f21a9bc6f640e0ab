// wxIOBase::ReadvUntil on a device that hands over its bytes in arbitrary
// pieces, with empty reads and read errors in between.
//
// Input: buffer size (2 bytes), terminator, terminator position, time-out
// kind, then the device's reads: a count n and n bytes each; n = 0 is an
// empty read, n = 255 a failed read.
#include "FuzzInput.h"
#include "SerialPort.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Step
{
    int kind;  // 0 bytes, 1 empty read, 2 error
    kolfuzz::Bytes bytes;
};

class PieceDevice : public wxIOBase
{
public:
    explicit PieceDevice(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    int Close() override { return 0; }
    bool IsOpen() const override { return true; }
    int Write(const void*, std::size_t len) override { return static_cast<int>(len); }
    int WaitWritable(int) override { return 1; }

    int Read(void* buf, std::size_t len) override
    {
        int r = 0;
        if (m_step < m_steps.size()) {
            Step& s = m_steps[m_step];
            if (s.kind == 2) {
                r = wxSERIAL_ERR_IO;
                ++m_step;
            } else if (s.kind == 1) {
                ++m_step;
            } else {
                const size_t n = std::min(len, s.bytes.size() - m_pos);
                std::memcpy(buf, s.bytes.data() + m_pos, n);
                m_pos += n;
                if (m_pos == s.bytes.size()) {
                    ++m_step;
                    m_pos = 0;
                }
                r = static_cast<int>(n);
            }
        }
        m_lastError = r < 0;
        if (r > 0)
            m_delivered += static_cast<size_t>(r);
        m_ends.push_back(m_delivered);
        ++m_reads;
        return r;
    }

    // Nothing scripted is left: the far end hung up.
    int WaitReadable(int) override { return m_step < m_steps.size() ? 1 : -1; }

    std::vector<Step> m_steps;
    size_t m_step = 0;
    size_t m_pos = 0;
    size_t m_delivered = 0;
    size_t m_reads = 0;
    bool m_lastError = false;
    std::vector<size_t> m_ends;  // bytes delivered after each read
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    const size_t len = in.Word() % 700;
    const uint8_t eos = in.Byte();
    const size_t eosPos = in.Byte() % 4;
    const uint8_t timeoutKind = in.Byte() % 3;
    const int timeoutMs = timeoutKind == 0 ? -1 : timeoutKind == 1 ? -2 : 1000;

    std::vector<Step> steps;
    kolfuzz::Bytes stream;  // every byte the device can deliver, in order
    bool errorSeen = false;
    const uint8_t* p = in.Rest();
    size_t left = in.RestSize();
    while (left > 0) {
        const uint8_t n = *p++;
        --left;
        if (n == 0) {
            steps.push_back({1, {}});
        } else if (n == 255) {
            steps.push_back({2, {}});
            errorSeen = true;
        } else {
            const size_t take = std::min<size_t>(n, left);
            if (take == 0)
                break;
            steps.push_back({0, kolfuzz::Bytes(p, p + take)});
            if (!errorSeen)
                stream.insert(stream.end(), p, p + take);
            p += take;
            left -= take;
        }
    }

    PieceDevice device(steps);
    const uint8_t kCanary = 0x5A;
    std::vector<uint8_t> buffer(len + 1, kCanary);
    // A zero-length buffer still has a valid address.
    size_t end = 0;
    const int rc = device.ReadvUntil(buffer.data(), len, timeoutMs, eos, eosPos, &end);

    if (rc < 0 || static_cast<size_t>(rc) > len)
        std::abort();
    const size_t got = static_cast<size_t>(rc);
    if (got != device.m_delivered)
        std::abort();  // every byte read is reported
    if (got > stream.size() || (got > 0 && std::memcmp(buffer.data(), stream.data(), got) != 0))
        std::abort();
    for (size_t i = got; i < buffer.size(); ++i)
        if (buffer[i] != kCanary)
            std::abort();  // nothing beyond the reported bytes is touched

    // Where the first terminator ends the answer (its trailing bytes
    // included) in the first `at` bytes; 0 when it does not.
    auto answerEnd = [&](size_t at) -> size_t {
        if (eosPos == 0)
            return 0;
        const void* e = std::memchr(buffer.data(), eos, at);
        if (!e)
            return 0;
        const size_t stop = static_cast<size_t>(static_cast<const uint8_t*>(e) - buffer.data()) + eosPos;
        return stop <= at ? stop : 0;
    };
    auto ends = [&](size_t at) { return answerEnd(at) > 0; };
    if (end != answerEnd(got))
        std::abort();  // the answer's end as the bytes show it
    // No earlier read already held a whole answer.
    for (size_t i = 0; i + 1 < device.m_ends.size(); ++i)
        if (ends(device.m_ends[i]))
            std::abort();
    if (len == 0 && device.m_reads > 1)
        std::abort();
    if (timeoutMs == -2 && device.m_reads != 1 && len > 0)
        std::abort();  // a negative time-out allows the first read only
    // Stopped with room left while the device still had bytes and no error
    // came: only a terminator may do that, or the one-read time-out.
    if (got < len && got < stream.size() && !ends(got) && timeoutMs != -2 && !device.m_lastError)
        std::abort();
    return 0;
}
