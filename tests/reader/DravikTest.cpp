// Dravik readers end to end: the reader object, the Korvanet library beside
// the program, and a simulated Dravik reader on a pseudo-terminal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "PtyLink.h"
#include "SimDravikReader.h"
#include "SimTag.h"

namespace {

using kol::sim::SimTag;

const int kPort = 4;

// The request bodies the simulator received: destination, source, command, data.
std::vector<uint8_t> Body(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> body;
    for (int b : bytes)
        body.push_back(static_cast<uint8_t>(b));
    return body;
}

class Dravik : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pseudo-terminal folder must exist before the simulator starts on it.
        ASSERT_TRUE(ports.Ok());
        ASSERT_TRUE(sim.Start(ports.Ports(), kPort)) << sim.Error();
        // The default constructor loads the Korvanet library found beside the test.
        ASSERT_NE(reader.m_korvanetLibrary, nullptr) << "libKorvanet.so beside the test";
        reader.m_scanEnable[VENDOR_DRAVIK - 1] = true;
        reader.m_deviceAddress = 63;
        reader.m_pcAddress = 17;
        reader.m_timing.dravikTriggerWaitMs = 1;
        // Each user word is 0x3000 | w, so every word is distinct and a misplaced read shows up.
        for (int w = 0; w < SimTag::kUserWords; ++w)
            tag.SetWord(SimTag::kUser, w, static_cast<uint16_t>(0x3000 | w));
    }

    void Connect()
    {
        ASSERT_TRUE(reader.ScanComPort(kPort)) << sink.All();
        sink.Clear();
        // Requests are cleared so that request counts start from the step under test.
        sim.ClearRequests();
    }

    kol::sim::TempPortFolder ports;
    SimTag tag;
    kol::sim::SimDravikReader sim{&tag};
    CaptureSink sink;
    CReader reader{&sink};
};

TEST_F(Dravik, ScanConnectsThroughTheLibrary)
{
    EXPECT_TRUE(reader.ScanComPort(kPort));
    EXPECT_EQ(reader.GetVendor(), VENDOR_DRAVIK);
    EXPECT_STREQ(reader.m_descriptor.name, "DRAVIK QRT500");
    EXPECT_EQ(reader.m_deviceInfo.deviceType, 3);
    EXPECT_EQ(sink.All(), "Scan COM Port 04\nConnected Reader: QRT500 V1.13 (865MHz)\n");
    ASSERT_GE(sim.RequestCount(), 1u);
    EXPECT_EQ(sim.Requests()[0], Body({0x3F, 0x11, 0x02, 0x00}));
}

TEST_F(Dravik, AnotherDeviceTypeIsNotConnected)
{
    sim.SetDeviceTypeCode(0x73);
    EXPECT_FALSE(reader.ScanComPort(kPort));
    EXPECT_EQ(reader.GetVendor(), VENDOR_NONE);
    // The port was closed again: the next probe opens it anew.
    sim.SetDeviceTypeCode(0x72);
    EXPECT_TRUE(reader.ScanComPort(kPort));
}

TEST_F(Dravik, NoPortMeansPowerOff)
{
    EXPECT_FALSE(reader.ScanComPort(kPort + 1));
    EXPECT_EQ(sink.All(), "Scan COM Port 05\nKORVANET power off\n");
}

TEST_F(Dravik, IdentityReads)
{
    Connect();
    char text[CReader::TEXT_ROOM] = {};
    EXPECT_EQ(reader.Inventory(text), 0);
    EXPECT_STREQ(text, "30 00 E2 00 12 34 56 78 9A BC DE F0 00 01");
    EXPECT_EQ(reader.ReadTid(text), 0);
    EXPECT_STREQ(text, "E2 00 34 12");
    uint32_t epc[8] = {};
    EXPECT_EQ(reader.ReadEpc(epc), 0);
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(epc[w], tag.Word(SimTag::kEpc, w)) << w;
    const std::vector<std::string> lines = sink.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Tag Inventory\n");
    EXPECT_EQ(lines[1], "<30><00><E2><00><12><34><56><78><9A><BC><DE><F0><00><01>\n");
    EXPECT_EQ(lines[2], "Tag Read TID\n");
    EXPECT_EQ(lines[3], "<E2><00><34><12>\n");
    EXPECT_EQ(lines[4], "Tag Read EPC\n");
}

