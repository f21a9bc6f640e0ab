// Transactions per second of QRT_readBlock against the simulated reader,
// over TCP loopback and over a pseudo-terminal, beside the floor that the
// library's fixed waits impose: a TCP block ends only after 10 ms of
// silence, and every COM request waits for 20 ms of silence on the line.
// With line-rate pacing the wire time of both frames adds to the floor.
//
// Usage: kol_bench_korvanet [transactions]
#include "Korvanet.h"
#include "PtyLink.h"
#include "SimDravikReader.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr int kDevice = 0x3F;
constexpr int kBlocks = 8;
constexpr int kBaud = 115200;

// Scheduler-accounted CPU time (not tick-sampled).
double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Result
{
    int ok = 0;
    double seconds = 0;
    double callerCpu = 0;
    double processCpu = 0;
};

Result Run(int n)
{
    const uint8_t uid[12] = {};
    TagRecord record{};
    Result r;
    // One untimed call first: the newly opened port's first drain.
    QRT_readBlock(kDevice, kBlocks, 5, 0x40, uid, 12, &record);
    const double thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        r.ok += QRT_readBlock(kDevice, kBlocks, 5, 0x40, uid, 12, &record) == 0;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.callerCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    r.processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    return r;
}

// Wire bytes of one read: the request frame and the answer frame.
double WireSeconds()
{
    const std::vector<uint8_t> request =
        kol::sim::SimDravikReader::Frame({0x3F, 0x11, 0x83, kBlocks, 0x10, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const size_t answerBody = 2 + 1 + 1 + 6 + 1 + 12 + 5 + 2 * kBlocks;  // dest .. data
    const size_t bytes = request.size() + answerBody + 2 /* CRC */ + 4 /* FF FF FD FE */;
    return static_cast<double>(bytes) * 10.0 / kBaud;
}

// What a bare wait of `ms` on an idle descriptor really takes on this
// machine (timer slack and scheduling included).
double BareWait(int ms)
{
    int fds[2];
    if (pipe(fds) != 0)
        return ms / 1e3;
    const int rounds = 50;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        pollfd p{fds[0], POLLIN, 0};
        poll(&p, 1, ms);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
    close(fds[0]);
    close(fds[1]);
    return s;
}

void Print(const char* name, int n, const Result& r, double floorPerTransaction, double machineFloor)
{
    const double per = r.seconds / n;
    std::printf("%-26s %4d/%-4d %7.1f %7.2f %7.2f %6.3f %9.2f %6.3f %9.1f %9.1f\n", name, r.ok, n, n / r.seconds,
                per * 1e3, floorPerTransaction * 1e3, per / floorPerTransaction, machineFloor * 1e3, per / machineFloor,
                r.callerCpu / n * 1e6, r.processCpu / n * 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::printf("%-26s %9s %7s %7s %7s %6s %9s %6s %9s %9s\n", "transport", "ok/n", "tx/s", "ms/tx", "floor", "ratio",
                "m.floor", "ratio", "caller", "process");
    const double bare10 = BareWait(10);
    const double bare20 = BareWait(20);

    {
        kol::sim::SimDravikReader reader;
        const int port = reader.StartTcp(0);
        if (port <= 0 || QRT_OpenNetwork("127.0.0.1", port) != 1) {
            std::fprintf(stderr, "TCP set-up failed: %s\n", reader.Error().c_str());
            return 1;
        }
        Print("TCP loopback", n, Run(n), 0.010, bare10);
        QRT_CloseNetwork();
    }

    kol::sim::TempPortFolder ports;
    for (bool pacing : {false, true}) {
        kol::sim::SimDravikReader reader;
        reader.SetPacing(pacing);
        if (!ports.Ok() || !reader.Start(ports.Ports(), 5) || QRT_Open(5, kBaud) != 1) {
            std::fprintf(stderr, "pseudo-terminal set-up failed: %s\n", reader.Error().c_str());
            return 1;
        }
        const double wire = pacing ? WireSeconds() : 0.0;
        Print(pacing ? "pty, paced at 115200 baud" : "pty", n, Run(n), 0.020 + wire, bare20 + wire);
        QRT_Close();
        reader.Stop();
    }
    std::printf("\nms/tx and floors in ms, CPU in microseconds per transaction.\n"
                "floor: TCP 10 ms quiet period; COM 20 ms drain silence (+ wire time when paced).\n"
                "m.floor: the same waits as a bare poll() on this machine really takes them.\n"
                "caller = CPU of the calling thread; process = all threads, the simulator included.\n");
    return 0;
}
