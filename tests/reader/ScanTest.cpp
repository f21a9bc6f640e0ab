// Port scans across families: probe order, the power-off messages, ports
// that do not exist and a scan while connected.
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "PtyLink.h"
#include "SimReaders.h"
#include "SimTag.h"

namespace {

class Scan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ports.Ok());
        // A short time-out keeps probes of absent or silent readers quick.
        reader.m_timing.replyTimeoutMs = 150;
    }

    // comN names something that is no serial line: its settings cannot be applied.
    void LinkToPlainFile(int n)
    {
        const std::string file = ports.Root() + "/not-a-tty";
        std::ofstream(file) << "x";
        const std::string link = ports.Ports() + "/com" + std::to_string(n);
        // The link points at a regular file: it opens, but serial settings cannot be applied to
        // it, which the open calls report as -2.
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    }

    kol::sim::TempPortFolder ports;
    CaptureSink sink;
    CReader reader{&sink, nullptr};
};

TEST_F(Scan, PowerOffMessagesInProbeOrder)
{
    // Every family but CAEN is enabled. Each family that tries the unusable port writes its
    // power-off line in probe order, and afterwards every port handle is zero or null again.
    LinkToPlainFile(12);
    for (int v = VENDOR_SCEMTEC; v <= VENDOR_DRAVIK; ++v)
        reader.m_scanEnable[v - 1] = v != VENDOR_CAEN;
    EXPECT_FALSE(reader.ScanComPort(12));
    const std::string expected =
        "Scan COM Port 12\nSIH900 power off\nRF800 power off\nDeskID power off\nKORVANET power off\n";
    EXPECT_EQ(sink.All(), expected);
    EXPECT_EQ(reader.GetVendor(), VENDOR_NONE);
    EXPECT_EQ(reader.m_fecomPort, 0);
    EXPECT_EQ(reader.m_scemtecPort, nullptr);
    EXPECT_EQ(reader.m_hartingPort, nullptr);
    EXPECT_EQ(reader.m_metratecPort, nullptr);
}

TEST_F(Scan, OpenResultOfEachFamily)
{
    LinkToPlainFile(2);
    // -2 means the file opened but its settings failed; m_result keeps the last open's result.
    EXPECT_EQ(reader.OpenScemtecPort(2), -2);
    EXPECT_EQ(reader.OpenHartingPort(2), -2);
    EXPECT_EQ(reader.OpenMetratecPort(2), -2);
    EXPECT_EQ(reader.m_result, -2);
    // A link to nothing: the open fails quietly.
    sink.Clear();
    const std::string link = ports.Ports() + "/com3";
    ASSERT_EQ(symlink("/nonexistent/tty", link.c_str()), 0);
    EXPECT_LT(reader.OpenScemtecPort(3), 0);
    // A dangling link fails with a different negative value, writes nothing and leaves the handle
    // null.
    EXPECT_NE(reader.OpenScemtecPort(3), -2);
    EXPECT_EQ(reader.m_scemtecPort, nullptr);
    EXPECT_TRUE(sink.texts.empty());
}

TEST_F(Scan, AMissingPortWritesOnlyTheScanLine)
{
    const std::string link = ports.Ports() + "/com7";
    ASSERT_EQ(symlink("/nonexistent/tty", link.c_str()), 0);
    reader.m_scanEnable[VENDOR_SCEMTEC - 1] = true;
    reader.m_scanEnable[VENDOR_HARTING - 1] = true;
    reader.m_scanEnable[VENDOR_METRATEC - 1] = true;
    EXPECT_FALSE(reader.ScanComPort(7));
    // Unlike an unusable port, a missing one produces no power-off lines from the enabled
    // families.
    EXPECT_EQ(sink.All(), "Scan COM Port 07\n");
}

TEST_F(Scan, TheFirstRecognisedFamilyEndsTheProbing)
{
    kol::sim::SimTag tag;
    kol::sim::SimHartingReader sim(tag);
    ASSERT_TRUE(sim.Start(ports.Ports(), 9)) << sim.Error();
    reader.m_deviceAddress = 63;
    reader.m_pcAddress = 17;
    // HARTING answers the first probe, so METRATEC is never asked, and the simulator sees one
    // request.
    reader.m_scanEnable[VENDOR_HARTING - 1] = true;
    reader.m_scanEnable[VENDOR_METRATEC - 1] = true;
    EXPECT_TRUE(reader.ScanComPort(9));
    EXPECT_EQ(reader.GetVendor(), VENDOR_HARTING);
    EXPECT_EQ(sim.Requests().size(), 1u) << "METRATEC was not probed";
    // Connected: a scan writes its line and probes nothing.
    sink.Clear();
    EXPECT_TRUE(reader.ScanComPort(9));
    EXPECT_EQ(sink.All(), "Scan COM Port 09\n");
    EXPECT_EQ(sim.Requests().size(), 1u);
    reader.Disconnect();
    // Disconnect releases the HARTING handle.
    EXPECT_EQ(reader.m_hartingPort, nullptr);
}

TEST_F(Scan, UsbScanWithoutFeigWritesItsLineOnly)
{
    reader.m_scanEnable[VENDOR_SCEMTEC - 1] = true;
    // Only SCEMTEC is enabled, so the USB scan writes only its line and opens no device.
    EXPECT_FALSE(reader.ScanUsbPort(1));
    EXPECT_EQ(sink.All(), "Scan USB Port 01\n");
    EXPECT_EQ(reader.m_feusbDevice, 0);
}

}  // namespace