TEST_F(Dravik, FullBankReads)
{
    Connect();
    struct Case
    {
        int bank;
        int address;
        int count;
        size_t requests;
    };
    // Requests are ceil(count / 8): 477 gives 60, 16 gives 2, 47 gives 6 and 432 gives 54.
    const Case cases[] = {{3, 0, 477, 60}, {2, 0, 16, 2}, {3, 0, 47, 6}, {0, 8, 432, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        sim.ClearRequests();
        // The cells cover the whole bank and are indexed by word address, so reads at address 8
        // land at index 8.
        std::vector<uint32_t> cells(SimTag::BankWords(c.bank), 0xBEEF);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), c.bank, c.address, c.count), 0);
        EXPECT_EQ(sim.RequestCount(), c.requests);
        for (int w = c.address; w < c.address + c.count; ++w)
            ASSERT_EQ(cells[w], tag.Word(c.bank, w)) << w;
    }
}

TEST_F(Dravik, WriteBankAndReadBack)
{
    Connect();
    EXPECT_EQ(reader.WriteBank(3, 20, 0xFEFD), 0);
    EXPECT_EQ(tag.Word(SimTag::kUser, 20), 0xFEFD);
    // Word 20 appears in the title in hex as 014.
    EXPECT_EQ(sink.All(), "Tag Write Bank 03, Adr 014\n<FE><FD>\n");
    EXPECT_EQ(reader.WriteBank(2, 14, 0x1000), 0);
    // Writing 0x1000 to TID word 14 sets the tag's started flag.
    EXPECT_TRUE(tag.Word(SimTag::kTid, SimTag::kStatusWord) & SimTag::kStarted);
    uint32_t user[SimTag::kUserWords] = {};
    EXPECT_EQ(reader.ReadBank(user, 3, 20, 1), 0);
    EXPECT_EQ(user[20], 0xFEFDu);
    sim.ClearRequests();
    // Bank 3 word 64 maps to block 256, so no request reaches the simulator.
    EXPECT_EQ(reader.WriteBank(3, 64, 1), READER_NO_REQUEST);
    EXPECT_EQ(sim.RequestCount(), 0u);
}

TEST_F(Dravik, NoTagFailsWithTheLibraryCode)
{
    Connect();
    tag.SetInField(false);
    char text[CReader::TEXT_ROOM] = "kept";
    const int r = reader.Inventory(text);
    EXPECT_LT(r, 0);
    EXPECT_STREQ(text, "kept");
    // With no tag in the field, the inventory is tried 10 times before it fails.
    EXPECT_EQ(sim.RequestCount(), 10u);
    uint32_t user[16] = {};
    EXPECT_LT(reader.ReadBank(user, 3, 0, 16), 0);
    for (uint32_t c : user)
        EXPECT_EQ(c, 0u);
}

TEST_F(Dravik, ResetRfAndTrigger)
{
    Connect();
    reader.ResetReader();
    EXPECT_EQ(sink.All(), "Reset Reader\nReader Resetted\n");
    EXPECT_EQ(reader.TagRfOn(), 0);
    EXPECT_EQ(sim.CarrierMode(), 0xFF) << "carrier byte: on";
    EXPECT_EQ(reader.TagRfOff(), 0);
    EXPECT_EQ(sim.CarrierMode(), 0x00) << "carrier byte: off";
    EXPECT_EQ(reader.TagTriggerOn(), 0);
    EXPECT_EQ(reader.TagTriggerOnWait(), 0);
    EXPECT_EQ(reader.TagTriggerOff(), 0);
}

TEST_F(Dravik, SilentReaderAfterConnecting)
{
    Connect();
    sim.SetSilent(true);
    uint32_t epc[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // A silent reader fails with -1004, the words keep their values, and only the title is
    // written.
    EXPECT_EQ(reader.ReadEpc(epc), -1004);
    EXPECT_EQ(epc[0], 1u);
    EXPECT_EQ(sink.All(), "Tag Read EPC\n");
    sim.SetSilent(false);
    reader.Disconnect();
    EXPECT_EQ(sink.Lines().back(), "Disconnect Reader\n");
    EXPECT_FALSE(reader.IsConnected());
}

}  // namespace
