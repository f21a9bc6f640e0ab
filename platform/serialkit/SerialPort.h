// Serial ports for the reader layer.
//
// wxIOBase is a byte-stream device with the timed operations the reader links
// use; wxSerialPort is a serial port on the program's serial line
// (kol::SerialLine). Nothing here throws. Waits use poll() on the port and
// steady-clock deadlines: no timer thread, no signals, no busy loop.
#ifndef PLATFORM_SERIALKIT_SERIALPORT_H
#define PLATFORM_SERIALKIT_SERIALPORT_H

#include "SerialLine.h"

#include <wx/string.h>

#include <cstddef>
#include <string>

// Results of the port operations (all negative).
enum
{
    wxSERIAL_ERR_NODEVICE = -1,  // name does not resolve, or the device cannot be opened
    wxSERIAL_ERR_SETTINGS = -2,  // device is there, but the line settings cannot be applied
    wxSERIAL_ERR_BUSY = -3,      // the port is open elsewhere
    wxSERIAL_ERR_NOTOPEN = -4,   // operation on a port that is not open
    wxSERIAL_ERR_IO = -5         // read or write failed, or the far end hung up
};

enum wxSerialParity
{
    wxSERIAL_PARITY_NONE,
    wxSERIAL_PARITY_ODD,
    wxSERIAL_PARITY_EVEN,
    wxSERIAL_PARITY_MARK,
    wxSERIAL_PARITY_SPACE
};

// Line settings for wxSerialPort::Open. Defaults: 9600 8N1, no handshake.
struct wxSerialPortSettings
{
    unsigned long baud = 9600;  // a standard rate, 50 ... 4000000
    wxSerialParity parity = wxSERIAL_PARITY_NONE;
    int dataBits = 8;      // 5 ... 8
    int stopBits = 1;      // 1 or 2
    bool rtscts = false;   // RTS/CTS hardware handshake
    bool xonxoff = false;  // XON/XOFF software handshake
};

class wxIOBase
{
public:
    wxIOBase() = default;
    virtual ~wxIOBase() = default;
    wxIOBase(const wxIOBase&) = delete;
    wxIOBase& operator=(const wxIOBase&) = delete;

    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;

    // Returns at once with what is waiting, at most len bytes: the count,
    // 0 when nothing is there, negative on a port error or hang-up.
    virtual int Read(void* buf, std::size_t len) = 0;

    // Writes what the device takes now: the count (maybe 0), negative on error.
    virtual int Write(const void* buf, std::size_t len) = 0;

    // Waits up to timeoutMs (-1: no limit) until Read has something to
    // report. 1 ready, 0 time-out (or interrupted), negative when the port
    // failed or hung up with nothing left to read.
    virtual int WaitReadable(int timeoutMs) = 0;

    // Waits up to timeoutMs (-1: no limit) until Write can take bytes.
    virtual int WaitWritable(int timeoutMs) = 0;

    // Timed write: writes until all len bytes are taken or timeoutMs has
    // passed. Returns the count written; negative when an error came before
    // any byte was written.
    int Writev(const void* buf, std::size_t len, unsigned int timeoutMs);

    // Timed read of one answer with a terminator: reads into buf (at most
    // len bytes) until
    //   - timeoutMs has passed (-1: no time-out; any other negative value
    //     allows the first read only),
    //   - len bytes have arrived,
    //   - Read fails (port error, hang-up), or
    //   - an eos byte lies anywhere in what has arrived, with eosPos - 1
    //     bytes after it (eosPos 1: the eos is the answer's last byte; 2: one
    //     check byte follows it). eosPos 0 disables the terminator.
    // With skipPadding, CR, LF and NUL bytes that come before any other byte
    // are dropped (padding behind an earlier answer) and not counted.
    // Returns the number of bytes kept in buf, which may run past the answer
    // when more came in the same read; buf beyond them is untouched.
    // answerEnd, when given, receives the answer's length through its
    // terminator and trailing bytes (0: no terminator came).
    int ReadvUntil(void* buf, std::size_t len, int timeoutMs, unsigned char eos, std::size_t eosPos,
                   std::size_t* answerEnd = nullptr, bool skipPadding = false);

    // Sleeps ms milliseconds (the pauses after a command is written).
    static void SleepMs(unsigned long ms);
};

class wxSerialPort : public wxIOBase
{
public:
    wxSerialPort() = default;
    ~wxSerialPort() override;

    // Opens a port: "comN" (any case, N >= 1; also with a "\\.\" prefix)
    // through the COM port map, or a device path beginning with '/'. The
    // port is opened exclusively, in raw mode (no byte is translated or
    // swallowed), with the given settings, and DTR and RTS raised where the
    // device allows it. Returns 0, or wxSERIAL_ERR_NODEVICE, _SETTINGS or
    // _BUSY. Opening an open port closes it first.
    int Open(const char* device, const wxSerialPortSettings& settings);
    int Open(const wxString& device, const wxSerialPortSettings& settings);
    // The same for COM port comNumber, without a name in between.
    int Open(int comNumber, const wxSerialPortSettings& settings);

    // Releases the port; 0, or wxSERIAL_ERR_NOTOPEN when it was not open.
    int Close() override;
    bool IsOpen() const override { return m_line.IsOpen(); }

    int Read(void* buf, std::size_t len) override;
    int Write(const void* buf, std::size_t len) override;
    int WaitReadable(int timeoutMs) override;
    int WaitWritable(int timeoutMs) override;

    // Throws away what has arrived and not been read: bytes that came after
    // an earlier read ended are no answer to the next request.
    void DiscardInput() { m_line.DiscardInput(); }
    // The line itself, for the answer guard (see kol::AnswerGuard).
    kol::SerialLine& Line() { return m_line; }

    // Device path of the open port ("" when closed).
    const std::string& DevicePath() const { return m_line.Path(); }

    // The device path a port name stands for; "" when it names nothing.
    static std::string ResolveDevice(const char* device);

private:
    int Opened(kol::SerialResult r);

    kol::SerialLine m_line;
};

#endif
