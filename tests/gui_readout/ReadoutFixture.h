// The main window connected to a simulated reader of one family on a
// pseudo-terminal, in a working directory of its own (the memory dump lands
// there), with the file prompt and the clock replaced.
#ifndef TESTS_GUI_READOUT_READOUTFIXTURE_H
#define TESTS_GUI_READOUT_READOUTFIXTURE_H

#include "ExpectBox.h"
#include "FamilySims.h"
#include "GuiTest.h"
#include "MainFrameUnderTest.h"

#include "CReader.h"

#include <gtest/gtest.h>

#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/weakref.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class ReadoutFrame : public MainFrameUnderTest
{
public:
    using CMainFrame::m_alarmField;
    using CMainFrame::m_askFilePath;
    using CMainFrame::m_averageField;
    using CMainFrame::m_epcField;
    using CMainFrame::m_epcText;
    using CMainFrame::m_fileCalls;
    using CMainFrame::m_getGraphicButton;
    using CMainFrame::m_getResultsButton;
    using CMainFrame::m_graphicPage;
    using CMainFrame::m_hardResetCheck;
    using CMainFrame::m_intervalField;
    using CMainFrame::m_inventoryPage;
    using CMainFrame::m_limitHighField;
    using CMainFrame::m_limitLowField;
    using CMainFrame::m_monitorPage;
    using CMainFrame::m_now;
    using CMainFrame::m_plot;
    using CMainFrame::m_readMonitorButton;
    using CMainFrame::m_resultsPage;
    using CMainFrame::m_resultsText;
    using CMainFrame::m_saveToFileButton;
    using CMainFrame::m_startMonitorButton;
    using CMainFrame::m_stopMonitorButton;
    using CMainFrame::m_startDateField;
    using CMainFrame::m_startupField;
    using CMainFrame::m_statusField;
    using CMainFrame::m_tagImage;
    using CMainFrame::m_tagStatus;
    using CMainFrame::m_tidField;
    using CMainFrame::m_tidText;
    using CMainFrame::m_wait;
};

struct FamilyRow
{
    const char* name;
    ReaderVendor vendor;
};

inline void PrintTo(const FamilyRow& row, std::ostream* out)
{
    *out << row.name;
}

// Every family the program drives.
extern const FamilyRow kFamilies[6];

class ReadoutFixture : public testing::Test, protected FamilySims
{
protected:
    static constexpr int kCom = 3;
    // 2025-06-15 15:06:40 UTC: the fixed clock of the window and the start.
    static constexpr int64_t kClock = 1750000000;

    void SetUp() override;
    void TearDown() override;

    // Starts the simulated reader of the family and connects the window to
    // it as the connect command does.
    void Connect(ReaderVendor vendor);
    // Connects the window as Connect does to a reader already on kCom.
    void ConnectReader(ReaderVendor vendor);
    // "Start Monitor" on the "Data Monitor" page with these values (limits
    // 10.0 / -5.0, average 7, alarm count 300), as the operator types them.
    void StartMonitor(bool outband, int startupMinutes, int intervalMinutes);
    // "Stop Monitor"; the tag's log is stopped afterwards.
    void StopMonitor();

    // Selects a page as the operator does (the page-changed event runs).
    void SelectPage(wxWindow* page);
    void Press(wxWindow* button);
    // "Save to File" with the prompt answered by `name` in the working
    // directory; `contents` is what the file then holds.
    void SaveReportAs(const std::string& name, std::string& contents);

    // File contents in this process's working directory; empty when absent.
    static std::string ReadFile(const std::string& path);
    // Every name in a folder, hidden ones too, sorted.
    static std::vector<std::string> NamesIn(const std::string& folder);
    // "%d.%m.%Y %H:%M" (or another strftime pattern) of a local time.
    static std::string LocalText(int64_t secondsSince1970, const char* pattern);

    std::string m_oldDir;
    std::string m_workDir;
    wxWeakRef<ReadoutFrame> m_frame;
    // What the file prompt was asked, and the path it answers.
    std::vector<wxString> m_promptNames;
    wxString m_promptAnswer;
};

#endif
