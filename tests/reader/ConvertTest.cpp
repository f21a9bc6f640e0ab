// Reply conversions, trace formatters, the hex-text parser and the frame CRC.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"

namespace {

// Narrows each int to a byte, so cases can be written as plain literal lists such as Bytes({0xFF,
// 0xFD}).
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int x : values)
        v.push_back(static_cast<uint8_t>(x));
    return v;
}

TEST(HexTextToBytes, PairsDigitsAndSkipsEverythingElse)
{
    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"83 06 10 42", Bytes({0x83, 0x06, 0x10, 0x42})},
        {"FF FF FD", Bytes({0xFF, 0xFF, 0xFD})},
        {"ab-cD:1", Bytes({0xAB, 0xCD})},  // unpaired last digit makes no byte
        {"", {}},
        {"zz gg", {}},
        {"0 1 2 3", Bytes({0x01, 0x23})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[16] = {};
        // The text room passed includes the terminator. Non-hex characters are skipped and digits
        // are paired in order, so "0 1 2 3" pairs 0,1 into 0x01 and 2,3 into 0x23.
        int n = CReader::HexTextToBytes(out, sizeof out, c.text, std::strlen(c.text) + 1);
        ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
    }
}

TEST(HexTextToBytes, BoundedByBothRooms)
{
    uint8_t out[4];
    std::memset(out, 0xEE, sizeof out);
    // The output room of 2 stops the parse after two bytes although the text holds four; out[2]
    // keeps its 0xEE fill, which shows nothing was written past the room.
    EXPECT_EQ(CReader::HexTextToBytes(out, 2, "01 02 03 04", 12), 2);
    EXPECT_EQ(out[2], 0xEE);
    // A text without its terminator is read only as far as its room.
    const char unterminated[4] = {'1', '2', '3', '4'};
    // A text room of 3 reads only '1','2','3': 1 and 2 make 0x12, and 3 is left unpaired, so one
    // byte results.
    EXPECT_EQ(CReader::HexTextToBytes(out, sizeof out, unterminated, 3), 1);
    EXPECT_EQ(out[0], 0x12);
}

// Clears the reader's CRC register, feeds each byte through UpdateCrc and joins the high and low
// register bytes into one 16-bit value.
uint16_t Crc(CReader& reader, const std::vector<uint8_t>& bytes)
{
    reader.m_crc.Clear();
    for (uint8_t b : bytes)
        reader.UpdateCrc(b);
    return static_cast<uint16_t>(reader.m_crc.high << 8 | reader.m_crc.low);
}

TEST(FrameCrc, KermitValues)
{
    CReader reader(nullptr, nullptr);
    const std::string digits = "123456789";
    EXPECT_EQ(Crc(reader, std::vector<uint8_t>(digits.begin(), digits.end())), 0x2189);
    EXPECT_EQ(Crc(reader, Bytes({0xFD, 0x3F, 0x11, 0x02})), 0x9F96);
    EXPECT_EQ(Crc(reader, Bytes({0xFD, 0x3F, 0x11, 0x02, 0x00})), 0xF120);
    EXPECT_EQ(Crc(reader, Bytes({0xFD, 0x3F, 0x11, 0x01})), 0xAD0D);
    // With no bytes fed, the cleared register stays 0.
    EXPECT_EQ(Crc(reader, {}), 0x0000);
}

TEST(FormatControlChars, NamesControlBytesInPlace)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("\x02"
                     "1001\x03\x01",
                     7),
         "[STX]1001[ETX][SOH]"},
        {std::string("\x00\x1F \x7F~\x80\xFF", 7), "[NUL][US][SP][DEL]~\x80\xFF"},
        {"", ""},
        {std::string("\x06\x0D\x0A\x09", 4), "[ACK][CR][LF][TAB]"},
    };
    CReader reader(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // The input is copied into m_trace and formatted in place, so the expanded names overwrite
        // the bytes they came from.
        std::memcpy(reader.m_trace, c.in.data(), c.in.size());
        int n = reader.FormatControlChars(reader.m_trace, sizeof reader.m_trace, c.in.size());
        EXPECT_EQ(n, static_cast<int>(c.out.size()));
        EXPECT_EQ(std::string(reader.m_trace, static_cast<size_t>(n)), c.out);
        // The formatter terminates its output at the returned length.
        EXPECT_EQ(reader.m_trace[n], '\0');
    }
}

