// A command that talks to the tag repaints between its steps, and GTK then
// hands the window its own events. A focus change and a close request that
// arrive in the middle of Start Monitor or Read Monitor Data leave the
// command to finish as it would have: the status line and the gauge are never
// reset on the way, the window is not closed under it, and the close is
// carried out once the command has ended. An inventory tick that falls due
// meanwhile runs its cycle after the command.
#include "MonitorBench.h"

#include <gmock/gmock.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Presses the button from inside an event loop, as the program's handlers
// run (only then does a command's repaint hand GTK's events over); `after`
// runs as soon as the handler has returned.
void PressInsideLoop(wxButton* button, const std::function<void()>& after)
{
    wxGUIEventLoop loop;
    wxTheApp->CallAfter([&] {
        Press(button);
        after();
        loop.Exit();
    });
    loop.Run();
}

struct Command
{
    const char* name;
    wxButton* MonitorFrame::*button;
};

// What the window showed at each change of the status line.
struct Shown
{
    wxString status;
    int gauge;
    bool closing;
};

class BlockingCommandTest : public MonitorBench, public testing::WithParamInterface<Command>
{};

TEST_P(BlockingCommandTest, FocusChangeAndCloseWaitForTheCommand)
{
    Connect(VENDOR_SCEMTEC);
    if (HasFatalFailure())
        return;
    MonitorFrame* frame = m_frame.get();
    wxButton* button = frame->*GetParam().button;

    // Undisturbed, the command runs to its end: the state to expect.
    Press(button);
    const wxString endStatus = frame->m_statusField->GetValue();
    ASSERT_EQ(frame->m_monitorGauge->GetValue(), 10) << endStatus;

    // The window has the focus, and the operator's caret is in a field that
    // validates when it loses it.
    guitest::WindowSystemFocus(frame, true);
    frame->m_intervalField->SetFocus();
    guitest::Pump(200);
    ASSERT_EQ(wxWindow::FindFocus(), frame->m_intervalField);

    std::vector<Shown> shown;
    std::vector<bool> activations;
    bool sent = false;
    auto onStatus = [&](wxCommandEvent& event) {
        event.Skip();
        shown.push_back({frame->m_statusField->GetValue(), frame->m_monitorGauge->GetValue(),
                         wxTheApp->IsScheduledForDestruction(frame)});
        if (!sent && shown.back().status == "Reading TID Bank...") {
            sent = true;
            // Another window takes the focus and gives it back; then the
            // window manager asks the window to close.
            guitest::WindowSystemFocus(frame, false);
            guitest::WindowSystemFocus(frame, true);
            guitest::WindowSystemClose(frame);
        }
    };
    auto onActivate = [&](wxActivateEvent& event) {
        event.Skip();
        activations.push_back(event.GetActive());
    };
    frame->m_statusField->Bind(wxEVT_TEXT, onStatus);
    frame->Bind(wxEVT_ACTIVATE, onActivate);
    bool closingAfterCommand = false;
    int gaugeAfterCommand = -1;
    PressInsideLoop(button, [&] {
        closingAfterCommand = wxTheApp->IsScheduledForDestruction(frame);
        gaugeAfterCommand = frame->m_monitorGauge->GetValue();
        frame->m_statusField->Unbind(wxEVT_TEXT, onStatus);
        frame->Unbind(wxEVT_ACTIVATE, onActivate);
    });

    ASSERT_TRUE(sent) << "the command never showed its TID step";
    EXPECT_EQ(activations, (std::vector<bool>{false, true})) << "GTK delivered the focus change meanwhile";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().status, endStatus);
    EXPECT_EQ(gaugeAfterCommand, 10);
    for (size_t i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE("after \"" + shown[i - 1].status.utf8_string() + "\"");
        EXPECT_FALSE(shown[i].status.empty()) << "status line reset mid-command";
        EXPECT_GE(shown[i].gauge, shown[i - 1].gauge) << "gauge reset mid-command";
    }
    for (const Shown& s : shown)
        EXPECT_FALSE(s.closing) << "closed under the command at \"" << s.status << "\"";

    // The close request is carried out now.
    EXPECT_TRUE(closingAfterCommand);
    EXPECT_TRUE(guitest::WaitFor([this] { return !m_frame; }, 2000));
}

