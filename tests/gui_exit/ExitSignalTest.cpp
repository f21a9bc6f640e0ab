// SIGTERM, SIGINT and SIGHUP end the program as Exit does: a command that
// talks to the tag runs to its end first, then the main window closes, the
// reader is disconnected and its port given back, and no file is left half
// written.
#include "ExitOnSignals.h"
#include "ReadoutFixture.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>

using guitest::WaitFor;

namespace {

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
                             return std::string(info.param == SIGTERM ? "TERM" : info.param == SIGINT ? "INT" : "HUP");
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

// A signal while a modal dialog is open dismisses it as its close box would;
// the window closes once the handler that showed the dialog has returned.
// A guard ends a dialog the signal left open, so the case fails rather than
// waits for good.
class SignalInADialog : public ReadoutFixture
{
protected:
    void OpenWithSignal(const std::function<void()>& open)
    {
        bool guardEnded = false;
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&guardEnded](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows) {
                wxDialog* dialog = dynamic_cast<wxDialog*>(window);
                if (dialog && dialog->IsModal()) {
                    guardEnded = true;
                    dialog->EndModal(wxID_CANCEL);
                }
            }
        });
        guard.StartOnce(10000);
        wxTheApp->CallAfter([] { raise(SIGTERM); });
        open();
        guard.Stop();
        EXPECT_FALSE(guardEnded) << "the signal left the dialog open";
        EXPECT_TRUE(WaitFor([this] { return !m_frame; })) << "the window stayed open";
    }
};

TEST_F(SignalInADialog, AboutDialogIsDismissedAndTheWindowCloses)
{
    const ExitOnSignals exitOnSignals;
    OpenWithSignal([this] {
        wxCommandEvent about(wxEVT_COMMAND_MENU_SELECTED, m_frame->m_aboutMenuItem->GetId());
        m_frame->ProcessWindowEvent(about);
    });
}

TEST_F(SignalInADialog, OverwriteQuestionIsAnsweredNoAndTheWindowCloses)
{
    const ExitOnSignals exitOnSignals;
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    const std::string device = m_serial->SlavePath();
    SelectPage(m_frame->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(m_frame->m_readMonitorButton));
    std::ofstream("old.xls", std::ios::binary) << "old";
    m_promptAnswer = m_workDir + "/old.xls";
    OpenWithSignal([this] { Press(m_frame->m_saveToFileButton); });
    EXPECT_EQ(ReadFile("old.xls"), "old") << "the question was not answered Yes";
    EXPECT_EQ(kol::sim::ExclusiveFlag(device), 0) << "the port is still held";
}

}  // namespace
