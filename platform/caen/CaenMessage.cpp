/*
 * Builds and reads the CAEN reader message. MessageBuilder appends big-endian pairs to a body, and
 * Finish puts the 10-byte header, with the whole length, in front of it. DeclaredLength checks a
 * received header, and ParseMessage splits a whole message into Pairs. Pair's accessors then read
 * a number or a text from one value.
 */
#include "CaenMessage.h"

namespace kol::caen {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Get32(const uint8_t* p)
{
    return (static_cast<uint32_t>(Get16(p)) << 16) | Get16(p + 2);
}

}  // namespace

bool Pair::U16(uint16_t& out) const
{
    if (value.size() != 2)
        return false;
    out = Get16(value.data());
    return true;
}

bool Pair::U32(uint32_t& out) const
{
    if (value.size() != 4)
        return false;
    out = Get32(value.data());
    return true;
}

std::string Pair::Text() const
{
    std::string s;
    for (uint8_t c : value) {
        // Text ends at the first zero byte, so the terminator that Text() in the builder sends is
        // not returned.
        if (c == 0)
            break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

MessageBuilder& MessageBuilder::U16(uint16_t type, uint16_t value)
{
    uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return Bytes(type, b, 2);
}

MessageBuilder& MessageBuilder::U32(uint16_t type, uint32_t value)
{
    std::vector<uint8_t> b;
    Put32(b, value);
    return Bytes(type, b.data(), b.size());
}

MessageBuilder& MessageBuilder::Bytes(uint16_t type, const uint8_t* data, size_t length)
{
    Put16(m_body, 0);
    // The pair length counts its own 6-byte header: a 16-bit value gives 8 and a 4-byte value
    // gives 10.
    Put16(m_body, static_cast<uint16_t>(kPairHeaderSize + length));
    Put16(m_body, type);
    if (length > 0)
        m_body.insert(m_body.end(), data, data + length);
    return *this;
}

MessageBuilder& MessageBuilder::Text(uint16_t type, const std::string& text)
{
    // The size is one more than the text, so the zero that c_str guarantees goes too: "Source_0"
    // is sent as 9 value bytes in a 15-byte pair.
    return Bytes(type, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

std::vector<uint8_t> MessageBuilder::Finish(uint16_t version, uint16_t id) const
{
    std::vector<uint8_t> out;
    Put16(out, version);
    Put16(out, id);
    Put32(out, kVendor);
    // The length covers header and body: a body holding one 16-bit pair (8 bytes) gives 18.
    Put16(out, static_cast<uint16_t>(kHeaderSize + m_body.size()));
    out.insert(out.end(), m_body.begin(), m_body.end());
    return out;
}

const Pair* Message::Find(uint16_t type) const
{
    for (const Pair& p : pairs)
        if (p.type == type)
            return &p;
    return nullptr;
}

size_t DeclaredLength(const uint8_t* header)
{
    // A wrong vendor code gives 0, and no real message can be that short, since every one holds at
    // least the 10-byte header.
    if (Get32(header + 4) != kVendor)
        return 0;
    size_t length = Get16(header + 8);
    if (length < kHeaderSize || length > kMaxMessage)
        return 0;
    return length;
}

bool ParseMessage(const std::vector<uint8_t>& bytes, Message& message)
{
    // The declared length must equal the byte count exactly, so trailing bytes fail the parse
    // instead of being ignored.
    if (bytes.size() < kHeaderSize || DeclaredLength(bytes.data()) != bytes.size())
        return false;
    message.version = Get16(bytes.data());
    message.id = Get16(bytes.data() + 2);
    message.pairs.clear();
    size_t at = kHeaderSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < kPairHeaderSize)
            return false;
        size_t length = Get16(bytes.data() + at + 2);
        // A pair length below the 6-byte pair header is rejected, so `at` always moves forward at
        // least 6 and the loop ends; a pair that would run past the message is rejected too.
        if (length < kPairHeaderSize || length > bytes.size() - at)
            return false;
        Pair p;
        p.type = Get16(bytes.data() + at + 4);
        p.value.assign(bytes.begin() + static_cast<long>(at + kPairHeaderSize),
                       bytes.begin() + static_cast<long>(at + length));
        message.pairs.push_back(std::move(p));
        at += length;
    }
    return true;
}

}  // namespace kol::caen
