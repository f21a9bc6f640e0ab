// The listener: unsolicited frames queued over COM and TCP, handed out in
// order, and stopped by every transaction and transport change.
#include "KorvanetTestSupport.h"

#include <algorithm>
#include <cstring>

using namespace korvtest;
using kol::sim::SimDravikReader;

namespace {

// A tag report body (frame type 0x41) with a one-byte uid.
Bytes TagReport(uint8_t uid, uint8_t status = 0x00)
{
    // Report body for frame type 0x41: the status byte sits fourth, and the byte before the uid
    // announces its length, here 1. A status of 0x80 is handed out with uidLength 0.
    return {0x11, 0x3F, 0x41, status, 1, 2, 3, 0x10, 0x00, 4, 1, uid};
}

Bytes StatusReport(uint8_t value)
{
    // Status report, frame type 0x0D. The listener hands out the bytes after the status byte as
    // data, so a value of 0x07 arrives as {0x07, 0x55}.
    return {0x11, 0x3F, 0x0D, 0x00, value, 0x55};
}

// The next event, waiting for it to arrive.
int NextEvent(BusEvent* event, int timeoutMs = 5000)
{
    // Starts as empty so that a wait that runs out reports an empty queue. The lambda keeps each
    // poll's result, so the caller gets the first other result, 0 or an error.
    int rc = QRT_ERR_QUEUE_EMPTY;
    WaitFor([&] { return (rc = QRT_Listener(event)) != QRT_ERR_QUEUE_EMPTY; }, timeoutMs);
    return rc;
}

}  // namespace

TEST_F(KorvanetComTest, ListenerQueuesEventFramesInOrder)
{
    // A stopped listener is reported before the event pointer matters, so even a null event gets
    // this result.
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, QRT_Listener(nullptr));
    ASSERT_EQ(0, QRT_startListener());
    // A second start while running is refused rather than restarting.
    EXPECT_EQ(QRT_ERR_LISTENER_RUNNING, QRT_startListener());
    BusEvent event{};
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, QRT_Listener(&event));

    // Type 0x42 and a damaged frame are dropped; the other three come in order.
    ASSERT_TRUE(reader.SendUnsolicited({{0x11, 0x3F, 0x42, 0x00, 1}}));
    // XOR-ing the check with 0x0100 makes it fail, so this otherwise valid tag report must never
    // be queued.
    ASSERT_TRUE(reader.SendRaw(SimDravikReader::FrameWithCrcXor(TagReport(0x99), 0x0100)));
    ASSERT_TRUE(reader.SendUnsolicited({TagReport(0xA1)}));
    ASSERT_TRUE(reader.SendUnsolicited({StatusReport(0x07)}));
    // Sent to address 0x22 with type 0x40, which becomes a short tag report whose uid is the last
    // byte, 0xC1.
    ASSERT_TRUE(reader.SendUnsolicited({{0x22, 0x3F, 0x40, 0x00, 0x51, 0x52, 0x10, 0x00, 0x53, 8, 0xC1}}));

    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(EVENT_TAG_REPORT, event.kind);
    EXPECT_EQ(1, event.uidLength);
    EXPECT_EQ(0xA1, event.uid[0]);
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(EVENT_STATUS_REPORT, event.kind);
    EXPECT_EQ((Bytes{0x07, 0x55}), Bytes(event.data, event.data + event.blockSize));
    ASSERT_EQ(0, NextEvent(&event));  // frames to any address are queued
    EXPECT_EQ(EVENT_SHORT_TAG_REPORT, event.kind);
    EXPECT_EQ(0xC1, event.uid[0]);
    // Waiting another 300 ms shows the dropped type-0x42 frame and the damaged frame do not
    // surface late.
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, NextEvent(&event, 300));

    EXPECT_EQ(0, QRT_stopListener());
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, QRT_Listener(&event));
}

TEST_F(KorvanetComTest, TagReportWithoutTagHasNoUid)
{
    ASSERT_EQ(0, QRT_startListener());
    ASSERT_TRUE(reader.SendUnsolicited({TagReport(0xA1, 0x80)}));
    BusEvent event;
    // Filling with 0xEE shows which fields the listener writes. info5 keeping 0xEE means a report
    // without a tag leaves it untouched.
    std::memset(&event, 0xEE, sizeof event);
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(EVENT_TAG_REPORT, event.kind);
    EXPECT_EQ(0, event.uidLength);
    EXPECT_EQ(0xEE, event.info5);
}

TEST_F(KorvanetComTest, EventThatOverreachesItsFrameIsRefused)
{
    ASSERT_EQ(0, QRT_startListener());
    // Announces a 9-byte uid but carries one byte.
    ASSERT_TRUE(reader.SendUnsolicited({{0x11, 0x3F, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 9, 0xA1}}));
    // Waits until the frame is in the queue, so the refusal below happens when it is handed out,
    // not when it is received.
    ASSERT_TRUE(WaitFor([] { return korvanet::Context().eventQueue.Count() == 1; }));
    BusEvent event;
    std::memset(&event, 0xEE, sizeof event);
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, QRT_Listener(&event));
    // A refused event writes nothing into the caller's struct.
    EXPECT_EQ(0xEE, event.kind);
    EXPECT_EQ(0xEE, event.uid[1]);
}

