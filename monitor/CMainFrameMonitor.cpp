// The "Data Monitor" page: the configuration fields and presets, and the
// Start Monitor, Get Monitor Status and Stop Monitor commands. The words,
// texts and rules come from the monitor core; the handlers run the steps
// against the reader one at a time and stop at the first failure.
#include "CMainFrame.h"

#include "CReader.h"
#include "ConfigFields.h"
#include "FixedColours.h"
#include "MonitorCommands.h"

#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <cerrno>
#include <ctime>
#include <optional>

namespace {

// Waits in milliseconds after the start command, after the stop command, and after reporting a
// hard reset, before the tag is read again.
constexpr int kStartWaitMs = 2000;
constexpr int kStopWaitMs = 1000;
constexpr int kHardResetWaitMs = 1000;
constexpr const char* kSaveCaption = "Save Configuration Data";
constexpr const char* kLoadCaption = "Load Preset Data";
constexpr const char* kPresetWildcard = "*.txt";

}  // namespace

// Configuration fields ------------------------------------------------------

wxTextCtrl* CMainFrame::ConfigField(int index) const
{
    // Index order is startup, interval, high limit, low limit, average, alarm. kConfigFieldRules
    // and ConfigTexts are indexed the same way. The index must lie in 0..CONFIG_FIELD_COUNT-1,
    // since the array is read without a check.
    wxTextCtrl* const fields[monitor::CONFIG_FIELD_COUNT] = {m_startupField,  m_intervalField, m_limitHighField,
                                                             m_limitLowField, m_averageField,  m_alarmField};
    return fields[index];
}

void CMainFrame::ValidateNumberField(wxTextCtrl* field, double defaultValue, double minimum, double maximum,
                                     double step, int decimals)
{
    // The field's text is replaced by the monitor core's validated text for the given default,
    // range, step and number of decimals.
    field->SetValue(monitor::ValidateNumberField(field->GetValue(), defaultValue, minimum, maximum, step, decimals));
}

void CMainFrame::ValidateConfigFields()
{
    // Each field is checked against the rule at its own index, so the rule table and ConfigField
    // must keep the same order.
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i) {
        const monitor::NumberFieldRule& rule = monitor::kConfigFieldRules[i];
        ValidateNumberField(ConfigField(i), rule.defaultValue, rule.minimum, rule.maximum, rule.step, rule.decimals);
    }
}

void CMainFrame::UpdateLogModeFields()
{
    // Whether the two limit fields can be edited, and their background colour, follow the log-mode
    // selection. Refresh repaints the new colour.
    const monitor::LimitFieldState state = monitor::LimitFieldStateFor(m_logModeRadio->GetSelection());
    for (wxTextCtrl* field : {m_limitHighField, m_limitLowField}) {
        field->SetEditable(state.editable);
        SetFixedBackground(field, wxColour(state.colour));
        field->Refresh();
    }
}

void CMainFrame::ResetStatusDisplay()
{
    m_statusField->SetValue(wxEmptyString);
    m_monitorGauge->SetValue(0);
    // Range 10 is the scale every monitor command uses for SetGauge. Save to File stays disabled
    // until a full read-out enables it again.
    m_monitorGauge->SetRange(10);
    m_saveToFileButton->Disable();
}

void CMainFrame::OnLogMode(wxCommandEvent&)
{
    ResetStatusDisplay();
    UpdateLogModeFields();
}

void CMainFrame::OnValueFocus(wxFocusEvent&)
{
    ResetStatusDisplay();
    // Any focus change in a bound field revalidates all six fields, not just the one being left.
    ValidateConfigFields();
}

// Presets -------------------------------------------------------------------

