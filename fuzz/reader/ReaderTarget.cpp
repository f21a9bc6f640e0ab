// Reader replies: one tag operation of the reader object per input, with
// the reader's answers coming through the family's real link (a scripted
// serial port for SCEMTEC, METRATEC and HARTING; the Korvanet library's
// objects over the fuzz radio for Dravik). Built once per family.
//
// Input: operation, four parameter bytes, piece size, then the answers
// (one per request the reader object writes).
#include "CReader.h"
#include "FuzzInput.h"
#include "ScriptedPort.h"

#if KOL_FUZZ_DRAVIK
#include "RadioControl.h"
#endif

#include <wx/init.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The console: every line is built as the window would get it.
class CountingSink : public ConsoleSink
{
public:
    void AddText(const wxString& text) override { m_chars += text.length(); }

private:
    size_t m_chars = 0;
};

// The cells of each bank as the tag image keeps them.
const size_t kBankCells[4] = {487, 8, 16, 477};

#if KOL_FUZZ_DRAVIK
kolfuzz::RadioControl g_radio;
#endif

// A text of room characters on the heap: nothing may be written past it, and
// it must stay terminated.
void CheckText(const std::vector<char>& text)
{
    if (std::memchr(text.data(), '\0', text.size()) == nullptr)
        std::abort();
}

struct Operation {
    uint8_t op;
    uint8_t p1;
    uint8_t p2;
    uint16_t p3;
};

void RunOperation(CReader& reader, const Operation& o)
{
    const uint8_t op = o.op;
    const uint8_t p1 = o.p1;
    const uint8_t p2 = o.p2;
    const uint16_t p3 = o.p3;
    switch (op % 11) {
    case 0:
    case 1: {
        const size_t room = (p1 & 0x80) ? size_t{CReader::TEXT_ROOM} : (p1 & 0x7F) + 1u;
        std::vector<char> text(room, 'x');
        text[room - 1] = '\0';
        if (op % 11 == 0)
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
        const int bank = p1 & 3;
        std::vector<uint32_t> words(kBankCells[bank]);
        const int address = p2 % (words.size() + 4);
        const int count = p3 % 600;
        reader.ReadBank(words.data(), words.size(), bank, address, count);
        break;
    }
    case 4:
        reader.WriteBank(p1 & 3, p2, p3);
        break;
    case 5: reader.TagTriggerOn(); break;
    case 6: reader.TagTriggerOff(); break;
    case 7: reader.TagRfOn(); break;
    case 8: reader.TagRfOff(); break;
    case 9: reader.ResetReader(); break;
    default: reader.TagTriggerOnWait(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static wxInitializer wx(*argc, *argv);
#if KOL_FUZZ_DRAVIK
    g_radio = kolfuzz::BindRadio();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    Operation o;
    o.op = in.Byte();
    o.p1 = in.Byte();
    o.p2 = in.Byte();
    o.p3 = in.Word();
    const size_t chunk = 1 + (in.Byte() % 8) * 61;

    CountingSink sink;
    CReader reader(&sink, nullptr);
    reader.m_deviceAddress = 63;
    reader.m_pcAddress = 17;
    reader.m_timing.scemtecSettleMs = 0;
    reader.m_timing.metratecSettleMs = 0;
    reader.m_timing.triggerNoRequestMs = 0;
    reader.m_timing.feigTriggerWaitMs = 0;
    reader.m_timing.hartingTriggerWaitMs = 0;
    reader.m_timing.dravikTriggerWaitMs = 0;
    reader.m_connected = true;

#if KOL_FUZZ_DRAVIK
    reader.m_vendor = VENDOR_DRAVIK;
    reader.SelectDescriptor(0xB1);
    reader.m_korvanetFunctions = KorvanetFunctions{QRT_Open, QRT_Close, QRT_getVersion, QRT_Reset, QRT_Inventar,
                                                   QRT_OnOff_UHF_carrier, QRT_Trigger, QRT_readBlock,
                                                   QRT_writeBlock, QRT_TagFunction};
    g_radio.script(in.Rest(), in.RestSize(), chunk, 0);
#else
    auto* port = new kolfuzz::ScriptedPort(kolfuzz::SplitAnswers(in.Rest(), in.RestSize()), chunk);
#if KOL_FUZZ_SCEMTEC
    reader.m_vendor = VENDOR_SCEMTEC;
    reader.SelectDescriptor(0x67);
    reader.m_scemtecPort = port;
#elif KOL_FUZZ_METRATEC
    reader.m_vendor = VENDOR_METRATEC;
    reader.SelectDescriptor(0xA1);
    reader.m_metratecPort = port;
#elif KOL_FUZZ_HARTING
    reader.m_vendor = VENDOR_HARTING;
    reader.SelectDescriptor(0x88);
    reader.m_hartingPort = port;
#else
#error "no reader family chosen"
#endif
#endif

    RunOperation(reader, o);
#if KOL_FUZZ_DRAVIK
    // Nothing for the library to close: the radio stays selected.
    reader.m_korvanetFunctions.QRT_Close = nullptr;
#endif
    return 0;
}