TEST_F(KorvanetComTest, TransactionEndsListeningAndEmptiesTheQueue)
{
    ASSERT_EQ(0, QRT_startListener());
    ASSERT_TRUE(reader.SendUnsolicited({TagReport(0xA1)}));
    ASSERT_TRUE(WaitFor([] { return korvanet::Context().eventQueue.Count() == 1; }));
    DeviceInfo info{};
    // After the transaction, restarting the listener finds the earlier report gone, so the queue
    // was emptied, not just paused.
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    BusEvent event{};
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, QRT_Listener(&event));
    ASSERT_EQ(0, QRT_startListener());
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, QRT_Listener(&event));
}

TEST_F(KorvanetComTest, ListenerDropsOversizedAndBadFramesAndResynchronises)
{
    ASSERT_EQ(0, QRT_startListener());
    // Starts like a frame, then runs 600 filler bytes before the end byte 0xFE, too long to be one
    // frame. The frame after it announces a 9-byte uid but carries one, so only 0xA2 may come out.
    Bytes junk = {0xFF, 0xFF, 0xFD, 0x11, 0x3F, 0x41, 0x00};
    junk.resize(600, 0x42);
    junk.push_back(0xFE);
    ASSERT_TRUE(reader.SendRaw(junk));
    ASSERT_TRUE(reader.SendRaw(SimDravikReader::Frame({0x11, 0x3F, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 9, 1})));
    ASSERT_TRUE(reader.SendUnsolicited({TagReport(0xA2)}));
    BusEvent event{};
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(0xA2, event.uid[0]);
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, NextEvent(&event, 300));
}

TEST_F(KorvanetComTest, TransportExportsStopTheListener)
{
    ASSERT_EQ(0, QRT_startListener());
    // Closing, and reopening an open port, both stop a running listener.
    EXPECT_EQ(1, QRT_Close());
    BusEvent event{};
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, QRT_Listener(&event));
    ASSERT_EQ(1, QRT_Open(kCom, 115200));
    ASSERT_EQ(0, QRT_startListener());
    EXPECT_EQ(1, QRT_Open(kCom, 115200));
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, QRT_Listener(&event));
}

TEST_F(KorvanetTcpTest, TwoReportsInOneBlockAreTwoEvents)
{
    ASSERT_EQ(0, QRT_startListener());
    // An empty send succeeds only once the library is connected, so reports are not sent before
    // there is a peer.
    ASSERT_TRUE(WaitFor([&] { return reader.SendUnsolicited({}); }));
    ASSERT_TRUE(reader.SendUnsolicited({TagReport(0xB1), StatusReport(0x02)}));
    BusEvent event{};
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(EVENT_TAG_REPORT, event.kind);
    EXPECT_EQ(0xB1, event.uid[0]);
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(EVENT_STATUS_REPORT, event.kind);
    EXPECT_EQ(0x02, event.data[0]);

    // A frame split over two blocks is put together.
    const Bytes frame = SimDravikReader::Frame(TagReport(0xB2));
    // The 30 ms pause makes the two halves of the frame arrive as separate reads.
    ASSERT_TRUE(reader.SendRaw(Bytes(frame.begin(), frame.begin() + 6)));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(reader.SendRaw(Bytes(frame.begin() + 6, frame.end())));
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(0xB2, event.uid[0]);

    // Over-long garbage is dropped and the next frame still found.
    Bytes junk(700 + frame.size(), 0x42);
    // 700 filler bytes come before the frame, so the listener must drop them and then find the
    // frame header.
    std::copy(frame.begin(), frame.end(), junk.begin() + 700);
    ASSERT_TRUE(reader.SendRaw(junk));
    ASSERT_EQ(0, NextEvent(&event));
    EXPECT_EQ(0xB2, event.uid[0]);
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, NextEvent(&event, 300));

    // A transaction stops it and still gets its answer.
    DeviceInfo info{};
    EXPECT_EQ(0, QRT_getVersion(kDevice, 0, &info));
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, QRT_Listener(&event));
}

// Reports that queued up while the listener paused are taken one after the
// other: the pause is for a quiet line only.
TEST_F(KorvanetComTest, ABurstOfReportsReachesTheListenerAtOnce)
{
    // Puts back the default listener pause, so the time measured below includes the real pause.
    korvanet::Context().timings.listenerSleepMs = korvanet::Timings().listenerSleepMs;
    ASSERT_EQ(0, QRT_startListener());
    std::vector<Bytes> burst;
    for (int i = 0; i < 100; ++i)
        burst.push_back(TagReport(static_cast<uint8_t>(i)));
    ASSERT_TRUE(reader.SendUnsolicited(burst));
    int taken = 0;
    const long long ms = MsTaken([&] {
        BusEvent event{};
        while (taken < 100 && NextEvent(&event, 3000) == 0) {
            EXPECT_EQ(taken, event.uid[0]);
            ++taken;
        }
    });
    EXPECT_EQ(100, taken);
    // 100 reports inside 3000 ms holds only if reports that are already queued are taken without a
    // pause for each one.
    EXPECT_LT(ms, 3000);
}