void CMainFrame::OnSavePreset(wxCommandEvent&)
{
    // The default file name carries the current time taken from m_now.
    const wxDateTime now(static_cast<time_t>(m_now()));
    // A name typed without an extension is saved as a preset, so that the
    // load prompt lists it.
    const wxString path = monitor::WithWildcardExtension(
        m_askFilePath(kSaveCaption, monitor::DefaultPresetFileName(now), kPresetWildcard, wxFD_SAVE), kPresetWildcard);
    // An empty path means the prompt was cancelled or gave no local file name.
    if (path.empty())
        return;

    if (wxFileName::FileExists(path)) {
        const int answer = wxMessageBox("File already exists. Overwrite file:\n" + path, kSaveCaption,
                                        wxYES_NO | wxICON_QUESTION, this);
        if (answer != wxYES)
            return;
        // An existing file is checked for write access only after the overwrite is confirmed, and
        // before anything is written to it.
        if (const monitor::FileResult writable = monitor::CheckWritable(path); !writable) {
            wxMessageBox(monitor::PresetFileMessage(monitor::kCannotWrite, path, writable), kSaveCaption,
                         wxOK | wxICON_ERROR, this);
            return;
        }
    }

    // Fields left empty or garbled (a failed read-out, say) are saved as
    // their validated values, never as text the preset cannot hold.
    ValidateConfigFields();
    monitor::ConfigTexts texts;
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i)
        texts[i] = ConfigField(i)->GetValue();
    // The preset stores the field values together with whether the outband log mode is selected.
    const monitor::ConfigValues values =
        monitor::ConfigFromTexts(texts, m_logModeRadio->GetSelection() == monitor::LOG_MODE_OUTBAND);
    const monitor::FileResult saved = monitor::SavePreset(path, values, m_fileCalls);
    if (!saved) {
        wxMessageBox(monitor::PresetFileMessage(monitor::kCannotWrite, path, saved), kSaveCaption, wxOK | wxICON_ERROR,
                     this);
    }
}

void CMainFrame::OnLoadPreset(wxCommandEvent&)
{
    // The prompt opens on the last preset path chosen.
    const wxString path = m_askFilePath(kLoadCaption, m_presetPath, kPresetWildcard, wxFD_OPEN);
    // A cancelled prompt reports no path; the last one stays the default.
    if (path.empty())
        return;
    // The path is remembered before the load, so a file that fails to load still becomes the next
    // default.
    m_presetPath = path;

    monitor::FileResult refused;
    const std::optional<monitor::ConfigValues> values = monitor::LoadPreset(m_presetPath, &refused);
    if (!values) {
        // Too large to be a preset, or no file at all: the fields stay as
        // they are.
        wxMessageBox(monitor::PresetFileMessage(monitor::kCannotRead, path, refused), kLoadCaption, wxOK | wxICON_ERROR,
                     this);
        return;
    }
    const monitor::ConfigTexts texts = monitor::PresetFieldTexts(*values);
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i)
        ConfigField(i)->SetValue(texts[i]);
    // The radio box is set before UpdateLogModeFields so the limit fields take the loaded mode's
    // state. The final validation then replaces any out-of-range preset value.
    m_logModeRadio->SetSelection(values->outband ? monitor::LOG_MODE_OUTBAND : monitor::LOG_MODE_CONTINUOUS);
    UpdateLogModeFields();
    ValidateConfigFields();
}

// Shared steps ----------------------------------------------------------------

bool CMainFrame::RunCaenInventoryStep()
{
    // Other vendors need no inventory first, and this step succeeds without calling the reader.
    if (m_reader->GetVendor() != VENDOR_CAEN)
        return true;
    // The CAEN bank operations work on the tag this inventory finds.
    char epc[CReader::TEXT_ROOM] = {};
    if (m_reader->Inventory(epc) != 0) {
        m_statusField->SetValue(monitor::kInventoryError);
        return false;
    }
    m_epcText = epc;
    return true;
}

// Readers that use ReadEpc ignore wordAddress and wordCount. The others read that range of the EPC
// bank. The gauge moves only on success.
bool CMainFrame::ReadEpcStep(int wordAddress, int wordCount, int gauge)
{
    ShowStep(monitor::kReadingEpc);
    int result;
    if (m_reader->UsesReadEpc())
        result = m_reader->ReadEpc(m_tagImage.epc);
    else
        result = m_reader->ReadBank(m_tagImage.epc, BANK_EPC, wordAddress, wordCount);
    if (result != 0) {
        m_statusField->SetValue(monitor::kReadingEpcError);
        return false;
    }
    SetGauge(gauge);
    return true;
}

