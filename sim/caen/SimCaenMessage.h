// The simulated CAEN reader's own reading and writing of the reader's
// messages, written from the protocol rather than shared with the layer, so
// that the layer is checked against an independent peer. Every number is
// big-endian:
//
//   header     version (2)  id (2)  vendor 21336 (4)  whole length (2)
//   attribute  reserved (2)  whole length (2)  type (2)  value
#ifndef SIM_CAEN_SIMCAENMESSAGE_H
#define SIM_CAEN_SIMCAENMESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kol::sim::caenwire {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kLongestMessage = 16384;
constexpr uint16_t kRequest = 0x8001;  // the version field of a request
constexpr uint16_t kAnswer = 0x0001;   // and of an answer

// The commands the simulated reader serves.
enum Command : uint16_t
{
    kInventory = 0x0013,
    kSetPower = 0x0064,
    kSetProtocol = 0x0074,
    kGetProtocol = 0x0079,
    kReadData = 0x0096,
    kWriteData = 0x0097,
    kReaderInfo = 0x009E,
};

// The attribute types it reads or writes.
enum Attribute : uint16_t
{
    kCommandType = 0x0001,
    kResultCode = 0x0002,
    kTagIdLength = 0x000F,
    kTimestamp = 0x0010,
    kTagId = 0x0011,
    kTagType = 0x0012,
    kReadPoint = 0x0022,
    kTagValue = 0x004D,
    kTagAddress = 0x004E,
    kLength = 0x0050,
    kProtocol = 0x0054,
    kMemBank = 0x0071,
    kReaderInfoText = 0x0076,
    kPowerMw = 0x0096,
    kSourceName = 0x00FB,
};

// Length of the message whose header begins at p (kHeaderBytes there), or
// 0 when the header is not a message of this protocol.
size_t MessageLength(const uint8_t* p);

// A message as received.
struct Received
{
    uint16_t version = 0;
    uint16_t id = 0;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> attributes;

    // The first attribute of that type, nullptr when there is none.
    const std::vector<uint8_t>* Value(uint16_t type) const;
    // A 16- or 32-bit number: false unless the value has exactly that width.
    bool Number16(uint16_t type, uint16_t& out) const;
    bool Number32(uint16_t type, uint32_t& out) const;
    // Text up to its terminating zero or the end of the value.
    std::string Text(uint16_t type) const;
};

// Reads one whole message; false unless the header's length is the number
// of bytes given and the attributes fill them exactly.
bool Read(const std::vector<uint8_t>& bytes, Received& out);

// Collects the attributes of an answer and writes the whole message.
class Writer
{
public:
    Writer& Number16(uint16_t type, uint16_t value);
    Writer& Number32(uint16_t type, uint32_t value);
    Writer& Raw(uint16_t type, const uint8_t* data, size_t length);
    Writer& Text(uint16_t type, const std::string& text);  // with its zero
    std::vector<uint8_t> Message(uint16_t version, uint16_t id) const;

private:
    std::vector<uint8_t> m_attributes;
};

}  // namespace kol::sim::caenwire

#endif
