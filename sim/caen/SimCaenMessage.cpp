/*
 * Parses and builds the simulated CAEN reader's messages. MessageLength vets a header, Read splits
 * a whole message into type-value attributes that Received's getters look up by type, and Writer
 * packs attributes behind a header it adds in Message. Every number goes through the big-endian
 * helpers below.
 */
#include "SimCaenMessage.h"

namespace kol::sim::caenwire {

namespace {

constexpr uint32_t kVendorCode = 21336;
// Reserved, length and type fields, two bytes each, before every attribute value.
constexpr size_t kAttributeHead = 6;

// Most significant byte first; the bytes 0x53 0x58 give 0x5358, which is 21336.
uint32_t BigEndian(const uint8_t* p, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Writes the low width bytes of v, most significant first; any higher bits are dropped.
void Append(std::vector<uint8_t>& out, uint32_t v, size_t width)
{
    for (size_t i = width; i-- > 0;)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

size_t MessageLength(const uint8_t* p)
{
    // Reads bytes 4 to 9, so p must have at least kHeaderBytes behind it.
    if (BigEndian(p + 4, 4) != kVendorCode)
        return 0;
    const size_t length = BigEndian(p + 8, 2);
    // A length shorter than the header or above kLongestMessage counts as no message.
    return length >= kHeaderBytes && length <= kLongestMessage ? length : 0;
}

const std::vector<uint8_t>* Received::Value(uint16_t type) const
{
    // Linear search, so when a type repeats the earliest attribute wins.
    for (const auto& a : attributes)
        if (a.first == type)
            return &a.second;
    return nullptr;
}

bool Received::Number16(uint16_t type, uint16_t& out) const
{
    const std::vector<uint8_t>* v = Value(type);
    if (v == nullptr || v->size() != 2)
        return false;
    out = static_cast<uint16_t>(BigEndian(v->data(), 2));
    return true;
}

bool Received::Number32(uint16_t type, uint32_t& out) const
{
    const std::vector<uint8_t>* v = Value(type);
    if (v == nullptr || v->size() != 4)
        return false;
    out = BigEndian(v->data(), 4);
    return true;
}

std::string Received::Text(uint16_t type) const
{
    std::string text;
    if (const std::vector<uint8_t>* v = Value(type))
        for (size_t i = 0; i < v->size() && (*v)[i] != 0; ++i)
            text.push_back(static_cast<char>((*v)[i]));
    return text;
}

bool Read(const std::vector<uint8_t>& bytes, Received& out)
{
    // The header's length must equal the vector size exactly, so both extra and missing bytes
    // fail.
    if (bytes.size() < kHeaderBytes || MessageLength(bytes.data()) != bytes.size())
        return false;
    out.version = static_cast<uint16_t>(BigEndian(bytes.data(), 2));
    out.id = static_cast<uint16_t>(BigEndian(bytes.data() + 2, 2));
    // Cleared only after the header passes; if a later attribute fails, out keeps the attributes
    // read so far.
    out.attributes.clear();
    for (size_t at = kHeaderBytes; at < bytes.size();) {
        const size_t left = bytes.size() - at;
        if (left < kAttributeHead)
            return false;
        const size_t length = BigEndian(bytes.data() + at + 2, 2);
        // Length 0 would never advance, 1 to 5 would underflow the value size, and more than left
        // would run past the end.
        if (length < kAttributeHead || length > left)
            return false;
        const auto value = bytes.begin() + static_cast<long>(at + kAttributeHead);
        out.attributes.emplace_back(static_cast<uint16_t>(BigEndian(bytes.data() + at + 4, 2)),
                                    std::vector<uint8_t>(value, value + static_cast<long>(length - kAttributeHead)));
        at += length;
    }
    return true;
}

Writer& Writer::Number16(uint16_t type, uint16_t value)
{
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Raw(type, b, sizeof b);
}

Writer& Writer::Number32(uint16_t type, uint32_t value)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Raw(type, b, sizeof b);
}

Writer& Writer::Raw(uint16_t type, const uint8_t* data, size_t length)
{
    Append(m_attributes, 0, 2);
    Append(m_attributes, static_cast<uint32_t>(kAttributeHead + length), 2);
    Append(m_attributes, type, 2);
    m_attributes.insert(m_attributes.end(), data, data + length);
    return *this;
}

Writer& Writer::Text(uint16_t type, const std::string& text)
{
    // The extra byte is the terminating zero from c_str.
    return Raw(type, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

std::vector<uint8_t> Writer::Message(uint16_t version, uint16_t id) const
{
    std::vector<uint8_t> out;
    Append(out, version, 2);
    Append(out, id, 2);
    Append(out, kVendorCode, 4);
    // The whole length counts the ten header bytes plus every attribute collected.
    Append(out, static_cast<uint32_t>(kHeaderBytes + m_attributes.size()), 2);
    out.insert(out.end(), m_attributes.begin(), m_attributes.end());
    return out;
}

}  // namespace kol::sim::caenwire
