// The reader object set up as connected to a FEIG or CAEN reader on a port,
// without the scan's probe, as the FEIG and CAEN targets and the seed tool
// use it.
#ifndef FUZZ_READER_VENDORCONNECT_H
#define FUZZ_READER_VENDORCONNECT_H

#include "CReader.h"
#include "FeigApi.h"

#include <cstdio>

namespace kolfuzz {

inline void ConnectVendor(CReader& reader, bool feig, int port)
{
    if (feig) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d", port);
        reader.m_fecomPort = FECOM_OpenPort(name);
        FECOM_SetPortPara(reader.m_fecomPort, "Timeout", "1000");
        reader.m_feiscReader = FEISC_NewReader(reader.m_fecomPort);
        reader.m_vendor = VENDOR_FEIG;
        reader.m_feigOverCom = 1;
        reader.SelectDescriptor(0x5C);
    } else {
        reader.m_vendor = VENDOR_CAEN;
        reader.SelectDescriptor(0x99);
        reader.OpenCaenReader(port);
    }
}

}  // namespace kolfuzz

#endif
