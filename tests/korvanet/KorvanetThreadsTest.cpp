// The shared library used from several threads at once, loaded as a program
// loads it: transactions while another thread starts and stops the
// listener, two threads starting and stopping it, transport switches during
// transactions, and unloading while the listener reads. Each of these cases
// repeats its race often enough to meet the bad interleavings; none of them
// depends on how fast anything runs. The cases after them ("waits") check
// that nothing holds up a status query, a stop or the process's end, with
// bounds a few times the targets.
#include "Korvanet.h"
#include "KorvanetLibrary.h"
#include "LineFixtures.h"
#include "ProcessState.h"
#include "PtyLink.h"
#include "SimDravikReader.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace korvtest;

namespace {

constexpr int kCom = 6;
constexpr int kDevice = 0x3F;

// The exports these cases drive, bound from one loaded copy.
struct Exports
{
    decltype(&QRT_Open) open = nullptr;
    decltype(&QRT_Close) close = nullptr;
    decltype(&QRT_OpenNetwork) openNetwork = nullptr;
    decltype(&QRT_getVersion) getVersion = nullptr;
    decltype(&QRT_startListener) startListener = nullptr;
    decltype(&QRT_stopListener) stopListener = nullptr;
    decltype(&QRT_Listener) listener = nullptr;
    decltype(&QRT_IsOpen) isOpen = nullptr;
    decltype(&QRT_getTimeout) getTimeout = nullptr;
    decltype(&QRT_setTimeout) setTimeout = nullptr;
    decltype(&QRT_getSourceAddress) getSourceAddress = nullptr;
    decltype(&QRT_setSourceAddress) setSourceAddress = nullptr;

    bool BindFrom(const KorvanetLibrary& lib)
    {
        return lib.Bind("QRT_Open", open) && lib.Bind("QRT_Close", close) && lib.Bind("QRT_OpenNetwork", openNetwork) &&
               lib.Bind("QRT_getVersion", getVersion) && lib.Bind("QRT_startListener", startListener) &&
               lib.Bind("QRT_stopListener", stopListener) && lib.Bind("QRT_Listener", listener) &&
               lib.Bind("QRT_IsOpen", isOpen) && lib.Bind("QRT_getTimeout", getTimeout) &&
               lib.Bind("QRT_setTimeout", setTimeout) && lib.Bind("QRT_getSourceAddress", getSourceAddress) &&
               lib.Bind("QRT_setSourceAddress", setSourceAddress);
    }
};

// Results one thread saw, by export name; checked on the test's thread.
using Seen = std::map<std::string, std::multiset<int>>;

// Every result in seen[name] is one of allowed.
::testing::AssertionResult OnlyResults(const Seen& seen, const std::string& name, const std::set<int>& allowed)
{
    const auto it = seen.find(name);
    if (it == seen.end())
        return ::testing::AssertionFailure() << name << " was never called";
    for (int r : it->second)
        if (!allowed.count(r))
            return ::testing::AssertionFailure()
                   << name << " returned " << r << " (" << it->second.count(r) << " times)";
    return ::testing::AssertionSuccess();
}

class KorvanetThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        threadsBefore = CountThreads();
        ASSERT_TRUE(ports.Ok());
        ASSERT_TRUE(comReader.Start(ports.Ports(), kCom)) << comReader.Error();
        tcpPort = tcpReader.StartTcp(0);
        ASSERT_GT(tcpPort, 0) << tcpReader.Error();
        simThreads = CountThreads() - threadsBefore;
        ASSERT_TRUE(lib.Loaded()) << dlerror();
        ASSERT_TRUE(api.BindFrom(lib));
    }

    // After the library is unloaded nothing of it is left running.
    void ExpectUnloadedCleanly()
    {
        ASSERT_EQ(0, lib.Unload());
        EXPECT_FALSE(KorvanetLibrary::Mapped());
        EXPECT_EQ(threadsBefore + simThreads, CountThreads());
    }

    int OpenCom() { return api.open(kCom, 115200); }
    int OpenTcp() { return api.openNetwork("127.0.0.1", tcpPort); }

    kol::sim::TempPortFolder ports;
    kol::sim::SimDravikReader comReader;
    kol::sim::SimDravikReader tcpReader;
    int tcpPort = 0;
    int threadsBefore = 0;
    int simThreads = 0;
    KorvanetLibrary lib;
    Exports api;
};

