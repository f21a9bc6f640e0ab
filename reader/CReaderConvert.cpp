// Conversions between reply bytes, words and trace or display texts. Every
// one is bounded by the room of its destination and of its source.
#include "CReader.h"

#include <cstdio>
#include <cstring>

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for anything else; callers skip or stop at
// -1.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c)
{
    // The same six characters isspace accepts in the C locale, tested without any locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Byte i of a source that really holds room bytes; 0 past its end.
uint8_t ByteAt(const uint8_t* bytes, size_t room, size_t i)
{
    return i < room ? bytes[i] : 0;
}

// Builds a text item by item; an item that does not fit whole, with the
// terminator, ends the text.
class TextBuilder
{
public:
    // Terminates at once, so the text is valid even when nothing is appended. A room of 0 writes
    // nothing at all.
    TextBuilder(char* text, size_t room) : m_text(text), m_room(room)
    {
        if (m_room > 0)
            m_text[0] = '\0';
    }
    bool Append(const char* item, size_t length)
    {
        // An item must fit whole with the terminator: with room 8 and 5 characters used, a
        // 3-character item needs 8 and fails. Once full, later items are refused even if they are
        // shorter, so nothing is skipped in the middle.
        if (m_full || m_room == 0 || m_length + length > m_room - 1) {
            m_full = true;
            return false;
        }
        std::memcpy(m_text + m_length, item, length);
        m_length += length;
        m_text[m_length] = '\0';
        return true;
    }
    bool Append(const char* item) { return Append(item, std::strlen(item)); }
    int Length() const { return static_cast<int>(m_length); }

private:
    char* m_text;
    size_t m_room;
    size_t m_length = 0;
    bool m_full = false;
};

// Names for bytes 0 to 31, indexed by the byte's value.
const char* const kControlNames[32] = {"[NUL]", "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", "[BEL]",
                                       "[BS]",  "[TAB]", "[LF]",  "[VT]",  "[FF]",  "[CR]",  "[SO]",  "[SI]",
                                       "[DLE]", "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]", "[SYN]", "[ETB]",
                                       "[CAN]", "[EM]",  "[SUB]", "[ESC]", "[FS]",  "[GS]",  "[RS]",  "[US]"};

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// Characters that are not hex digits are skipped, so digits pair across them: "12 AB" and "1 2AB"
// both give 12 AB. The scan stops at the terminator, at textRoom, or once outRoom bytes are
// written.
int CReader::HexTextToBytes(uint8_t* out, size_t outRoom, const char* text, size_t textRoom)
{
    size_t count = 0;
    int high = -1;
    for (size_t i = 0; i < textRoom && text[i] != '\0' && count < outRoom; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out[count++] = static_cast<uint8_t>(high * 16 + digit);
            high = -1;
        }
    }
    // An unpaired last digit makes no byte.
    return static_cast<int>(count);
}

void CReader::UpdateCrc(uint8_t byte)
{
    m_crc.Update(byte);
}

// Rewrites the text in place through a local buffer, which is bounded by both room and TEXT_ROOM.
// "A\rB" becomes "A[CR]B". The copy back includes the terminator, which is why n + 1 bytes are
// copied.
int CReader::FormatControlChars(char* text, size_t room, size_t length)
{
    if (!text || room == 0)
        return 0;
    if (length > room)
        length = room;
    char formatted[TEXT_ROOM];
    TextBuilder out(formatted, room < sizeof formatted ? room : sizeof formatted);
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        bool fits;
        if (c < 32)
            fits = out.Append(kControlNames[c]);
        else if (c == 32)
            fits = out.Append("[SP]");
        else if (c == 127)
            fits = out.Append("[DEL]");
        else
            fits = out.Append(&text[i], 1);
        if (!fits)
            break;
    }
    int n = out.Length();
    std::memcpy(text, formatted, static_cast<size_t>(n) + 1);
    return n;
}

int CReader::FormatCrText(char* out, size_t outRoom, const uint8_t* in, size_t length)
{
    TextBuilder text(out, outRoom);
    for (size_t i = 0; i < length; ++i) {
        // Only 0x0D is replaced, by "<CR>"; every other byte is copied as it stands.
        bool fits = in[i] == 0x0D ? text.Append("<CR>") : text.Append(reinterpret_cast<const char*>(&in[i]), 1);
        if (!fits)
            break;
    }
    return text.Length();
}

int CReader::FormatBracketedBytes(char* out, size_t outRoom, const uint8_t* in, size_t length)
{
    TextBuilder text(out, outRoom);
    for (size_t i = 0; i < length; ++i) {
        // Each byte becomes four characters: 0x0D gives "<0D>".
        const char item[4] = {'<', kHex[in[i] >> 4], kHex[in[i] & 0x0F], '>'};
        if (!text.Append(item, sizeof item))
            break;
    }
    return text.Length();
}

// Each group of three bytes gives one word from its second and third bytes, read big-endian; 00 12
// 34 gives 0x1234. A partial last group still makes a word, with missing bytes read as 0.
int CReader::GroupsToWords(uint32_t* words, size_t wordRoom, const uint8_t* bytes, size_t length, size_t byteRoom)
{
    size_t end = length < byteRoom ? length : byteRoom;
    size_t count = 0;
    for (size_t i = 0; i < end && count < wordRoom; i += 3)
        words[count++] = static_cast<uint32_t>(ByteAt(bytes, byteRoom, i + 1) << 8 | ByteAt(bytes, byteRoom, i + 2));
    return static_cast<int>(count);
}

