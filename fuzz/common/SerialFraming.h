// Where the requests and answers of the serial reader families end, as the
// two sides read them (see Peer.h): SCEMTEC at the byte after ETX, METRATEC
// at CR, a Korvanet frame (HARTING and Dravik) at its end byte.
#ifndef FUZZ_COMMON_SERIALFRAMING_H
#define FUZZ_COMMON_SERIALFRAMING_H

#include "FuzzInput.h"

namespace kolfuzz {

// Bytes up to and including the first terminator, plus after more bytes;
// 0 while the terminator has not come.
inline size_t LengthThrough(const Bytes& b, uint8_t terminator, size_t after)
{
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i] == terminator)
            return i + 1 + after;
    return 0;
}

inline size_t ScemtecFrameLength(const Bytes& b)
{
    return LengthThrough(b, 0x03, 1);
}
inline size_t MetratecFrameLength(const Bytes& b)
{
    return LengthThrough(b, '\r', 0);
}
inline size_t KorvanetFrameLength(const Bytes& b)
{
    return LengthThrough(b, 0xFE, 0);
}

// A request of any of the three, told apart by its first byte: STX for
// SCEMTEC, a preamble or start byte for a Korvanet frame, text for METRATEC.
inline size_t SerialRequestLength(const Bytes& b)
{
    if (b.empty())
        return 0;
    if (b[0] == 0x02)
        return ScemtecFrameLength(b);
    if (b[0] == 0xFF || b[0] == 0xFD || b[0] == 0xFB)
        return KorvanetFrameLength(b);
    return MetratecFrameLength(b);
}

// The serial links read until the terminator stands at its place from the
// end of what came (SCEMTEC: ETX one byte before the end); the Korvanet
// library reads byte by byte up to the first end byte.
inline bool SerialAnswerWhole(const Bytes& request, const Bytes& answer)
{
    if (request.empty() || answer.empty())
        return false;
    if (request[0] == 0x02)
        return answer.size() >= 2 && answer[answer.size() - 2] == 0x03;
    if (request[0] == 0xFF || request[0] == 0xFD || request[0] == 0xFB)
        return KorvanetFrameLength(answer) > 0;
    return answer.back() == '\r';
}

}  // namespace kolfuzz

#endif
