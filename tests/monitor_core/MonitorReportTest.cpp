/*
 * Checks that the report, memory-dump and graph builders turn a decoded tag image into the
 * expected text and curves. SampleTag fills an IdentifiedTag image with fixed TID and USER words.
 * ReadOut decodes it with DecodeReadOut into status, EPC and TID text. Those values go with a
 * fixed time to BuildMonitorReport, BuildMemoryDump or BuildGraphCurves. StatusPart and TablePart
 * cut a report into its status rows and temperature table. The report fixture sets the zone to UTC
 * before each test because dates are formatted in local time, and the start-date graph test sets
 * it itself.
 */
#include "FileIo.h"
#include "MonitorCommands.h"
#include "MonitorReport.h"

#include "IdentifiedTag.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

using namespace monitor;

namespace {

// Report dates are local time; the tests fix the zone.
void UseUtc()
{
    // Setting TZ alone is not enough; tzset makes the C library reread it, so later local-time
    // conversions see UTC.
    setenv("TZ", "UTC", 1);
    tzset();
}

wxDateTime AtSeconds(int64_t seconds)
{
    // wxDateTime takes milliseconds since the epoch as a wxLongLong, so seconds are scaled by 1000
    // in 64 bits, which the 2040 report time needs.
    return wxDateTime(wxLongLong(seconds) * 1000);
}

// This is 3967 s (1 h 6 min 7 s) after the sample start of 29958000 minutes (1797480000 s), so the
// Date row reads 05:06:07 and Startup Date reads 04:00.
const int64_t kReportTime = 1797483967;  // 17.12.2026 05:06:07 UTC

// A tag with the worked example's identity and configuration, started on
// 17.12.2026 04:00 UTC, continuous mode.
std::unique_ptr<TagImage> SampleTag(uint32_t statusWord)
{
    auto image = IdentifiedTag();
    // The status word carries the started, mode and counter bits that each test varies.
    image->tid[2] = statusWord;
    // Calibration word: high byte 0x28 is offset 40 and low byte 0x32 is slope 50, i.e. 0.5
    // degrees per step, so raw r reads 0.5 · r - 40.
    image->tid[3] = 0x2832;
    // 0x012C = 300, shown in the AlarmMon.Counter row.
    image->tid[9] = 0x012C;
    // Top nibble 7 is the averaging exponent, and the low 12 bits 0x1AE = 430 are the log size,
    // giving 47 USER words and a RESERVED bank ending at word 440.
    image->tid[10] = 0x71AE;
    // Startup 10 minutes and a log interval of 15 minutes: continuous sample i lands at 10 + 15 ·
    // i minutes.
    image->tid[11] = 10;
    image->tid[12] = 15;
    // Limit bytes 0x64 = 100 and 0x46 = 70 read as 10.00 and -5.00 with this calibration.
    image->tid[13] = 0x6446;
    // The top nibble gives CMD Status 1.
    image->tid[15] = 0x1000;
    // The start date in minutes is user[1] << 16 | user[0] = 0x01C91F70 = 29958000, which is
    // 17.12.2026 04:00 UTC.
    image->user[0] = 0x1F70;
    image->user[1] = 0x01C9;
    return image;
}

// Holds the three outputs of DecodeReadOut, so a test decodes once and can pass the same values to
// several builders.
struct Decoded
{
    TagStatus status;
    std::string epc, tid;
};

Decoded ReadOut(const TagImage& image)
{
    Decoded d;
    DecodeReadOut(d.status, image, &d.epc, &d.tid);
    return d;
}

std::string FileReport(const Decoded& d, const TagImage& image)
{
    // Every file report here uses the same time and the File kind, so only the tag image varies
    // between expectations.
    return BuildMonitorReport(d.status, image, d.epc, d.tid, AtSeconds(kReportTime), ReportKind::File);
}

// The report from the "Log Status:" row on.
std::string StatusPart(const std::string& report)
{
    // The label is matched with its padding; an absent row gives an empty string, so the
    // comparison fails instead of substr throwing.
    const size_t at = report.find("             Log Status:");
    return at == std::string::npos ? std::string() : report.substr(at);
}

// The temperature table rows (between the head and the closing empty line).
std::string TablePart(const std::string& report)
{
    // The head is followed by one row per sample and then an empty CRLF line, so the slice drops
    // the last two bytes; "missing" means the head is absent or no closing CRLF can follow it.
    const std::string head = "           Date\tTemp [\260C]\r\n";
    const size_t at = report.find(head);
    if (at == std::string::npos || report.size() < at + head.size() + 2)
        return "missing";
    return report.substr(at + head.size(), report.size() - at - head.size() - 2);
}

bool AllLinesEndInCrLf(const std::string& text)
{
    // Rejects any LF without a CR before it, including one at position 0, and also text that is
    // empty or does not end in a line break.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return !text.empty() && text.back() == '\n';
}

// Expected file report for SampleTag(0x8003) with the log words of the first test below; every row
// is fixed by the TID, USER and status words set there.
const char kContinuousFile[] = "       KOL7702 Data Monitor 1.7\r\n"
                               "\r\n"
                               "                   Date:\t17. Dec 2026, 05:06:07\r\n"
                               "\r\n"
                               "                    EPC:\t0x3000 00AB\r\n"
                               "                    TID:\t0xE200 A412\r\n"
                               "\r\n"
                               "                Tag ACI:\t0xE2\r\n"
                               "                TAG MID:\t0x00A\t\r\n"
                               "            Tag Version:\tv04.01\r\n"
                               "           Tag Revision:\tv02\r\n"
                               "\r\n"
                               "             Log Status:\tLogging Started\r\n"
                               "             CMD Status:\t0x01\r\n"
                               "        Activity Status:\tLogging not Active\r\n"
                               "          Memory Status:\tMemory OK\r\n"
                               "           Alarm Status:\tAlarm not set\r\n"
                               "            Batt Status:\tBatt OK\r\n"
                               "               Log Mode:\tContinuous\r\n"
                               "\r\n"
                               "               Log Size:\t   430\r\n"
                               "            Log Counter:\t     3\r\n"
                               "\r\n"
                               "           Startup Date:\t17.12.2026 04:00\r\n"
                               "     Startup Time [min]:\t    10\r\n"
                               "    Log Intervall [min]:\t    15\r\n"
                               "    Temp Slope [\260C/lsb]:\t  0.50\r\n"
                               "       Temp Offset [\260C]:\t 40.00\r\n"
                               "   Temp Limit High [\260C]:\t 10.00\r\n"
                               "    Temp Limit Low [\260C]:\t -5.00\r\n"
                               " Artith. Average [2^AV]:\t     7\r\n"
                               " AlarmMon.Counter [nbr]:\t   300\r\n"
                               "\r\n"
                               "           Date\tTemp [\260C]\r\n"
                               "17.12.2026 04:25\t-27.00\r\n"
                               "17.12.2026 05:10\t10.00\r\n"
                               "17.12.2026 05:25\t 0.00\r\n"
                               "\r\n";

class MonitorCoreReport : public ::testing::Test
{
protected:
    // Dates, Startup Date and table times are formatted in local time, so each report test pins
    // the zone before it runs.
    void SetUp() override { UseUtc(); }
};

TEST_F(MonitorCoreReport, ContinuousFileSkipsZeroBytes)
{
    // Counter 3 reads three words, i.e. six samples at minutes 10, 25, …, 85; the file table
    // leaves out raw 0 bytes, so only samples 1 (04:25), 4 (05:10) and 5 (05:25) remain.
    auto image = SampleTag(0x8003);
    image->reserved[9] = 0x1A00;   // low 0: no row; high 26: -27.00
    image->reserved[10] = 0x0000;  // no rows at all
    image->reserved[11] = 0x5064;  // 10.00, then 0.00 (raw 80 is not 0)
    const Decoded d = ReadOut(*image);
    EXPECT_EQ(FileReport(d, *image), kContinuousFile);
}

TEST_F(MonitorCoreReport, ScreenDiffersOnlyInHeadRowsCmdStatusAndBatteryLabel)
{
    auto image = SampleTag(0x8003);
    image->reserved[9] = 0x1A00;
    image->reserved[11] = 0x5064;
    const Decoded d = ReadOut(*image);
    const std::string screen =
        BuildMonitorReport(d.status, *image, d.epc, d.tid, AtSeconds(kReportTime), ReportKind::Screen);
    const std::string head = "       KOL7702 Data Monitor 1.7\n"
                             "\n"
                             "                     Date:\t17. Dec 2026, 05:06:07\n"
                             "\n"
                             "                      EPC:\t0x3000 00AB\n"
                             "                      TID:\t0xE200 A412\n"
                             "\n"
                             "                  Tag ACI:\t0xE2\n"
                             "                  TAG MID:\t0x00A\t\n"
                             "              Tag Version:\tv04.01\n"
                             "             Tag Revision:\tv02\n"
                             "\n";
    // The screen head widens every label by two spaces and ends its lines in a bare LF.
    ASSERT_EQ(screen.substr(0, head.size()), head);
    std::string rest = StatusPart(kContinuousFile);
    // From Log Status on, only the CMD Status row loses its CR; the other screen rows keep CRLF.
    rest.replace(rest.find("0x01\r\n"), 6, "0x01\n");
    // Both labels are 24 characters, so the replacement keeps the column alignment.
    rest.replace(rest.find("            Batt Status:"), 24, "         Battery Status:");
    EXPECT_EQ(screen.substr(head.size()), rest);
}

TEST_F(MonitorCoreReport, OutbandWithWrapsListsEveryWord)
{
    auto image = SampleTag(0x8205);  // started, outband, 5 log words
    // Startup 0 and interval 1 make each table time equal 04:00 plus the sample index in minutes.
    image->tid[11] = 0;
    image->tid[12] = 1;
    // High byte is the sequence number and low byte the raw value: 0x0164 is sequence 1 with raw
    // 100, giving 10.00 at index 0. Sequence 0 is index 255, and the word after it starts a new
    // round of 256.
    const uint32_t words[] = {0x0164, 0x0200, 0xFF50, 0x0051, 0x0152};
    for (int k = 0; k < 5; ++k)
        image->reserved[9 + k] = words[k];
    const Decoded d = ReadOut(*image);
    const std::string report = FileReport(d, *image);
    EXPECT_EQ(TablePart(report),
              "17.12.2026 04:00\t10.00\r\n"
              "17.12.2026 04:01\t-40.00\r\n"   // raw 0 still gives a row
              "17.12.2026 08:14\t 0.00\r\n"    // sequence 255: index 254
              "17.12.2026 08:15\t 0.50\r\n"    // sequence 0: index 255, then a wrap
              "17.12.2026 08:16\t 1.00\r\n");  // 256 + 0
    // Bit 9 of the status word selects the Outband text.
    EXPECT_NE(report.find("               Log Mode:\tOutband\r\n"), std::string::npos);
}

TEST_F(MonitorCoreReport, EmptyLogEndsWithTableHeadAndOneEmptyLine)
{
    // Status word 0 means counter 0, so no log word is read even though one is set.
    auto image = SampleTag(0x0000);
    image->reserved[9] = 0x5050;  // not counted
    const Decoded d = ReadOut(*image);
    const std::string report = FileReport(d, *image);
    const std::string tail = "           Date\tTemp [\260C]\r\n\r\n";
    ASSERT_GE(report.size(), tail.size());
    // With no rows, the table head is followed directly by the closing empty line.
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_NE(report.find("            Log Counter:\t     0\r\n"), std::string::npos);
}

TEST_F(MonitorCoreReport, MakerMidAndBatteryRows)
{
    struct
    {
        uint32_t tid0, tid1, tid2, tid15;
        const char* mid;
        const char* battery;
    } cases[] = {
        {0xE20C, 0x7412, 0x8003, 0x1000, "TAG MID:\t0x0C7\tVeltrix GmbH\r\n", "\tBatt OK\r\n"},
        {0xE20C, 0x8412, 0x8803, 0x0000, "TAG MID:\t0x0C8\t\r\n", "\tBatt Error on VBAT\r\n"},
        {0xE200, 0xA412, 0x0803, 0x0000, "TAG MID:\t0x00A\t\r\n", "\tBatt Error\r\n"},
        {0xE200, 0xA412, 0x8803, 0x2000, "TAG MID:\t0x00A\t\r\n", "\tBatt Error\r\n"},
    };
    // MID is the low byte of tid[0] followed by the top nibble of tid[1]: 0xE20C, 0x7412 gives
    // 0x0C7, the only MID here with a maker name. Started with CMD Status 0 shows the VBAT error;
    // otherwise status bit 11 gives Batt Error, else Batt OK. The last case is started with CMD 2
    // and the battery bit, so it shows Batt Error.
    for (const auto& c : cases) {
        auto image = SampleTag(c.tid2);
        image->tid[0] = c.tid0;
        image->tid[1] = c.tid1;
        image->tid[15] = c.tid15;
        const Decoded d = ReadOut(*image);
        const std::string report = FileReport(d, *image);
        EXPECT_NE(report.find(std::string("                ") + c.mid), std::string::npos) << c.mid;
        EXPECT_NE(report.find(std::string("            Batt Status:") + c.battery), std::string::npos) << c.battery;
    }
}

TEST_F(MonitorCoreReport, SlopeZeroShowsOneAndConvertsWithIt)
{
    auto image = SampleTag(0x8001);
    // 0x2800 means offset 40 and slope byte 0, which decodes as 1 degree per step: limit byte 100
    // shows 60.00 and raw 50 shows 10.00 at minute 10 (04:10).
    image->tid[3] = 0x2800;
    image->reserved[9] = 0x0032;  // raw 50, then an empty half
    const Decoded d = ReadOut(*image);
    const std::string report = FileReport(d, *image);
    EXPECT_NE(report.find("    Temp Slope [\260C/lsb]:\t  1.00\r\n"), std::string::npos);
    EXPECT_NE(report.find("   Temp Limit High [\260C]:\t 60.00\r\n"), std::string::npos);
    EXPECT_EQ(TablePart(report), "17.12.2026 04:10\t10.00\r\n");
}

TEST_F(MonitorCoreReport, HardResetViewUsesTheSavedStatusOnACopy)
{
    // Live: started and active with 165 words; saved: stopped, 2 words.
    auto image = SampleTag(0xC0A5);
    // user[2] holds the saved status word: 0x0002 is not started with counter 2, while the live
    // 0xC0A5 is started and active with counter 0xA5 = 165.
    image->user[2] = 0x0002;
    image->reserved[9] = 0x1414;
    image->reserved[10] = 0x1E1E;
    const Decoded d = ReadOut(*image);
    // Passing true makes ReportStatus return a view built from the saved word; d.status stays as
    // decoded.
    const TagStatus view = ReportStatus(d.status, *image, true);
    const std::string report = BuildMonitorReport(view, *image, d.epc, d.tid, AtSeconds(kReportTime), ReportKind::File);
    const std::string rows = "             Log Status:\tLogging Stopped\r\n"
                             "             CMD Status:\t0x01\r\n"
                             "        Activity Status:\tLogging not Active\r\n"
                             "          Memory Status:\tMemory OK\r\n"
                             "           Alarm Status:\tAlarm not set\r\n"
                             "            Batt Status:\tBatt OK\r\n"
                             "               Log Mode:\tContinuous\r\n";
    EXPECT_EQ(StatusPart(report).substr(0, rows.size()), rows);
    EXPECT_NE(report.find("            Log Counter:\t     2\r\n"), std::string::npos);
    // Counter 2 reads two continuous words, giving four samples at minutes 10, 25, 40 and 55: raw
    // 0x14 = 20 gives -30.00 and raw 0x1E = 30 gives -25.00.
    EXPECT_EQ(TablePart(report), "17.12.2026 04:10\t-30.00\r\n17.12.2026 04:25\t-30.00\r\n"
                                 "17.12.2026 04:40\t-25.00\r\n17.12.2026 04:55\t-25.00\r\n");
    // The live view is untouched, so a second save without the box is live.
    EXPECT_TRUE(d.status.logStarted);
    EXPECT_EQ(d.status.logCounter, 165);
    const std::string live = FileReport(d, *image);
    EXPECT_NE(live.find("            Log Counter:\t   165\r\n"), std::string::npos);

    // The Results page decodes the same way in place.
    TagStatus results;
    std::string epc, tid;
    // DecodeForResults writes the saved-status decode straight into its output and fills the EPC
    // and TID text; 29958000 is the start date in minutes from user[0..1].
    DecodeForResults(results, *image, true, &epc, &tid);
    EXPECT_FALSE(results.logStarted);
    EXPECT_EQ(results.logCounter, 2);
    EXPECT_EQ(results.cmdStatus, 1);
    EXPECT_EQ(epc, "3000 00AB");
    EXPECT_EQ(results.startDate, 29958000);
}

TEST_F(MonitorCoreReport, CounterPastTheImageStopsAtTheLastWord)
{
    // Counter 511 asks for more words than the image holds; words 9 to the last reserved word give
    // 478, one row each in outband mode.
    auto image = SampleTag(0x03FF);  // outband, 511 words, not started
    for (int i = 9; i < TagImage::kReservedWords; ++i)
        image->reserved[i] = 0x0150;
    const Decoded d = ReadOut(*image);
    const std::string table = TablePart(FileReport(d, *image));
    size_t rows = 0;
    for (char c : table)
        rows += c == '\n';
    EXPECT_EQ(rows, 478u);
    // The expected counts are the counter plus one, capped at 479; a counter of 0 stays 0.
    EXPECT_EQ(ResultsReservedCount(511), 479);
    EXPECT_EQ(ResultsReservedCount(478), 479);
    EXPECT_EQ(ResultsReservedCount(3), 4);
    EXPECT_EQ(ResultsReservedCount(0), 0);
}

TEST_F(MonitorCoreReport, FileLinesAllEndInCrLfWithOneByteDegreeSign)
{
    // Four status words, from no bits to all bits set, must each give CRLF lines and the one-byte
    // degree sign.
    for (uint32_t statusWord : {0x8003u, 0x0000u, 0x8205u, 0xFFFFu}) {
        auto image = SampleTag(statusWord);
        image->reserved[9] = 0x0101;
        const Decoded d = ReadOut(*image);
        const std::string report = FileReport(d, *image);
        EXPECT_TRUE(AllLinesEndInCrLf(report)) << std::hex << statusWord;
        // The degree sign must be the single byte \260 and never its two-byte UTF-8 form.
        EXPECT_EQ(report.find("\xC2\xB0"), std::string::npos);
        EXPECT_NE(report.find("[\260C]"), std::string::npos);
    }
}

TEST_F(MonitorCoreReport, ScreenTextShowsTheUnicodeDegreeSign)
{
    // ScreenText turns each narrow byte into one character, so the degree byte becomes U+00B0,
    // which the 9-character string encodes as two bytes in UTF-8.
    const wxString text = ScreenText("Temp [\260C]");
    EXPECT_EQ(text.length(), 9u);
    EXPECT_EQ(text[6], wxUniChar(0xB0));
    EXPECT_EQ(std::string(text.utf8_str()), "Temp [\302\260C]");
}

TEST_F(MonitorCoreReport, DatesAfter2038AreRight)
{
    auto image = SampleTag(0x8001);
    image->user[1] = 0x0231;  // 01.01.2040 00:00 UTC
    image->user[0] = 0xC660;
    // Counter 1 with raw 80 in both bytes gives 0.00 at minutes 10 and 25.
    image->reserved[9] = 0x5050;
    const Decoded d = ReadOut(*image);
    const std::string report =
        BuildMonitorReport(d.status, *image, d.epc, d.tid, AtSeconds(2208988800LL + 3661), ReportKind::File);
    EXPECT_NE(report.find("Date:\t01. Jan 2040, 01:01:01\r\n"), std::string::npos);
    EXPECT_NE(report.find("           Startup Date:\t01.01.2040 00:00\r\n"), std::string::npos);
    EXPECT_EQ(TablePart(report), "01.01.2040 00:10\t 0.00\r\n01.01.2040 00:25\t 0.00\r\n");
}

TEST_F(MonitorCoreReport, StartDatesBeyondSignedMinutesStayExact)
{
    // A start date with bit 31 set and a sample 255 long intervals later.
    auto image = SampleTag(0x8201);
    // A start of 0x80000000 minutes does not fit a signed 32-bit int.
    image->user[1] = 0x8000;
    image->user[0] = 0x0000;
    image->tid[11] = 65535;
    image->tid[12] = 65535;
    // Sequence 0 with raw 80 is index 255, so the only sample lies 65535 + 255 · 65535 = 16776960
    // minutes after the start.
    image->reserved[9] = 0x0050;
    const Decoded d = ReadOut(*image);
    const std::string report = FileReport(d, *image);
    EXPECT_NE(report.find("           Startup Date:\t23.01.6053 02:08\r\n"), std::string::npos);
    EXPECT_EQ(TablePart(report), "16.12.6084 18:08\t 0.00\r\n");
}

TEST_F(MonitorCoreReport, DefaultFileNameUsesLocalTime)
{
    // The name is MonitorData_, then the local date and time as YYYYMMDD_HHMMSS, then .xls.
    EXPECT_EQ(std::string(DefaultReportFileName(AtSeconds(kReportTime)).utf8_str()), "MonitorData_20261217_050607.xls");
}

// Memory dump ----------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text)
{
    // Splits only on CRLF; text after the last CRLF is dropped, so the count covers complete lines
    // only.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    return lines;
}

TEST(MonitorCoreDump, LogSize430Has519WordLines)
{
    auto image = SampleTag(0x8003);
    // Dump words print as four hex digits of the low 16 bits.
    image->epc[0] = 0xFFFF0000;  // only the low 16 bits are data
    image->user[46] = 0xBEEF;
    image->reserved[439] = 0x1234;
    image->reserved[440] = 0x9999;  // past reservedEnd: not listed
    const Decoded d = ReadOut(*image);
    const std::string dump = BuildMemoryDump(*image, d.status);
    EXPECT_TRUE(AllLinesEndInCrLf(dump));
    const auto lines = Lines(dump);
    // Each bank is a heading, one line per word and an empty line: EPC has 8 words, TID 16, USER
    // 47 (477 - 430) and RESERVED 440 (10 + 430), so 10 + 18 + 49 + 442 = 519.
    ASSERT_EQ(lines.size(), 519u);
    EXPECT_EQ(lines[0], "EPC Bank:");
    // Addresses are three hex digits, counted from 000 within each bank.
    EXPECT_EQ(lines[1], "000 - 0000");
    EXPECT_EQ(lines[2], "001 - 1000");
    EXPECT_EQ(lines[3], "002 - 3000");
    EXPECT_EQ(lines[8], "007 - 0000");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "TID Bank:");
    EXPECT_EQ(lines[11], "000 - E200");
    EXPECT_EQ(lines[21], "00A - 71AE");
    EXPECT_EQ(lines[26], "00F - 1000");
    EXPECT_EQ(lines[27], "");
    EXPECT_EQ(lines[28], "USER Bank:");
    EXPECT_EQ(lines[29], "000 - 1F70");
    EXPECT_EQ(lines[75], "02E - BEEF");
    EXPECT_EQ(lines[76], "");
    EXPECT_EQ(lines[77], "RESERVED Bank:");
    EXPECT_EQ(lines[78], "000 - 0000");
    EXPECT_EQ(lines[517], "1B7 - 1234");
    EXPECT_EQ(lines[518], "");
    // The dump ends with the last reserved word and that bank's empty line.
    EXPECT_EQ(dump.substr(dump.size() - 14), "1B7 - 1234\r\n\r\n");
}

