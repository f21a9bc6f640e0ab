/*
 * Parses a three-character frame text such as "7E2", writing the settings only after data bits,
 * parity and stop bits all pass.
 */
#include "SerialSettings.h"

#include <cstring>

namespace kol {

bool ParseFrameText(const char* text, SerialSettings& settings)
{
    if (text == nullptr || std::strlen(text) != 3)
        return false;
    // A non-digit gives a value outside both ranges, so "xN1" fails at the check below.
    const int bits = text[0] - '0';
    const int stop = text[2] - '0';
    Parity parity;
    switch (text[1]) {
    case 'N':
    case 'n': parity = Parity::None; break;
    case 'E':
    case 'e': parity = Parity::Even; break;
    case 'O':
    case 'o': parity = Parity::Odd; break;
    default: return false;
    }
    if (bits < 5 || bits > 8 || (stop != 1 && stop != 2))
        return false;
    settings.dataBits = bits;
    settings.parity = parity;
    settings.stopBits = stop;
    return true;
}

}  // namespace kol
