// SIGTERM, SIGINT and SIGHUP end the program as Exit does: a command that
// talks to the tag runs to its end first, then the main window closes, the
// reader is disconnected and its port given back, and no file is left half
// written.
#include "ExitOnSignals.h"
#include "ReadoutFixture.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>

using guitest::WaitFor;

namespace {

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ExitSignal : public ReadoutFixture, public testing::WithParamInterface<int>
{};

TEST_P(ExitSignal, WhileConnectedClosesTheWindowAndGivesThePortBack)
{
    const ExitOnSignals exitOnSignals;
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    const std::string device = m_serial->SlavePath();
    ASSERT_EQ(kol::sim::ExclusiveFlag(device), 1);

    ASSERT_EQ(raise(GetParam()), 0);
    EXPECT_TRUE(WaitFor([this] { return !m_frame; })) << "the window stayed open";
    EXPECT_EQ(kol::sim::ExclusiveFlag(device), 0) << "the port is still held";
}

INSTANTIATE_TEST_SUITE_P(Signals, ExitSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "TERM"
                                                : info.param == SIGINT ? "INT"
                                                                       : "HUP");
                         });

// The signal reaches the window's own thread while it waits for the
// reader's answer to the second read of a read-out.
TEST_F(ReadoutFixture, TermDuringAReadOutEndsAfterIt)
{
    const ExitOnSignals exitOnSignals;
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    const std::string device = m_serial->SlavePath();
    SelectPage(m_frame->m_monitorPage);
    const pthread_t window = pthread_self();
    std::atomic<int> requests{0};
    m_serial->SetResponder([window, &requests](const kol::sim::Bytes&) -> std::optional<kol::sim::Bytes> {
        if (++requests == 2)
            pthread_kill(window, SIGTERM);
        return std::nullopt;
    });
    ASSERT_NO_FATAL_FAILURE(Press(m_frame->m_readMonitorButton));
    EXPECT_TRUE(WaitFor([this] { return !m_frame; })) << "the window stayed open";
    EXPECT_GE(requests, 4) << "the read-out stopped early";

    // The dump is written once every bank has been read: all four blocks.
    const std::string dump = ReadFile("MemoryDump.txt");
    EXPECT_EQ(dump.rfind("EPC Bank:\r\n", 0), 0u);
    EXPECT_NE(dump.find("\r\nRESERVED Bank:\r\n"), std::string::npos);
    EXPECT_EQ(NamesIn(m_workDir), std::vector<std::string>{"MemoryDump.txt"});
    EXPECT_EQ(kol::sim::ExclusiveFlag(device), 0) << "the port is still held";
    m_serial->SetResponder(nullptr);
}

}  // namespace
