// Texts and data built from the tag image and its decoded view: the memory
// dump, the Results report (screen and file), the graph's curves. File texts
// are bytes (ISO-8859-1, the degree sign is 0xB0); screen texts are made from
// them with ScreenText.
#pragma once

#include "TagStatus.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

namespace monitor {

constexpr const char* kMemoryDumpFile = "MemoryDump.txt";
constexpr const char* kProgramName = "KOL7702 Data Monitor";
constexpr const char* kProgramVersion = "1.7";

// Step and error texts of the Results page and the graph's start-date field.
constexpr const char* kResultsReadEpc = "Read EPC Bank ...";
constexpr const char* kResultsReadEpcError = "Read EPC Bank - Error";
constexpr const char* kResultsReadTid = "Read TID Bank ...";
constexpr const char* kResultsReadTidError = "Read TID Bank - Error";
constexpr const char* kResultsReadUser = "Read USER Bank ...";
constexpr const char* kResultsReadUserError = "Read USER Bank - Error";
constexpr const char* kResultsReadReserved = "Read RESERVED Bank ...";
constexpr const char* kResultsReadReservedError = "Reading RESERVED Bank - Error";
constexpr const char* kGraphReading = "Read Tag Data ...";

// Memory dump ---------------------------------------------------------------

// The four blocks "EPC Bank:", "TID Bank:", "USER Bank:" (userWords lines) and
// "RESERVED Bank:" (reservedEnd lines), each word "%03X - %04X", CR LF.
std::string BuildMemoryDump(const TagImage& image, const TagStatus& status);

// Results report ------------------------------------------------------------

enum class ReportKind
{
    Screen,
    File
};

// The report of the decoded tag: header, identity, status, configuration and
// the temperature table. The screen and the file differ only in the line
// ends and label widths of the first rows, the CMD Status line end and the
// battery label. now is the time printed in the Date row.
std::string BuildMonitorReport(const TagStatus& status, const TagImage& image, const std::string& epcText,
                               const std::string& tidText, const wxDateTime& now, ReportKind kind);

// The status a report shows: a copy of the live one, with the status word
// saved in USER word 2 when the hard-reset view is asked for. The live status
// is left as the read-out decoded it.
TagStatus ReportStatus(const TagStatus& live, const TagImage& image, bool hardResetView);

// Decodes what the Results page read: the TID words, identity and texts,
// then (hard-reset view) the status word of USER word 2, and the start date.
void DecodeForResults(TagStatus& status, const TagImage& image, bool hardResetView, std::string* epcText,
                      std::string* tidText);

// Words of the Results page's RESERVED read from word 8: the counter's log
// words plus word 8, never past the image; 0 when the log is empty. The
// counter is TID word 2's, or USER word 2's in the hard-reset view.
int ResultsReservedCount(int logCounter);

// Report bytes as screen text: 0xB0 becomes the Unicode degree sign.
wxString ScreenText(const std::string& bytes);

// "MonitorData_%Y%m%d_%H%M%S.xls" in local time.
wxString DefaultReportFileName(const wxDateTime& now);

// Graph ---------------------------------------------------------------------

struct GraphCurve
{
    std::vector<double> x;  // minutes from the start date
    std::vector<double> y;  // degrees Celsius
    const char* colour;     // colour name
    int width;
};

// The curves of the log: one curve of the samples really decoded, and in
// Outband mode the lower (BLUE) and upper (RED) limit lines from x = 0 to the
// last sample. Outband mode first recomputes both limits from TID word 13.
// No curves for an empty log.
std::vector<GraphCurve> BuildGraphCurves(TagStatus& status, const TagImage& image);

// The start-date field after a read-out that returned readResult.
wxString GraphStartDateText(int readResult, const TagStatus& status);

}  // namespace monitor
