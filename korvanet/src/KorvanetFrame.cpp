/*
 * Builds request frames and byte-stuffs their contents. BuildFrame seeds a CRC with the start
 * byte, runs it over the body, appends it low byte first, and stuffs body and CRC between two
 * preamble bytes plus a start byte and one end byte. Stuffing swaps each of the four control bytes
 * for an escape and a code 0..3, so none of them appears inside a frame; UnstuffBytes maps the
 * codes back.
 */
#include "KorvanetFrame.h"

#include <string.h>

namespace korvanet {

void CrcAccumulator::Update(uint8_t b)
{
    uint8_t x = static_cast<uint8_t>(low ^ b);
    x = static_cast<uint8_t>(x ^ (x << 4));
    low = static_cast<uint8_t>(high ^ (x >> 4) ^ (x << 3));
    high = static_cast<uint8_t>(x ^ (x >> 5));
}

void CrcAccumulator::Update(const uint8_t *data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        Update(data[i]);
}

uint16_t Crc16(const uint8_t *data, size_t n)
{
    CrcAccumulator crc;
    crc.Update(data, n);
    return crc.Value();
}

static bool IsControl(uint8_t b)
{
    return b == kEscape || b == kStartAlt || b == kStart || b == kEnd;
}

static uint8_t EscapeCode(uint8_t b)
{
    switch (b) {
    case kEscape: return 0x00;
    case kStartAlt: return 0x01;
    case kStart: return 0x02;
    default: return 0x03;  // kEnd
    }
}

size_t StuffBytes(const uint8_t *in, size_t n, uint8_t *out, size_t cap)
{
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        // Control bytes take two places: a body of 0x01 0xFD stuffs to 0x01 0xF8 0x02.
        if (IsControl(in[i])) {
            if (o + 2 > cap)
                return 0;
            out[o++] = kEscape;
            out[o++] = EscapeCode(in[i]);
        } else {
            if (o + 1 > cap)
                return 0;
            out[o++] = in[i];
        }
    }
    return o;
}

size_t UnstuffBytes(const uint8_t *in, size_t n, uint8_t *out, size_t cap)
{
    static const uint8_t kDecoded[4] = {kEscape, kStartAlt, kStart, kEnd};
    size_t o = 0;
    for (size_t i = 0; i < n && o < cap; ++i) {
        if (in[i] != kEscape) {
            out[o++] = in[i];
            continue;
        }
        if (i + 1 >= n)
            break;  // trailing escape
        const uint8_t code = in[++i];
        // A code above 3 decodes to nothing, so both it and its escape vanish.
        if (code <= 3)
            out[o++] = kDecoded[code];
    }
    return o;
}

size_t BuildFrame(const uint8_t *body, size_t n, uint8_t *frame)
{
    // The two CRC bytes must fit as well, so a body holds at most 253 bytes.
    if (n == 0 || n + 2 > kFrameCapacity)
        return 0;
    uint8_t withCrc[kFrameCapacity];
    CrcAccumulator crc;
    crc.Update(kStart);
    crc.Update(body, n);
    for (size_t i = 0; i < n; ++i)
        withCrc[i] = body[i];
    withCrc[n] = crc.low;
    withCrc[n + 1] = crc.high;
    // Preamble (2), start (1) and end (1) around the stuffed body.
    const size_t stuffed = StuffBytes(withCrc, n + 2, frame + 3, kFrameCapacity - 4);
    explicit_bzero(withCrc, sizeof withCrc);  // request bytes may hold a key
    // The cap of 251 keeps the end byte inside the 255-byte frame. A 3-byte body with no control
    // bytes in it or in its CRC yields 5 stuffed bytes and a 9-byte frame.
    if (stuffed == 0)
        return 0;
    frame[0] = kPreamble;
    frame[1] = kPreamble;
    frame[2] = kStart;
    frame[3 + stuffed] = kEnd;
    return stuffed + 4;
}

}  // namespace korvanet