bool CMainFrame::ReadTidStep(int gauge)
{
    ShowStep(monitor::kReadingTid);
    // The TID is read from word 0 for TagImage::kTidWords words.
    if (m_reader->ReadBank(m_tagImage.tid, BANK_TID, 0, TagImage::kTidWords) != 0) {
        m_statusField->SetValue(monitor::kReadingTidError);
        return false;
    }
    SetGauge(gauge);
    return true;
}

bool CMainFrame::WriteTagWord(int bank, int wordAddress, int value, const char* errorText, int gauge)
{
    if (m_reader->WriteBank(bank, wordAddress, value) != 0) {
        m_statusField->SetValue(errorText);
        return false;
    }
    // A negative gauge leaves the gauge as it is. StartCommandStep and the hard-reset steps may
    // rely on this.
    if (gauge >= 0)
        SetGauge(gauge);
    return true;
}

CMainFrame::Operation CMainFrame::RunInStep(const std::function<bool()>& steps, int rounds)
{
    // A round runs all steps and then asks the reader to confirm. A failed step ends at once with
    // no retry, while an unconfirmed round is run again. With rounds 3, two refused confirms and
    // then a 0 give Confirmed; three refusals give OutOfStep.
    for (int round = 0; round < rounds; ++round) {
        if (!steps())
            return Operation::StepFailed;
        if (m_reader->ConfirmOperation() == 0)
            return Operation::Confirmed;
    }
    return Operation::OutOfStep;
}

bool CMainFrame::ReadInStep(const std::function<bool()>& steps, const char* outOfStepText)
{
    const Operation done = RunInStep(steps);
    // Only OutOfStep writes outOfStepText here, because a failed step has already shown its own
    // error. The result is true only for Confirmed.
    if (done == Operation::OutOfStep)
        m_statusField->SetValue(outOfStepText);
    return done == Operation::Confirmed;
}

// Start Monitor -----------------------------------------------------------------

void CMainFrame::OnStartMonitor(wxCommandEvent&)
{
    // While this object lives, operator input outside modal boxes is dropped and a close request
    // is held until the handler returns.
    const BlockingCommand command(this);
    if (!m_connected) {
        m_statusField->SetValue(monitor::kNoReader);
        return;
    }
    ResetStatusDisplay();
    ValidateConfigFields();

    // Each write step first shows its texts one after another, then writes one word and moves the
    // gauge on success.
    const auto run = [this](const monitor::WriteStep& step) {
        for (const char* text : step.texts)
            ShowStep(text);
        return WriteTagWord(step.write.bank, step.write.address, step.write.value, step.errorText, step.gauge);
    };

    // The writes are built from the TID read: it must be in step first.
    if (!ReadInStep([this] { return RunCaenInventoryStep() && ReadEpcStep(2, 6, 1) && ReadTidStep(2); },
                    monitor::kReadingTidError))
        return;

    monitor::ConfigTexts texts;
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i)
        texts[i] = ConfigField(i)->GetValue();
    const monitor::ConfigValues config =
        monitor::ConfigFromTexts(texts, m_logModeRadio->GetSelection() == monitor::LOG_MODE_OUTBAND);
    // The configuration writes depend on TID word 3 and the current tag status. The first failed
    // write ends the command.
    for (const monitor::WriteStep& step : monitor::StartMonitorConfigSteps(config, m_tagImage.tid[3], m_tagStatus))
        if (!run(step))
            return;

    // The start date is the moment the date is written.
    for (const monitor::WriteStep& step : monitor::StartDateSteps(m_now()))
        if (!run(step))
            return;

    const monitor::WriteStep start =
        monitor::StartCommandStep(m_logModeRadio->GetSelection() == monitor::LOG_MODE_OUTBAND);
    if (!run(start))
        return;
    // A write is not repeated: a sequence out of step fails.
    if (m_reader->ConfirmOperation() != 0) {
        m_statusField->SetValue(start.errorText);
        return;
    }
    m_wait(kStartWaitMs);

    // The TID read back after the wait moves the gauge straight to 10.
    if (!ReadInStep([this] { return ReadTidStep(10); }, monitor::kReadingTidError))
        return;
    m_tagStatus.DecodeTid(m_tagImage);
    m_tidText = TidText(m_tagImage);

    m_statusField->SetValue(monitor::StartMonitorResultText(m_tagStatus));
    const monitor::ConfigTexts decoded = monitor::DecodedFieldTexts(m_tagStatus);
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i)
        ConfigField(i)->SetValue(decoded[i]);
    UpdateLogModeFields();
    // The fields now show what the tag reports rather than what was typed. Save to File stays off
    // because no full read-out has been made.
    m_saveToFileButton->Disable();
}

