/*
 * Builds and drives the main window for each readout test. SetUp makes a working folder under the
 * ports' root, moves the process into it, and creates the window with a fixed clock, waits that
 * take no time, and a file prompt that records each suggested name and answers with
 * m_promptAnswer. Tests then connect through Connect or ConnectReader, run the monitor, and press
 * buttons through Press. TearDown closes whatever window is left, stops the simulators and returns
 * to the old folder. ReadFile, NamesIn and LocalText need no window.
 */
#include "ReadoutFixture.h"

#include <wx/filedlg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>

using guitest::Click;
using guitest::Pump;

// One row per family, named for test output; parameterised suites run once for each row.
const FamilyRow kFamilies[6] = {
    {"SCEMTEC", VENDOR_SCEMTEC}, {"METRATEC", VENDOR_METRATEC}, {"HARTING", VENDOR_HARTING},
    {"FEIG", VENDOR_FEIG},       {"CAEN", VENDOR_CAEN},         {"Dravik", VENDOR_DRAVIK},
};

void ReadoutFixture::SetUp()
{
    ASSERT_TRUE(m_ports.Ok());
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldDir = cwd;
    m_workDir = m_ports.Root() + "/work";
    // mkdir fails when the folder already exists, and that failure stops SetUp.
    ASSERT_EQ(mkdir(m_workDir.c_str(), 0755), 0);
    ASSERT_EQ(chdir(m_workDir.c_str()), 0);

    m_frame = new ReadoutFrame;
    // Every call to m_now returns kClock, so default file names and dates in reports are fixed.
    m_frame->m_now = [] { return kClock; };
    // The window's waits return at once, whatever their length.
    m_frame->m_wait = [](int) {};
    m_frame->m_askFilePath = [this](const wxString& message, const wxString& name, const wxString& wildcard,
                                    long style) {
        EXPECT_EQ(message, "Save Monitor Data");
        EXPECT_EQ(wildcard, "*.xls");
        EXPECT_EQ(style, static_cast<long>(wxFD_SAVE));
        m_promptNames.push_back(name);
        // An empty m_promptAnswer answers the prompt as a cancel would.
        return m_promptAnswer;
    };
    m_frame->Show();
    m_frame->Raise();
    // Lets the show and raise events run before the test starts.
    Pump(300);
}

void ReadoutFixture::TearDown()
{
    // m_frame is a weak reference and is already null if the window has closed. Destroy only
    // schedules the deletion; the Pump below carries it out, after which the reference must read
    // null.
    if (m_frame)
        m_frame->Destroy();
    Pump(100);
    EXPECT_FALSE(m_frame) << "the main window outlived the test";
    StopSims();
    EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
}

void ReadoutFixture::Connect(ReaderVendor vendor)
{
    std::string error;
    ASSERT_TRUE(StartSim(vendor, kCom, error)) << error;
    ConnectReader(vendor);
}

void ReadoutFixture::ConnectReader(ReaderVendor vendor)
{
    CReader* reader = m_frame->m_reader;
    // m_scanEnable is indexed from slot 0 for vendor value 1.
    reader->m_scanEnable[vendor - 1] = true;
    // The connect dialog's default bus addresses.
    reader->m_deviceAddress = 63;
    reader->m_pcAddress = 17;
    reader->m_timing.replyTimeoutMs = 300;
    reader->m_timing.dravikTriggerWaitMs = 1;
    reader->m_timing.hartingTriggerWaitMs = 1;
    reader->m_timing.feigTriggerWaitMs = 1;
    reader->m_timing.triggerNoRequestMs = 1;
    // The scan must find a reader on kCom and identify it as the family asked for; otherwise the
    // connect fails here.
    ASSERT_TRUE(reader->ScanComPort(kCom));
    ASSERT_EQ(reader->GetVendor(), vendor);
    // As the connect command goes on after the dialog's OK.
    reader->ResetReader();
    if (vendor == VENDOR_FEIG)
        reader->SetAnticollision(false);
    m_frame->SetConnectState(true);
}

void ReadoutFixture::StartMonitor(bool outband, int startupMinutes, int intervalMinutes)
{
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    f->m_logModeRadio->SetSelection(outband ? 1 : 0);
    const struct
    {
        wxTextCtrl* field;
        wxString value;
    } typed[] = {
        {f->m_startupField, wxString::Format("%d", startupMinutes)},
        {f->m_intervalField, wxString::Format("%d", intervalMinutes)},
        {f->m_limitHighField, "10.0"},
        {f->m_limitLowField, "-5.0"},
        {f->m_averageField, "7"},
        {f->m_alarmField, "300"},
    };
    for (const auto& t : typed)
        t.field->SetValue(t.value);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_startMonitorButton));
    // After the press, the TID status word must show a started log, and its outband bit must match
    // the mode asked for.
    const uint16_t status = m_tag.Word(kol::sim::SimTag::kTid, kol::sim::SimTag::kStatusWord);
    ASSERT_TRUE(status & kol::sim::SimTag::kStarted) << f->m_statusField->GetValue();
    ASSERT_EQ((status & kol::sim::SimTag::kOutband) != 0, outband);
}

void ReadoutFixture::StopMonitor()
{
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_stopMonitorButton));
    ASSERT_FALSE(m_tag.Word(kol::sim::SimTag::kTid, kol::sim::SimTag::kStatusWord) & kol::sim::SimTag::kStarted)
        << f->m_statusField->GetValue();
}

void ReadoutFixture::SelectPage(wxWindow* page)
{
    m_frame->m_notebook->SetSelection(static_cast<size_t>(m_frame->m_notebook->GetPageIndex(page)));
    Pump(150);
}

void ReadoutFixture::Press(wxWindow* button)
{
    // Press only asserts, so a hidden or disabled button stops the caller only when wrapped in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(button->IsShownOnScreen());
    ASSERT_TRUE(button->IsEnabled());
    Click(button);
}

void ReadoutFixture::SaveReportAs(const std::string& name, std::string& contents)
{
    // The answer is set before the press; if nothing is written, contents come back empty.
    m_promptAnswer = m_workDir + "/" + name;
    ASSERT_NO_FATAL_FAILURE(Press(m_frame->m_saveToFileButton));
    contents = ReadFile(m_workDir + "/" + name);
}

std::string ReadoutFixture::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadoutFixture::NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the directory's order, so it can be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadoutFixture::LocalText(int64_t secondsSince1970, const char* pattern)
{
    const time_t t = static_cast<time_t>(secondsSince1970);
    struct tm local;
    // Uses the process's local time zone, so expected texts follow the zone the tests run in.
    localtime_r(&t, &local);
    char text[128];
    strftime(text, sizeof text, pattern, &local);
    return text;
}
