// The "Tag Inventory" page (cycles, reader default) and the configuration
// fields with their presets, from the main window.
#include "MonitorBench.h"

#include "ExpectBox.h"
#include "FileFaults.h"
#include "KolResources.h"

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/testing.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

using guitest::Pump;
using guitest::SameImage;
using guitest::WaitFor;
using kol::sim::SimTag;

namespace {

// Compares the icon's current bitmap pixel by pixel with the named resource at 32 pixels, so the
// tests check which icon is shown rather than which name was set.
bool Shows(wxStaticBitmap* icon, const char* name)
{
    return SameImage(icon->GetBitmap(), KolBitmap(name, 32));
}

// Reads the whole file in binary, 4096 bytes at a time. A file that cannot be opened gives an
// empty string and no failure, so callers catch it by comparing the content.
std::string ReadAll(const wxString& path)
{
    wxFFile file(path, "rb");
    std::string bytes;
    if (file.IsOpened()) {
        char buffer[4096];
        size_t n;
        // Read returns 0 at end of file or on error, which ends the loop.
        while ((n = file.Read(buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
    }
    return bytes;
}

// Binary mode keeps "\r\n" exactly as given. The ASSERTs only return from this helper, so a caller
// goes on after a failed write, but the failure is still recorded against the test.
void WriteAll(const wxString& path, const std::string& bytes)
{
    wxFFile file(path, "wb");
    ASSERT_TRUE(file.IsOpened());
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()) == bytes.size());
}

// The seven entries, in key order with CRLF line ends, that a save writes when every field is
// empty. Tests compare files with it byte for byte.
const char* const kDefaultPreset = "Value_STARTUP=1\r\nValue_LOGINTERVALL=1\r\nValue_TLIMH=5\r\nValue_TLIML=-5\r\n"
                                   "Value_AAV=0\r\nValue_ALCNT=20\r\nLogMode=0\r\n";

// Inventory ---------------------------------------------------------------

TEST_F(MonitorBench, OnePressRunsOneCycle)
{
    Connect(VENDOR_SCEMTEC);
    // Connect's own ASSERTs only leave Connect, so the test has to check here and stop itself.
    if (HasFatalFailure())
        return;
    // A marker value: if it is still there right after the press, the cycle did not run inside the
    // button handler.
    m_frame->m_epcField->SetValue("old");
    Press(m_frame->m_inventoryButton);
    EXPECT_TRUE(m_frame->m_inventoryTimer->IsRunning());
    EXPECT_EQ(m_frame->m_epcField->GetValue(), "old") << "the cycle waits for the timer";

    // The inventory gauge has range 2, and it reaching 2 marks a finished cycle (inventory, then
    // TID read).
    ASSERT_TRUE(WaitFor([this] { return m_frame->m_inventoryGauge->GetValue() == 2; }));
    EXPECT_FALSE(m_frame->m_continuousCheck->IsChecked());
    EXPECT_FALSE(m_frame->m_reader->m_continuousInventory);
    EXPECT_FALSE(m_frame->m_epcText.empty());
    EXPECT_EQ(m_frame->m_epcField->GetValue(), wxString(m_frame->m_epcText));
    EXPECT_EQ(m_frame->m_tidField->GetValue(), wxString(m_frame->m_tidText));
    EXPECT_NE(m_frame->m_tidText.find("3412"), std::string::npos) << m_frame->m_tidText;
    EXPECT_TRUE(Shows(m_frame->m_epcIcon, "ICO_INVENTORY_FOUND"));
    EXPECT_TRUE(Shows(m_frame->m_tidIcon, "ICO_INVENTORY_FOUND"));
    EXPECT_EQ(m_frame->m_inventoryGauge->GetRange(), 2);

    // No second cycle: a tag leaving the field goes unnoticed.
    m_tag.SetInField(false);
    // If a second cycle ran during these 400 ms, the missing tag would turn the EPC field into
    // "Not Found", so an unchanged field proves no cycle ran.
    Pump(400);
    EXPECT_FALSE(m_frame->m_inventoryTimer->IsRunning());
    EXPECT_EQ(m_frame->m_epcField->GetValue(), wxString(m_frame->m_epcText));
}

// A tag that answers the inventory but not the TID read.
TEST_F(MonitorBench, FailedTidReadKeepsTheFoundEpc)
{
    Connect(VENDOR_METRATEC);
    if (HasFatalFailure())
        return;
    // The unanswered TID read waits out only 100 ms, so the cycle ends well within WaitFor's
    // limit.
    m_frame->m_reader->m_timing.replyTimeoutMs = 100;
    // Requests beginning with "RDT SSL TID" get an empty reply. Every other request returns
    // nullopt and is answered by the simulated reader as usual.
    m_serial->SetResponder([](const kol::sim::Bytes& request) -> std::optional<kol::sim::Bytes> {
        if (std::string(request.begin(), request.end()).rfind("RDT SSL TID", 0) == 0)
            return kol::sim::Bytes{};  // no answer
        return std::nullopt;
    });
    Press(m_frame->m_inventoryButton);
    ASSERT_TRUE(WaitFor([this] { return m_frame->m_inventoryGauge->GetValue() == 2; }));
    EXPECT_EQ(m_frame->m_epcField->GetValue(), wxString(m_frame->m_epcText));
    EXPECT_TRUE(Shows(m_frame->m_epcIcon, "ICO_INVENTORY_FOUND"));
    EXPECT_EQ(m_frame->m_tidField->GetValue(), "Not Found");
    EXPECT_TRUE(Shows(m_frame->m_tidIcon, "ICO_INVENTORY_FAIL"));
    // Puts the default answers back so the rest of the test and its teardown are not affected.
    m_serial->SetResponder(nullptr);
}

TEST_F(MonitorBench, ContinuousCyclesRunUntilTheBoxIsCleared)
{
    Connect(VENDOR_METRATEC);
    if (HasFatalFailure())
        return;
    m_frame->m_reader->m_timing.replyTimeoutMs = 100;
    // The box is ticked before the press, so the press hands continuous mode to the reader
    // (checked below).
    m_frame->m_continuousCheck->SetValue(true);
    Press(m_frame->m_inventoryButton);

    ASSERT_TRUE(WaitFor([this] { return Shows(m_frame->m_tidIcon, "ICO_INVENTORY_FOUND"); }));
    EXPECT_TRUE(m_frame->m_reader->m_continuousInventory);
    // Later cycles see the tag leave and come back.
    m_tag.SetInField(false);
    // With the tag gone, a later cycle writes "Not Found", leaves the TID empty and shows the
    // search icon.
    ASSERT_TRUE(WaitFor([this] { return m_frame->m_epcField->GetValue() == "Not Found"; }));
    EXPECT_TRUE(Shows(m_frame->m_epcIcon, "ICO_INVENTORY_FAIL"));
    EXPECT_EQ(m_frame->m_tidField->GetValue(), "") << "no TID read without a tag";
    EXPECT_TRUE(Shows(m_frame->m_tidIcon, "ICO_INVENTORY_SEARCH"));
    m_tag.SetInField(true);
    ASSERT_TRUE(WaitFor([this] { return Shows(m_frame->m_epcIcon, "ICO_INVENTORY_FOUND"); }));

    // Clearing the box lets the cycle that is already running finish. The wait needs both a
    // stopped timer and a full gauge, so it only passes once that last cycle has ended.
    m_frame->m_continuousCheck->SetValue(false);
    ASSERT_TRUE(WaitFor(
        [this] { return !m_frame->m_inventoryTimer->IsRunning() && m_frame->m_inventoryGauge->GetValue() == 2; }));
    m_tag.SetInField(false);
    Pump(400);
    EXPECT_EQ(m_frame->m_epcField->GetValue(), wxString(m_frame->m_epcText)) << "no cycle after the box was cleared";
}

TEST_F(MonitorBench, ReaderDefaultResetsTheReader)
{
    // Each vendor is checked its own way: FEIG through the binary requests m_feig records,
    // Metratec through the serial log's text.
    for (ReaderVendor vendor : {VENDOR_FEIG, VENDOR_METRATEC}) {
        SCOPED_TRACE(VendorName(vendor));
        // The previous vendor's reader is disconnected and m_feig reset, so the `if (m_feig)`
        // branches below pick the current vendor.
        if (m_frame->m_reader->IsConnected()) {
            m_frame->m_reader->Disconnect();
            m_feig.reset();
        }
        Connect(vendor);
        if (HasFatalFailure())
            return;
        // The logs and waits are cleared, so only what the Reader Default press causes is counted.
        if (m_feig)
            m_feig->ClearRequests();
        if (m_serial)
            m_serial->ClearLog();
        m_waits.clear();

        Press(m_frame->m_readerDefaultButton);

        EXPECT_EQ(m_frame->m_epcField->GetValue(), "Reader set to default status");
        EXPECT_EQ(m_frame->m_tidField->GetValue(), "");
        EXPECT_EQ(m_frame->m_inventoryGauge->GetValue(), 2);
        EXPECT_EQ(m_frame->m_inventoryGauge->GetRange(), 2);
        // Exactly one wait of 1000 ms is taken after the reset.
        EXPECT_EQ(m_waits, std::vector<int>{1000});
        if (m_feig) {
            // The configuration reset of the EEPROM, nothing else.
            const auto requests = m_feig->Requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].command, 0x83);
            EXPECT_EQ(requests[0].data, std::vector<uint8_t>{0xC0});
        } else {
            const auto requests = m_serial->Requests();
            ASSERT_FALSE(requests.empty());
            // Only the first request is checked: it must be the reset command "RST\r".
            EXPECT_EQ(std::string(requests[0].begin(), requests[0].end()), "RST\r");
        }
    }
}

