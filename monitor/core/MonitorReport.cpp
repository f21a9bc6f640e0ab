/*
 * Turns a TagImage and its decoded TagStatus into texts and plot data. BuildMemoryDump lists the
 * four banks word by word. BuildMonitorReport writes the Results report, taking line ends and
 * label widths from one of two ReportStyle values, numbers from snprintf and FixedText, and times
 * from FormatLocalTime. ReportStatus and DecodeForResults both lay the status saved in USER word 2
 * over the TID word 2 status when the hard-reset view is asked for. BuildGraphCurves turns the
 * samples of TagStatus::DecodeLog into curves, adding limit lines in Outband mode.
 */
#include "MonitorReport.h"

#include "TextFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace monitor {

std::string BuildMemoryDump(const TagImage& image, const TagStatus& status)
{
    std::string dump;
    // Appends one titled block: each cell's low 16 bits under its word address, both in hex, so
    // address 10 prints as "00A"; a blank line ends the block.
    auto block = [&dump](const char* title, const uint32_t* cells, int count) {
        dump += title;
        dump += "\r\n";
        for (int i = 0; i < count; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "%03X - %04X\r\n", static_cast<unsigned>(i),
                          static_cast<unsigned>(cells[i] & 0xFFFF));
            dump += line;
        }
        dump += "\r\n";
    };
    block("EPC Bank:", image.epc, TagImage::kEpcWords);
    block("TID Bank:", image.tid, TagImage::kTidWords);
    // userWords is 477 minus the log size and can be zero or negative, so it is clamped to 0..477
    // before it bounds the loop; reservedEnd is clamped to the image the same way.
    block("USER Bank:", image.user, std::clamp(status.userWords, 0, TagImage::kUserWords));
    block("RESERVED Bank:", image.reserved, std::clamp(status.reservedEnd, 0, TagImage::kReservedWords));
    return dump;
}