// Two callers transact while a third starts the listener, asks it for an
// event and stops it again. Every transaction stops the listener too, so
// the stops race each other for the same thread.
void TransactWhileListenerCycles(const Exports& api, int transactions, int cycles, Seen seen[3])
{
    auto transact = [&](Seen& s) {
        for (int i = 0; i < transactions; ++i) {
            DeviceInfo info{};
            s["QRT_getVersion"].insert(api.getVersion(kDevice, 0, &info));
        }
    };
    std::thread a(transact, std::ref(seen[0]));
    std::thread b(transact, std::ref(seen[1]));
    std::thread listener([&] {
        for (int i = 0; i < cycles; ++i) {
            seen[2]["QRT_startListener"].insert(api.startListener());
            BusEvent event{};
            seen[2]["QRT_Listener"].insert(api.listener(&event));
            seen[2]["QRT_stopListener"].insert(api.stopListener());
        }
    });
    a.join();
    b.join();
    listener.join();
}

void ExpectTransactListenerResults(const Seen seen[3])
{
    // A second caller's transaction is refused at once; none loses its answer.
    EXPECT_TRUE(OnlyResults(seen[0], "QRT_getVersion", {0, QRT_ERR_BUSY}));
    EXPECT_TRUE(OnlyResults(seen[1], "QRT_getVersion", {0, QRT_ERR_BUSY}));
    EXPECT_TRUE(OnlyResults(seen[2], "QRT_startListener", {0}));
    EXPECT_TRUE(OnlyResults(seen[2], "QRT_Listener", {QRT_ERR_QUEUE_EMPTY, QRT_ERR_LISTENER_STOPPED}));
    EXPECT_TRUE(OnlyResults(seen[2], "QRT_stopListener", {0}));
}

}  // namespace

// The same race over each transport, with the transactions it takes to meet
// it there.
struct RaceCase
{
    const char* name;
    bool overTcp;
    int transactions;
};

class KorvanetThreadsOver : public KorvanetThreads, public ::testing::WithParamInterface<RaceCase>
{};

TEST_P(KorvanetThreadsOver, TransactionsWhileAnotherThreadStartsAndStopsTheListener)
{
    ASSERT_EQ(1, GetParam().overTcp ? OpenTcp() : OpenCom());
    Seen seen[3];
    TransactWhileListenerCycles(api, GetParam().transactions, 300, seen);
    ExpectTransactListenerResults(seen);
    DeviceInfo info{};
    EXPECT_EQ(0, api.getVersion(kDevice, 0, &info));
    EXPECT_EQ(3, info.deviceType);
    ExpectUnloadedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Transports, KorvanetThreadsOver,
                         ::testing::Values(RaceCase{"Tcp", true, 150}, RaceCase{"Com", false, 100}),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return info.param.name; });

// With no transport the listener idles; two threads start and stop it as
// fast as they can. Exactly one start wins while it runs, and no thread is
// left behind.
TEST_F(KorvanetThreads, TwoThreadsStartAndStopTheListener)
{
    Seen seen[2];
    auto cycle = [&](Seen& s) {
        for (int i = 0; i < 2000; ++i) {
            s["QRT_startListener"].insert(api.startListener());
            s["QRT_stopListener"].insert(api.stopListener());
        }
    };
    std::thread a(cycle, std::ref(seen[0]));
    std::thread b(cycle, std::ref(seen[1]));
    a.join();
    b.join();
    for (const Seen& s : seen) {
        EXPECT_TRUE(OnlyResults(s, "QRT_startListener", {0, QRT_ERR_LISTENER_RUNNING}));
        EXPECT_TRUE(OnlyResults(s, "QRT_stopListener", {0}));
    }
    EXPECT_EQ(threadsBefore + simThreads, CountThreads());
    BusEvent event{};
    EXPECT_EQ(QRT_ERR_LISTENER_STOPPED, api.listener(&event));
    ExpectUnloadedCleanly();
}