// Fields ------------------------------------------------------------------

TEST_F(MonitorBench, FocusChangesValidateAllFieldsAndResetTheStatus)
{
    // Sets up a state that validation must undo: an enabled save button, a status text, a
    // part-filled gauge and six field texts that are out of range or badly formed.
    m_frame->m_saveToFileButton->Enable();
    m_frame->m_statusField->SetValue("Logging Stopped");
    m_frame->m_monitorGauge->SetValue(7);
    SetFields({"12abc", "60000.5", "-0.05", "80.06", "7.5", "429.5"});

    // One kill-focus event goes to the alarm field alone, yet all six fields are validated.
    wxFocusEvent event(wxEVT_KILL_FOCUS, m_frame->m_alarmField->GetId());
    event.SetEventObject(m_frame->m_alarmField);
    m_frame->m_alarmField->ProcessWindowEvent(event);

    // The fields are in preset key order. "60000.5" becomes "60000", "-0.05" becomes "-0.1",
    // "80.06" becomes "80.0", "7.5" becomes "8", "429.5" becomes "430", and "12abc" becomes "1".
    EXPECT_EQ(FieldTexts(), (std::vector<wxString>{"1", "60000", "-0.1", "80.0", "8", "430"}));
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "");
    // The field change throws away any read-out: the status is cleared, the gauge goes back to 0
    // of 10, and saving is disabled.
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 0);
    EXPECT_EQ(m_frame->m_monitorGauge->GetRange(), 10);
    EXPECT_FALSE(m_frame->m_saveToFileButton->IsEnabled());
}