// Pairs are read high byte first, and an odd last byte becomes the high byte: AB alone gives
// 0xAB00.
int CReader::BytesToWordsBE(uint32_t* words, size_t wordRoom, const uint8_t* bytes, size_t length, size_t byteRoom)
{
    size_t end = length < byteRoom ? length : byteRoom;
    size_t count = 0;
    for (size_t i = 0; i < end && count < wordRoom; i += 2)
        words[count++] = static_cast<uint32_t>(ByteAt(bytes, byteRoom, i) << 8 | ByteAt(bytes, byteRoom, i + 1));
    return static_cast<int>(count);
}

// Each four-character group is read within itself. Leading blanks and a sign are accepted, hex
// digits are read until the first other character, and there is at most one word per group. For
// example, "-001" gives 0xFFFFFFFF.
int CReader::HexWordsToWords(uint32_t* words, size_t wordRoom, const char* chars, size_t length, size_t charRoom)
{
    size_t end = length < charRoom ? length : charRoom;
    size_t count = 0;
    for (size_t i = 0; i < end && count < wordRoom; i += 4) {
        // The group's four characters; nothing past them is read.
        char group[5] = {};
        for (size_t k = 0; k < 4 && i + k < charRoom; ++k)
            group[k] = chars[i + k];
        size_t p = 0;
        while (p < 4 && IsBlank(group[p]))
            ++p;
        bool negative = false;
        if (group[p] == '+' || group[p] == '-') {
            negative = group[p] == '-';
            ++p;
        }
        // "0x" is skipped only when a hex digit follows inside the group, so a group of "0x" alone
        // reads as 0.
        if (group[p] == '0' && (group[p + 1] == 'x' || group[p + 1] == 'X') && p + 2 < 4 &&
            HexDigitValue(group[p + 2]) >= 0)
            p += 2;
        long value = 0;
        for (; p < 4 && HexDigitValue(group[p]) >= 0; ++p)
            value = value * 16 + HexDigitValue(group[p]);
        if (negative)
            value = -value;
        words[count++] = static_cast<uint32_t>(static_cast<int32_t>(value));
    }
    return static_cast<int>(count);
}

// Bytes become "HH" items separated by single spaces, with no leading space: 01 AB gives "01 AB".
// An item that does not fit ends the text.
int CReader::FormatHexBytes(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom)
{
    TextBuilder out(text, textRoom);
    size_t end = length < byteRoom ? length : byteRoom;
    for (size_t i = 0; i < end; ++i) {
        const char item[3] = {' ', kHex[bytes[i] >> 4], kHex[bytes[i] & 0x0F]};
        if (!(i == 0 ? out.Append(item + 1, 2) : out.Append(item, 3)))
            break;
    }
    return out.Length();
}

// One four-digit item per group of `stride` bytes, from the two bytes at
// `skip` within the group; items are separated by a space.
static int FormatHexPairs(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom,
                          size_t stride, size_t skip)
{
    TextBuilder out(text, textRoom);
    size_t end = length < byteRoom ? length : byteRoom;
    for (size_t i = 0; i < end; i += stride) {
        // A pair reaching past byteRoom reads its missing bytes as 0.
        uint8_t a = ByteAt(bytes, byteRoom, i + skip), b = ByteAt(bytes, byteRoom, i + skip + 1);
        const char item[5] = {' ', kHex[a >> 4], kHex[a & 0x0F], kHex[b >> 4], kHex[b & 0x0F]};
        if (!(i == 0 ? out.Append(item + 1, 4) : out.Append(item, 5)))
            break;
    }
    return out.Length();
}

int CReader::FormatHexWords(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom)
{
    // Stride 2 from offset 0: 12 34 56 78 gives "1234 5678".
    return FormatHexPairs(text, textRoom, bytes, length, byteRoom, 2, 0);
}

int CReader::FormatHexGroups(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom)
{
    // Stride 3 from offset 1 matches GroupsToWords: 00 12 34 00 56 78 gives "1234 5678".
    return FormatHexPairs(text, textRoom, bytes, length, byteRoom, 3, 1);
}

// The characters are copied in groups of four separated by spaces, so "12345678" becomes "1234
// 5678". A last group cut by charRoom is shorter.
int CReader::FormatHexQuads(char* text, size_t textRoom, const char* chars, size_t length, size_t charRoom)
{
    TextBuilder out(text, textRoom);
    size_t end = length < charRoom ? length : charRoom;
    for (size_t i = 0; i < end; i += 4) {
        char item[5] = {' '};
        size_t n = 1;
        for (size_t k = 0; k < 4 && i + k < charRoom; ++k)
            item[n++] = chars[i + k];
        if (!(i == 0 ? out.Append(item + 1, n - 1) : out.Append(item, n)))
            break;
    }
    return out.Length();
}

// Copies up to the terminator, textRoom or destRoom, whichever comes first. No terminator is
// written; the count copied is returned.
int CReader::CopyCommand(uint8_t* dest, size_t destRoom, const char* text, size_t textRoom)
{
    size_t n = 0;
    while (n < textRoom && n < destRoom && text[n] != '\0') {
        dest[n] = static_cast<uint8_t>(text[n]);
        ++n;
    }
    return static_cast<int>(n);
}

int CReader::CopyBytes(uint8_t* dest, size_t destRoom, const uint8_t* src, size_t length)
{
    size_t n = length < destRoom ? length : destRoom;
    // memmove allows the source and destination ranges to overlap.
    if (n > 0)
        std::memmove(dest, src, n);
    return static_cast<int>(n);
}