// Get Monitor Status and Stop Monitor ---------------------------------------------

void CMainFrame::OnGetMonitorStatus(wxCommandEvent&)
{
    const BlockingCommand command(this);
    if (!m_connected) {
        m_statusField->SetValue(monitor::kNoReader);
        return;
    }
    ResetStatusDisplay();
    // Gauge steps are 3 after the TID read, 7 after decoding and 10 once the text is shown.
    if (!ReadInStep([this] { return RunCaenInventoryStep() && ReadTidStep(3); }, monitor::kReadingTidError))
        return;
    monitor::DecodeMonitorStatus(m_tagStatus, m_tagImage);
    SetGauge(7);
    m_statusField->SetValue(monitor::MonitorStatusText(m_tagStatus));
    SetGauge(10);
}

void CMainFrame::OnStopMonitor(wxCommandEvent&)
{
    const BlockingCommand command(this);
    if (!m_connected) {
        m_statusField->SetValue(monitor::kNoReader);
        return;
    }
    ResetStatusDisplay();

    const auto run = [this](const monitor::WriteStep& step) {
        for (const char* text : step.texts)
            ShowStep(text);
        return WriteTagWord(step.write.bank, step.write.address, step.write.value, step.errorText, step.gauge);
    };

    // The EPC read here covers words 1 to 7, one word more than at start.
    if (!ReadInStep([this] { return RunCaenInventoryStep() && ReadEpcStep(1, 7, 1) && ReadTidStep(2); },
                    monitor::kReadingTidError))
        return;
    // Mode and command status are decoded from the fresh image before the stop word is built.
    m_tagStatus.DecodeModeAndCmdStatus(m_tagImage);

    // The tag's own mode bit decides the stop word, not the radio box.
    const monitor::WriteStep stop = monitor::StopCommandStep(m_tagImage.tid[2]);
    if (!run(stop))
        return;
    if (m_reader->ConfirmOperation() != 0) {
        m_statusField->SetValue(stop.errorText);
        return;
    }
    m_wait(kStopWaitMs);

    if (!ReadInStep([this] { return ReadTidStep(8); }, monitor::kReadingTidError))
        return;
    m_tagStatus.DecodeTid(m_tagImage);
    m_tidText = TidText(m_tagImage);

    // If the decoded status still shows the log as started after the stop, the hard-reset writes
    // follow.
    if (m_tagStatus.logStarted) {
        // The log did not stop: save the status and clear the start flags by hand.
        ShowStep(monitor::kHardResetText);
        m_reader->ReportVbatProblem();
        m_wait(kHardResetWaitMs);
        const char* lastError = nullptr;
        // lastError keeps the error text of the last write, which is then used for the single
        // confirmation. With no hard-reset steps, lastError stays null and nothing is confirmed.
        for (const monitor::WriteStep& step : monitor::HardResetSteps(m_tagImage.tid[2])) {
            if (!run(step))
                return;
            lastError = step.errorText;
        }
        if (lastError && m_reader->ConfirmOperation() != 0) {
            m_statusField->SetValue(lastError);
            return;
        }
    } else {
        m_statusField->SetValue(monitor::kLoggingStopped);
    }

    // The radio box follows the tag's decoded mode, not the operator's earlier choice.
    m_logModeRadio->SetSelection(m_tagStatus.logModeOutband ? monitor::LOG_MODE_OUTBAND : monitor::LOG_MODE_CONTINUOUS);
    const monitor::ConfigTexts decoded = monitor::DecodedFieldTexts(m_tagStatus);
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i)
        ConfigField(i)->SetValue(decoded[i]);
    UpdateLogModeFields();
    SetGauge(10);
}
