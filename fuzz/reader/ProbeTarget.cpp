// The COM port scan of the SCEMTEC, HARTING, METRATEC and Dravik readers:
// each enabled family opens the port (a pseudo-terminal) with its own link
// and probes it, the Dravik reader through the Korvanet library's objects;
// the far end answers each request with the next answer of the input. When
// a family connects, one tag operation follows on the same port.
//
// Input: the families to scan (bit 0 SCEMTEC, 1 HARTING, 2 METRATEC, 3
// Dravik), the operation and its four parameter bytes, then the answers.
#include "CReader.h"
#include "Commands.h"
#include "FuzzInput.h"
#include "Korvanet.h"
#include "OwnPortFolder.h"
#include "Peer.h"
#include "PtyLink.h"
#include "ReaderOperation.h"
#include "SerialFraming.h"

#include <wx/init.h>

#include <cstdlib>

namespace {

const int kPort = 5;

// The families in the bit order of the input's first byte.
const ReaderVendor kFamilies[] = {VENDOR_SCEMTEC, VENDOR_HARTING, VENDOR_METRATEC, VENDOR_DRAVIK};

// After the scan the reader object is either connected to one family that
// was scanned, with that family's port open, or connected to none, with no
// port left open.
void CheckScan(const CReader& reader, bool connected, uint8_t families)
{
    if (connected != reader.m_connected)
        std::abort();
    const bool open[] = {reader.m_scemtecPort != nullptr, reader.m_hartingPort != nullptr,
                         reader.m_metratecPort != nullptr};
    int scanned = -1;
    for (int i = 0; i < 4; ++i)
        if (reader.m_vendor == kFamilies[i])
            scanned = i;
    if (!connected) {
        if (reader.m_vendor != VENDOR_NONE || open[0] || open[1] || open[2])
            std::abort();
        return;
    }
    if (scanned < 0 || !(families & (1u << scanned)))
        std::abort();
    for (int i = 0; i < 3; ++i)
        if (open[i] != (i == scanned))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static wxInitializer wx(*argc, *argv);
    kolfuzz::UseOwnPortFolder();

    // The far end hangs up once it has nothing more to say; these only bound
    // a read that would otherwise sit out a reader's silence.
    korvanet::Timings& t = korvanet::Context().timings;
    t.openReadTimeoutMs = 50;
    t.drainQuietMs = 1;
    t.unsettledQuietMs = 1;
    t.drainDeadlineMs = 200;
    QRT_setTimeout(50);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    const uint8_t families = in.Byte() & 0x0F;
    const kolfuzz::Operation o = kolfuzz::ReadOperation(in);

    kol::sim::PtyLink link;
    if (!link.Open(kPort))
        std::abort();
    kolfuzz::Peer<kol::sim::PtyLink> peer(link, kolfuzz::SerialRequestLength,
                                          kolfuzz::SplitAnswers(in.Rest(), in.RestSize()), kolfuzz::SerialAnswerWhole);
    {
        kolfuzz::CountingSink sink;
        CReader reader(&sink, nullptr);
        kolfuzz::PrepareReader(reader);
        reader.m_connected = false;
        reader.m_timing.replyTimeoutMs = 50;
        reader.m_timing.writeTimeoutMs = 200;
        reader.m_korvanetFunctions = KorvanetFunctions{
            QRT_Open,    QRT_Close,     QRT_getVersion, QRT_Reset,      QRT_Inventar, QRT_OnOff_UHF_carrier,
            QRT_Trigger, QRT_readBlock, QRT_writeBlock, QRT_TagFunction};
        for (int i = 0; i < 4; ++i)
            reader.m_scanEnable[kFamilies[i] - 1] = families & (1u << i);

        const bool connected = reader.ScanComPort(kPort);
        CheckScan(reader, connected, families);
        if (connected)
            kolfuzz::RunOperation(reader, o);
        peer.Stop();
    }  // the reader object closes its port
    return 0;
}
