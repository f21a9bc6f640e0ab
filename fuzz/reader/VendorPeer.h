// The far end of the FEIG and CAEN targets' pseudo-terminal.
#ifndef FUZZ_READER_VENDORPEER_H
#define FUZZ_READER_VENDORPEER_H

#include "Peer.h"
#include "PtyLink.h"

namespace kolfuzz {

using VendorPeer = Peer<kol::sim::PtyLink>;

}  // namespace kolfuzz

#endif
