// The tag operations the reader targets run, chosen by the first bytes of an
// input, and the reader object's settings for them.
#ifndef FUZZ_READER_READEROPERATION_H
#define FUZZ_READER_READEROPERATION_H

#include "CReader.h"
#include "FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kolfuzz {

// The console: every line is built as the window would get it, then only
// counted.
class CountingSink : public ConsoleSink
{
public:
    void AddText(const wxString& text) override { m_chars += text.length(); }

private:
    size_t m_chars = 0;
};

struct Operation
{
    uint8_t op = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    uint16_t p3 = 0;
};

// The operation and its parameter bytes from the front of an input.
inline Operation ReadOperation(Input& in)
{
    Operation o;
    o.op = in.Byte();
    o.p1 = in.Byte();
    o.p2 = in.Byte();
    o.p3 = in.Word();
    return o;
}

// The cells of each bank as the tag image keeps them.
constexpr size_t kBankCells[4] = {487, 8, 16, 477};

// Addresses as the simulated readers expect them; no pauses.
inline void PrepareReader(CReader& reader)
{
    reader.m_deviceAddress = 63;
    reader.m_pcAddress = 17;
    reader.m_timing.scemtecSettleMs = 0;
    reader.m_timing.metratecSettleMs = 0;
    reader.m_timing.triggerNoRequestMs = 0;
    reader.m_timing.feigTriggerWaitMs = 0;
    reader.m_timing.hartingTriggerWaitMs = 0;
    reader.m_timing.dravikTriggerWaitMs = 0;
    reader.m_connected = true;
}

// A text of room characters on the heap: nothing may be written past it, and
// it must stay terminated.
inline void CheckText(const std::vector<char>& text)
{
    if (std::memchr(text.data(), '\0', text.size()) == nullptr)
        std::abort();
}

inline void RunOperation(CReader& reader, const Operation& o)
{
    switch (o.op % 11) {
    case 0:
    case 1: {
        const size_t room = (o.p1 & 0x80) ? size_t{CReader::TEXT_ROOM} : (o.p1 & 0x7F) + 1u;
        std::vector<char> text(room, 'x');
        text[room - 1] = '\0';
        if (o.op % 11 == 0)
            reader.Inventory(text.data(), room);
        else
            reader.ReadTid(text.data(), room);
        CheckText(text);
        break;
    }
    case 2: {
        std::vector<uint32_t> words(kBankCells[1]);
        reader.ReadEpc(words.data(), words.size());
        break;
    }
    case 3: {
        // The caller's array has the real size of the bank; the run may be
        // asked to go past it.
        const int bank = o.p1 & 3;
        std::vector<uint32_t> words(kBankCells[bank]);
        const int address = o.p2 % (words.size() + 4);
        const int count = o.p3 % 600;
        reader.ReadBank(words.data(), words.size(), bank, address, count);
        break;
    }
    case 4: reader.WriteBank(o.p1 & 3, o.p2, o.p3); break;
    case 5: reader.TagTriggerOn(); break;
    case 6: reader.TagTriggerOff(); break;
    case 7: reader.TagRfOn(); break;
    case 8: reader.TagRfOff(); break;
    case 9: reader.ResetReader(); break;
    default: reader.TagTriggerOnWait(); break;
    }
}

}  // namespace kolfuzz

#endif
