// The read-out, report file, Results report, graph and page changes as an
// operator runs them, against a simulated tag behind a simulated reader of
// every family.
#include "FileFaults.h"
#include "ReadoutFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using guitest::Pump;
using guitest::Screenshot;

namespace {

using kol::sim::SimTag;

std::string WordLines(const SimTag& tag, int bank, int count, int zeroBelow)
{
    std::string lines;
    for (int w = 0; w < count; ++w) {
        char line[32];
        std::snprintf(line, sizeof line, "%03X - %04X\r\n", static_cast<unsigned>(w),
                      w < zeroBelow ? 0u : static_cast<unsigned>(tag.Word(bank, w)));
        lines += line;
    }
    return lines;
}

// The dump as the tag holds its words: EPC word 0 only where the family reads
// the EPC bank from word 0, RESERVED words 0 to 7 never.
std::string ExpectedDump(const SimTag& tag, bool epcFromWord0, int userWords, int reservedEnd)
{
    return "EPC Bank:\r\n" + WordLines(tag, SimTag::kEpc, 8, epcFromWord0 ? 0 : 1) + "\r\n" + "TID Bank:\r\n" +
           WordLines(tag, SimTag::kTid, 16, 0) + "\r\n" + "USER Bank:\r\n" +
           WordLines(tag, SimTag::kUser, userWords, 0) + "\r\n" + "RESERVED Bank:\r\n" +
           WordLines(tag, SimTag::kReserved, reservedEnd, 8) + "\r\n";
}

std::string Celsius(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%5.2f", value);
    return text;
}

std::string Normalized(const wxString& text)
{
    std::string s(text.mb_str(wxConvISO8859_1));
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

bool EveryLineEndsInCrLf(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    return !bytes.empty() && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

const wxGenericPen kLogPen(wxColour("DARK GREEN"), 2, wxPENSTYLE_SOLID);

// A continuous log: start-up 2 min, interval 3 min, ten samples (five log
// words); the fourth sample reads raw 0.
constexpr int kStartup = 2;
constexpr int kInterval = 3;
constexpr int kSamples = 10;
constexpr int kZeroSample = 3;

uint8_t ContinuousRaw(long long minute)
{
    const long long k = (minute - kStartup) / kInterval;
    return k == kZeroSample ? 0 : static_cast<uint8_t>(50 + (k * 7) % 40);
}

// The log's curve: one point a sample, at its minute and at the temperature
// of its raw value, drawn with the log's pen.
void ExpectLogCurve(const wxPlotCurve* curve, int samples, int startup, int interval,
                    const std::function<uint8_t(long long)>& raw)
{
    ASSERT_EQ(curve->GetCount(), samples);
    for (int k = 0; k < samples; ++k) {
        const int minute = startup + k * interval;
        EXPECT_EQ(curve->GetXValue(k), minute) << k;
        EXPECT_EQ(curve->GetYValue(k), 0.5 * raw(minute) - 40) << k;
    }
    EXPECT_EQ(curve->GetPen(wxPLOTPEN_NORMAL), kLogPen);
}

class ReadoutSession : public ReadoutFixture, public testing::WithParamInterface<FamilyRow>
{
protected:
    void LogContinuously(ReaderVendor vendor)
    {
        m_tag.SetWord(SimTag::kEpc, 0, 0xC0C0);
        m_tag.SetWord(SimTag::kUser, 5, 0xBEEF);
        m_tag.SetWord(SimTag::kReserved, 8, 0x1234);
        m_tag.SetTemperature(ContinuousRaw);
        ASSERT_NO_FATAL_FAILURE(Connect(vendor));
        ASSERT_NO_FATAL_FAILURE(StartMonitor(false, kStartup, kInterval));
        m_tag.AdvanceMinutes(kStartup + (kSamples - 1) * kInterval);
        ASSERT_NO_FATAL_FAILURE(StopMonitor());
        ASSERT_EQ(m_tag.Word(SimTag::kTid, 2) & 0x1FF, kSamples / 2);
    }

    // The table rows of the continuous log, zero samples left out.
    static std::string ContinuousRows()
    {
        std::string rows;
        for (int k = 0; k < kSamples; ++k) {
            const int minute = kStartup + k * kInterval;
            const int raw = ContinuousRaw(minute);
            if (raw == 0)
                continue;
            rows += LocalText((kClock / 60 + minute) * 60, "%d.%m.%Y %H:%M") + "\t" + Celsius(0.5 * raw - 40) + "\r\n";
        }
        return rows;
    }
};

TEST_P(ReadoutSession, ReadSaveResultsGraphAndPageChanges)
{
    const FamilyRow family = GetParam();
    ReadoutFrame* f = m_frame;
    ASSERT_NO_FATAL_FAILURE(LogContinuously(family.vendor));

    // "Data Monitor": a fresh page, then the read-out.
    SelectPage(f->m_monitorPage);
    EXPECT_FALSE(f->m_saveToFileButton->IsEnabled());
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    EXPECT_EQ(f->m_statusField->GetValue(), "Stopped with Count: 5");
    EXPECT_EQ(f->m_monitorGauge->GetValue(), 10);
    EXPECT_EQ(f->m_monitorGauge->GetRange(), 10);
    EXPECT_TRUE(f->m_saveToFileButton->IsEnabled());
    EXPECT_EQ(f->m_logModeRadio->GetSelection(), 0);
    EXPECT_FALSE(f->m_limitHighField->IsEditable());
    EXPECT_EQ(f->m_startupField->GetValue(), "2");
    EXPECT_EQ(f->m_intervalField->GetValue(), "3");
    EXPECT_EQ(f->m_limitHighField->GetValue(), "10.00");
    EXPECT_EQ(f->m_limitLowField->GetValue(), "-5.00");
    EXPECT_EQ(f->m_averageField->GetValue(), "7");
    EXPECT_EQ(f->m_alarmField->GetValue(), "300");
    const bool epcFromWord0 = family.vendor == VENDOR_HARTING || family.vendor == VENDOR_DRAVIK;
    EXPECT_EQ(ReadFile("MemoryDump.txt"), ExpectedDump(m_tag, epcFromWord0, 47, 440));

    // "Save to File": the default name from the clock, the file in 8 bits.
    std::string file;
    ASSERT_NO_FATAL_FAILURE(SaveReportAs("session.xls", file));
    ASSERT_EQ(m_promptNames.size(), 1u);
    EXPECT_EQ(m_promptNames[0], "MonitorData_" + LocalText(kClock, "%Y%m%d_%H%M%S") + ".xls");
    EXPECT_TRUE(EveryLineEndsInCrLf(file));
    EXPECT_EQ(file.rfind("       KOL7702 Data Monitor 1.7\r\n\r\n                   Date:\t" +
                             LocalText(kClock, "%d. %b %Y, %H:%M:%S") + "\r\n\r\n",
                         0),
              0u)
        << file;
    EXPECT_NE(file.find("                    EPC:\t0xE200 1234 5678 9ABC DEF0 0001\r\n"
                        "                    TID:\t0xE200 3412\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("             CMD Status:\t0x02\r\n"), std::string::npos);
    EXPECT_NE(file.find("            Batt Status:\tBatt OK\r\n"), std::string::npos);
    EXPECT_NE(file.find("            Log Counter:\t     5\r\n"), std::string::npos);
    EXPECT_NE(file.find("           Startup Date:\t" + LocalText(kClock / 60 * 60, "%d.%m.%Y %H:%M") + "\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("    Temp Slope [\260C/lsb]:\t  0.50\r\n"), std::string::npos);
    const std::string table = "           Date\tTemp [\260C]\r\n" + ContinuousRows() + "\r\n";
    ASSERT_GE(file.size(), table.size());
    EXPECT_EQ(file.substr(file.size() - table.size()), table);
    EXPECT_EQ(file.find("\xC2\xB0"), std::string::npos) << "degree sign as UTF-8";

    // "Results": the page change leaves the report alone; the command reads
    // the tag again and resets the "Data Monitor" page.
    f->m_resultsText->SetValue("earlier report");
    SelectPage(f->m_resultsPage);
    EXPECT_EQ(f->m_resultsText->GetValue(), "earlier report");
    // Every state the text goes through: empty, one step text, the report.
    std::vector<wxString> shown;
    auto record = [&shown, f](wxCommandEvent& event) {
        shown.push_back(f->m_resultsText->GetValue());
        event.Skip();
    };
    f->m_resultsText->Bind(wxEVT_TEXT, record);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    f->m_resultsText->Unbind(wxEVT_TEXT, record);
    const std::vector<wxString> steps = {"", "Read EPC Bank ...", "Read TID Bank ...", "Read USER Bank ...",
                                         "Read RESERVED Bank ..."};
    ASSERT_FALSE(shown.empty());
    for (size_t i = 0; i + 1 < shown.size(); ++i)
        EXPECT_NE(std::find(steps.begin(), steps.end(), shown[i]), steps.end()) << shown[i];
    for (const wxString& step : steps)
        EXPECT_NE(std::find(shown.begin(), shown.end(), step), shown.end()) << step;
    EXPECT_EQ(shown.back(), f->m_resultsText->GetValue());
    const std::string report = Normalized(f->m_resultsText->GetValue());
    EXPECT_EQ(report.rfind("       KOL7702 Data Monitor 1.7\n\n                     Date:\t", 0), 0u) << report;
    EXPECT_NE(report.find("                      EPC:\t0xE200 1234 5678 9ABC DEF0 0001\n"), std::string::npos);
    EXPECT_NE(report.find("         Battery Status:\tBatt OK\n"), std::string::npos);
    EXPECT_NE(report.find("            Log Counter:\t     5\n"), std::string::npos);
    std::string screenTable = "           Date\tTemp [\260C]\n" + ContinuousRows() + "\n";
    screenTable = Normalized(wxString(screenTable.c_str(), wxConvISO8859_1));
    ASSERT_GE(report.size(), screenTable.size());
    EXPECT_EQ(report.substr(report.size() - screenTable.size()), screenTable);
    EXPECT_FALSE(f->m_saveToFileButton->IsEnabled());
    EXPECT_EQ(f->m_statusField->GetValue(), "");
    EXPECT_EQ(f->m_startupField->GetValue(), "");
    // The EPC bank as the family reads it: from word 0 or from word 1.
    EXPECT_EQ(f->m_tagImage.epc[0], epcFromWord0 ? 0xC0C0u : 0u);
    Screenshot(f, wxString("readout-results-") + family.name);

    // "Graphic": the start date and one curve of every sample, raw 0 drawn.
    f->m_startDateField->SetValue("old date");
    SelectPage(f->m_graphicPage);
    EXPECT_EQ(f->m_startDateField->GetValue(), "");
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    EXPECT_EQ(f->m_startDateField->GetValue(), LocalText(kClock / 60 * 60, "%d.%m.%Y %H:%M"));
    ASSERT_EQ(f->m_plot->GetCurveCount(), 1);
    ASSERT_NO_FATAL_FAILURE(ExpectLogCurve(f->m_plot->GetCurve(0), kSamples, kStartup, kInterval, ContinuousRaw));
    // The graph's read-out also rewrote the dump and left the page filled.
    EXPECT_EQ(ReadFile("MemoryDump.txt"), ExpectedDump(m_tag, epcFromWord0, 47, 440));
    EXPECT_TRUE(f->m_saveToFileButton->IsEnabled());
    Screenshot(f, wxString("readout-graphic-") + family.name);

    // Back to "Data Monitor": everything of the read-out is gone.
    SelectPage(f->m_monitorPage);
    EXPECT_EQ(f->m_plot->GetCurveCount(), 0);
    EXPECT_FALSE(f->m_saveToFileButton->IsEnabled());
    EXPECT_EQ(f->m_statusField->GetValue(), "");
    EXPECT_EQ(f->m_monitorGauge->GetValue(), 0);
    EXPECT_NE(f->m_startupField->GetValue(), "2") << "the tag's value survived the page change";
    // "Graphic" again: the date goes, the curves of the last drawing stay.
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    SelectPage(f->m_graphicPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    SelectPage(f->m_resultsPage);
    SelectPage(f->m_graphicPage);
    EXPECT_EQ(f->m_startDateField->GetValue(), "");
    EXPECT_EQ(f->m_plot->GetCurveCount(), 1);

    // "Tag Inventory": its fields are emptied; the graph keeps its curve.
    f->m_epcField->SetValue("E200");
    f->m_tidField->SetValue("E200 3412");
    SelectPage(f->m_inventoryPage);
    EXPECT_EQ(f->m_epcField->GetValue(), "");
    EXPECT_EQ(f->m_tidField->GetValue(), "");
    EXPECT_EQ(f->m_plot->GetCurveCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, ReadoutSession, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<FamilyRow>& info) { return std::string(info.param.name); });

TEST_F(ReadoutFixture, OutbandLogWithWrapsAfter2038GivesCurveAndLimitLines)
{
    // Every sample lies above the upper limit, so each is logged; 300
    // samples make the sequence byte wrap once.
    constexpr int64_t clock = 2200000000;  // September 2039
    constexpr int samples = 300;
    constexpr int startup = 4;
    constexpr int interval = 2;
    auto raw = [](long long minute) { return static_cast<uint8_t>(110 + ((minute - startup) / interval) % 20); };
    m_tag.SetTemperature(raw);
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    m_frame->m_now = [] { return clock; };
    ASSERT_NO_FATAL_FAILURE(StartMonitor(true, startup, interval));
    m_tag.AdvanceMinutes(startup + (samples - 1) * interval);
    ASSERT_NO_FATAL_FAILURE(StopMonitor());
    ASSERT_EQ(m_tag.Word(SimTag::kTid, 2) & 0x1FF, samples);

    ReadoutFrame* f = m_frame;
    SelectPage(f->m_graphicPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    EXPECT_EQ(f->m_startDateField->GetValue(), LocalText(clock / 60 * 60, "%d.%m.%Y %H:%M"));
    EXPECT_EQ(f->m_statusField->GetValue(), "Stopped with Count: 300");
    EXPECT_EQ(f->m_logModeRadio->GetSelection(), 1);
    EXPECT_TRUE(f->m_limitHighField->IsEditable());
    EXPECT_TRUE(f->m_limitLowField->IsEditable());
    ASSERT_EQ(f->m_plot->GetCurveCount(), 3);
    ASSERT_NO_FATAL_FAILURE(ExpectLogCurve(f->m_plot->GetCurve(0), samples, startup, interval, raw));
    const double lastX = startup + (samples - 1) * interval;
    const struct
    {
        double y;
        const char* colour;
    } limits[] = {{-5.0, "BLUE"}, {10.0, "RED"}};
    for (int i = 0; i < 2; ++i) {
        const wxPlotCurve* line = f->m_plot->GetCurve(i + 1);
        ASSERT_EQ(line->GetCount(), 2);
        EXPECT_EQ(line->GetXValue(0), 0.0);
        EXPECT_EQ(line->GetXValue(1), lastX);
        EXPECT_EQ(line->GetYValue(0), limits[i].y);
        EXPECT_EQ(line->GetYValue(1), limits[i].y);
        EXPECT_EQ(line->GetPen(wxPLOTPEN_NORMAL), wxGenericPen(wxColour(limits[i].colour), 1, wxPENSTYLE_SOLID));
    }
    Screenshot(f, "readout-graphic-outband");

    // The Results table: one row per log word, dated across the wrap.
    SelectPage(f->m_resultsPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    const std::string report = Normalized(f->m_resultsText->GetValue());
    EXPECT_NE(report.find("               Log Mode:\tOutband\n"), std::string::npos);
    for (int k : {0, 254, 255, 256, samples - 1}) {
        const int minute = startup + k * interval;
        const std::string row = "\n" + LocalText((clock / 60 + minute) * 60, "%d.%m.%Y %H:%M") + "\t" +
                                Celsius(0.5 * raw(minute) - 40) + "\n";
        EXPECT_NE(report.find(row), std::string::npos) << "sample " << k;
    }
    // Longer than the view, the report still opens on its first line.
    Pump(200);
    wxTextCtrl* text = f->m_resultsText;
    EXPECT_GT(text->GetScrollRange(wxVERTICAL), text->GetScrollThumb(wxVERTICAL));
    EXPECT_EQ(text->GetScrollPos(wxVERTICAL), 0);
    Screenshot(f, "readout-results-outband");
}

TEST_F(ReadoutFixture, CounterPastTheImageStopsAtItsEnd)
{
    // Log size 477: no USER words, RESERVED up to its last word; a counter
    // of 511 names more log words than the image holds.
    m_tag.SetWord(SimTag::kTid, 10, 7 * 0x1000 + 477);
    m_tag.SetWord(SimTag::kTid, 2, 0x01FF);
    for (int w = 8; w < SimTag::kReservedWords; ++w)
        m_tag.SetWord(SimTag::kReserved, w, static_cast<uint16_t>(0x6400 + w % 50 + 1));
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ReadoutFrame* f = m_frame;

    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    EXPECT_EQ(f->m_statusField->GetValue(), "Stopped with Count: 511");
    const std::string dump = ReadFile("MemoryDump.txt");
    EXPECT_EQ(dump, ExpectedDump(m_tag, false, 0, 487));
    EXPECT_NE(dump.find("USER Bank:\r\n\r\nRESERVED Bank:\r\n"), std::string::npos);

    SelectPage(f->m_graphicPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    ASSERT_EQ(f->m_plot->GetCurveCount(), 1);
    const wxPlotCurve* curve = f->m_plot->GetCurve(0);
    // Two samples for each of the 478 words that fit, none at (0, 0).
    ASSERT_EQ(curve->GetCount(), 2 * 478);
    EXPECT_EQ(curve->GetYValue(2 * 477 + 1), 0.5 * 0x64 - 40);

    SelectPage(f->m_resultsPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    const std::string report = Normalized(f->m_resultsText->GetValue());
    EXPECT_NE(report.find("            Log Counter:\t   511\n"), std::string::npos);
    // Every sample has a raw byte other than 0: two rows a word.
    const size_t head = report.find("Temp [\260C]\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(Count(report.substr(head), "\n") - 2, 2u * 478u);
}

TEST_F(ReadoutFixture, HardResetViewSavesFromACopy)
{
    m_tag.SetTemperature([](long long minute) { return static_cast<uint8_t>(60 + minute % 10); });
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ASSERT_NO_FATAL_FAILURE(StartMonitor(false, 0, 1));
    m_tag.AdvanceMinutes(9);  // ten samples, five words
    ASSERT_NO_FATAL_FAILURE(StopMonitor());
    // The status word a stop after a hard reset saved: counter 2, outband.
    m_tag.SetWord(SimTag::kUser, 2, 0x0202);
    ReadoutFrame* f = m_frame;

    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    ASSERT_EQ(f->m_tagStatus.logCounter, 5);

    f->m_hardResetCheck->SetValue(true);
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(SaveReportAs("saved.xls", saved));
    EXPECT_NE(saved.find("            Log Counter:\t     2\r\n"), std::string::npos);
    EXPECT_NE(saved.find("               Log Mode:\tOutband\r\n"), std::string::npos);
    EXPECT_NE(saved.find("               Log Size:\t   430\r\n"), std::string::npos);
    // The live status stays as the read-out decoded it.
    EXPECT_EQ(f->m_tagStatus.logCounter, 5);
    EXPECT_FALSE(f->m_tagStatus.logModeOutband);

    f->m_hardResetCheck->SetValue(false);
    std::string live;
    ASSERT_NO_FATAL_FAILURE(SaveReportAs("live.xls", live));
    EXPECT_NE(live.find("            Log Counter:\t     5\r\n"), std::string::npos);
    EXPECT_NE(live.find("               Log Mode:\tContinuous\r\n"), std::string::npos);

    // The Results page with the box: the saved word's counter and flags,
    // the live command status.
    f->m_hardResetCheck->SetValue(true);
    SelectPage(f->m_resultsPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    const std::string report = Normalized(f->m_resultsText->GetValue());
    EXPECT_NE(report.find("            Log Counter:\t     2\n"), std::string::npos) << report;
    EXPECT_NE(report.find("               Log Mode:\tOutband\n"), std::string::npos);
    EXPECT_NE(report.find("             CMD Status:\t0x02\n"), std::string::npos);
    // Outband rows, one per word of the saved counter.
    const size_t head = report.find("Temp [\260C]\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(Count(report.substr(head), "\n") - 2, 2u);
}

TEST_F(ReadoutFixture, ReportFileOverwriteQuestionAndUnwritablePath)
{
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    ASSERT_TRUE(f->m_saveToFileButton->IsEnabled());

    const std::string path = m_workDir + "/old.xls";
    {
        std::ofstream(path, std::ios::binary) << "old";
    }
    m_promptAnswer = path;
    const wxString question = "File already exists. Overwrite file:\n" + m_promptAnswer;
    wxTEST_DIALOG(Press(f->m_saveToFileButton),
                  ExpectBox(question, "Save Monitor Data", wxYES_NO | wxICON_QUESTION, wxID_NO));
    EXPECT_EQ(ReadFile(path), "old");
    wxTEST_DIALOG(Press(f->m_saveToFileButton),
                  ExpectBox(question, "Save Monitor Data", wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ(ReadFile(path).rfind("       KOL7702 Data Monitor 1.7\r\n", 0), 0u);

    // A file that cannot be created is not passed over in silence.
    m_promptAnswer = m_workDir + "/no-such-folder/report.xls";
    wxTEST_DIALOG(Press(f->m_saveToFileButton), ExpectBox("Could not write file:\n" + m_promptAnswer +
                                                              "\n(The folder does not allow it: " + m_workDir +
                                                              "/no-such-folder: No such file or directory)",
                                                          "Save Monitor Data", wxOK | wxICON_ERROR, wxID_OK));

    // A cancelled prompt writes nothing and asks nothing.
    m_promptAnswer.clear();
    const size_t prompts = m_promptNames.size();
    ASSERT_NO_FATAL_FAILURE(Press(f->m_saveToFileButton));
    EXPECT_EQ(m_promptNames.size(), prompts + 1);
}

TEST_F(ReadoutFixture, DumpThatCannotBeWrittenShowsItsPathAndTheReadOutGoesOn)
{
    ASSERT_EQ(mkdir("MemoryDump.txt", 0755), 0);
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_METRATEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    wxTEST_DIALOG(Press(f->m_readMonitorButton),
                  ExpectBox("Could not write file:\n" + m_workDir +
                                "/MemoryDump.txt\n(Not a regular file: " + m_workDir + "/MemoryDump.txt is a folder)",
                            "Read Monitor Data", wxOK | wxICON_ERROR, wxID_OK));
    EXPECT_EQ(f->m_statusField->GetValue(), "Stopped with Count: 0");
    EXPECT_TRUE(f->m_saveToFileButton->IsEnabled());
    EXPECT_EQ(f->m_monitorGauge->GetValue(), 10);
}

// An older dump and report, a read-out and a save over the report that both
// fail for the reason given: each box names its file and the reason, the
// read-out goes on, and the old files stay byte for byte with no temporary
// file beside them. makeFail breaks writing; false when it cannot.
class FailedWrites : public ReadoutFixture
{
protected:
    void Run(const std::function<bool()>& makeFail, const char* reason)
    {
        ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
        ReadoutFrame* f = m_frame;
        SelectPage(f->m_monitorPage);
        const std::string oldDump = "EPC Bank:\r\n000 - 1234\r\n";
        const std::string oldReport = "       KOL7702 Data Monitor 1.7\r\n(an older report)\r\n";
        std::ofstream("MemoryDump.txt", std::ios::binary) << oldDump;
        std::ofstream("old.xls", std::ios::binary) << oldReport;
        if (!makeFail())
            GTEST_SKIP() << "this user may write anywhere";

        wxTEST_DIALOG(Press(f->m_readMonitorButton),
                      ExpectBox("Could not write file:\n" + m_workDir + "/MemoryDump.txt\n(" + reason + ")",
                                "Read Monitor Data", wxOK | wxICON_ERROR, wxID_OK));
        EXPECT_EQ(f->m_statusField->GetValue(), "Stopped with Count: 0");
        EXPECT_TRUE(f->m_saveToFileButton->IsEnabled());
        m_promptAnswer = m_workDir + "/old.xls";
        wxTEST_DIALOG(Press(f->m_saveToFileButton),
                      ExpectBox("File already exists. Overwrite file:\n" + m_promptAnswer, "Save Monitor Data",
                                wxYES_NO | wxICON_QUESTION, wxID_YES),
                      ExpectBox("Could not write file:\n" + m_promptAnswer + "\n(" + reason + ")", "Save Monitor Data",
                                wxOK | wxICON_ERROR, wxID_OK));
        EXPECT_EQ(ReadFile("MemoryDump.txt"), oldDump);
        EXPECT_EQ(ReadFile("old.xls"), oldReport);
        EXPECT_EQ(NamesIn(m_workDir), (std::vector<std::string>{"MemoryDump.txt", "old.xls"}));
    }
};

TEST_F(FailedWrites, FullDiskKeepsTheOldDumpAndReport)
{
    Run(
        [this] {
            m_frame->m_fileCalls = FullDisk(100);
            return true;
        },
        "No space left on device");
}

// In a read-only folder the files are written in place; a full disk still
// keeps them. Runs unprivileged only: root writes into any folder.
TEST_F(FailedWrites, ReadOnlyFolderAndFullDiskKeepTheOldDumpAndReport)
{
    const std::string folder = m_workDir;
    Run(
        [this, folder] {
            m_frame->m_fileCalls = FullDisk(100);
            return chmod(folder.c_str(), 0555) == 0 && access(folder.c_str(), W_OK) != 0;
        },
        "No space left on device");
    chmod(folder.c_str(), 0755);
}

// A tag that is not in the field, per family: the first failing step's
// texts on each page, nothing half shown.
struct FailureRow
{
    const char* name;
    ReaderVendor vendor;
    const char* statusText;
    const char* resultsText;
};

void PrintTo(const FailureRow& row, std::ostream* out)
{
    *out << row.name;
}

class ReadoutFailure : public ReadoutFixture, public testing::WithParamInterface<FailureRow>
{};

TEST_P(ReadoutFailure, NoTagInTheField)
{
    const FailureRow row = GetParam();
    // A stopped log of two words.
    m_tag.SetWord(SimTag::kTid, SimTag::kStatusWord, 0x0002);
    m_tag.SetWord(SimTag::kReserved, 9, 0x6464);
    m_tag.SetWord(SimTag::kReserved, 10, 0x6464);
    ASSERT_NO_FATAL_FAILURE(Connect(row.vendor));
    ReadoutFrame* f = m_frame;
    // An earlier good read-out fills the page and the graph.
    SelectPage(f->m_graphicPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    ASSERT_TRUE(f->m_saveToFileButton->IsEnabled());
    ASSERT_EQ(f->m_plot->GetCurveCount(), 1);
    ASSERT_EQ(f->m_startupField->GetValue(), "1");
    ASSERT_EQ(ReadFile("MemoryDump.txt").substr(0, 11), "EPC Bank:\r\n");
    ASSERT_EQ(unlink("MemoryDump.txt"), 0);

    m_tag.SetInField(false);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    EXPECT_EQ(f->m_startDateField->GetValue(), "Tag read error");
    EXPECT_EQ(f->m_statusField->GetValue(), row.statusText);
    EXPECT_EQ(f->m_monitorGauge->GetValue(), 0);
    EXPECT_FALSE(f->m_saveToFileButton->IsEnabled());
    EXPECT_EQ(f->m_startupField->GetValue(), "");
    EXPECT_EQ(f->m_plot->GetCurveCount(), 0);
    EXPECT_EQ(ReadFile("MemoryDump.txt"), "") << "a failed read-out wrote the dump";

    SelectPage(f->m_resultsPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    EXPECT_EQ(f->m_resultsText->GetValue(), row.resultsText);
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReadoutFailure,
    testing::Values(FailureRow{"SCEMTEC", VENDOR_SCEMTEC, "Reading EPC Bank - Error", "Read EPC Bank - Error"},
                    FailureRow{"HARTING", VENDOR_HARTING, "Reading EPC Bank - Error", "Read EPC Bank - Error"},
                    FailureRow{"CAEN", VENDOR_CAEN, "Reading Inventory - Error", "Reading Inventory - Error"}),
    [](const testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// A bank read that the reader answers with an error, on each page: the
// step's own error text, the gauge where it stopped, no dump, and only the
// log geometry decoded before the failing read.
struct BankFailureRow
{
    const char* name;
    char bank;  // the bank digit of the reader's read command
    const char* statusText;
    int gauge;
    const char* resultsText;
    int logSizeAfter;  // 0: the TID read never got through
};

void PrintTo(const BankFailureRow& row, std::ostream* out)
{
    *out << row.name;
}

class ReadoutBankFailure : public ReadoutFixture, public testing::WithParamInterface<BankFailureRow>
{};

TEST_P(ReadoutBankFailure, ErrorTextOfTheFailingStep)
{
    const BankFailureRow row = GetParam();
    m_tag.SetWord(SimTag::kTid, SimTag::kStatusWord, 0x0002);
    m_tag.SetWord(SimTag::kTid, 10, 7 * 0x1000 + 400);
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    static_cast<kol::sim::SimScemtecReader*>(m_serial.get())
        ->SetResponder([row](const kol::sim::Bytes& request) -> std::optional<kol::sim::Bytes> {
            if (request.size() < 4)
                return std::nullopt;
            const std::string command(request.begin() + 1, request.end() - 2);
            if (command.size() == 12 && command.compare(0, 5, "4F38n") == 0 && command[5] == row.bank)
                return kol::sim::SimScemtecReader::Frame("4F38nn");
            return std::nullopt;
        });
    ReadoutFrame* f = m_frame;

    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    EXPECT_EQ(f->m_statusField->GetValue(), row.statusText);
    EXPECT_EQ(f->m_monitorGauge->GetValue(), row.gauge);
    EXPECT_FALSE(f->m_saveToFileButton->IsEnabled());
    EXPECT_EQ(f->m_startupField->GetValue(), "");
    EXPECT_EQ(ReadFile("MemoryDump.txt"), "");
    EXPECT_EQ(f->m_tagStatus.logSize, row.logSizeAfter);
    // Decoded only after all four reads.
    EXPECT_EQ(f->m_tagStatus.startupTime, 0);
    EXPECT_TRUE(f->m_epcText.empty());

    SelectPage(f->m_resultsPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    EXPECT_EQ(f->m_resultsText->GetValue(), row.resultsText);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReadoutBankFailure,
    testing::Values(BankFailureRow{"TID", '2', "Reading TID Bank - Error", 2, "Read TID Bank - Error", 0},
                    BankFailureRow{"USER", '3', "Reading USER Bank - Error", 4, "Read USER Bank - Error", 400},
                    BankFailureRow{"RESERVED", '0', "Reading RESERVED Bank - Error", 6, "Reading RESERVED Bank - Error",
                                   400}),
    [](const testing::TestParamInfo<BankFailureRow>& info) { return std::string(info.param.name); });

TEST_F(ReadoutFixture, WithoutReaderOnlyTheCommandsOwnTextChanges)
{
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    const wxString startup = f->m_startupField->GetValue();
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    EXPECT_EQ(f->m_statusField->GetValue(), "No Reader connected");
    EXPECT_EQ(f->m_startupField->GetValue(), startup);
    EXPECT_EQ(ReadFile("MemoryDump.txt"), "");

    SelectPage(f->m_graphicPage);
    f->m_statusField->SetValue("kept");
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getGraphicButton));
    EXPECT_EQ(f->m_startDateField->GetValue(), "No Reader connected");
    EXPECT_EQ(f->m_statusField->GetValue(), "kept");

    SelectPage(f->m_resultsPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_getResultsButton));
    EXPECT_EQ(f->m_resultsText->GetValue(), "No Reader connected");

    // The report file needs no reader, but the command is refused without.
    f->m_saveToFileButton->Enable();
    SelectPage(f->m_monitorPage);
    f->m_saveToFileButton->Enable();
    ASSERT_NO_FATAL_FAILURE(Press(f->m_saveToFileButton));
    EXPECT_EQ(f->m_statusField->GetValue(), "No Reader connected");
    EXPECT_TRUE(m_promptNames.empty());
}

}  // namespace
