// SIGTERM, SIGINT and SIGHUP end the program as Exit does: a command that
// talks to the tag runs to its end first, then the main window closes, the
// reader is disconnected and its port given back, and no file is left half
// written.
#include "ExitOnSignals.h"
#include "ReadoutFixture.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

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
    // Connects, reads the tag out and puts an old report in the working
    // folder; the reader's port.
    std::string ReadOutBesideAnOldReport()
    {
        Connect(VENDOR_SCEMTEC);
        SelectPage(m_frame->m_monitorPage);
        Press(m_frame->m_readMonitorButton);
        std::ofstream("old.xls", std::ios::binary) << "old";
        return m_serial->SlavePath();
    }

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
    const std::string device = ReadOutBesideAnOldReport();
    ASSERT_FALSE(HasFatalFailure());
    m_promptAnswer = m_workDir + "/old.xls";
    OpenWithSignal([this] { Press(m_frame->m_saveToFileButton); });
    EXPECT_EQ(ReadFile("old.xls"), "old") << "the question was not answered Yes";
    EXPECT_EQ(kol::sim::ExclusiveFlag(device), 0) << "the port is still held";
}

// The window's own file prompt, the toolkit's file chooser.
wxString AskWithChooser(CMainFrame* frame, const wxString& message, const wxString& name, const wxString& wildcard,
                        long style)
{
    struct Access : CMainFrame
    {
        using CMainFrame::AskFilePathWithDialog;
    };
    return (frame->*(&Access::AskFilePathWithDialog))(message, name, wildcard, style);
}

// The signal comes from outside once the box is on the screen, as a session
// manager's does: whatever the box is, it counts as No or Cancel, and the
// program ends within two seconds. A guard ends a box the signal left open,
// so that the case fails rather than waits for good.
class SignalWithABoxOnScreen : public SignalInADialog, public testing::WithParamInterface<const char*>
{};

TEST_P(SignalWithABoxOnScreen, EndsTheProgramWithinTwoSeconds)
{
    const ExitOnSignals exitOnSignals;
    const std::string device = ReadOutBesideAnOldReport();
    ASSERT_FALSE(HasFatalFailure());
    const std::string box = GetParam();
    if (box == "overwrite question") {
        m_promptAnswer = m_workDir + "/old.xls";
    } else if (box == "write failure") {
        ASSERT_EQ(mkfifo("pipe.xls", 0600), 0);
        m_promptAnswer = m_workDir + "/pipe.xls";
    } else {
        m_frame->m_askFilePath = [this](const wxString& message, const wxString& name, const wxString& wildcard,
                                        long style) { return AskWithChooser(m_frame, message, name, wildcard, style); };
    }

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    std::atomic<bool> sent{false};
    Clock::time_point sentAt;
    std::thread watcher([&] {
        while (!stop) {
            if (std::system("xdotool search --onlyvisible --name '^Save Monitor Data$' >/dev/null 2>&1") == 0) {
                sentAt = Clock::now();
                sent = true;
                kill(getpid(), SIGTERM);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    bool guardEnded = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&guardEnded](wxTimerEvent&) {
        // GTK's message boxes are no top-level windows of the toolkit's.
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at; at = at->next) {
            if (GTK_IS_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
                guardEnded = true;
                gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_CANCEL);
            }
        }
        g_list_free(windows);
    });
    guard.StartOnce(10000);
    Press(m_frame->m_saveToFileButton);
    guard.Stop();
    stop = true;
    watcher.join();
    ASSERT_TRUE(sent) << "the box never showed";
    EXPECT_FALSE(guardEnded) << "the signal left the box open";
    EXPECT_TRUE(WaitFor([this] { return !m_frame; }, 5000)) << "the window stayed open";
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count(), 2000);
    EXPECT_EQ(ReadFile("old.xls"), "old");
    EXPECT_EQ(kol::sim::ExclusiveFlag(device), 0) << "the port is still held";
}

INSTANTIATE_TEST_SUITE_P(Boxes, SignalWithABoxOnScreen,
                         testing::Values("overwrite question", "write failure", "file chooser"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

}  // namespace