TEST(MonitorCoreDump, LogSizeOf477OrMoreHasNoUserLines)
{
    // Sizes of 477 and above leave no USER words (477 gives 0, the others a negative count) and
    // cap the RESERVED bank at 487 words.
    for (uint32_t size : {477u, 478u, 0xFFFu}) {
        auto image = SampleTag(0);
        image->tid[10] = size;
        image->reserved[486] = 0x00AA;
        TagStatus status;
        // Only calibration and geometry are decoded; the dump needs no status word.
        status.DecodeCalibrationAndGeometry(*image);
        const std::string dump = BuildMemoryDump(*image, status);
        EXPECT_NE(dump.find("USER Bank:\r\n\r\nRESERVED Bank:\r\n000 - 0000\r\n"), std::string::npos) << size;
        const auto lines = Lines(dump);
        // 8 EPC, 16 TID and 487 RESERVED word lines, plus four headings and four empty lines.
        ASSERT_EQ(lines.size(), 8u + 16u + 487u + 8u) << size;
        // 0x1E6 = 486 is the last reserved word, just before the closing empty line.
        EXPECT_EQ(lines[lines.size() - 2], "1E6 - 00AA");
    }
}

TEST(MonitorCoreDump, WrittenByteForByte)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto image = SampleTag(0x8003);
    const Decoded d = ReadOut(*image);
    const std::string dump = BuildMemoryDump(*image, d.status);
    const std::string file = dir.File(kMemoryDumpFile);
    // The stale file is longer than the dump, so an exact read-back shows it was truncated and
    // written without changing line endings.
    TempDir::Write(file, std::string(5000, 'x'));  // an older, longer dump is replaced
    ASSERT_TRUE(ReplaceFile(file, dump));
    EXPECT_EQ(TempDir::Read(file), dump);
}

