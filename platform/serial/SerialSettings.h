// Line settings of a serial line and the results of its operations.
#ifndef PLATFORM_SERIAL_SERIALSETTINGS_H
#define PLATFORM_SERIAL_SERIALSETTINGS_H

namespace kol {

enum class Parity
{
    None,
    Odd,
    Even,
    Mark,
    Space
};

// Defaults: 9600 8N1, no handshake.
struct SerialSettings
{
    unsigned long baud = 9600;  // a standard rate, 50 ... 4000000
    Parity parity = Parity::None;
    int dataBits = 8;      // 5 ... 8
    int stopBits = 1;      // 1 or 2
    bool rtscts = false;   // RTS/CTS hardware handshake
    bool xonxoff = false;  // XON/XOFF software handshake
};

// Parses a frame text such as "8E1" (data bits 5-8, parity N/E/O in any
// case, stop bits 1 or 2). False leaves the settings alone.
bool ParseFrameText(const char* text, SerialSettings& settings);

enum class SerialResult
{
    Ok,
    NoSuchPort,  // the COM number maps to no device
    NoDevice,    // the device cannot be opened
    Busy,        // another user holds the line
    Settings,    // not a terminal, or the line refuses the settings
    NotOpen,     // operation on a line that is not open
    TimedOut,    // the deadline passed first
    Io           // read, write or wait failed, or the far end hung up
};

}  // namespace kol

#endif
