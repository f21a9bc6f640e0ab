// A raw serial line for the vendor-library layers (FEIG and CAEN): opened
// through the COM port map, exclusive, no flow control, with deadline-based
// reads and writes on poll(). No wx.
#ifndef PLATFORM_VENDORLINE_H
#define PLATFORM_VENDORLINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kol {

struct LineSettings
{
    int baud = 38400;
    int dataBits = 8;
    char parity = 'N'; // 'N', 'E' or 'O'
    int stopBits = 1;
};

// Parses a frame text such as "8E1" (data bits 5-8, parity N/E/O, stop bits
// 1 or 2). False leaves the settings alone.
bool ParseFrameText(const char* text, LineSettings& settings);

class VendorLine
{
public:
    VendorLine() = default;
    ~VendorLine();
    VendorLine(const VendorLine&) = delete;
    VendorLine& operator=(const VendorLine&) = delete;

    // 0 on success; -1 when COM port n has no device, -2 when it cannot be
    // opened or set up (missing, busy, refused).
    int Open(int comNumber, const LineSettings& settings);
    // Applies new line settings to an open line; false when refused.
    bool Apply(const LineSettings& settings);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const LineSettings& Settings() const { return m_settings; }

    // Drops whatever is waiting to be read.
    void DropInput();
    // Writes all bytes before the deadline; false on error or time-out.
    bool WriteAll(const uint8_t* data, size_t length, int timeoutMs);
    using Deadline = std::chrono::steady_clock::time_point;
    static Deadline After(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }
    // Reads exactly `length` bytes unless the deadline passes first;
    // returns how many arrived (never more than `length`).
    size_t ReadExact(uint8_t* data, size_t length, Deadline deadline);

private:
    int m_fd = -1;
    LineSettings m_settings;
};

} // namespace kol

#endif