TEST_F(MonitorBench, LogModeSwitchesTheLimitFields)
{
    SetFields({"1", "1", "12.5", "-3.0", "0", "20"});
    m_frame->m_saveToFileButton->Enable();
    struct Case
    {
        int selection;
        bool editable;
        const char* colour;
    };
    // Mode 1 makes both limit fields editable on white. Mode 0 makes them read-only on grey but
    // leaves them enabled.
    for (const Case& c : {Case{1, true, "WHITE"}, Case{0, false, "GREY"}}) {
        m_frame->m_logModeRadio->SetSelection(c.selection);
        wxCommandEvent event(wxEVT_RADIOBOX, m_frame->m_logModeRadio->GetId());
        event.SetInt(c.selection);
        event.SetEventObject(m_frame->m_logModeRadio);
        // SetSelection sends no event in wxWidgets, so the radio event is built and processed by
        // hand to make the window's handler run.
        m_frame->m_logModeRadio->ProcessWindowEvent(event);
        for (wxTextCtrl* field : {m_frame->m_limitHighField, m_frame->m_limitLowField}) {
            EXPECT_EQ(field->IsEditable(), c.editable) << c.colour;
            EXPECT_EQ(field->GetBackgroundColour(), wxColour(c.colour));
            EXPECT_TRUE(field->IsEnabled());
        }
        EXPECT_FALSE(m_frame->m_saveToFileButton->IsEnabled());
    }
    // Switching mode only changes how the fields look and whether they can be edited; the typed
    // limit stays.
    EXPECT_EQ(m_frame->m_limitHighField->GetValue(), "12.5") << "the values stay";
}

// Presets -----------------------------------------------------------------

