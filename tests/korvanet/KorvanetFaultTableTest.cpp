// Whose answer a call takes: a device far end that answers in order at its
// own pace puts one fault on one block-read answer, on each transport, while
// a series of distinct blocks is read. Every call must end with an error or
// with its own block's data, never another's with 0; afterwards a clean read
// works. Beside the table: the cases of the answer rule that need a line of
// their own (a late answer taken by a different request, the deadline of a
// dribbling peer, a burst of reports).
#include "FaultyDevice.h"
#include "KorvanetTestSupport.h"

#include <cstring>
#include <sstream>

using namespace korvtest;

namespace {

enum class Transport
{
    Com,
    Tcp,
    Radio
};

const char* TransportName(Transport t)
{
    return t == Transport::Com ? "Com" : t == Transport::Tcp ? "Tcp" : "Radio";
}

constexpr int kWaitMs = 300;  // every transport's answer wait, shortened
constexpr int kFaultAt = 2;   // the third block read gets the fault
constexpr int kSeries = 8;
const uint8_t kUid[12] = {};

// Opens the library's transport to the device.
bool OpenTo(Transport t, FaultyDevice& device, const kol::sim::TempPortFolder& ports)
{
    korvanet::Timings& timings = korvanet::Context().timings;
    timings.tcpAnswerMs = kWaitMs;
    timings.radioReceiveMs = kWaitMs;
    switch (t) {
    case Transport::Com:
        return device.StartPty(ports.Ports(), kCom) && QRT_Open(kCom, 115200) == 1 && QRT_setTimeout(kWaitMs) == 1;
    case Transport::Tcp: {
        const int port = device.StartTcp();
        return port > 0 && QRT_OpenNetwork("127.0.0.1", port) == 1;
    }
    case Transport::Radio: {
        const int port = device.StartTcp();
        return port > 0 && QRT_selRadio(port) == 1;
    }
    }
    return false;
}

// One block read: its result, and whether it returned 0 with other data.
struct Read
{
    int rc;
    bool foreign;
};

Read ReadBlock(int block)
{
    TagRecord record;
    std::memset(&record, 0, sizeof record);
    const int rc = QRT_readBlock(kDevice, 1, 5, block, kUid, 12, &record);
    const FaultyDevice::Bytes want = FaultyDevice::BlockData(block);
    const bool own = record.blockCount == 1 && record.data[0] == want[0] && record.data[1] == want[1];
    return {rc, rc == 0 && !own};
}

class KorvanetFaultTable : public ::testing::TestWithParam<std::tuple<Transport, Fault>>
{
protected:
    void SetUp() override { ResetContext(); }
    void TearDown() override
    {
        QRT_closeRadio();
        ResetContext();
    }

    kol::sim::TempPortFolder ports;
};

}  // namespace

TEST_P(KorvanetFaultTable, EachCallGetsItsOwnBlockOrAnError)
{
    const Transport transport = std::get<0>(GetParam());
    const Fault fault = std::get<1>(GetParam());
    FaultyDevice device(fault, kFaultAt, kWaitMs);
    ASSERT_TRUE(OpenTo(transport, device, ports));

    std::ostringstream results;
    int good = 0;
    for (int i = 0; i < kSeries; ++i) {
        const int block = 0x40 + i;
        const Read r = ReadBlock(block);
        results << r.rc << ' ';
        EXPECT_FALSE(r.foreign) << "block " << block << " returned 0 with another call's data";
        good += r.rc == 0;
    }
    if (fault != Fault::None) {
        EXPECT_TRUE(device.Injected()) << "the fault never reached the line";
    }
    // A whole answer in time loses nothing to noise, a split or reports.
    if (fault == Fault::None || fault == Fault::Split || fault == Fault::Noise || fault == Fault::Report ||
        fault == Fault::ReportStream) {
        EXPECT_EQ(kSeries, good) << results.str();
    }
    // Whatever the device still had on its way is gone by now; the line
    // must serve the next call as its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kWaitMs));
    const Read last = ReadBlock(0x60);
    EXPECT_EQ(0, last.rc) << results.str();
    EXPECT_FALSE(last.foreign);
}

INSTANTIATE_TEST_SUITE_P(TransportsAndFaults, KorvanetFaultTable,
                         ::testing::Combine(::testing::Values(Transport::Com, Transport::Tcp, Transport::Radio),
                                            ::testing::Values(Fault::None, Fault::Late, Fault::Slow30Copy,
                                                              Fault::Slow150Copy, Fault::Report, Fault::Split,
                                                              Fault::Noise, Fault::Dribble, Fault::Stall,
                                                              Fault::ReportStream)),
                         [](const ::testing::TestParamInfo<std::tuple<Transport, Fault>>& info) {
                             return std::string(TransportName(std::get<0>(info.param))) +
                                    FaultName(std::get<1>(info.param));
                         });

// A late answer to one block must not be taken by the next, different
// request, whatever the caller asks next: a block read of another block, or
// the same block again.
TEST_F(KorvanetFaultTable, LateAnswerIsTakenByNoLaterRequest)
{
    for (Transport transport : {Transport::Com, Transport::Tcp, Transport::Radio}) {
        ResetContext();
        FaultyDevice device(Fault::Late, 0, kWaitMs);
        ASSERT_TRUE(OpenTo(transport, device, ports)) << TransportName(transport);
        EXPECT_EQ(QRT_ERR_NO_ANSWER, ReadBlock(0x41).rc) << TransportName(transport);
        for (int block : {0x42, 0x43, 0x43, 0x44}) {
            const Read r = ReadBlock(block);
            EXPECT_FALSE(r.foreign) << TransportName(transport) << " block " << block;
        }
        EXPECT_EQ(0, ReadBlock(0x45).rc) << TransportName(transport);
        QRT_closeRadio();
    }
}

// A byte the serial line received damaged (its mark from the line
// discipline) makes the answer no answer, even when the check bytes match.
TEST_F(KorvanetFaultTable, DamagedByteOnComIsNoAnswer)
{
    FaultyDevice device(Fault::None, 0, kWaitMs);
    ASSERT_TRUE(OpenTo(Transport::Com, device, ports));
    ASSERT_TRUE(device.PassMarksThrough());
    device.MarkBlockAnswers(true);
    EXPECT_EQ(QRT_ERR_NO_ANSWER, ReadBlock(0x41).rc);
    EXPECT_TRUE(device.Injected());
    device.MarkBlockAnswers(false);
    EXPECT_EQ(0, ReadBlock(0x42).rc);
    EXPECT_FALSE(ReadBlock(0x43).foreign);
}
