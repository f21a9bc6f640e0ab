// Settings record <-> termios, apart from the line object.
#ifndef PLATFORM_SERIAL_TERMIOS_H
#define PLATFORM_SERIAL_TERMIOS_H

#include "SerialSettings.h"

#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace kol::serial {

// termios speed of a standard rate; false when the rate has none.
bool SpeedOfBaud(unsigned long baud, speed_t& speed);
// The rate of a termios speed; 0 when it is none of the standard ones.
unsigned long BaudOfSpeed(speed_t speed);

// Turns t into a raw line with the asked framing: no byte translated or
// swallowed, a read of an empty line gives EAGAIN (O_NONBLOCK) and a read
// of 0 means end of file. Bytes received with a framing or parity error and
// breaks are marked in the stream (INPCK, PARMRK, no IGNPAR), which doubles
// a real 0xFF: every read goes through an Unmarker. False, with t
// untouched, when a value is out of range.
bool BuildTermios(const SerialSettings& settings, termios& t);

// Undoes the line's marking, byte by byte, across reads:
//   \377 \377    a real 0xFF
//   \377 \0 x    x arrived damaged (framing or parity error)
//   \377 \0 \0   a break
// A damaged byte stays in the stream as it arrived and a break as 0, so
// lengths are what the far end sent; each counts in Damaged(). A mark cut
// by the end of a read is finished by the next one. \377 followed by any
// other byte cannot come from the line discipline: it counts as damage too.
class Unmarker
{
public:
    // Unmarks n bytes in place; returns how many are left.
    std::size_t Unmark(unsigned char* bytes, std::size_t n);
    // Damaged bytes and breaks unmarked so far.
    std::uint64_t Damaged() const { return m_damaged; }
    // Inside a mark: its first bytes were read, the rest is still to come.
    bool InMark() const { return m_state != State::Plain; }
    // Forgets a cut mark (its rest was thrown away).
    void Reset() { m_state = State::Plain; }

private:
    enum class State
    {
        Plain,
        Escape,   // after \377
        Damaged,  // after \377 \0
    };
    State m_state = State::Plain;
    std::uint64_t m_damaged = 0;
};

// A Unix98 pseudo-terminal slave: it carries no parity bit.
bool IsPseudoTerminal(int fd);

}  // namespace kol::serial

#endif
