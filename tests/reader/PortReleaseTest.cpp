// Every reader family gives its port back. A port is held exclusively while
// a reader is connected; after a disconnect, and after a probe that found no
// reader, the terminal must carry no exclusive flag, or nobody but root could
// open it again. The flag is read on the terminal itself, so a run as root
// catches a port left locked too.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "Families.h"
#include "PtyLink.h"
#include "SimTag.h"

namespace {

const int kPort = 5;

struct FamilyVendor
{
    const char* family;
    ReaderVendor vendor;
};

const FamilyVendor kVendors[] = {
    {"scemtec", VENDOR_SCEMTEC}, {"metratec", VENDOR_METRATEC}, {"harting", VENDOR_HARTING},
    {"dravik", VENDOR_DRAVIK},   {"feig", VENDOR_FEIG},         {"caen", VENDOR_CAEN},
};

ReaderVendor VendorOf(const std::string& family)
{
    for (const FamilyVendor& v : kVendors)
        if (family == v.family)
            return v.vendor;
    return VENDOR_NONE;
}

std::vector<std::string> FamilyNames()
{
    std::vector<std::string> names;
    for (const kol::sim::ReaderFamily& f : kol::sim::ReaderFamilies())
        names.push_back(f.name);
    return names;
}

class PortRelease : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ports.Ok());
        vendor = VendorOf(GetParam());
        ASSERT_NE(vendor, VENDOR_NONE) << "no reader vendor for the family " << GetParam();
        reader.m_scanEnable[vendor - 1] = true;
        reader.m_timing.replyTimeoutMs = 150;
    }

    std::string Line() const { return ports.Ports() + "/com" + std::to_string(kPort); }

    kol::sim::TempPortFolder ports;
    ReaderVendor vendor = VENDOR_NONE;
    CaptureSink sink;
    CReader reader{&sink};
};

TEST_P(PortRelease, ScanDisconnectAndScanAgain)
{
    kol::sim::SimTag tag;
    std::string error;
    const auto sim = kol::sim::FindReaderFamily(GetParam())->start(tag, {ports.Ports(), kPort, false}, error);
    ASSERT_TRUE(sim) << error;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("scan " + std::to_string(round));
        ASSERT_TRUE(reader.ScanComPort(kPort)) << sink.All();
        EXPECT_EQ(reader.GetVendor(), vendor);
        EXPECT_EQ(kol::sim::ExclusiveFlag(Line()), 1);
        reader.Disconnect();
        EXPECT_FALSE(reader.IsConnected());
        EXPECT_EQ(kol::sim::ExclusiveFlag(Line()), 0);
    }
}

TEST_P(PortRelease, ProbeThatFindsNoReader)
{
    kol::sim::PtyLink silent;
    ASSERT_TRUE(silent.Open(kPort, ports.Ports())) << silent.Error();
    EXPECT_FALSE(reader.ScanComPort(kPort));
    // The probe reached the line, so the port was open.
    char request[64];
    EXPECT_GT(silent.ReadSome(request, sizeof request, 0), 0);
    EXPECT_EQ(kol::sim::ExclusiveFlag(Line()), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, PortRelease, ::testing::ValuesIn(FamilyNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
