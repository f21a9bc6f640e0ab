// "Read Monitor Data" and "Results" through a line that spoils one answer:
// the window shows what a clean read-out shows, or the step's error, never
// other words as good.
#include "FaultyLine.h"
#include "FeigApi.h"
#include "ReadoutFixture.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>

namespace {

using kol::sim::SimTag;
using linefault::Fault;
using linefault::FaultyLine;
using linefault::Framing;

struct FaultRow
{
    const char* name;
    ReaderVendor vendor;
    Framing framing;
    int baud;
    Fault fault;
    int nth;         // the answer from which on the fault waits for a data answer: one of the log's
    int paceMs = 0;  // a reader this slow with each answer (0: the table's own times)
};

void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

const int kSimCom = 7;
const int kAnswerWaitMs = 300;
// A log of this many samples, one a minute, each of another temperature.
const int kSamples = 300;

// The first line where two texts part, from each.
std::string FirstDifference(const std::string& got, const std::string& want)
{
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    const size_t newline = at == 0 ? std::string::npos : got.rfind('\n', at - 1);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    auto line = [start](const std::string& text) { return text.substr(start, text.find('\n', start) - start); };
    return "\"" + line(got) + "\" for \"" + line(want) + "\"";
}

class ReadoutFaults : public ReadoutFixture, public testing::WithParamInterface<FaultRow>
{
protected:
    // The window's status after "Read Monitor Data" and the dump it wrote
    // (removed again).
    void ReadMonitorData(wxString& status, std::string& dump)
    {
        ASSERT_TRUE(unlink("MemoryDump.txt") == 0 || errno == ENOENT);
        SelectPage(m_frame->m_monitorPage);
        ASSERT_NO_FATAL_FAILURE(Press(m_frame->m_readMonitorButton));
        status = m_frame->m_statusField->GetValue();
        dump = ReadFile("MemoryDump.txt");
    }

    wxString Results()
    {
        SelectPage(m_frame->m_resultsPage);
        Press(m_frame->m_getResultsButton);
        return m_frame->m_resultsText->GetValue();
    }

    // Outlives the window, whose reader says goodbye through it.
    std::unique_ptr<FaultyLine> m_line;
};

TEST_P(ReadoutFaults, ShowsTheCleanReadOutOrAnError)
{
    const FaultRow row = GetParam();
    std::string error;
    ASSERT_TRUE(StartSim(row.vendor, kSimCom, error)) << error;
    m_line = std::make_unique<FaultyLine>(row.framing, row.baud, 7702);
    FaultyLine& line = *m_line;
    ASSERT_TRUE(line.Start(m_ports.Ports(), kCom, kSimCom)) << line.Error();
    ASSERT_NO_FATAL_FAILURE(ConnectReader(row.vendor));
    CReader* reader = m_frame->m_reader;
    if (row.vendor == VENDOR_FEIG) {
        ASSERT_EQ(FECOM_SetPortPara(reader->m_fecomPort, "Timeout", std::to_string(kAnswerWaitMs).c_str()), 0);
    }
    m_tag.SetTemperature([](long long minute) { return static_cast<uint8_t>(60 + minute % 50); });
    ASSERT_NO_FATAL_FAILURE(StartMonitor(false, 1, 1));
    m_tag.AdvanceMinutes(kSamples);
    ASSERT_NO_FATAL_FAILURE(StopMonitor());

    wxString cleanStatus;
    std::string cleanDump;
    ASSERT_NO_FATAL_FAILURE(ReadMonitorData(cleanStatus, cleanDump));
    ASSERT_NE(cleanDump, "") << cleanStatus;
    const wxString cleanResults = Results();
    ASSERT_NE(cleanResults.Find("Log Counter"), wxNOT_FOUND) << cleanResults;

    linefault::FaultTimes times = linefault::TimesFor(kAnswerWaitMs);
    if (row.paceMs > 0) {
        times.paceMs = row.paceMs;
        times.copyMs = row.paceMs / 4;
    }
    line.Arm(row.fault, times, row.nth);
    wxString status;
    std::string dump;
    ASSERT_NO_FATAL_FAILURE(ReadMonitorData(status, dump));
    EXPECT_GE(line.Injected(), 1) << "the fault never reached the line";
    if (dump.empty()) {
        EXPECT_TRUE(status.EndsWith(" - Error")) << status;
    } else {
        EXPECT_EQ(status, cleanStatus);
        EXPECT_TRUE(dump == cleanDump) << "the dump differs: " << FirstDifference(dump, cleanDump);
    }

    line.Arm(row.fault, times, row.nth);
    const wxString results = Results();
    EXPECT_GE(line.Injected(), 1) << "the fault never reached the line";
    if (results != cleanResults) {
        EXPECT_TRUE(results.EndsWith(" - Error"))
            << "the report differs: " << FirstDifference(results.utf8_string(), cleanResults.utf8_string());
    }

    line.Disarm();
    ASSERT_NO_FATAL_FAILURE(ReadMonitorData(status, dump));
    EXPECT_EQ(status, cleanStatus);
    EXPECT_TRUE(dump == cleanDump) << "the line did not recover: " << FirstDifference(dump, cleanDump);
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReadoutFaults,
    testing::Values(FaultRow{"FEIG_Late", VENDOR_FEIG, Framing::Feig, 38400, Fault::Late, 20},
                    FaultRow{"METRATEC_Noise", VENDOR_METRATEC, Framing::Metratec, 460800, Fault::Noise, 8},
                    FaultRow{"HARTING_Changed", VENDOR_HARTING, Framing::Korvanet, 115200, Fault::Changed, 20},
                    // One answer twice on a healthy line: nothing fails, so
                    // only the quiet line at the end of the read-out shows it.
                    FaultRow{"SCEMTEC_Twice", VENDOR_SCEMTEC, Framing::Scemtec, 230400, Fault::TwiceSlowReader, 12,
                             40}),
    [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
