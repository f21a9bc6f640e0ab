// A serial port that answers from a script: each write releases the next
// answer, which Read hands over in pieces of a chosen size. Once an answer
// is used up the port reports that nothing more will come, so a read ends
// as it would at its time-out, without waiting.
#ifndef FUZZ_COMMON_SCRIPTEDPORT_H
#define FUZZ_COMMON_SCRIPTEDPORT_H

#include "FuzzInput.h"
#include "SerialPort.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kolfuzz {

class ScriptedPort : public wxSerialPort
{
public:
    ScriptedPort(std::vector<Bytes> answers, size_t chunk)
        : m_answers(std::move(answers)), m_chunk(std::max<size_t>(chunk, 1))
    {}

    int Close() override { return 0; }
    bool IsOpen() const override { return true; }

    int Read(void* buf, std::size_t len) override
    {
        const size_t n = std::min({len, m_chunk, m_current.size() - m_pos});
        if (n > 0)
            std::memcpy(buf, m_current.data() + m_pos, n);
        m_pos += n;
        return static_cast<int>(n);
    }

    int Write(const void*, std::size_t len) override
    {
        if (m_next < m_answers.size())
            m_current = m_answers[m_next++];
        else
            m_current.clear();
        m_pos = 0;
        return static_cast<int>(len);
    }

    int WaitReadable(int) override { return m_pos < m_current.size() ? 1 : -1; }
    int WaitWritable(int) override { return 1; }

private:
    std::vector<Bytes> m_answers;
    size_t m_next = 0;
    Bytes m_current;
    size_t m_pos = 0;
    size_t m_chunk;
};

}  // namespace kolfuzz

#endif