// One thread switches between the COM port and TCP and closes the port,
// another starts and stops the listener, while a third transacts. A
// transaction finds no transport (-1003) or completes; a switch never pulls
// the descriptor out from under it (-1000, -1004), and every open succeeds.
// (QRT_CloseNetwork stays out: after it a send fails with -1000 by design.)
TEST_F(KorvanetThreads, TransportSwitchesDuringTransactions)
{
    ASSERT_EQ(1, OpenCom());
    std::atomic<bool> switching{true};
    Seen transactions, switches, listening;
    std::thread transactor([&] {
        while (switching.load()) {
            DeviceInfo info{};
            transactions["QRT_getVersion"].insert(api.getVersion(kDevice, 0, &info));
        }
    });
    std::thread listener([&] {
        while (switching.load()) {
            listening["QRT_startListener"].insert(api.startListener());
            listening["QRT_stopListener"].insert(api.stopListener());
        }
    });
    for (int i = 0; i < 150; ++i) {
        switches["QRT_OpenNetwork"].insert(OpenTcp());
        switches["QRT_Open"].insert(OpenCom());
        switches["QRT_OpenNetwork"].insert(OpenTcp());
        switches["QRT_Open"].insert(OpenCom());
        switches["QRT_Close"].insert(api.close());
        switches["QRT_Open"].insert(OpenCom());
    }
    switching.store(false);
    transactor.join();
    listener.join();

    EXPECT_TRUE(OnlyResults(switches, "QRT_Open", {1}));
    EXPECT_TRUE(OnlyResults(switches, "QRT_OpenNetwork", {1}));
    EXPECT_TRUE(OnlyResults(switches, "QRT_Close", {1}));
    EXPECT_TRUE(OnlyResults(transactions, "QRT_getVersion", {0, QRT_ERR_NO_TRANSPORT}));
    EXPECT_TRUE(OnlyResults(listening, "QRT_startListener", {0, QRT_ERR_LISTENER_RUNNING}));
    EXPECT_TRUE(OnlyResults(listening, "QRT_stopListener", {0}));
    DeviceInfo info{};
    EXPECT_EQ(0, api.getVersion(kDevice, 0, &info));
    ExpectUnloadedCleanly();
}

