// The main window connected to one simulated reader of any family on COM 3,
// with its own port folder and working directory, a recorded wait seam and a
// fixed clock.
#ifndef TESTS_GUI_MONITOR_MONITORBENCH_H
#define TESTS_GUI_MONITOR_MONITORBENCH_H

#include "FamilySims.h"
#include "GuiTest.h"
#include "MainFrameUnderTest.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

// Re-exposes protected CMainFrame members so the bench and tests can read widgets, press buttons
// and replace the m_wait and m_now seams; it adds no behaviour of its own.
class MonitorFrame : public MainFrameUnderTest
{
public:
    using CMainFrame::m_alarmField;
    using CMainFrame::m_askFilePath;
    using CMainFrame::m_averageField;
    using CMainFrame::m_continuousCheck;
    using CMainFrame::m_epcField;
    using CMainFrame::m_epcText;
    using CMainFrame::m_fileCalls;
    using CMainFrame::m_getStatusButton;
    using CMainFrame::m_intervalField;
    using CMainFrame::m_inventoryTimer;
    using CMainFrame::m_limitHighField;
    using CMainFrame::m_limitLowField;
    using CMainFrame::m_loadPresetButton;
    using CMainFrame::m_now;
    using CMainFrame::m_presetPath;
    using CMainFrame::m_readMonitorButton;
    using CMainFrame::m_resultsText;
    using CMainFrame::m_saveToFileButton;
    using CMainFrame::m_savePresetButton;
    using CMainFrame::m_startMonitorButton;
    using CMainFrame::m_startupField;
    using CMainFrame::m_statusField;
    using CMainFrame::m_stopMonitorButton;
    using CMainFrame::m_tagStatus;
    using CMainFrame::m_tidField;
    using CMainFrame::m_tidText;
    using CMainFrame::m_wait;
    using CMainFrame::UpdateLogModeFields;
};

// Supplies the text for failure messages and the test-parameter names; any value outside the six
// listed cases yields "none".
inline const char* VendorName(ReaderVendor v)
{
    switch (v) {
    case VENDOR_FEIG: return "FEIG";
    case VENDOR_SCEMTEC: return "SCEMTEC";
    case VENDOR_HARTING: return "HARTING";
    case VENDOR_CAEN: return "CAEN";
    case VENDOR_METRATEC: return "METRATEC";
    case VENDOR_DRAVIK: return "Dravik";
    default: return "none";
    }
}

// A button press as the toolkit delivers it.
inline void Press(wxButton* button)
{
    // The event carries the button's id and is tagged with the button as its source, so handlers
    // bound by id and handlers that check the source both see it; ProcessWindowEvent dispatches it
    // synchronously, so the handler has finished when Press returns.
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

class MonitorBench : public testing::Test, protected FamilySims
{
protected:
    // Every simulator is started on, and every scan looks at, this COM number.
    static constexpr int kPort = 3;

    void SetUp() override
    {
        ASSERT_TRUE(m_ports.Ok());
        // The old directory is saved before the switch so TearDown can return to it; relative
        // paths the window uses then resolve inside the port folder.
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_oldCwd = cwd;
        ASSERT_EQ(chdir(m_ports.Root().c_str()), 0);
        m_frame = new MonitorFrame;
        // Each requested delay is recorded instead of slept, so a test can compare the exact list,
        // such as {2000} after a start; the clock returns whatever m_clock holds when the window
        // asks.
        m_frame->m_wait = [this](int ms) { m_waits.push_back(ms); };
        m_frame->m_now = [this] { return m_clock; };
        m_frame->Show();
        // Lets the window finish showing and handle its first events before a test touches it.
        guitest::Pump(200);
    }

    void TearDown() override
    {
        if (m_frame) {
            // Continuous inventory is switched off and its timer stopped before Destroy, so no
            // tick reaches a window that is being torn down.
            m_frame->m_continuousCheck->SetValue(false);
            m_frame->m_inventoryTimer->Stop();
            m_frame->Destroy();
        }
        // Destroy only schedules deletion; pumping lets it happen, which nulls the weak reference
        // checked next.
        guitest::Pump(100);
        EXPECT_FALSE(m_frame) << "the main window outlived the test";
        StopSims();
        // Empty when SetUp failed before getcwd, in which case the directory was never changed.
        if (!m_oldCwd.empty()) {
            EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
        }
    }

    // Starts the family's simulator, connects through the scan and sets the
    // window's connected state as the connect command does.
    void Connect(ReaderVendor vendor)
    {
        std::string error;
        ASSERT_TRUE(StartSim(vendor, kPort, error)) << error;

        CReader* reader = m_frame->m_reader;
        // Only the family under test is scanned; m_scanEnable is indexed by vendor - 1, so vendor
        // values start at 1.
        for (bool& enabled : reader->m_scanEnable)
            enabled = false;
        reader->m_scanEnable[vendor - 1] = true;
        // Short timeouts and trigger waits keep each simulated exchange fast.
        reader->m_timing.replyTimeoutMs = 300;
        reader->m_timing.metratecSettleMs = 5;
        reader->m_timing.triggerNoRequestMs = 1;
        reader->m_timing.hartingTriggerWaitMs = 1;
        reader->m_timing.dravikTriggerWaitMs = 1;
        ASSERT_TRUE(reader->ScanComPort(kPort)) << "no " << VendorName(vendor) << " reader on COM " << kPort;
        reader->ResetReader();
        if (reader->GetVendor() == VENDOR_FEIG)
            reader->SetAnticollision(false);
        m_frame->SetConnectState(true);
    }

    // The six configuration fields in page order.
    std::vector<wxTextCtrl*> Fields() const
    {
        // SetFields and FieldTexts rely on this order.
        return {m_frame->m_startupField,  m_frame->m_intervalField, m_frame->m_limitHighField,
                m_frame->m_limitLowField, m_frame->m_averageField,  m_frame->m_alarmField};
    }

    void SetFields(const std::vector<wxString>& texts)
    {
        // texts needs at least six entries; ChangeValue sets the text without emitting a change
        // event.
        const std::vector<wxTextCtrl*> fields = Fields();
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i]->ChangeValue(texts[i]);
    }

    std::vector<wxString> FieldTexts() const
    {
        std::vector<wxString> texts;
        for (wxTextCtrl* field : Fields())
            texts.push_back(field->GetValue());
        return texts;
    }

    // Reads the simulated tag's memory directly, not through the reader, so the checks see what
    // really arrived.
    uint16_t Tid(int word) const { return m_tag.Word(kol::sim::SimTag::kTid, word); }
    uint16_t User(int word) const { return m_tag.Word(kol::sim::SimTag::kUser, word); }

    // Turns null once the frame is deleted, which lets TearDown detect a window that outlived the
    // test.
    wxWeakRef<MonitorFrame> m_frame;
    std::vector<int> m_waits;
    int64_t m_clock = 0;
    std::string m_oldCwd;
};

#endif
