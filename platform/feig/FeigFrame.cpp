/*
 * Builds and checks frames of the reader's serial protocol. BuildRequest writes a length field,
 * then address, command and data, and ends with the low and then the high byte of Crc16 over
 * everything before it. ParseAnswer reverses this: it checks the length field against the frame
 * size and the CRC, then fills Answer with a pointer into the caller's vector.
 */
#include "FeigFrame.h"

#include "FeigApi.h"

namespace kol::feig {

uint16_t Crc16(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> BuildRequest(uint8_t busAddress, uint8_t command, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> frame;
    // Five bytes besides the data: length, address, command and two CRC bytes. Three data bytes
    // give 8. With 251 data bytes the total would be 256, so the long form is used: 0x02, 0x01,
    // 0x02 and 258 bytes in all.
    size_t shortSize = length + 5;
    if (shortSize <= 255) {
        frame.push_back(static_cast<uint8_t>(shortSize));
    } else {
        size_t longSize = length + 7;
        frame.push_back(0x02);
        frame.push_back(static_cast<uint8_t>(longSize >> 8));
        frame.push_back(static_cast<uint8_t>(longSize & 0xFF));
    }
    frame.push_back(busAddress);
    frame.push_back(command);
    if (length > 0)
        frame.insert(frame.end(), data, data + length);
    uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

int ParseAnswer(const std::vector<uint8_t>& frame, Answer& answer)
{
    size_t head;
    size_t declared;
    if (frame.empty())
        return FEIG_ERR_NO_ANSWER;
    // A first byte of 0x02 is always read as the long form's marker.
    if (frame[0] == 0x02) {
        if (frame.size() < 3)
            return FEIG_ERR_FRAME;
        declared = (static_cast<size_t>(frame[1]) << 8) | frame[2];
        head = 3;
    } else {
        declared = frame[0];
        head = 1;
    }
    // address, command, status and the CRC follow the length field
    if (declared < head + 5 || declared != frame.size())
        return FEIG_ERR_FRAME;
    size_t crcAt = frame.size() - 2;
    uint16_t crc = Crc16(frame.data(), crcAt);
    if (frame[crcAt] != (crc & 0xFF) || frame[crcAt + 1] != (crc >> 8))
        return FEIG_ERR_CRC;
    answer.busAddress = frame[head];
    answer.command = frame[head + 1];
    answer.status = frame[head + 2];
    answer.data = frame.data() + head + 3;
    answer.length = crcAt - (head + 3);
    return 0;
}

}  // namespace kol::feig
