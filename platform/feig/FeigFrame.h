// Framing of the FEIG serial host protocol (see FeigApi.h), kept apart from
// the port so that it can be checked byte by byte.
#ifndef PLATFORM_FEIGFRAME_H
#define PLATFORM_FEIGFRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kol::feig {

// CRC-16, reflected polynomial 0x8408, preset 0xFFFF, no final XOR.
uint16_t Crc16(const uint8_t* data, size_t length);

// A whole request frame; the long form when it would exceed 255 bytes.
std::vector<uint8_t> BuildRequest(uint8_t busAddress, uint8_t command, const uint8_t* data, size_t length);

struct Answer
{
    uint8_t busAddress = 0;
    uint8_t command = 0;
    uint8_t status = 0;
    const uint8_t* data = nullptr;  // points into the frame passed to ParseAnswer
    size_t length = 0;
};

// Checks a complete answer frame (short or long form) and its CRC. Returns 0
// or a negative FEIG_ERR_ code.
int ParseAnswer(const std::vector<uint8_t>& frame, Answer& answer);

}  // namespace kol::feig

#endif
