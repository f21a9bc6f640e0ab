// Small helpers shared by the fuzz targets: header bytes taken from the
// front of an input, and the split of the rest into the answers a device
// gives one after another.
#ifndef FUZZ_COMMON_FUZZINPUT_H
#define FUZZ_COMMON_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kolfuzz {

// Answers in one input are separated by these bytes (a dictionary entry of
// every target that uses them).
constexpr uint8_t kSplit[3] = {'~', 0x01, '~'};

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next header byte, 0 once the input is used up.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t Word()
    {
        const uint16_t hi = Byte();
        return static_cast<uint16_t>(hi << 8 | Byte());
    }
    const uint8_t* Rest() const { return m_data + m_pos; }
    size_t RestSize() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

using Bytes = std::vector<uint8_t>;

// The rest of an input cut at every separator; always at least one answer.
inline std::vector<Bytes> SplitAnswers(const uint8_t* data, size_t size)
{
    std::vector<Bytes> out;
    size_t start = 0;
    size_t i = 0;
    while (i + sizeof kSplit <= size) {
        if (std::memcmp(data + i, kSplit, sizeof kSplit) == 0) {
            out.emplace_back(data + start, data + i);
            i += sizeof kSplit;
            start = i;
        } else {
            ++i;
        }
    }
    out.emplace_back(data + start, data + size);
    return out;
}

// The inverse, for the seed tool.
inline Bytes JoinAnswers(const std::vector<Bytes>& answers)
{
    Bytes out;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (i > 0)
            out.insert(out.end(), kSplit, kSplit + sizeof kSplit);
        out.insert(out.end(), answers[i].begin(), answers[i].end());
    }
    return out;
}

}  // namespace kolfuzz

#endif
