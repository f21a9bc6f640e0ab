// Tag images of arbitrary content: decoded as after a read-out and for the
// Results page, then the memory dump, both report forms, the status texts
// and the graph's curves built from them.
#include "MonitorCommands.h"
#include "MonitorReport.h"
#include "TagStatus.h"

#include <wx/init.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void FillCells(uint32_t* cells, int count, const uint8_t*& p, size_t& left)
{
    for (int i = 0; i < count; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 2 && left > 0; ++b, --left)
            word = word << 8 | *p++;
        cells[i] = word;
    }
}

// The dump and the file report are 8-bit texts with CR LF line ends: no
// control characters but tab, CR and LF, and no bare LF.
void CheckText(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            std::abort();
        if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static wxInitializer wx(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    // TID first: the fields that drive the decoding are reached with short
    // inputs.
    TagImage image;
    FillCells(image.tid, TagImage::kTidWords, p, left);
    FillCells(image.epc, TagImage::kEpcWords, p, left);
    FillCells(image.user, TagImage::kUserWords, p, left);
    FillCells(image.reserved, TagImage::kReservedWords, p, left);

    const bool hardReset = flags & 1;
    const wxDateTime now(17, wxDateTime::Dec, 2026, 4, 30, 0);

    TagStatus status;
    std::string epc, tid;
    monitor::DecodeReadOut(status, image, &epc, &tid);
    (void)monitor::ReadOutStatusText(status);
    (void)monitor::ReadOutReservedCount(status);
    const std::string dump = monitor::BuildMemoryDump(image, status);
    CheckText(dump);

    TagStatus results = status;
    monitor::DecodeForResults(results, image, hardReset, &epc, &tid);
    (void)monitor::ResultsReservedCount(results.logCounter);
    const TagStatus shown = monitor::ReportStatus(results, image, hardReset);
    const std::string file = monitor::BuildMonitorReport(shown, image, epc, tid, now, monitor::ReportKind::File);
    CheckText(file);
    const std::string screen = monitor::BuildMonitorReport(shown, image, epc, tid, now, monitor::ReportKind::Screen);
    (void)monitor::ScreenText(screen);

    TagStatus live;
    monitor::DecodeMonitorStatus(live, image);
    (void)monitor::MonitorStatusText(live);

    TagStatus graph = status;
    for (const monitor::GraphCurve& c : monitor::BuildGraphCurves(graph, image))
        if (c.x.size() != c.y.size())
            std::abort();
    (void)monitor::GraphStartDateText(flags >> 1 & 1 ? 0 : -1, graph);

    char buffer[2048];
    CopyText(EpcText(image), buffer);
    CopyText(TidText(image), buffer);
    return 0;
}