// Graph ----------------------------------------------------------------------

TEST(MonitorCoreGraph, ContinuousCurveHasEverySampleIncludingZeroBytes)
{
    // Continuous mode with counter 2: two words, giving four samples at minutes 10, 25, 40 and 55.
    auto image = SampleTag(0x8002);
    image->reserved[9] = 0x6400;
    image->reserved[10] = 0x5A50;
    Decoded d = ReadOut(*image);
    const auto curves = BuildGraphCurves(d.status, *image);
    ASSERT_EQ(curves.size(), 1u);
    // Unlike the file table, the curve keeps raw 0 (-40.0); this continuous log gets one curve and
    // no limit lines.
    EXPECT_EQ(curves[0].x, (std::vector<double>{10, 25, 40, 55}));
    EXPECT_EQ(curves[0].y, (std::vector<double>{-40.0, 10.0, 0.0, 5.0}));
    EXPECT_STREQ(curves[0].colour, "DARK GREEN");
    EXPECT_EQ(curves[0].width, 2);
}

TEST(MonitorCoreGraph, OutbandCurveAndLimitLinesToTheLastSample)
{
    // Outband with startup 0 and interval 1: sequences 1, 2 and 5 place raw 80, 82 and 84 at x 0,
    // 1 and 4.
    auto image = SampleTag(0x8203);
    image->tid[11] = 0;
    image->tid[12] = 1;
    image->reserved[9] = 0x0150;
    image->reserved[10] = 0x0252;
    image->reserved[11] = 0x0554;
    Decoded d = ReadOut(*image);
    // BuildGraphCurves decodes the limits from the image again and writes them into the status it
    // gets, so the stale 99 becomes 10.
    d.status.tempLimitHigh = 99.0;  // whatever an earlier command left
    const auto curves = BuildGraphCurves(d.status, *image);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].x, (std::vector<double>{0, 1, 4}));
    EXPECT_EQ(curves[0].y, (std::vector<double>{0.0, 1.0, 2.0}));
    // Each limit line has two points, from the first sample's x to the last sample's x.
    EXPECT_EQ(curves[1].x, (std::vector<double>{0, 4}));
    EXPECT_EQ(curves[1].y, (std::vector<double>{-5.0, -5.0}));
    EXPECT_STREQ(curves[1].colour, "BLUE");
    EXPECT_EQ(curves[1].width, 1);
    EXPECT_EQ(curves[2].x, (std::vector<double>{0, 4}));
    EXPECT_EQ(curves[2].y, (std::vector<double>{10.0, 10.0}));
    EXPECT_STREQ(curves[2].colour, "RED");
    EXPECT_EQ(curves[2].width, 1);
    EXPECT_DOUBLE_EQ(d.status.tempLimitHigh, 10.0);
}

