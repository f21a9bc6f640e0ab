/*
 * Encodes and decodes bus frames. BuildFrame computes a CRC over the start byte and body, escapes
 * control bytes in both with StuffBytes, and wraps the result in two preamble bytes, a start byte
 * and an end byte. On receive, FrameAssembler cuts raw frames from start byte to end byte out of
 * the stream. OpenFrame then unstuffs a frame, strips its preamble and checks the CRC, and
 * AnswersRequest checks its addresses and command.
 */
#include "KorvanetFrame.h"

#include <cstring>

namespace korvanet {

void CrcAccumulator::Update(uint8_t b)
{
    // A table-free CRC step: the byte is folded into the low half, then shifts spread it over both
    // halves, so low and high together hold the running CRC from a zero start.
    uint8_t x = static_cast<uint8_t>(low ^ b);
    x = static_cast<uint8_t>(x ^ (x << 4));
    low = static_cast<uint8_t>(high ^ (x >> 4) ^ (x << 3));
    high = static_cast<uint8_t>(x ^ (x >> 5));
}

void CrcAccumulator::Update(const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        Update(data[i]);
}

uint16_t Crc16(const uint8_t* data, size_t n)
{
    CrcAccumulator crc;
    crc.Update(data, n);
    return crc.Value();
}

// None of these four bytes ever appears raw inside a stuffed body, so a receiver can treat any
// start or end byte it sees as a frame boundary.
static bool IsControl(uint8_t b)
{
    return b == kEscape || b == kStartAlt || b == kStart || b == kEnd;
}

// Codes 0..3 must keep the order of kDecoded in UnstuffBytes; the default branch relies on
// IsControl having held.
static uint8_t EscapeCode(uint8_t b)
{
    switch (b) {
    case kEscape: return 0x00;
    case kStartAlt: return 0x01;
    case kStart: return 0x02;
    default: return 0x03;  // kEnd
    }
}

size_t StuffBytes(const uint8_t* in, size_t n, uint8_t* out, size_t cap)
{
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        // Example: {0x01, 0xFD} stuffs to {0x01, 0xF8, 0x02}, length 3; with cap 2 the escape pair
        // does not fit and the result is 0.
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

size_t UnstuffBytes(const uint8_t* in, size_t n, uint8_t* out, size_t cap)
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
        if (code <= 3)
            out[o++] = kDecoded[code];
    }
    return o;
}

size_t BuildFrame(const uint8_t* body, size_t n, uint8_t* frame, size_t cap, CrcAccumulator* crc)
{
    // Preamble (2), start (1) and end (1) around the stuffed body and CRC.
    if (n == 0 || cap < 4)
        return 0;
    CrcAccumulator local;
    CrcAccumulator& sum = crc != nullptr ? *crc : local;
    sum.Clear();
    sum.Update(kStart);
    sum.Update(body, n);
    const uint8_t check[2] = {sum.low, sum.high};
    const size_t room = cap - 4;
    const size_t stuffed = StuffBytes(body, n, frame + 3, room);
    if (stuffed == 0)
        return 0;
    // The CRC goes low byte first and is stuffed like the body, since either byte may equal a
    // control byte.
    const size_t stuffedCheck = StuffBytes(check, sizeof check, frame + 3 + stuffed, room - stuffed);
    if (stuffedCheck == 0)
        return 0;
    frame[0] = kPreamble;
    frame[1] = kPreamble;
    frame[2] = kStart;
    frame[3 + stuffed + stuffedCheck] = kEnd;
    return stuffed + stuffedCheck + 4;
}

OpenedFrame OpenFrame(const uint8_t* raw, size_t n, size_t maxPreamble, size_t minimum, uint8_t* out, size_t cap)
{
    OpenedFrame opened;
    if (n == 0 || raw[n - 1] != kEnd)
        return opened;
    size_t len = UnstuffBytes(raw, n, out, cap);
    size_t skip = 0;
    while (skip < maxPreamble && skip < len && out[skip] == kPreamble)
        ++skip;
    len -= skip;
    if (skip > 0)
        std::memmove(out, out + skip, len);
    // The answer bytes, then CRC low, CRC high and the end byte.
    if (len < minimum + 3 || len < 3)
        return opened;
    opened.length = len - 3;
    // Example: unstuffed FF FF FD 01 02 03 04 L H FE is 10 bytes; dropping two preambles leaves 8,
    // so length is 5 and the CRC covers FD through 04.
    const uint16_t received = static_cast<uint16_t>(out[len - 3] | (out[len - 2] << 8));
    opened.crcGood = Crc16(out, opened.length) == received;
    return opened;
}

bool FrameAssembler::Feed(uint8_t b)
{
    if (m_done)
        Reset();
    // Start bytes are always stuffed inside a frame, so one seen here begins a new frame and drops
    // any partial one.
    if (b == kStart || b == kStartAlt) {
        m_length = 0;
        m_inFrame = true;
    }
    if (!m_inFrame)
        return false;
    if (m_length >= kFrameCapacity) {
        Reset();  // oversized: wait for the next start byte
        return false;
    }
    m_bytes[m_length++] = b;
    if (b != kEnd)
        return false;
    m_inFrame = false;
    m_done = true;
    return true;
}

bool AnswersRequest(const uint8_t* answer, size_t n, uint8_t device, uint8_t master, uint8_t command)
{
    // answer[0] is the start byte, so index 1 is the destination, 2 the source and 3 the command.
    return n >= 4 && answer[1] == master && (device == 0 || answer[2] == device) && answer[3] == command;
}

size_t BuildSyncFrame(uint8_t device, uint8_t master, uint8_t* frame, size_t cap)
{
    const uint8_t body[4] = {device, master, kVersionCommand, 0x00};
    return BuildFrame(body, sizeof body, frame, cap);
}

}  // namespace korvanet