TEST_F(MonitorBench, InventoryTickWaitsForTheCommand)
{
    Connect(VENDOR_SCEMTEC);
    if (HasFatalFailure())
        return;
    MonitorFrame* frame = m_frame.get();
    bool commandRunning = false;
    std::vector<wxString> epcDuringCommand, epcAfter;
    auto onStatus = [&](wxCommandEvent& event) {
        event.Skip();
        if (frame->m_statusField->GetValue() == "Reading TID Bank..." && !frame->m_inventoryTimer->IsRunning()) {
            // Continuous inventory's next cycle falls due before the next repaint.
            frame->m_inventoryTimer->StartOnce(1);
            wxMilliSleep(20);
        }
    };
    auto onEpc = [&](wxCommandEvent& event) {
        event.Skip();
        (commandRunning ? epcDuringCommand : epcAfter).push_back(frame->m_epcField->GetValue());
    };
    frame->m_statusField->Bind(wxEVT_TEXT, onStatus);
    frame->m_epcField->Bind(wxEVT_TEXT, onEpc);
    commandRunning = true;
    PressInsideLoop(frame->m_startMonitorButton, [&] { commandRunning = false; });
    EXPECT_EQ(frame->m_statusField->GetValue(), "Logging Started ...");
    EXPECT_TRUE(epcDuringCommand.empty())
        << "an inventory cycle ran inside Start Monitor: " << epcDuringCommand.front();
    // The cycle shows "Searching..." and then the tag's EPC.
    EXPECT_TRUE(guitest::WaitFor(
        [&] {
            return std::find(epcAfter.begin(), epcAfter.end(), "Searching...") != epcAfter.end() &&
                   epcAfter.back() == wxString(frame->m_epcText) && !frame->m_epcText.empty();
        },
        3000))
        << "the cycle did not run after the command";
    frame->m_statusField->Unbind(wxEVT_TEXT, onStatus);
    frame->m_epcField->Unbind(wxEVT_TEXT, onEpc);
}

// The reader stops answering for a while in the middle of Get Monitor Status,
// with the tag logging. Meanwhile the operator, with real input, clicks Stop
// Monitor and presses Space on the focused Get Monitor Status button; the
// pointer shows the busy cursor. Once the command has ended, neither runs:
// no request reaches the reader and the status line keeps its answer.
TEST_F(MonitorBench, InputDuringAFrozenCommandIsDropped)
{
    Connect(VENDOR_SCEMTEC);
    if (HasFatalFailure())
        return;
    MonitorFrame* frame = m_frame.get();
    // One long silence, not the retries of a reader gone for good.
    frame->m_reader->m_timing.replyTimeoutMs = 5000;
    Press(frame->m_startMonitorButton);
    ASSERT_EQ(frame->m_statusField->GetValue(), "Logging Started ...");
    // Undisturbed, Get Monitor Status shows this.
    Press(frame->m_getStatusButton);
    const wxString statusShown = frame->m_statusField->GetValue();

    frame->m_notebook->SetSelection(1);
    frame->Raise();
    guitest::WindowSystemFocus(frame, true);
    frame->m_getStatusButton->SetFocus();
    guitest::Pump(200);
    ASSERT_TRUE(frame->m_stopMonitorButton->IsShownOnScreen());
    const wxRect stop = frame->m_stopMonitorButton->GetScreenRect();
    ASSERT_TRUE(guitest::XdoTool(
        wxString::Format("mousemove --sync %d %d", stop.x + stop.width / 2, stop.y + stop.height / 2).utf8_string()));
    guitest::Pump(200);
    const std::string idleCursor = guitest::PointerCursorName();

    std::mutex mutex;
    bool frozen = false;
    bool inputMade = false;
    std::string busyCursor;
    m_serial->SetResponder([&](const kol::sim::Bytes&) -> std::optional<kol::sim::Bytes> {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!frozen) {
            frozen = true;
            busyCursor = guitest::PointerCursorName();
            inputMade = guitest::XdoTool("click 1 key space");
            // The reader stays silent a while longer.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
        return std::nullopt;
    });
    m_serial->ClearLog();
    wxString statusAfterCommand;
    size_t requestsAfterCommand = 0;
    PressInsideLoop(frame->m_getStatusButton, [&] {
        statusAfterCommand = frame->m_statusField->GetValue();
        requestsAfterCommand = m_serial->Requests().size();
    });
    guitest::Pump(500);
    m_serial->SetResponder(nullptr);

    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(frozen) << "the command never asked the reader";
    ASSERT_TRUE(inputMade) << "xdotool failed";
    EXPECT_EQ(statusAfterCommand.utf8_string(), statusShown.utf8_string());
    EXPECT_EQ(frame->m_statusField->GetValue().utf8_string(), statusAfterCommand.utf8_string());
    EXPECT_EQ(m_serial->Requests().size(), requestsAfterCommand) << "input made during the command ran after it";
    // The theme's busy cursors, by the names X clients see.
    EXPECT_THAT(busyCursor, testing::AnyOf("watch", "wait", "progress", "left_ptr_watch"))
        << "no busy cursor while the command ran";
    EXPECT_NE(busyCursor, idleCursor);
    EXPECT_EQ(guitest::PointerCursorName(), idleCursor) << "the busy cursor outlived the command";
}

INSTANTIATE_TEST_SUITE_P(Commands, BlockingCommandTest,
                         testing::Values(Command{"StartMonitor", &MonitorFrame::m_startMonitorButton},
                                         Command{"ReadMonitorData", &MonitorFrame::m_readMonitorButton}),
                         [](const testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