TEST(MonitorCoreGraph, SequenceZeroAndBoundedCounter)
{
    auto image = SampleTag(0x8201);
    image->tid[11] = 7;
    image->tid[12] = 3;
    image->reserved[9] = 0x0050;
    Decoded d = ReadOut(*image);
    auto curves = BuildGraphCurves(d.status, *image);
    ASSERT_EQ(curves.size(), 3u);
    // Sequence 0 is index 255: 7 + 255 · 3 = 772 minutes.
    EXPECT_EQ(curves[0].x, (std::vector<double>{7 + 255 * 3}));

    // 511 words counted, 478 in the image: no zero-filled extra points.
    image->tid[2] = 0x01FF;
    d = ReadOut(*image);
    curves = BuildGraphCurves(d.status, *image);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].x.size(), 956u);
    EXPECT_EQ(curves[0].y.size(), 956u);
    EXPECT_EQ(curves[0].x.back(), 7 + 955 * 3);

    image->tid[2] = 0x8200;
    d = ReadOut(*image);
    // Outband with counter 0 gives no curves at all, not even limit lines.
    EXPECT_TRUE(BuildGraphCurves(d.status, *image).empty());
}

TEST(MonitorCoreGraph, StartDateFieldTexts)
{
    // A plain TEST without the fixture, so the zone is set here.
    UseUtc();
    TagStatus status;
    status.startDate = 29958000;
    // -1 and 0 select the read-error and empty-tag texts; a count of 3 formats startDate, 29958000
    // minutes.
    EXPECT_EQ(GraphStartDateText(-1, status), "Tag read error");
    EXPECT_EQ(GraphStartDateText(0, status), "No Data on Tag");
    EXPECT_EQ(GraphStartDateText(3, status), "17.12.2026 04:00");
}

}  // namespace