namespace {

// What the screen report and the file do differently.
struct ReportStyle
{
    const char* headEol;       // line end of the title and identity rows
    int headWidth;             // their labels are right-aligned to this width
    const char* cmdStatusEol;  // line end of the CMD Status row
    const char* batteryLabel;
};

const ReportStyle kScreenStyle = {"\n", 26, "\n", "         Battery Status:"};
const ReportStyle kFileStyle = {"\r\n", 24, "\r\n", "            Batt Status:"};

// Right-aligns label with leading blanks to width columns; a label as long as width or longer
// comes back unchanged.
std::string Pad(const char* label, int width)
{
    const int length = static_cast<int>(std::strlen(label));
    return std::string(static_cast<size_t>(std::max(0, width - length)), ' ') + label;
}

// format is one of the row literals below; all are far shorter than this.
std::string Int(const char* format, int value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Converts minutes since 1970 to seconds for FormatLocalTime, which prints them in local time.
std::string LocalMinutes(int64_t minutes, const char* pattern)
{
    return FormatLocalTime(minutes * 60, pattern);
}

}  // namespace

std::string BuildMonitorReport(const TagStatus& status, const TagImage& image, const std::string& epcText,
                               const std::string& tidText, const wxDateTime& now, ReportKind kind)
{
    // Only the title and identity rows use style.headEol; from Log Status on, every row ends in CR
    // LF in both kinds.
    const ReportStyle& style = kind == ReportKind::Screen ? kScreenStyle : kFileStyle;
    const std::string eol = style.headEol;
    const int w = style.headWidth;
    std::string r;
    r += std::string("       ") + kProgramName + " " + kProgramVersion + eol;
    r += eol;
    r += Pad("Date:", w) + "\t" + ToLatin1(now.Format("%d. %b %Y, %H:%M:%S", wxDateTime::Local)) + eol;
    r += eol;
    r += Pad("EPC:", w) + "\t0x" + epcText + eol;
    r += Pad("TID:", w) + "\t0x" + tidText + eol;
    r += eol;
    r += Pad("Tag ACI:", w) + Int("\t0x%02X", status.tagAci) + eol;
    r += Pad("TAG MID:", w) + Int("\t0x%03X\t", status.tagMid);
    // The maker's name follows only when the manufacturer ID equals MAKER_TAG_MID; otherwise the
    // row ends right after the tab.
    r += (status.tagMid == MAKER_TAG_MID ? std::string(kMakerName) : std::string()) + eol;
    char version[48];
    std::snprintf(version, sizeof version, "\tv%02d.%02d", status.tagVersion.majorNo, status.tagVersion.minorNo);
    r += Pad("Tag Version:", w) + version + eol;
    r += Pad("Tag Revision:", w) + Int("\tv%02d", status.tagRevision) + eol;
    r += eol;

    r += std::string("             Log Status:\t") + status.LogStatusText() + "\r\n";
    r += Int("             CMD Status:\t0x%02X", status.cmdStatus) + style.cmdStatusEol;
    r += std::string("        Activity Status:\t") + status.ActivityText() + "\r\n";
    r += std::string("          Memory Status:\t") + status.MemoryText() + "\r\n";
    r += std::string("           Alarm Status:\t") + status.AlarmText() + "\r\n";
    r += std::string(style.batteryLabel) + "\t" + status.BatteryText() + "\r\n";
    r += std::string("               Log Mode:\t") + status.LogModeText() + "\r\n";
    r += "\r\n";
    r += Int("               Log Size:\t%6d\r\n", status.logSize);
    r += Int("            Log Counter:\t%6d\r\n", status.logCounter);
    r += "\r\n";
    r += "           Startup Date:\t" + LocalMinutes(status.startDate, "%d.%m.%Y %H:%M") + "\r\n";
    r += Int("     Startup Time [min]:\t%6d\r\n", status.startupTime);
    r += Int("    Log Intervall [min]:\t%6d\r\n", status.logInterval);
    r += "    Temp Slope [\260C/lsb]:\t" + FixedText(status.tempSlope, 2, 6) + "\r\n";
    r += "       Temp Offset [\260C]:\t" + FixedText(status.tempOffset, 2, 6) + "\r\n";
    r += "   Temp Limit High [\260C]:\t" + FixedText(status.tempLimitHigh, 2, 6) + "\r\n";
    r += "    Temp Limit Low [\260C]:\t" + FixedText(status.tempLimitLow, 2, 6) + "\r\n";
    r += Int(" Artith. Average [2^AV]:\t%6d\r\n", status.averageExponent);
    r += Int(" AlarmMon.Counter [nbr]:\t%6d\r\n", status.alarmMonitorCount);
    r += "\r\n";
    r += "           Date\tTemp [\260C]\r\n";
    // DecodeLog uses this status's counter and mode, so a ReportStatus copy in the hard-reset view
    // lists the log as the saved status word describes it.
    for (const LogSample& sample : status.DecodeLog(image)) {
        // In Continuous mode a raw 0 is an empty half of a log word.
        if (!status.logModeOutband && sample.raw == 0)
            continue;
        // Each row's time is the start date plus the sample's offset in minutes; offset 30 gives a
        // time half an hour after the start date.
        r += LocalMinutes(status.startDate + sample.offset, "%d.%m.%Y %H:%M") + "\t" +
             FixedText(sample.temperature, 2, 5) + "\r\n";
    }
    r += "\r\n";
    return r;
}

TagStatus ReportStatus(const TagStatus& live, const TagImage& image, bool hardResetView)
{
    // Working on a copy leaves the caller's status with the flags and counter of TID word 2.
    TagStatus copy = live;
    if (hardResetView)
        copy.DecodeStatusWord(image.user[2]);
    return copy;
}

void DecodeForResults(TagStatus& status, const TagImage& image, bool hardResetView, std::string* epcText,
                      std::string* tidText)
{
    // DecodeTid also sets the flags and counter from TID word 2, so the USER word 2 overlay must
    // come after it or it would be overwritten.
    status.DecodeTid(image);
    const std::string epc = status.DecodeEpcText(image);
    if (epcText)
        *epcText = epc;
    if (tidText)
        *tidText = TidText(image);
    if (hardResetView)
        status.DecodeStatusWord(image.user[2]);
    status.DecodeStartDate(image);
}

int ResultsReservedCount(int logCounter)
{
    if (logCounter <= 0)
        return 0;
    return std::min(logCounter + 1, TagImage::kReservedWords - 8);
}

wxString ScreenText(const std::string& bytes)
{
    return wxString::From8BitData(bytes.data(), bytes.size());
}

wxString DefaultReportFileName(const wxDateTime& now)
{
    return now.Format("MonitorData_%Y%m%d_%H%M%S.xls", wxDateTime::Local);
}

std::vector<GraphCurve> BuildGraphCurves(TagStatus& status, const TagImage& image)
{
    // The Outband limits are recomputed from TID word 13 with the calibration now in status and
    // stay in status for the caller.
    if (status.logModeOutband) {
        status.tempLimitHigh = status.TempFromRaw(static_cast<int>((image.tid[13] >> 8) & 0xFF));
        status.tempLimitLow = status.TempFromRaw(static_cast<int>(image.tid[13] & 0xFF));
    }
    const std::vector<LogSample> samples = status.DecodeLog(image);
    std::vector<GraphCurve> curves;
    if (samples.empty())
        return curves;
    // Unlike the report table, the graph keeps the raw-0 samples of Continuous mode.
    GraphCurve log{{}, {}, "DARK GREEN", 2};
    log.x.reserve(samples.size());
    log.y.reserve(samples.size());
    for (const LogSample& sample : samples) {
        log.x.push_back(static_cast<double>(sample.offset));
        log.y.push_back(sample.temperature);
    }
    // lastX is read before log is moved into curves; both limit lines run from x = 0 to this
    // value.
    const double lastX = log.x.back();
    curves.push_back(std::move(log));
    if (status.logModeOutband) {
        curves.push_back({{0.0, lastX}, {status.tempLimitLow, status.tempLimitLow}, "BLUE", 1});
        curves.push_back({{0.0, lastX}, {status.tempLimitHigh, status.tempLimitHigh}, "RED", 1});
    }
    return curves;
}

// A negative result means the read failed and 0 means nothing was logged; any positive value shows
// the start date.
wxString GraphStartDateText(int readResult, const TagStatus& status)
{
    if (readResult < 0)
        return "Tag read error";
    if (readResult == 0)
        return "No Data on Tag";
    return ScreenText(LocalMinutes(status.startDate, "%d.%m.%Y %H:%M"));
}

}  // namespace monitor
