// The radio transport through the fixture radio library beside this
// program (radio number = the simulated device's loopback port).
#include "KorvanetTestSupport.h"

using namespace korvtest;
using kol::sim::SimDravikReader;

namespace {

class KorvanetRadioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetContext();
        // Room for a late answer on a loaded machine.
        korvanet::Context().timings.radioReceiveMs = 3000;
        port = reader.StartTcp(0);
        ASSERT_GT(port, 0) << reader.Error();
    }
    void TearDown() override
    {
        QRT_closeRadio();
        ResetContext();
        reader.Stop();
    }

    SimDravikReader reader;
    int port = 0;
};

}  // namespace

TEST_F(KorvanetRadioTest, CommandsTravelOverTheRadio)
{
    EXPECT_EQ(2, QRT_attachedRadios());
    ASSERT_EQ(1, QRT_selRadio(port));
    ASSERT_NO_FATAL_FAILURE(ExpectVersionAndBlocks(reader, 2, 0x80));
    DeviceInfo info{};

    reader.SetBadCrc(-1);
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
    reader.SetBadCrc(0);
    reader.SetSilent(true);
    EXPECT_EQ(QRT_ERR_NO_ANSWER, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetRadioTest, ClosedOrUnselectableRadio)
{
    ASSERT_EQ(1, QRT_selRadio(port));
    EXPECT_EQ(1, QRT_closeRadio());
    EXPECT_EQ(0, QRT_closeRadio());
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_SEND, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(0, QRT_selRadio(0));
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetRadioTest, ListenerTakesReportsFromTheRadio)
{
    ASSERT_EQ(1, QRT_selRadio(port));
    ASSERT_TRUE(WaitFor([&] { return reader.SendUnsolicited({}); }));
    ASSERT_EQ(0, QRT_startListener());
    ASSERT_TRUE(reader.SendUnsolicited(
        {{0x11, 0x3F, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA7}, {0x11, 0x3F, 0x0D, 0x00, 0x09}}));
    BusEvent event{};
    int rc = QRT_ERR_QUEUE_EMPTY;
    ASSERT_TRUE(WaitFor([&] { return (rc = QRT_Listener(&event)) != QRT_ERR_QUEUE_EMPTY; }));
    ASSERT_EQ(0, rc);
    EXPECT_EQ(EVENT_TAG_REPORT, event.kind);
    EXPECT_EQ(0xA7, event.uid[0]);
    ASSERT_TRUE(WaitFor([&] { return (rc = QRT_Listener(&event)) != QRT_ERR_QUEUE_EMPTY; }));
    ASSERT_EQ(0, rc);
    EXPECT_EQ(EVENT_STATUS_REPORT, event.kind);
    EXPECT_EQ(0x09, event.data[0]);

    // A transaction stops listening; the reply is not taken by the listener.
    DeviceInfo info{};
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
}

TEST_F(KorvanetRadioTest, ReportWaitingBeforeARequestIsNotItsAnswer)
{
    ASSERT_EQ(1, QRT_selRadio(port));
    ASSERT_TRUE(WaitFor([&] { return reader.SendUnsolicited({}); }));
    // Two reports: the first ends one fetched block, the second stays behind
    // unless the waiting bytes are thrown away before the request.
    ASSERT_TRUE(reader.SendUnsolicited(
        {{0x11, 0x3F, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA1}, {0x11, 0x3F, 0x0D, 0x00, 0x09}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DeviceInfo info{};
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(3, info.deviceType);
    ASSERT_EQ(0, QRT_getVersion(kDevice, 0, &info));
}
