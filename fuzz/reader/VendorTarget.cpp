// FEIG and CAEN replies: one tag operation of the reader object per input,
// through the real vendor layer, whose port is a pseudo-terminal; the far
// end answers each request with the next answer of the input. Built once
// per family.
//
// Input: operation, four parameter bytes, then the answers (for CAEN the
// first ones answer the open). An operation byte with bit 7 set runs the
// COM port scan for the family first.
#include "CReader.h"
#include "CaenTesting.h"
#include "FeigTesting.h"
#include "FuzzInput.h"
#include "OwnPortFolder.h"
#include "PtyLink.h"
#include "ReaderOperation.h"
#include "VendorConnect.h"
#include "VendorFraming.h"
#include "VendorPeer.h"

#include <wx/init.h>

#include <cstdlib>
#include <string>

namespace {

const int kPort = 7;
#if KOL_FUZZ_FEIG
const bool kFeig = true;
#else
const bool kFeig = false;
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static wxInitializer wx(*argc, *argv);
    kolfuzz::UseOwnPortFolder();
    // Most inputs fail their answers: the waits that bring the line back in
    // step after each stay short.
    kol::feig::SetResyncWait(1);
    kol::feig::SetResyncFirstByteWait(1);
    kol::caen::AnswerWaits waits = kol::caen::DefaultAnswerWaits();
    waits.afterDroppedMs = 1;
    kol::caen::SetAnswerWaits(waits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    const kolfuzz::Operation o = kolfuzz::ReadOperation(in);

    kol::sim::PtyLink link;
    if (!link.Open(kPort))
        std::abort();
    kolfuzz::VendorPeer peer(link, kFeig ? kolfuzz::FeigFrameLength : kolfuzz::CaenFrameLength,
                             kolfuzz::SplitAnswers(in.Rest(), in.RestSize()));
    {
        kolfuzz::CountingSink sink;
        CReader reader(&sink, nullptr);
        kolfuzz::PrepareReader(reader);
        if (o.op & 0x80) {
            // The port scan's probe of this family first; the operation
            // follows when it connected.
            reader.m_connected = false;
            reader.m_scanEnable[(kFeig ? VENDOR_FEIG : VENDOR_CAEN) - 1] = true;
            if (reader.ScanComPort(kPort))
                kolfuzz::RunOperation(reader, o);
            peer.Stop();
            return 0;
        }
        kolfuzz::ConnectVendor(reader, kFeig, kPort);
        kolfuzz::RunOperation(reader, o);
        peer.Stop();
    }  // the reader object closes the port
    return 0;
}
