// A full tag read-out (EPC, TID 16, USER 47, RESERVED 432 words) per reader
// family against line-rate-paced simulated readers. Prints the measured time
// over the floor (the wire time of every byte both ways plus the waits the
// links must keep) and the CPU seconds of the reading thread per read-out.
// Run by hand; the figures are not checked.
#include <time.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CReader.h"
#include "PtyLink.h"
#include "SimCaenReader.h"
#include "SimDravikReader.h"
#include "SimFeigReader.h"
#include "SimReaders.h"
#include "SimTag.h"

namespace {

using Clock = std::chrono::steady_clock;

// "unpaced" on the command line: the simulators answer at once, which shows
// the program's own cost per request.
bool g_pace = true;

struct Sink : ConsoleSink
{
    void AddText(const wxString&) override {}
};

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One read-out as the monitor makes it, closed by the quiet line that
// confirms every answer was in step; false when a step failed.
bool ReadOut(CReader& reader)
{
    uint32_t epc[8], tid[16], user[477], reserved[487];
    const ReaderVendor v = reader.GetVendor();
    const int epcResult =
        (v == VENDOR_HARTING || v == VENDOR_DRAVIK) ? reader.ReadEpc(epc) : reader.ReadBank(epc, 1, 1, 7);
    return epcResult == 0 && reader.ReadBank(tid, 2, 0, 16) == 0 && reader.ReadBank(user, 3, 0, 47) == 0 &&
           reader.ReadBank(reserved, 0, 8, 432) == 0 && reader.ConfirmOperation() == 0;
}

struct Figures
{
    double seconds = 0;
    double cpu = 0;
    double floor = 0;
    double wire = 0;  // the bytes' wire time alone
    size_t requests = 0;
    bool ok = true;
};

void Print(const char* family, int baud, const Figures& f, int rounds)
{
    std::printf("%-9s %7d baud  %4zu requests  measured %7.3f s  floor %7.3f s  ratio %5.3f  wire %7.3f s  "
                "ratio to wire %5.3f  cpu %.4f s/read-out%s\n",
                family, baud, f.requests / static_cast<size_t>(rounds), f.seconds / rounds, f.floor / rounds,
                f.seconds / f.floor, f.wire / rounds, f.seconds / f.wire, f.cpu / rounds,
                f.ok ? "" : "  (a read failed)");
}

Figures Measure(CReader& reader, int rounds)
{
    Figures f;
    for (int i = 0; i < rounds; ++i) {
        const double cpu0 = ThreadCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        f.ok = ReadOut(reader) && f.ok;
        f.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        f.cpu += ThreadCpuSeconds() - cpu0;
    }
    return f;
}

void BenchSerial(const char* family, ReaderVendor vendor, int rounds, double waitPerRequest)
{
    kol::sim::TempPortFolder ports;
    kol::sim::SimTag tag;
    std::unique_ptr<kol::sim::SimReader> sim = kol::sim::MakeSimReader(family, tag);
    if (!sim || !sim->Start(ports.Ports(), 3)) {
        std::printf("%-9s simulator did not start\n", family);
        return;
    }
    kol::sim::ReaderOptions options;
    options.pace = g_pace;
    sim->SetOptions(options);
    Sink sink;
    CReader reader(&sink, nullptr);
    reader.m_scanEnable[vendor - 1] = true;
    reader.m_deviceAddress = 63;
    reader.m_pcAddress = 17;
    if (!reader.ScanComPort(3)) {
        std::printf("%-9s not connected\n", family);
        return;
    }
    sim->ClearLog();
    Figures f = Measure(reader, rounds);
    const int baud = sim->DefaultBaud();
    const std::vector<kol::sim::Bytes> requests = sim->Requests();
    const std::vector<kol::sim::Bytes> answers = sim->Answers();
    // The wait after a write runs while the request and its answer are on
    // the wire, so each exchange takes the longer of the two, not their sum.
    f.floor = 0;
    double slowest = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const size_t bytes = requests[i].size() + (i < answers.size() ? answers[i].size() : 0);
        const double exchange = std::max(waitPerRequest, static_cast<double>(bytes) * 10.0 / baud);
        f.floor += exchange;
        f.wire += static_cast<double>(bytes) * 10.0 / baud;
        slowest = std::max(slowest, exchange);
    }
    // The closing quiet wait: one answer time per read-out.
    f.floor += slowest * rounds;
    f.requests = requests.size();
    Print(family, baud, f, rounds);
}