TEST(FormatControlChars, AFullBufferOfControlBytesIsCutAtAWholeName)
{
    CReader reader(nullptr, nullptr);
    std::memset(reader.m_trace, 0x03, sizeof reader.m_trace);  // 2048 x ETX
    int n = reader.FormatControlChars(reader.m_trace, sizeof reader.m_trace, sizeof reader.m_trace);
    // Each ETX grows to the 5-character "[ETX]". A room of 2048 leaves 2047 characters before the
    // terminator, and 2047 / 5 = 409 whole names, which is 2045 characters; no partial name is
    // written.
    EXPECT_EQ(n, 2045);  // 409 whole "[ETX]" names
    EXPECT_EQ(reader.m_trace[n], '\0');
    EXPECT_EQ(std::string(reader.m_trace + n - 5), "[ETX]");
}

TEST(FormatCrAndBrackets, Texts)
{
    char out[64];
    const auto ok = Bytes({'O', 'K', 0x0D});
    // A carriage return becomes the 4-character "<CR>", so two letters plus one CR give 2 + 4 = 6.
    EXPECT_EQ(CReader::FormatCrText(out, sizeof out, ok.data(), ok.size()), 6);
    EXPECT_STREQ(out, "OK<CR>");
    const auto frame = Bytes({0xFF, 0xFF, 0xFD, 0x3F, 0x11, 0x02, 0x96, 0x9F, 0xFE});
    // Each byte becomes a 4-character "<XX>" item: 9 bytes × 4 = 36.
    EXPECT_EQ(CReader::FormatBracketedBytes(out, sizeof out, frame.data(), frame.size()), 36);
    EXPECT_STREQ(out, "<FF><FF><FD><3F><11><02><96><9F><FE>");
    EXPECT_EQ(CReader::FormatBracketedBytes(out, sizeof out, frame.data(), 0), 0);
    EXPECT_STREQ(out, "");
}

TEST(FormatCrAndBrackets, CutAtWholeItemsInsideTheirRoom)
{
    char out[12];
    std::memset(out, 'x', sizeof out);
    const auto frame = Bytes({1, 2, 3, 4});
    // With a room of 10, two 4-character items fit (8 plus the terminator), while a third would
    // need 13; out[10] keeps its 'x'.
    EXPECT_EQ(CReader::FormatBracketedBytes(out, 10, frame.data(), frame.size()), 8);
    EXPECT_STREQ(out, "<01><02>");
    EXPECT_EQ(out[10], 'x');
    const auto crs = Bytes({0x0D, 0x0D, 0x0D});
    EXPECT_EQ(CReader::FormatCrText(out, 10, crs.data(), crs.size()), 8);
    EXPECT_STREQ(out, "<CR><CR>");
}

