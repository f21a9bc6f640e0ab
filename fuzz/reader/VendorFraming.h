// Frame lengths of the FEIG host protocol and the CAEN message protocol, as
// the reader side reads them (see VendorPeer.h).
#ifndef FUZZ_READER_VENDORFRAMING_H
#define FUZZ_READER_VENDORFRAMING_H

#include "CaenMessage.h"
#include "FuzzInput.h"

namespace kolfuzz {

// FEIG: one length byte, or 0x02 and a two-byte length; a length too short
// for address, command, status and CRC ends the read after the header.
inline size_t FeigFrameLength(const Bytes& b)
{
    if (b.empty())
        return 0;
    size_t header = 1;
    size_t total = b[0];
    if (b[0] == 0x02) {
        if (b.size() < 3)
            return 0;
        header = 3;
        total = static_cast<size_t>(b[1]) << 8 | b[2];
    }
    return total < header + 5 ? header : total;
}

// CAEN: a fixed header that declares the whole length; a header that
// declares nothing usable ends the read after it.
inline size_t CaenFrameLength(const Bytes& b)
{
    if (b.size() < kol::caen::kHeaderSize)
        return 0;
    const size_t n = kol::caen::DeclaredLength(b.data());
    return n == 0 ? kol::caen::kHeaderSize : n;
}

}  // namespace kolfuzz

#endif