void BenchDravik(int rounds)
{
    kol::sim::TempPortFolder ports;
    kol::sim::SimTag tag;
    kol::sim::SimDravikReader sim(&tag);
    if (!sim.Start(ports.Ports(), 3)) {
        std::printf("dravik    simulator did not start\n");
        return;
    }
    sim.SetPacing(g_pace);
    Sink sink;
    CReader reader(&sink);
    reader.m_scanEnable[VENDOR_DRAVIK - 1] = true;
    reader.m_deviceAddress = 63;
    if (!reader.m_korvanetLibrary || !reader.ScanComPort(3)) {
        std::printf("dravik    not connected (libKorvanet.so beside the program?)\n");
        return;
    }
    sim.ClearRequests();
    Figures f = Measure(reader, rounds);
    // Request frames as received; answers: start, addresses, echo, status,
    // the data the request asked for, CRC, end (stuffing left out).
    const int baud = sim.Baud();
    size_t bytes = 0;
    const std::vector<std::vector<uint8_t>> requests = sim.Requests();
    for (const auto& body : requests) {
        bytes += body.size() + 6;
        const uint8_t command = body.size() > 2 ? body[2] : 0;
        size_t data = 0;
        if (command == 0x88 && body.size() >= 3 + 2 + 12 + 5)
            data = 2 + body[3 + 2 + 12 + 4];  // two leading bytes and the bytes asked for
        else if (command == 0x83 && body.size() > 3)
            data = 12 + 14 + 5 + 2u * body[3];  // tag record with a 14-byte identifier
        bytes += 4 + data + 6;
    }
    f.requests = requests.size();
    const double drainQuiet = 0.020;  // the library's quiet line before each write
    f.wire = static_cast<double>(bytes) * 10.0 / baud;
    f.floor = f.wire + drainQuiet * static_cast<double>(requests.size());
    Print("dravik", baud, f, rounds);
}

// FEIG and CAEN through their vendor layers: the simulators count the bytes
// of every frame both ways; no waits are mandated on these links.
template <typename Sim>
void BenchVendorLayer(const char* family, ReaderVendor vendor, int baud, int bitsPerByte, bool closingWait, int rounds)
{
    kol::sim::TempPortFolder ports;
    kol::sim::SimTag tag;
    Sim sim(tag);
    if (!sim.Start(ports.Ports(), 3)) {
        std::printf("%-9s simulator did not start\n", family);
        return;
    }
    sim.SetLineRate(g_pace ? baud : 0);
    Sink sink;
    CReader reader(&sink, nullptr);
    reader.m_scanEnable[vendor - 1] = true;
    if (!reader.ScanComPort(3)) {
        std::printf("%-9s not connected\n", family);
        return;
    }
    sim.ClearRequests();
    Figures f = Measure(reader, rounds);
    const typename Sim::Traffic wire = sim.Wire();
    f.requests = sim.Requests().size();
    f.wire = static_cast<double>(wire.requestBytes + wire.answerBytes) * bitsPerByte / baud;
    // The closing quiet wait: one (average) answer time per read-out. CAEN's
    // message ids tie each answer to its request, so it waits for none.
    const double closing =
        closingWait ? static_cast<double>(rounds) / static_cast<double>(std::max<size_t>(f.requests, 1)) : 0;
    f.floor = f.wire * (1.0 + closing);
    Print(family, baud, f, rounds);
    reader.Disconnect();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    g_pace = !(argc > 2 && std::string(argv[2]) == "unpaced");
    std::printf(
        "full read-out, %d round(s) per family; floor = wire time both ways, or the mandated wait after a write where that is longer, plus the Korvanet quiet line, plus one answer time per read-out for the closing quiet wait (not Dravik, whose library owns the line, nor CAEN, whose message ids tie answers to requests); wire = the bytes alone\n",
        rounds);
    BenchSerial("scemtec", VENDOR_SCEMTEC, rounds, 0.005);
    BenchSerial("metratec", VENDOR_METRATEC, rounds, 0.050);
    BenchSerial("harting", VENDOR_HARTING, rounds, 0.0);
    BenchDravik(rounds);
    BenchVendorLayer<kol::sim::SimFeigReader>("feig", VENDOR_FEIG, 38400, 11, true, rounds);    // 8E1
    BenchVendorLayer<kol::sim::SimCaenReader>("caen", VENDOR_CAEN, 115200, 10, false, rounds);  // 8N1
    return 0;
}