// Unloading stops a listener in the middle of a read, closes the port or
// socket, and leaves no thread behind; the library loads and unloads again
// and again. On the COM port reports keep arriving from another thread; over
// TCP the listener waits in a receive (up to 10 s) that the unload cuts short.
TEST_F(KorvanetThreads, UnloadWhileTheListenerReads)
{
    ASSERT_EQ(0, lib.Unload());
    char slave[PATH_MAX] = {};
    ASSERT_GT(readlink((ports.Ports() + "/com" + std::to_string(kCom)).c_str(), slave, sizeof slave - 1), 0);
    const int slaveHeld = DescriptorsFor(slave);

    std::atomic<bool> reporting{true};
    std::thread reports([&] {
        const std::vector<uint8_t> report = {0x11, kDevice, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA1};
        while (reporting.load()) {
            comReader.SendUnsolicited({report});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 60; ++i) {
        KorvanetLibrary loaded;
        ASSERT_TRUE(loaded.Loaded()) << dlerror();
        Exports e;
        ASSERT_TRUE(e.BindFrom(loaded));
        const bool overTcp = i % 2 == 1;
        ASSERT_EQ(1, overTcp ? e.openNetwork("127.0.0.1", tcpPort) : e.open(kCom, 115200));
        ASSERT_EQ(0, e.startListener());
        if (!overTcp && i % 4 == 0) {  // unload only once a report is queued
            BusEvent event{};
            int rc = QRT_ERR_QUEUE_EMPTY;
            for (int wait = 0; wait < 5000 && rc == QRT_ERR_QUEUE_EMPTY; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                rc = e.listener(&event);
            }
            EXPECT_EQ(0, rc);
        }
        ASSERT_EQ(0, loaded.Unload());
        ASSERT_FALSE(KorvanetLibrary::Mapped());
        EXPECT_EQ(threadsBefore + simThreads + 1, CountThreads());  // + the report thread
        EXPECT_EQ(slaveHeld, DescriptorsFor(slave));
    }
    reporting.store(false);
    reports.join();
}

namespace {
const pid_t g_testProcess = getpid();
}  // namespace

// A forked child holds copies of the parent's threads' memory but not the
// threads: the leak check at its exit would report them.
extern "C" int __lsan_is_turned_off()
{
    return getpid() != g_testProcess;
}

// A child of fork() ends with exit() while the parent's listener takes a
// flood of reports: the child's unload must not wait for the listener,
// which does not exist in the child.
TEST_F(KorvanetThreads, ForkedChildrenEndWhileTheListenerRuns)
{
    ASSERT_EQ(1, OpenCom());
    ASSERT_EQ(0, api.startListener());
    std::atomic<bool> reporting{true};
    std::thread reports([&] {
        const std::vector<uint8_t> report = {0x11, kDevice, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA1};
        while (reporting.load()) {
            comReader.SendUnsolicited({report});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
#if defined(__SANITIZE_THREAD__)
    const int forks = 10;  // each child's exit sleeps a second under this sanitizer
#else
    const int forks = 100;
#endif
    int hung = 0;
    for (int i = 0; i < forks; ++i) {
        const pid_t child = fork();
        if (child == 0)
            exit(0);  // the library's unload runs in the child
        ASSERT_GT(child, 0);
        int status = 0;
        bool ended = false;
        for (int ms = 0; ms < 5000 && !ended; ms += 2) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!ended) {
            ++hung;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    reporting.store(false);
    reports.join();
    EXPECT_EQ(0, hung) << "of " << forks << " children";
    EXPECT_EQ(0, api.stopListener());
}

// ---- waits: nothing holds up a status query, a stop or the process's end ----

// Generous beside the targets (a status query at once, a stop in about one
// 10 ms slice), for a loaded machine under a sanitizer; the faults these
// cases catch took seconds or never ended.
constexpr long long kQueryLimitMs = 1000;
constexpr long long kStopLimitMs = 1000;
constexpr unsigned kExitLimitS = 5;

namespace {

// The process's end goes on for a moment after the library is unloaded (as
// other destructors and flushes would): threads still inside then run on
// whatever the unload left them. Its destructor runs after the loaded
// library's, having been registered before the library was loaded.
std::atomic<bool> g_lingerAtExit{false};
struct LingerAtExit
{
    ~LingerAtExit()
    {
        if (g_lingerAtExit.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
} g_linger;

}  // namespace

// The process ends (as when main returns) while four threads are inside
// the library: running transactions, waiting for the bus, asking the own
// address. It ends at once, with its own exit code and no sanitizer report,
// and no thread goes on with a fresh context of the library's defaults.
TEST_F(KorvanetThreads, ExitWithThreadsInsideTheLibrary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (OpenTcp() != 1 || api.setSourceAddress(0x22) != 0x22)
                _exit(2);
            for (int i = 0; i < 4; ++i)
                std::thread([this, i] {
                    for (;;) {
                        DeviceInfo info{};
                        if (i == 3 && api.getSourceAddress() == 0x11)
                            _exit(5);  // the default again: a second context
                        if (i == 1)
                            api.setTimeout(1000);  // waits for the bus
                        else
                            api.getVersion(kDevice, 0, &info);
                    }
                }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            g_lingerAtExit = true;
            alarm(kExitLimitS);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A Ctrl-C handler that calls exit() runs on a thread that is waiting for
// an answer inside a transaction.
TEST_F(KorvanetThreads, ExitFromASignalHandlerInTheMiddleOfATransaction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // exit() in a handler runs every destructor of the process inside the
    // handler, which is what this case is about: under ThreadSanitizer the
    // child does not report those calls (the other checks stay on).
    const char* sanitizer = getenv("TSAN_OPTIONS");
    const std::string saved = sanitizer ? sanitizer : "";
    setenv("TSAN_OPTIONS", (saved + " report_signal_unsafe=0").c_str(), 1);
    EXPECT_EXIT(
        {
            struct sigaction action
            {};
            action.sa_handler = [](int) { exit(0); };
            sigemptyset(&action.sa_mask);
            sigaction(SIGINT, &action, nullptr);
            tcpReader.SetSilent(true);
            if (OpenTcp() != 1)
                _exit(2);
            std::thread caller([this] {
                DeviceInfo info{};
                api.getVersion(kDevice, 0, &info);
                _exit(3);  // the answer wait ended before the signal came
            });
            if (!tcpReader.WaitForRequests(1, 5000))
                _exit(4);
            alarm(kExitLimitS);
            pthread_kill(caller.native_handle(), SIGINT);
            caller.join();
        },
        ::testing::ExitedWithCode(0), "");
    if (sanitizer)
        setenv("TSAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("TSAN_OPTIONS");
}

// While one thread connects to an address that never answers, the status
// queries, a stop of the listener and a transaction on the port that is
// still open all come back at once. The connect then fails and leaves no
// transport. (Should a query wait for the connect, the listener is closed
// after a few seconds so that the case still ends.)
TEST_F(KorvanetThreads, CallsDuringAConnectThatNeverCompletes)
{
    ASSERT_EQ(1, OpenCom());
    FullListener dead;
    ASSERT_TRUE(dead.Full());
    const int connecting = ConnectingTo(dead.port);
    std::atomic<int> opened{-1};
    std::atomic<bool> queried{false};
    {
        std::thread connector([&] { opened = api.openNetwork("127.0.0.1", dead.port); });
        std::thread release([&] {
            WaitFor([&] { return queried.load(); }, 4000);
            dead.Close();
        });
        // Ends both threads however the block is left.
        struct Joined
        {
            std::atomic<bool>& queried;
            std::thread& release;
            std::thread& connector;
            ~Joined()
            {
                queried = true;
                release.join();
                connector.join();
            }
        } joined{queried, release, connector};
        ASSERT_TRUE(WaitFor([&] { return ConnectingTo(dead.port) > connecting; }));

        struct Call
        {
            const char* name;
            std::function<int()> call;
            int expected;
        };
        DeviceInfo info{};
        const Call calls[] = {
            {"QRT_IsOpen", [&] { return api.isOpen(); }, 1},
            {"QRT_getTimeout", [&] { return api.getTimeout(); }, 1000},
            {"QRT_setTimeout", [&] { return api.setTimeout(1000); }, 1},
            {"QRT_startListener", [&] { return api.startListener(); }, 0},
            {"QRT_stopListener", [&] { return api.stopListener(); }, 0},
            {"QRT_getVersion", [&] { return api.getVersion(kDevice, 0, &info); }, 0},
        };
        for (const Call& c : calls) {
            int rc = -1;
            EXPECT_LT(MsTaken([&] { rc = c.call(); }), kQueryLimitMs) << c.name;
            EXPECT_EQ(c.expected, rc) << c.name;
        }
        EXPECT_EQ(-1, opened.load());  // still connecting
    }
    EXPECT_EQ(0, opened.load());
    EXPECT_EQ(0, api.isOpen());  // the switch closed the port
    DeviceInfo info{};
    EXPECT_EQ(QRT_ERR_NO_TRANSPORT, api.getVersion(kDevice, 0, &info));
    ExpectUnloadedCleanly();
}

// Four threads run transactions back to back. The status queries on a
// fifth come back at once, and a call that waits for the bus gets it before
// the transactions that begin after it: while it waits, at most the one
// that runs and one that was waiting before it reach the reader (one more
// for a request the reader has not counted yet when the call begins).
TEST_F(KorvanetThreads, CallsBesideLoopingTransactors)
{
    ASSERT_EQ(1, OpenTcp());
    std::atomic<bool> running{true};
    std::vector<int> unexpected[4];  // results other than 0 and -1002, by thread
    std::vector<std::thread> transactors;
    for (std::vector<int>& u : unexpected)
        transactors.emplace_back([&] {
            while (running.load()) {
                DeviceInfo info{};
                const int rc = api.getVersion(kDevice, 0, &info);
                if (rc != 0 && rc != QRT_ERR_BUSY)
                    u.push_back(rc);
            }
        });
    ASSERT_TRUE(tcpReader.WaitForRequests(10, 5000));

    long long slowest[3] = {};
    size_t mostOvertaking = 0;
    const Clock::time_point start = Clock::now();
    while (MsSince(start) < 1500) {
        int rc[3] = {};
        const long long taken[2] = {MsTaken([&] { rc[0] = api.isOpen(); }), MsTaken([&] { rc[1] = api.getTimeout(); })};
        const size_t before = tcpReader.RequestCount();
        const long long waited = MsTaken([&] { rc[2] = api.setTimeout(1000); });
        mostOvertaking = std::max(mostOvertaking, tcpReader.RequestCount() - before);
        EXPECT_EQ(0, rc[0]);
        EXPECT_EQ(1000, rc[1]);
        EXPECT_EQ(1, rc[2]);
        slowest[0] = std::max(slowest[0], taken[0]);
        slowest[1] = std::max(slowest[1], taken[1]);
        slowest[2] = std::max(slowest[2], waited);
    }
    running.store(false);
    for (std::thread& t : transactors)
        t.join();
    EXPECT_LT(slowest[0], kQueryLimitMs) << "QRT_IsOpen";
    EXPECT_LT(slowest[1], kQueryLimitMs) << "QRT_getTimeout";
    EXPECT_LT(slowest[2], kQueryLimitMs) << "QRT_setTimeout";
    EXPECT_LE(mostOvertaking, 3u) << "transactions while QRT_setTimeout waited";
    for (const std::vector<int>& u : unexpected)
        EXPECT_TRUE(u.empty()) << u.front();
    ExpectUnloadedCleanly();
}

// A line that never falls quiet: bytes keep coming (on COM faster than the
// listener reads them, over TCP one by one within the quiet period), none
// ends a frame. A stop still takes about one slice; afterwards the listener
// starts again and queues the next whole report, and nothing of the cut
// frame.
struct BusyLineCase
{
    const char* name;
    bool overTcp;
    int periodMs;  // a chunk per period
    size_t chunk;
};

class KorvanetBusyLine : public KorvanetThreads, public ::testing::WithParamInterface<BusyLineCase>
{};

TEST_P(KorvanetBusyLine, StopTakesAboutOneSlice)
{
    kol::sim::SimDravikReader& reader = GetParam().overTcp ? tcpReader : comReader;
    ASSERT_EQ(1, GetParam().overTcp ? OpenTcp() : OpenCom());
    ASSERT_EQ(0, api.startListener());
    ASSERT_TRUE(WaitFor([&] { return reader.SendRaw({}); }));
    {
        // Preamble bytes: never a frame's end, and dropped before the next start.
        const std::vector<uint8_t> chunk(GetParam().chunk, 0xFF);
        Trickle busy([&] { reader.SendRaw(chunk); }, GetParam().periodMs, 4000);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_LT(MsTaken([&] { EXPECT_EQ(0, api.stopListener()); }), kStopLimitMs);
    }
    ASSERT_EQ(0, api.startListener());
    ASSERT_TRUE(reader.SendUnsolicited({{0x11, kDevice, 0x41, 0x00, 1, 2, 3, 0x10, 0x00, 4, 1, 0xA7}}));
    BusEvent event{};
    int rc = QRT_ERR_QUEUE_EMPTY;
    ASSERT_TRUE(WaitFor([&] { return (rc = api.listener(&event)) != QRT_ERR_QUEUE_EMPTY; }));
    ASSERT_EQ(0, rc);
    EXPECT_EQ(EVENT_TAG_REPORT, event.kind);
    EXPECT_EQ(0xA7, event.uid[0]);
    EXPECT_EQ(QRT_ERR_QUEUE_EMPTY, api.listener(&event));
    EXPECT_EQ(0, api.stopListener());
    ExpectUnloadedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Transports, KorvanetBusyLine,
                         ::testing::Values(BusyLineCase{"Com", false, 1, 64}, BusyLineCase{"Tcp", true, 4, 1}),
                         [](const ::testing::TestParamInfo<BusyLineCase>& info) { return info.param.name; });
