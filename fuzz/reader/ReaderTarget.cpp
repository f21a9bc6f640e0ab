// Reader replies: one tag operation of the reader object per input, with
// the reader's answers coming through the family's real link (a scripted
// serial port for SCEMTEC, METRATEC and HARTING; the Korvanet library's
// objects over the fuzz radio for Dravik). Built once per family.
//
// Input: operation, four parameter bytes, piece size, then the answers
// (one per request the reader object writes).
#include "CReader.h"
#include "FuzzInput.h"
#include "ReaderOperation.h"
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

#if KOL_FUZZ_DRAVIK
kolfuzz::RadioControl g_radio;
#endif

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
    const kolfuzz::Operation o = kolfuzz::ReadOperation(in);
    const size_t chunk = 1 + (in.Byte() % 8) * 61;

    kolfuzz::CountingSink sink;
    CReader reader(&sink, nullptr);
    kolfuzz::PrepareReader(reader);

#if KOL_FUZZ_DRAVIK
    reader.m_vendor = VENDOR_DRAVIK;
    reader.SelectDescriptor(0xB1);
    reader.m_korvanetFunctions = KorvanetFunctions{
        QRT_Open,    QRT_Close,     QRT_getVersion, QRT_Reset,      QRT_Inventar, QRT_OnOff_UHF_carrier,
        QRT_Trigger, QRT_readBlock, QRT_writeBlock, QRT_TagFunction};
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

    kolfuzz::RunOperation(reader, o);
#if KOL_FUZZ_DRAVIK
    // Nothing for the library to close: the radio stays selected.
    reader.m_korvanetFunctions.QRT_Close = nullptr;
#endif
    return 0;
}
