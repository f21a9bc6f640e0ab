// The Korvanet frame: CRC-16/KERMIT, byte stuffing, the fixed frame bytes,
// request frames and received frames. Shared by the Korvanet library and the
// reader object's HARTING link; no wx, no I/O.
#ifndef KORVANET_FRAME_H
#define KORVANET_FRAME_H

#include <cstddef>
#include <cstdint>

namespace korvanet {

constexpr size_t kFrameCapacity = 255;  // the library's frame and answer buffers
constexpr uint8_t kPreamble = 0xFF;
constexpr uint8_t kStart = 0xFD;
constexpr uint8_t kStartAlt = 0xFB;
constexpr uint8_t kEnd = 0xFE;
constexpr uint8_t kEscape = 0xF8;
constexpr uint8_t kRoutingCommand = 0x32;

// The two-byte CRC accumulator, updated byte by byte.
struct CrcAccumulator
{
    uint8_t low = 0;
    uint8_t high = 0;
    void Clear() { low = high = 0; }
    void Update(uint8_t b);
    void Update(const uint8_t* data, size_t n);
    uint16_t Value() const { return static_cast<uint16_t>(low | (high << 8)); }
};

uint16_t Crc16(const uint8_t* data, size_t n);

// Stuffs n body bytes into out (room cap). Returns the stuffed length, or
// 0 when the result would not fit (a body is never empty).
size_t StuffBytes(const uint8_t* in, size_t n, uint8_t* out, size_t cap);

// Reverses StuffBytes: reads n bytes of in, writes at most cap bytes to out,
// returns the count written. An escape followed by anything but 0..3 drops
// both bytes; a trailing escape is dropped. out may be in (unstuffing never
// writes ahead of what it reads).
size_t UnstuffBytes(const uint8_t* in, size_t n, uint8_t* out, size_t cap);

// Builds the whole request frame (preamble, start, stuffed body with CRC,
// end) from an unstuffed body into frame (room cap). Returns the frame
// length, or 0 when the body is empty or the frame would not fit. When crc
// is given, the frame's CRC is accumulated there (it is cleared first).
size_t BuildFrame(const uint8_t* body, size_t n, uint8_t* frame, size_t cap = kFrameCapacity,
                  CrcAccumulator* crc = nullptr);

// A received frame after OpenFrame: the answer bytes, start byte through
// the last data byte, and whether the CRC behind them matched.
struct OpenedFrame
{
    size_t length = 0;  // 0: not a frame of at least the minimum length
    bool crcGood = false;
};

// Opens the raw bytes of one received frame (from its preamble or start
// byte through the end byte): drops at most maxPreamble leading preamble
// bytes, unstuffs the rest into out (room cap) and checks the CRC, which
// covers the start byte through the last data byte. A frame that does not
// end with the end byte, or holds fewer than minimum answer bytes, opens to
// length 0.
OpenedFrame OpenFrame(const uint8_t* raw, size_t n, size_t maxPreamble, size_t minimum, uint8_t* out, size_t cap);

// Collects raw frames from received bytes: bytes before a start byte are
// noise and go; a frame runs from its start byte through the end byte. A
// frame that grows past kFrameCapacity without an end byte is dropped and
// the next start byte begins anew.
class FrameAssembler
{
public:
    // True when b completed a frame (Frame(), Length() until the next Feed).
    bool Feed(uint8_t b);
    const uint8_t* Frame() const { return m_bytes; }
    size_t Length() const { return m_length; }
    // Whether a frame has begun and not ended.
    bool InFrame() const { return m_inFrame; }
    void Reset()
    {
        m_length = 0;
        m_inFrame = m_done = false;
    }

private:
    uint8_t m_bytes[kFrameCapacity];
    size_t m_length = 0;
    bool m_inFrame = false;
    bool m_done = false;
};

// The command an answer must echo, and who sends it: whether the opened
// answer (start byte, destination, source, command, ...) comes from device
// (any device when device is 0), is addressed to master and echoes command.
bool AnswersRequest(const uint8_t* answer, size_t n, uint8_t device, uint8_t master, uint8_t command);

// Frames a device sends on its own (tag, short tag and status reports).
inline bool IsReport(uint8_t type)
{
    return type == 0x41 || type == 0x40 || type == 0x0D;
}

// The question whose answer no data answer can be mistaken for: the version
// query (command 0x02, kind 0). Reading and dropping until its answer comes
// brings a line back in step with a reader that answers in order.
constexpr uint8_t kVersionCommand = 0x02;
// Builds that query's frame for device from master; returns its length.
size_t BuildSyncFrame(uint8_t device, uint8_t master, uint8_t* frame, size_t cap = kFrameCapacity);

}  // namespace korvanet

#endif
