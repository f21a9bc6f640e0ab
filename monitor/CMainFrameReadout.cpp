// Read-out of the whole tag with its memory dump, the temperature graph, the
// Results report, the report file and the page-change resets. The texts,
// dump, report and curves are built in monitor/core; these handlers run the
// reader calls in order and put the results on screen.
#include "CMainFrame.h"

#include "CReader.h"
#include "MonitorCommands.h"
#include "MonitorReport.h"
#include "TextFormat.h"

#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <ctime>

namespace {

// Dialog caption and file filter for saving the monitor report.
constexpr const char* kSaveCaption = "Save Monitor Data";
constexpr const char* kReportWildcard = "*.xls";

wxString IntText(int value)
{
    // Plain decimal text with no padding or grouping.
    return wxString::Format("%d", value);
}

// Replaces the file with the bytes; a file that cannot be written gets a box
// with its path and the system's reason, and the old file stays.
void WriteOrComplain(const wxString& path, const std::string& bytes, const wxString& caption,
                     const monitor::FileCalls& calls)
{
    // The absolute path is used both for writing and in the error box, so the box names the full
    // location.
    const wxString absolute = wxFileName(path).GetAbsolutePath();
    if (const monitor::FileResult written = monitor::ReplaceFile(absolute, bytes, calls); !written) {
        wxMessageBox(monitor::FileMessage(monitor::kCannotWrite, absolute, written), caption, wxOK | wxICON_ERROR,
                     nullptr);
    }
}

wxDateTime LocalClock(int64_t secondsSince1970)
{
    // Seconds since 1970 become a wxDateTime, which formats them in local time.
    return wxDateTime(static_cast<time_t>(secondsSince1970));
}

}  // namespace

