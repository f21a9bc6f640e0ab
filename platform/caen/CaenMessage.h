// The CAEN reader message: a 10-byte header followed by attribute-value
// pairs, every number big-endian.
//
//   header  version (2)  id (2)  vendor (4)  length (2, whole message)
//   pair    reserved (2, zero)  length (2, whole pair)  type (2)  value
//
// Requests carry version 0x8001, answers 0x0001; the vendor code is 21336.
// An answer repeats the command pair first and ends with the result-code
// pair.
#ifndef PLATFORM_CAENMESSAGE_H
#define PLATFORM_CAENMESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kol::caen {

constexpr uint16_t kRequestVersion = 0x8001;
constexpr uint16_t kAnswerVersion = 0x0001;
constexpr uint32_t kVendor = 21336;
constexpr size_t kHeaderSize = 10;
constexpr size_t kPairHeaderSize = 6;
constexpr size_t kMaxMessage = 16384;

// Commands.
constexpr uint16_t kCmdInventory = 0x0013;
constexpr uint16_t kCmdSetPower = 0x0064;
constexpr uint16_t kCmdSetProtocol = 0x0074;
constexpr uint16_t kCmdGetProtocol = 0x0079;
constexpr uint16_t kCmdRead = 0x0096;
constexpr uint16_t kCmdWrite = 0x0097;
constexpr uint16_t kCmdReaderInfo = 0x009E;

// Attribute types.
constexpr uint16_t kAttrCommand = 0x0001;      // 16-bit
constexpr uint16_t kAttrResult = 0x0002;       // 16-bit
constexpr uint16_t kAttrTagIdLength = 0x000F;  // 16-bit
constexpr uint16_t kAttrTimestamp = 0x0010;    // two 32-bit
constexpr uint16_t kAttrTagId = 0x0011;        // bytes
constexpr uint16_t kAttrTagType = 0x0012;      // 16-bit
constexpr uint16_t kAttrReadPoint = 0x0022;    // text
constexpr uint16_t kAttrTagValue = 0x004D;     // bytes
constexpr uint16_t kAttrTagAddress = 0x004E;   // 16-bit
constexpr uint16_t kAttrLength = 0x0050;       // 16-bit
constexpr uint16_t kAttrProtocol = 0x0054;     // 32-bit
constexpr uint16_t kAttrMemBank = 0x0071;      // 16-bit
constexpr uint16_t kAttrReaderInfo = 0x0076;   // text
constexpr uint16_t kAttrPower = 0x0096;        // 32-bit, mW
constexpr uint16_t kAttrSource = 0x00FB;       // text

struct Pair
{
    uint16_t type = 0;
    std::vector<uint8_t> value;

    // Numbers from the value; false when it is not that wide.
    bool U16(uint16_t& out) const;
    bool U32(uint32_t& out) const;
    // Text up to the first zero byte or the end of the value.
    std::string Text() const;
};

class MessageBuilder
{
public:
    MessageBuilder& U16(uint16_t type, uint16_t value);
    MessageBuilder& U32(uint16_t type, uint32_t value);
    MessageBuilder& Bytes(uint16_t type, const uint8_t* data, size_t length);
    // Text with its terminating zero.
    MessageBuilder& Text(uint16_t type, const std::string& text);
    std::vector<uint8_t> Finish(uint16_t version, uint16_t id) const;

private:
    std::vector<uint8_t> m_body;
};

struct Message
{
    uint16_t version = 0;
    uint16_t id = 0;
    std::vector<Pair> pairs;

    const Pair* Find(uint16_t type) const;
};

// Length from a 10-byte header, 0 when the header is not one of ours.
size_t DeclaredLength(const uint8_t* header);

// Parses a whole message; false when the header or any pair does not fit
// exactly in the bytes given.
bool ParseMessage(const std::vector<uint8_t>& bytes, Message& message);

}  // namespace kol::caen

#endif
