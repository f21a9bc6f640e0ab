// Shared set-up for the Korvanet suites: the library's exports against the
// simulated reader on a pseudo-terminal (com3 in a private port folder) or
// on a loopback TCP port.
#ifndef TESTS_KORVANET_SUPPORT_H
#define TESTS_KORVANET_SUPPORT_H

#include "BusContext.h"
#include "Commands.h"
#include "Korvanet.h"
#include "LineFixtures.h"
#include "PtyLink.h"
#include "SimDravikReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace korvtest {

using Bytes = std::vector<uint8_t>;

constexpr int kCom = 3;
constexpr int kDevice = 0x3F;

// Puts the process-wide context back to its state after loading.
inline void ResetContext()
{
    korvanet::CBusContext& c = korvanet::Context();
    QRT_stopListener();
    QRT_Close();
    c.tcp.Close();
    QRT_RoutingOFF();
    c.ownAddress = 0x11;
    c.serialTimeoutMs = 1000;
    c.timings = korvanet::Timings();
    // Short pauses keep listener tests brisk; no test depends on them.
    c.timings.listenerSleepMs = 5;
    c.transport.store(korvanet::TRANSPORT_UNSET);
}

// A version read and a read of `blocks` blocks from `firstBlock` through the
// library's current transport reach `reader` and come back.
inline void ExpectVersionAndBlocks(const kol::sim::SimDravikReader& reader, int blocks, int firstBlock)
{
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(3, info.deviceType);
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFD, 0x3F, 0x11, 0x02, 0x00, 0x20, 0xF1, 0xFE}), reader.LastRawRequest());
    const uint8_t uid[12] = {};
    TagRecord record{};
    ASSERT_EQ(0, QRT_readBlock(kDevice, blocks, 5, firstBlock, uid, 12, &record));
    EXPECT_EQ(blocks, record.blockCount);
}

// The simulated reader on com3, opened by the library at 115200 baud.
class KorvanetComTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetContext();
        ASSERT_TRUE(ports.Ok());
        ASSERT_TRUE(reader.Start(ports.Ports(), kCom)) << reader.Error();
        ASSERT_EQ(1, QRT_Open(kCom, 115200));
    }
    void TearDown() override
    {
        ResetContext();
        reader.Stop();
    }

    kol::sim::TempPortFolder ports;
    kol::sim::SimDravikReader reader;
};

// The simulated reader on a loopback TCP port, connected by the library.
class KorvanetTcpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetContext();
        port = reader.StartTcp(0);
        ASSERT_GT(port, 0) << reader.Error();
        ASSERT_EQ(1, QRT_OpenNetwork("127.0.0.1", port));
    }
    void TearDown() override
    {
        ResetContext();
        reader.Stop();
    }

    kol::sim::SimDravikReader reader;
    int port = 0;
};

}  // namespace korvtest

#endif
