// Settings record <-> termios, apart from the line object.
#ifndef PLATFORM_SERIAL_TERMIOS_H
#define PLATFORM_SERIAL_TERMIOS_H

#include "SerialSettings.h"

#include <termios.h>

namespace kol::serial {

// termios speed of a standard rate; false when the rate has none.
bool SpeedOfBaud(unsigned long baud, speed_t& speed);
// The rate of a termios speed; 0 when it is none of the standard ones.
unsigned long BaudOfSpeed(speed_t speed);

// Turns t into a raw line with the asked framing: no byte translated or
// swallowed, a read of an empty line gives EAGAIN (O_NONBLOCK) and a read
// of 0 means end of file. False, with t untouched, when a value is out of
// range.
bool BuildTermios(const SerialSettings& settings, termios& t);

// A Unix98 pseudo-terminal slave: it carries no parity bit.
bool IsPseudoTerminal(int fd);

}  // namespace kol::serial

#endif