class PresetBench : public MonitorBench
{
protected:
    // Every file prompt answers with the next path (empty: cancelled) and
    // records what it was asked.
    void Answer(const wxString& path)
    {
        // Replaces the window's file prompt. The path is captured by value, so every prompt
        // returns it until Answer is called again, and each call is logged in m_asked.
        m_frame->m_askFilePath = [this, path](const wxString& message, const wxString& defaultName,
                                              const wxString& wildcard, long style) {
            m_asked.push_back({message, defaultName, wildcard, style});
            return path;
        };
    }

    // Builds a path in the simulator's root folder, which serves as the test's scratch folder.
    wxString InRoot(const char* name) const { return wxString(m_ports.Root()) + "/" + name; }

    // Saves the page's values into path, which fails for the reason given
    // (room: the bytes a full disk takes, 0 for no such fault). An existing
    // file (old) is asked about first.
    void ExpectFailedSave(const wxString& path, const std::optional<std::string>& old, size_t room,
                          const std::string& reason)
    {
        // An existing old file makes the save ask about overwriting before it fails.
        if (old)
            WriteAll(path, *old);
        const std::string folder = std::string(wxFileName(path).GetPath().utf8_str());
        // A snapshot of the folder, so the test can show that a failed save leaves no temporary or
        // partial file behind.
        const std::vector<std::string> before = NamesIn(folder);
        Answer(path);
        // Swaps in file calls on which only `room` bytes can be written, so larger writes fail
        // with a full disk.
        if (room > 0)
            m_frame->m_fileCalls = FullDisk(room);
        const ExpectBox failed("Could not write file:\n" + path + "\n(" + reason + ")", kSaveCaption,
                               wxOK | wxICON_ERROR, wxID_OK);
        // With an old file, two boxes come in order: the overwrite question answered Yes, then the
        // failure box.
        if (old) {
            wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                          ExpectBox("File already exists. Overwrite file:\n" + path, kSaveCaption,
                                    wxYES_NO | wxICON_QUESTION, wxID_YES),
                          failed);
            EXPECT_EQ(ReadAll(path), *old);
        } else {
            wxTEST_DIALOG(Press(m_frame->m_savePresetButton), failed);
            EXPECT_FALSE(wxFileName::FileExists(path));
        }
        EXPECT_EQ(NamesIn(folder), before);
        // Puts back the default file calls, so later saves in the same test write normally.
        m_frame->m_fileCalls = monitor::FileCalls();
    }

    // Uses the error_code overload, so a missing folder gives an empty list instead of throwing.
    // The names are sorted so comparisons do not depend on directory order.
    static std::vector<std::string> NamesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The caption shared by the overwrite question and the failure box of a preset save.
    static constexpr const char* kSaveCaption = "Save Configuration Data";

    struct Asked
    {
        wxString message, defaultName, wildcard;
        long style;
    };
    std::vector<Asked> m_asked;
};

TEST_F(PresetBench, SaveWritesTheSevenEntriesWithCrLf)
{
    // 2026-12-17 05:30:00 UTC; the default name is in local time.
    m_clock = 1797485400;
    const wxString path = InRoot("preset.txt");
    // The prompt is asked once and answered with the path. The recorded message, default name,
    // wildcard and style are checked below.
    Answer(path);
    // Empty fields, as after a failed read-out, are saved as their defaults.
    SetFields({"", "", "", "", "", ""});
    Press(m_frame->m_savePresetButton);

    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].message, "Save Configuration Data");
    EXPECT_EQ(m_asked[0].defaultName,
              wxDateTime(static_cast<time_t>(m_clock)).Format("ConfigurationData_%Y%m%d_%H%M%S.txt"));
    EXPECT_EQ(m_asked[0].wildcard, "*.txt");
    EXPECT_EQ(m_asked[0].style, wxFD_SAVE);
    EXPECT_EQ(ReadAll(path), kDefaultPreset);
}