TEST(WordConverters, GroupsAndPairs)
{
    uint32_t words[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    const auto groups = Bytes({0x00, 0x12, 0x34, 0x00, 0x56, 0x78});
    // GroupsToWords reads three-byte groups and builds each word from the last two bytes: 00 12 34
    // gives 0x1234. Six bytes make two words, and words[2] is not touched.
    EXPECT_EQ(CReader::GroupsToWords(words, 4, groups.data(), groups.size(), groups.size()), 2);
    EXPECT_EQ(words[0], 0x1234u);
    EXPECT_EQ(words[1], 0x5678u);
    EXPECT_EQ(words[2], 0xDEADu);

    const auto pairs = Bytes({0xE2, 0x00, 0x34, 0x12, 0xFF});
    // BytesToWordsBE pairs the bytes high byte first. Five bytes give three words, the last padded
    // with 0.
    EXPECT_EQ(CReader::BytesToWordsBE(words, 4, pairs.data(), pairs.size(), pairs.size()), 3);
    EXPECT_EQ(words[0], 0xE200u);
    EXPECT_EQ(words[1], 0x3412u);
    EXPECT_EQ(words[2], 0xFF00u) << "the missing byte past the source's end is 0";
}

TEST(WordConverters, AGroupCrossingTheLengthTakesTheBytesThatFollow)
{
    uint32_t words[2] = {};
    const auto bytes = Bytes({0x00, 0x11, 0x22, 0x00, 0x33, 0x44});
    // With a length of 4, a second group still starts at byte 3 and takes bytes 4 and 5 from
    // beyond the length, which gives 0x3344.
    EXPECT_EQ(CReader::GroupsToWords(words, 2, bytes.data(), 4, bytes.size()), 2);
    EXPECT_EQ(words[1], 0x3344u);
    // With a length of 3, the second pair starts at byte 2 (0x22) and takes byte 3 (0x00), which
    // gives 0x2200.
    EXPECT_EQ(CReader::BytesToWordsBE(words, 2, bytes.data(), 3, bytes.size()), 2);
    EXPECT_EQ(words[1], 0x2200u);
}

TEST(WordConverters, StopAtTheWordRoomAndTheSourceRoom)
{
    uint32_t words[3] = {7, 7, 7};
    const auto bytes = Bytes({1, 2, 3, 4, 5, 6});
    // The word room of 2 stops conversion although six bytes would make three words.
    EXPECT_EQ(CReader::BytesToWordsBE(words, 2, bytes.data(), 6, 6), 2);
    EXPECT_EQ(words[2], 7u);
    // A length beyond what the source holds converts only what is there.
    EXPECT_EQ(CReader::BytesToWordsBE(words, 3, bytes.data(), 200, 3), 2);
    EXPECT_EQ(words[1], 0x0300u);
    // A source room of 4: group 0 (bytes 0–2) gives 0x0203, and group 1 starts at byte 3, but its
    // bytes 4 and 5 count as 0.
    EXPECT_EQ(CReader::GroupsToWords(words, 3, bytes.data(), 200, 4), 2);
    EXPECT_EQ(words[1], 0x0000u) << "bytes 4 and 5 lie past the source";
}

TEST(HexWordsToWords, FourCharacterGroups)
{
    struct Case
    {
        std::string chars;
        size_t length;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"3000E200", 8, {0x3000, 0xE200}},
        {"3000E2001234", 8, {0x3000, 0xE200}},  // hex digits that follow are not read
        {"e2ab", 4, {0xE2AB}},
        {" 1F ", 4, {0x1F}},
        {"-001", 4, {0xFFFFFFFFu}},  // a minus negates
        {"0x1F", 4, {0x1F}},
        {"+12x", 4, {0x12}},
        {"ZZZZ", 4, {0}},
        {"12", 1, {0x12}},  // the group runs past the length
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        uint32_t words[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
        // Each four-character group is parsed as one hex word. The cases show that leading spaces,
        // a 0x prefix and a sign are accepted, that parsing stops at the first non-hex character,
        // and that a group with no digits gives 0.
        int n = CReader::HexWordsToWords(words, 4, c.chars.data(), c.length, c.chars.size());
        ASSERT_EQ(n, static_cast<int>(c.words.size()));
        EXPECT_EQ(std::vector<uint32_t>(words, words + n), c.words);
    }
}

TEST(HexWordsToWords, AGroupCrossingTheSourceEndReadsNothingPastIt)
{
    // Heap copies so that the sanitizer sees a read past the end.
    std::vector<char> chars = {'1', '2', '3', '4', '5', '6'};
    uint32_t words[4] = {};
    // A length of 8 over six characters starts groups at 0 and 4; the second group reads only "56"
    // before the source room ends.
    EXPECT_EQ(CReader::HexWordsToWords(words, 4, chars.data(), 8, chars.size()), 2);
    EXPECT_EQ(words[0], 0x1234u);
    EXPECT_EQ(words[1], 0x56u);
    // A word room of 1 stops after the first group.
    EXPECT_EQ(CReader::HexWordsToWords(words, 1, chars.data(), 6, chars.size()), 1);
}

TEST(TextFormatters, Layouts)
{
    char text[64];
    const auto tid = Bytes({0x30, 0x00, 0xE2, 0x00});
    // Bytes are written as two hex digits separated by spaces: 3 × 3 − 1 = 8 characters.
    EXPECT_EQ(CReader::FormatHexBytes(text, sizeof text, tid.data(), 3, tid.size()), 8);
    EXPECT_STREQ(text, "30 00 E2");
    EXPECT_EQ(CReader::FormatHexBytes(text, sizeof text, tid.data(), 0, tid.size()), 0);
    EXPECT_STREQ(text, "");
    // Byte pairs are shown as 4-digit words separated by a space: 4 + 1 + 4 = 9.
    EXPECT_EQ(CReader::FormatHexWords(text, sizeof text, tid.data(), 4, tid.size()), 9);
    EXPECT_STREQ(text, "3000 E200");
    const auto groups = Bytes({0x00, 0xE2, 0x00, 0x00, 0x34, 0x12});
    // Each three-byte group shows its last two bytes: 00 E2 00 gives E200 and 00 34 12 gives 3412.
    EXPECT_EQ(CReader::FormatHexGroups(text, sizeof text, groups.data(), 6, groups.size()), 9);
    EXPECT_STREQ(text, "E200 3412");
    const char quads[] = "E2003412ABCD";
    EXPECT_EQ(CReader::FormatHexQuads(text, sizeof text, quads, 8, 12), 9);
    EXPECT_STREQ(text, "E200 3412");
    // A length of 6 still starts groups at 0 and 4, and the group at 4 is copied as all four
    // characters, so the output matches length 8.
    EXPECT_EQ(CReader::FormatHexQuads(text, sizeof text, quads, 6, 12), 9) << "the last group is copied whole";
}

TEST(TextFormatters, GroupsCrossingTheSourceEnd)
{
    char text[64];
    std::vector<uint8_t> three = {0xAB, 0xCD, 0xEF};
    // The second word starts at byte 2, and its missing second byte is padded with 0, which gives
    // EF00.
    EXPECT_EQ(CReader::FormatHexWords(text, sizeof text, three.data(), 3, three.size()), 9);
    EXPECT_STREQ(text, "ABCD EF00");
    // A source room of 2 leaves only 0xCD as the second byte of group 0, so it reads CD00; the
    // group at 3 lies past the room and adds nothing.
    EXPECT_EQ(CReader::FormatHexGroups(text, sizeof text, three.data(), 5, 2), 4);
    EXPECT_STREQ(text, "CD00");
    std::vector<char> six = {'1', '2', '3', '4', '5', '6'};
    // The second group at 4 copies only "56", the characters left in the source.
    EXPECT_EQ(CReader::FormatHexQuads(text, sizeof text, six.data(), 8, six.size()), 7);
    EXPECT_STREQ(text, "1234 56");
}

TEST(TextFormatters, CutAtTheTextRoom)
{
    // 2048 reply bytes would need 6143 characters.
    std::vector<uint8_t> reply(2048, 0x5A);
    std::vector<char> text(2048, 'x');
    // Each "5A" item takes 3 characters with its separator. 682 items need 682 × 3 − 1 = 2045
    // characters, while 683 would need 2048 plus the terminator, so text[2046] keeps its 'x'.
    int n = CReader::FormatHexBytes(text.data(), text.size(), reply.data(), reply.size(), reply.size());
    EXPECT_EQ(n, 2045);  // 682 whole items
    EXPECT_EQ(text[static_cast<size_t>(n)], '\0');
    EXPECT_EQ(text[2046], 'x');
    // A room of 12 fits "5A5A 5A5A" (9 plus the terminator); a third word would need 14.
    n = CReader::FormatHexWords(text.data(), 12, reply.data(), reply.size(), reply.size());
    EXPECT_EQ(n, 9);
    EXPECT_STREQ(text.data(), "5A5A 5A5A");
    // A room of 0 writes nothing and returns 0.
    EXPECT_EQ(CReader::FormatHexBytes(text.data(), 0, reply.data(), 4, 4), 0);
}

TEST(Copies, CommandAndBytes)
{
    uint8_t dest[8];
    std::memset(dest, 0xEE, sizeof dest);
    // The length of 7 includes the terminator, yet only the six characters before it are copied.
    EXPECT_EQ(CReader::CopyCommand(dest, sizeof dest, "SRI ON", 7), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 6), "SRI ON");
    EXPECT_EQ(dest[6], 0xEE) << "the destination is not terminated";
    std::memset(dest, 0xEE, sizeof dest);
    // A room of 4 cuts the command to its first four bytes, and dest[4] keeps its fill.
    EXPECT_EQ(CReader::CopyCommand(dest, 4, "RDT SSL TID 0 2", 16), 4);
    EXPECT_EQ(dest[4], 0xEE);
    const auto src = Bytes({1, 2, 3});
    EXPECT_EQ(CReader::CopyBytes(dest, sizeof dest, src.data(), src.size()), 3);
    EXPECT_EQ(dest[2], 3);
    // CopyBytes is bounded by the room of 2 although the source holds 3.
    EXPECT_EQ(CReader::CopyBytes(dest, 2, src.data(), src.size()), 2);
}

}  // namespace
