// The Korvanet frame: CRC-16/KERMIT, byte stuffing and the fixed frame bytes.
#ifndef KORVANET_FRAME_H
#define KORVANET_FRAME_H

#include <cstddef>
#include <cstdint>

namespace korvanet {

constexpr size_t kFrameCapacity = 255;  // every frame and answer buffer
constexpr uint8_t kPreamble = 0xFF;
constexpr uint8_t kStart = 0xFD;
constexpr uint8_t kStartAlt = 0xFB;
constexpr uint8_t kEnd = 0xFE;
constexpr uint8_t kEscape = 0xF8;
constexpr uint8_t kRoutingCommand = 0x32;

// The two-byte CRC accumulator, updated byte by byte.
struct CrcAccumulator {
    uint8_t low = 0;
    uint8_t high = 0;
    void Clear() { low = high = 0; }
    void Update(uint8_t b);
    void Update(const uint8_t *data, size_t n);
    uint16_t Value() const { return static_cast<uint16_t>(low | (high << 8)); }
};

uint16_t Crc16(const uint8_t *data, size_t n);

// Stuffs n body bytes into out (room cap). Returns the stuffed length, or
// 0 when the result would not fit (a body is never empty).
size_t StuffBytes(const uint8_t *in, size_t n, uint8_t *out, size_t cap);

// Reverses StuffBytes in place semantics-free: reads n bytes of in, writes at
// most cap bytes to out, returns the count written. An escape followed by
// anything but 0..3 drops both bytes; a trailing escape is dropped.
size_t UnstuffBytes(const uint8_t *in, size_t n, uint8_t *out, size_t cap);

// Builds the whole request frame (preamble, start, stuffed body with CRC,
// end) from an unstuffed body. Returns the frame length, or 0 when it would
// exceed kFrameCapacity.
size_t BuildFrame(const uint8_t *body, size_t n, uint8_t *frame);

}  // namespace korvanet

#endif