TEST_F(PresetBench, OverwriteAsksAndKeepsOtherEntries)
{
    const wxString path = InRoot("existing.txt");
    // A file with foreign keys, a section and one of the preset's own keys, to show that a save
    // only touches its seven keys.
    const std::string before = "Operator=Ann\r\nValue_ALCNT=3\r\n[Site]\r\nRoom=4\r\n";
    WriteAll(path, before);
    Answer(path);
    SetFields({"2", "3", "6.5", "-7.0", "1", "100"});
    m_frame->m_logModeRadio->SetSelection(1);

    // Answered No: the file is left byte for byte.
    wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                  wxExpectModal<wxMessageDialog>(wxNO).Describe("overwrite question, answered No"));
    EXPECT_EQ(ReadAll(path), before);

    wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                  wxExpectModal<wxMessageDialog>(wxYES).Describe("overwrite question, answered Yes"));
    const std::string after = ReadAll(path);
    // Foreign lines stay. Value_ALCNT=3 becomes 100, and the low-limit field "-7.0" is written as
    // "-7".
    for (const char* line : {"Operator=Ann\r\n", "Value_ALCNT=100\r\n", "[Site]\r\n", "Room=4\r\n",
                             "Value_STARTUP=2\r\n", "Value_TLIMH=6.5\r\n", "Value_TLIML=-7\r\n", "LogMode=1\r\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << " in\n" << after;
    // The old value is replaced in place and not kept beside the new one.
    EXPECT_EQ(after.find("Value_ALCNT=3"), std::string::npos);
}

TEST_F(PresetBench, FileThatCannotBeWrittenIsReported)
{
    const wxString path = InRoot("locked.txt");
    WriteAll(path, "LogMode=1\r\n");
    ASSERT_EQ(chmod(path.utf8_str().data(), 0444), 0);
    // Root ignores permission bits, so the refusal cannot be produced; the test skips.
    if (access(path.utf8_str().data(), W_OK) == 0)
        GTEST_SKIP() << "this user may write any file";
    Answer(path);
    wxTEST_DIALOG(
        Press(m_frame->m_savePresetButton),
        ExpectBox("File already exists. Overwrite file:\n" + path, kSaveCaption, wxYES_NO | wxICON_QUESTION, wxID_YES),
        ExpectBox("Could not write file:\n" + path + "\n(Permission denied)", kSaveCaption, wxOK | wxICON_ERROR,
                  wxID_OK));
    // Even after Yes, a refused write leaves the old content.
    EXPECT_EQ(ReadAll(path), "LogMode=1\r\n");
}

// A save that fails shows one box of ours with the file and the system's
// reason; the old preset stays as it was and nothing is left beside it.
TEST_F(PresetBench, FailedSaveKeepsTheOldPresetAndSaysWhy)
{
    struct Row
    {
        const char* name;
        const char* file;
        std::optional<std::string> old;  // the file before, if there is one
        size_t room;                     // bytes the disk takes, 0: as many as written
        const char* reason;
    };
    // 70000 bytes of filler goes past the 65536-byte limit for a preset, so the old file is
    // refused as not a preset.
    const std::string tooLarge = "Value_STARTUP=9\r\n" + std::string(70000, ';');
    // The full disk row allows only 10 bytes, far fewer than the new content needs.
    const Row rows[] = {
        {"full disk", "full.txt", std::string("Operator=Ann\r\nValue_ALCNT=3\r\n"), 10, "No space left on device"},
        {"missing folder", "none/preset.txt", std::nullopt, 0, nullptr},
        {"not a preset", "huge.txt", tooLarge, 0, "File too large: a preset has at most 65536 bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The missing folder's reason names the folder under the scratch root, which is only known
        // at run time, so it is built here.
        const std::string reason =
            row.reason ? row.reason
                       : "The folder does not allow it: " + m_ports.Root() + "/none: No such file or directory";
        ExpectFailedSave(InRoot(row.file), row.old, row.room, reason);
    }
}

// A preset in a read-only folder is saved in place; a full disk still keeps
// the old one, and a new preset there is refused as the folder's doing.
// Runs unprivileged only: root writes into any folder.
TEST_F(PresetBench, ReadOnlyFolderSavesInPlaceAndRefusesNewPresets)
{
    const std::string folder = m_ports.Root() + "/locked";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const wxString path = InRoot("locked/preset.txt");
    WriteAll(path, "Operator=Ann\r\n");
    // The folder becomes read-only only after the preset exists, so the file can still be written
    // but nothing new can be made beside it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // False for root, which writes into any folder; the checks are then skipped.
    const bool refused = access(folder.c_str(), W_OK) != 0;
    if (refused) {
        ExpectFailedSave(path, std::string("Operator=Ann\r\n"), 10, "No space left on device");
        ExpectFailedSave(InRoot("locked/new.txt"), std::nullopt, 0,
                         "The folder does not allow it: " + folder + ": Permission denied");
        Answer(path);
        SetFields({"", "", "", "", "", ""});
        wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                      wxExpectModal<wxMessageDialog>(wxYES).Describe("overwrite question, answered Yes"));
        // Saved in place: the foreign line stays and the seven entries follow it.
        EXPECT_EQ(ReadAll(path), "Operator=Ann\r\n" + std::string(kDefaultPreset));
    }
    // The write bit is restored before the skip, because GTEST_SKIP returns, so the scratch folder
    // can be removed.
    chmod(folder.c_str(), 0755);
    if (!refused)
        GTEST_SKIP() << "this user may write into any folder";
}

// In a sticky folder (as /tmp is), a preset that another user keeps and
// lets others write is saved, and stays that user's (a file made by
// scripts/test-unprivileged).
TEST_F(PresetBench, StickyFolderPresetOfAnotherUserIsSaved)
{
    const char* shared = std::getenv("KOL_SHARED_DIR");
    if (!shared || geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user and files of a second one (KOL_SHARED_DIR)";
    const wxString path = wxString(shared) + "/sticky/preset.txt";
    struct stat before;
    ASSERT_EQ(stat(path.utf8_str().data(), &before), 0);
    // The preset must belong to another user for the owner check to mean anything.
    ASSERT_NE(before.st_uid, geteuid());
    // The file lets others write, so the test user can reset its content.
    WriteAll(path, "Operator=Ann\r\n");
    Answer(path);
    SetFields({"", "", "", "", "", ""});
    wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                  wxExpectModal<wxMessageDialog>(wxYES).Describe("overwrite question, answered Yes"));
    EXPECT_EQ(ReadAll(path), "Operator=Ann\r\n" + std::string(kDefaultPreset));
    struct stat after;
    ASSERT_EQ(stat(path.utf8_str().data(), &after), 0);
    // Saving must not swap in a new file, which would belong to the test user.
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// A name typed without an extension is saved as a preset (".txt"), so that
// the load prompt lists it; the overwrite question names that file. A name
// with an extension keeps it.
TEST_F(PresetBench, TypedNameGetsThePresetExtension)
{
    Answer(InRoot("mypreset"));
    SetFields({"", "", "", "", "", ""});
    Press(m_frame->m_savePresetButton);
    EXPECT_EQ(ReadAll(InRoot("mypreset.txt")), kDefaultPreset);
    // The save goes to mypreset.txt only; no file under the bare name is made.
    EXPECT_FALSE(wxFileName::Exists(InRoot("mypreset")));

    // Typing the same bare name again asks about the ".txt" file, and No leaves it.
    wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                  ExpectBox("File already exists. Overwrite file:\n" + InRoot("mypreset.txt"), kSaveCaption,
                            wxYES_NO | wxICON_QUESTION, wxID_NO));

    Answer(InRoot("mypreset.ini"));
    Press(m_frame->m_savePresetButton);
    EXPECT_EQ(ReadAll(InRoot("mypreset.ini")), kDefaultPreset);
}

// A pipe is no preset: loading it is refused at once (nobody writes it, and
// the window does not wait), the fields stay.
TEST_F(PresetBench, LoadRefusesAPipeAtOnce)
{
    const wxString path = InRoot("preset.fifo");
    ASSERT_EQ(mkfifo(path.utf8_str().data(), 0600), 0);
    Answer(path);
    const std::vector<wxString> typed = {"2", "3", "6.5", "-7.0", "1", "100"};
    SetFields(typed);
    // The load is refused before any read. Opening a pipe with no writer for reading would block
    // the window.
    wxTEST_DIALOG(
        Press(m_frame->m_loadPresetButton),
        ExpectBox("Could not read file:\n" + path + "\n(Not a regular file: " + path + " is a named pipe (FIFO))",
                  "Load Preset Data", wxOK | wxICON_ERROR, wxID_OK));
    EXPECT_EQ(FieldTexts(), typed) << "the fields stay";
}

// Saving over a preset with 8-bit comments and a group of another program
// changes only the seven values; every other byte stays.
TEST_F(PresetBench, SaveKeepsTheBytesOfOtherLines)
{
    const wxString path = InRoot("shared.txt");
    // The bytes above 0x7F are not valid UTF-8, so decoding and re-encoding the file would change
    // them.
    const std::string comment = "; Ger\xE4t f\xFCr 20\xB0"
                                "C\r\n";
    const std::string group = "[K\xFChlraum]\r\nOrt=Halle 3 \xB7 S\xFC"
                              "d\r\n";
    WriteAll(path, comment + "Value_STARTUP=9\r\n" + group);
    Answer(path);
    SetFields({"", "", "", "", "", ""});
    wxTEST_DIALOG(Press(m_frame->m_savePresetButton),
                  wxExpectModal<wxMessageDialog>(wxYES).Describe("overwrite question, answered Yes"));
    // STARTUP=9 becomes 1 on its own line. The six missing entries follow it, ahead of the
    // section, and every other byte is kept.
    EXPECT_EQ(ReadAll(path), comment +
                                 "Value_STARTUP=1\r\nValue_LOGINTERVALL=1\r\nValue_TLIMH=5\r\nValue_TLIML=-5\r\n"
                                 "Value_AAV=0\r\nValue_ALCNT=20\r\nLogMode=0\r\n" +
                                 group);
}

TEST_F(PresetBench, LoadRefusesAFileTooLargeForAPreset)
{
    const wxString path = InRoot("huge.txt");
    WriteAll(path, "Value_STARTUP=9\r\n" + std::string(70000, ';'));
    Answer(path);
    const std::vector<wxString> typed = {"2", "3", "6.5", "-7.0", "1", "100"};
    SetFields(typed);
    wxTEST_DIALOG(Press(m_frame->m_loadPresetButton),
                  ExpectBox("Could not read file:\n" + path + "\n(File too large: a preset has at most 65536 bytes)",
                            "Load Preset Data", wxOK | wxICON_ERROR, wxID_OK));
    EXPECT_EQ(FieldTexts(), typed) << "the fields stay";
    // A refused load still stores the path.
    EXPECT_EQ(m_frame->m_presetPath, path) << "the next prompt starts from it";
}

TEST_F(PresetBench, LoadValidatesAndRemembersThePath)
{
    struct Case
    {
        const char* content;
        std::vector<wxString> fields;
        int mode;
    };
    // ALCNT 999 is clamped to 430 with every other field at its default. STARTUP 2.7 gives "1".
    // Plain "\n" line ends are read. In the third case, 12.34 becomes 12.3, -60 becomes -50.0, AAV
    // 16 becomes 15, and LogMode=1 selects mode 1.
    const Case cases[] = {
        {"Value_ALCNT=999\r\n", {"1", "1", "5.0", "-5.0", "0", "430"}, 0},
        {"Value_STARTUP=2.7\n", {"1", "1", "5.0", "-5.0", "0", "20"}, 0},
        {"Value_STARTUP=9\nValue_TLIMH=12.34\nValue_TLIML=-60\nValue_AAV=16\nLogMode=1\n",
         {"9", "1", "12.3", "-50.0", "15", "20"},
         1},
    };
    m_frame->m_saveToFileButton->Enable();
    // The status text and the enabled save button are set so the test can show that loading leaves
    // both alone.
    m_frame->m_statusField->SetValue("kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const wxString path = InRoot("load.txt");
        WriteAll(path, c.content);
        Answer(path);
        // Cleared for each case, so every load is shown to ask exactly once.
        m_asked.clear();
        Press(m_frame->m_loadPresetButton);
        EXPECT_EQ(FieldTexts(), c.fields);
        EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), c.mode);
        EXPECT_EQ(m_frame->m_limitHighField->IsEditable(), c.mode == 1);
        EXPECT_EQ(m_frame->m_presetPath, path);
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].message, "Load Preset Data");
        EXPECT_EQ(m_asked[0].style, wxFD_OPEN);
    }
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "kept") << "loading leaves the status display";
    EXPECT_TRUE(m_frame->m_saveToFileButton->IsEnabled());

    // The next prompt starts from the last path; a cancelled one changes nothing.
    Answer(wxEmptyString);
    m_asked.clear();
    SetFields({"a", "b", "c", "d", "e", "f"});
    Press(m_frame->m_loadPresetButton);
    ASSERT_EQ(m_asked.size(), 1u);
    // The prompt's default name is the last path loaded.
    EXPECT_EQ(m_asked[0].defaultName, InRoot("load.txt"));
    EXPECT_EQ(FieldTexts(), (std::vector<wxString>{"a", "b", "c", "d", "e", "f"}));
}

}  // namespace