void CMainFrame::RepaintNow()
{
    // Update paints at once, and YieldFor handles only UI-category events. Queued clicks and keys
    // stay unprocessed for the running BlockingCommand to deal with.
    Update();
    // Paint only: no input is taken while the command runs.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

int CMainFrame::InventoryIntoEpcText()
{
    // The CAEN bank operations work on the tag this inventory finds.
    char text[CReader::TEXT_ROOM] = {};
    // The reader's code is returned unchanged, and m_epcText changes only when it is 0.
    const int result = m_reader->Inventory(text);
    if (result == 0)
        m_epcText = text;
    return result;
}

int CMainFrame::ReadEpcWords()
{
    if (m_reader->UsesReadEpc())
        return m_reader->ReadEpc(m_tagImage.epc);
    // Readers without ReadEpc get EPC words 1 to 7 from the EPC bank.
    return m_reader->ReadBank(m_tagImage.epc, BANK_EPC, 1, 7);
}

void CMainFrame::ClearMonitorData()
{
    m_tagImage.Clear();
    // Status line, gauge 0 of 10 and "Save to File" disabled.
    ResetStatusDisplay();
    m_logModeRadio->SetSelection(0);
    for (wxTextCtrl* field :
         {m_startupField, m_intervalField, m_limitHighField, m_limitLowField, m_averageField, m_alarmField})
        field->SetValue(wxEmptyString);
    // Curve index -1 removes every curve from the plot.
    m_plot->DeleteCurve(-1, false);
}

// Returns the log counter after a confirmed read-out, or -1 when a step failed or the reader never
// confirmed. The gauge moves through 2, 4, 6, 8 and 10.
int CMainFrame::ReadMonitorData()
{
    ClearMonitorData();
    UpdateLogModeFields();

    // The read-out is one operation across its banks.
    const auto steps = [this] {
        if (!RunCaenInventoryStep() || !ReadEpcStep(1, 7, 2) || !ReadTidStep(4))
            return false;
        // The log size bounds the next two reads.
        m_tagStatus.DecodeCalibrationAndGeometry(m_tagImage);

        ShowStep(monitor::kReadingUser);
        if (m_reader->ReadBank(m_tagImage.user, BANK_USER, 0, m_tagStatus.userWords) != 0) {
            m_statusField->SetValue(monitor::kReadingUserError);
            return false;
        }
        SetGauge(6);

        ShowStep(monitor::kReadingReserved);
        // The reserved bank is read from word 8, for a count the core derives from the status just
        // decoded.
        if (m_reader->ReadBank(m_tagImage.reserved, BANK_RESERVED, 8, monitor::ReadOutReservedCount(m_tagStatus)) !=
            0) {
            m_statusField->SetValue(monitor::kReadingReservedError);
            return false;
        }
        SetGauge(8);
        return true;
    };
    // An unconfirmed read reports the reserved-bank error text, since that is the last read in
    // each round.
    if (!ReadInStep(steps, monitor::kReadingReservedError))
        return -1;

    // A dump that cannot be written does not stop the read-out.
    WriteOrComplain(monitor::kMemoryDumpFile, monitor::BuildMemoryDump(m_tagImage, m_tagStatus), "Read Monitor Data",
                    m_fileCalls);

    // The decode also refreshes the EPC and TID texts that later reports use.
    monitor::DecodeReadOut(m_tagStatus, m_tagImage, &m_epcText, &m_tidText);
    m_statusField->SetValue(monitor::ReadOutStatusText(m_tagStatus));
    // Index 1 is the outband mode and 0 the continuous mode.
    m_logModeRadio->SetSelection(m_tagStatus.logModeOutband ? 1 : 0);
    m_startupField->SetValue(IntText(m_tagStatus.startupTime));
    m_intervalField->SetValue(IntText(m_tagStatus.logInterval));
    // Both temperature limits are shown with two decimals.
    m_limitHighField->SetValue(monitor::FixedText(m_tagStatus.tempLimitHigh, 2));
    m_limitLowField->SetValue(monitor::FixedText(m_tagStatus.tempLimitLow, 2));
    m_averageField->SetValue(IntText(m_tagStatus.averageExponent));
    m_alarmField->SetValue(IntText(m_tagStatus.alarmMonitorCount));

    UpdateLogModeFields();
    // Save to File is enabled only here, after a full read-out succeeded.
    m_saveToFileButton->Enable();
    SetGauge(10);
    return m_tagStatus.logCounter;
}

void CMainFrame::OnReadMonitorData(wxCommandEvent&)
{
    const BlockingCommand command(this);
    if (!m_connected) {
        m_statusField->SetValue(monitor::kNoReader);
        return;
    }
    ReadMonitorData();
}

void CMainFrame::ClearStartDate()
{
    m_startDateField->SetValue(wxEmptyString);
}

void CMainFrame::OnGetMonitorGraphic(wxCommandEvent&)
{
    const BlockingCommand command(this);
    if (!m_connected) {
        m_startDateField->SetValue(monitor::kNoReader);
        return;
    }
    m_startDateField->SetValue(monitor::kGraphReading);
    RepaintNow();

    // A failed read returns -1 and an empty log returns 0. Either way the start-date text is still
    // shown from that counter, and no curve is drawn.
    const int logCounter = ReadMonitorData();
    m_startDateField->SetValue(wxEmptyString);
    m_startDateField->SetValue(monitor::GraphStartDateText(logCounter, m_tagStatus));
    if (logCounter <= 0)
        return;

    m_plot->DeleteCurve(-1, false);
    // Each curve is copied point by point into a new wxPlotData and given a solid pen in the
    // curve's colour and width.
    for (const monitor::GraphCurve& curve : monitor::BuildGraphCurves(m_tagStatus, m_tagImage)) {
        const int points = static_cast<int>(curve.x.size());
        wxPlotData* data = new wxPlotData;
        data->Create(points, true);
        for (int i = 0; i < points; ++i)
            data->SetValue(i, curve.x[static_cast<size_t>(i)], curve.y[static_cast<size_t>(i)]);
        data->SetPen(wxPLOTPEN_NORMAL, wxGenericPen(wxPen(wxColour(curve.colour), curve.width, wxPENSTYLE_SOLID)));
        m_plot->AddCurve(data, false, false);
    }
}

void CMainFrame::ShowResultsStep(const char* text)
{
    // Each step replaces the whole results text and is painted at once.
    m_resultsText->Clear();
    m_resultsText->WriteText(text);
    RepaintNow();
}

void CMainFrame::OnGetMonitorResults(wxCommandEvent&)
{
    const BlockingCommand command(this);
    ClearMonitorData();
    m_resultsText->Clear();
    if (!m_connected) {
        m_resultsText->SetValue(monitor::kNoReader);
        return;
    }
    // lastStepError names the last read made in the current round. It is what RunInStep's
    // OutOfStep result shows: the user-bank error when the reserved read is skipped, otherwise the
    // reserved-bank error.
    const char* lastStepError = monitor::kResultsReadReservedError;
    bool hardResetView = false;
    const auto steps = [&] {
        if (m_reader->GetVendor() == VENDOR_CAEN && InventoryIntoEpcText() != 0) {
            m_resultsText->SetValue(monitor::kInventoryError);
            return false;
        }

        ShowResultsStep(monitor::kResultsReadEpc);
        if (ReadEpcWords() != 0) {
            ShowResultsStep(monitor::kResultsReadEpcError);
            return false;
        }

        ShowResultsStep(monitor::kResultsReadTid);
        if (m_reader->ReadBank(m_tagImage.tid, BANK_TID, 0, TagImage::kTidWords) != 0) {
            ShowResultsStep(monitor::kResultsReadTidError);
            return false;
        }
        m_tagStatus.DecodeCalibrationAndGeometry(m_tagImage);

        ShowResultsStep(monitor::kResultsReadUser);
        if (m_reader->ReadBank(m_tagImage.user, BANK_USER, 0, m_tagStatus.userWords) != 0) {
            ShowResultsStep(monitor::kResultsReadUserError);
            return false;
        }
        lastStepError = monitor::kResultsReadUserError;

        // With the hard-reset box checked, the log counter comes from the low 9 bits of user word
        // 2. For example, 0x0305 gives 0x105, which is 261 entries.
        hardResetView = m_hardResetCheck->GetValue();
        if (hardResetView)
            m_tagStatus.logCounter = static_cast<int>(m_tagImage.user[2] & 0x1FF);

        // Word 8 and the log words the counter names, never past the image.
        ShowResultsStep(monitor::kResultsReadReserved);
        // A count of zero skips the reserved read, and the round still counts as successful.
        const int reservedWords = monitor::ResultsReservedCount(m_tagStatus.logCounter);
        if (reservedWords > 0) {
            lastStepError = monitor::kResultsReadReservedError;
            if (m_reader->ReadBank(m_tagImage.reserved, BANK_RESERVED, 8, reservedWords) != 0) {
                ShowResultsStep(monitor::kResultsReadReservedError);
                return false;
            }
        }
        return true;
    };
    // The read is one operation across its banks.
    const Operation done = RunInStep(steps);
    if (done == Operation::OutOfStep)
        ShowResultsStep(lastStepError);
    // StepFailed has already shown its error, so both outcomes other than Confirmed end here.
    if (done != Operation::Confirmed)
        return;

    m_resultsText->Clear();
    // The hard-reset choice is the one taken during the read, not the box's current state.
    monitor::DecodeForResults(m_tagStatus, m_tagImage, hardResetView, &m_epcText, &m_tidText);
    const std::string report = monitor::BuildMonitorReport(m_tagStatus, m_tagImage, m_epcText, m_tidText,
                                                           LocalClock(m_now()), monitor::ReportKind::Screen);
    m_resultsText->WriteText(monitor::ScreenText(report));
    // Writing leaves the view on the last line; the report reads from the top.
    m_resultsText->SetInsertionPoint(0);
    m_resultsText->ShowPosition(0);
    RepaintNow();
}

void CMainFrame::OnSaveMonitorData(wxCommandEvent&)
{
    if (!m_connected) {
        m_statusField->SetValue(monitor::kNoReader);
        return;
    }
    // The hard-reset view works on a copy: the live status stays as the
    // read-out decoded it, so a later save without the box is unaffected.
    const TagStatus status = monitor::ReportStatus(m_tagStatus, m_tagImage, m_hardResetCheck->GetValue());

    const wxString defaultName = monitor::DefaultReportFileName(LocalClock(m_now()));
    const wxString path = monitor::WithWildcardExtension(
        m_askFilePath(kSaveCaption, defaultName, kReportWildcard, wxFD_SAVE), kReportWildcard);
    if (path.empty())
        return;

    // An existing file needs an overwrite confirmation and a write-access check before the report
    // is built.
    if (wxFile::Exists(path)) {
        const int answer = wxMessageBox("File already exists. Overwrite file:\n" + path, kSaveCaption,
                                        wxYES_NO | wxICON_QUESTION, nullptr);
        if (answer != wxYES)
            return;
        if (const monitor::FileResult writable = monitor::CheckWritable(path); !writable) {
            wxMessageBox(monitor::FileMessage(monitor::kCannotWrite, path, writable), kSaveCaption, wxOK | wxICON_ERROR,
                         nullptr);
            return;
        }
    }

    const std::string report = monitor::BuildMonitorReport(status, m_tagImage, m_epcText, m_tidText,
                                                           LocalClock(m_now()), monitor::ReportKind::File);
    WriteOrComplain(path, report, kSaveCaption, m_fileCalls);
}

void CMainFrame::OnPageChanged(wxFlatNotebookEvent&)
{
    // Each page check is independent: the page being entered gets its own reset, and no other
    // page's display is changed.
    if (m_notebook->GetSelection() == m_notebook->GetPageIndex(m_inventoryPage))
        ResetInventoryDisplay();
    if (m_notebook->GetSelection() == m_notebook->GetPageIndex(m_monitorPage)) {
        ClearMonitorData();
        UpdateLogModeFields();
        ValidateConfigFields();
    }
    if (m_notebook->GetSelection() == m_notebook->GetPageIndex(m_graphicPage))
        ClearStartDate();
}
