// A far end that sits on the line between the reader object and a simulated
// reader and spoils answers on purpose, the way worn cables, USB adapters
// and busy readers do.
//
// The program opens com<programCom>, a pseudo-terminal whose master this
// line serves; the simulated reader serves com<simCom>, which this line
// opens as the program would. Requests pass through untouched. Answers are
// told apart by the family's framing; an armed fault spoils one of them (or,
// for a flood, the line for a while), everything else is relayed at once.
//
//     kol::sim::TempPortFolder ports;
//     sim.Start(ports.Ports(), 7);
//     FaultyLine line(Framing::Scemtec, 230400, 1);
//     ASSERT_TRUE(line.Start(ports.Ports(), 3, 7)) << line.Error();
//     line.Arm(Fault::Late, times);
//     ... the program reads through com3 ...
//     EXPECT_GE(line.Injected(), 1);
//     line.Disarm();
#ifndef TESTS_LINE_FAULTS_FAULTYLINE_H
#define TESTS_LINE_FAULTS_FAULTYLINE_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PtyLink.h"

namespace linefault {

using Bytes = std::vector<uint8_t>;

// How one answer ends on the family's line.
enum class Framing
{
    Scemtec,   // ... ETX, BCC
    Metratec,  // a text line ended by CR
    Korvanet,  // FF FF FD, stuffed body, FE (HARTING and Dravik)
    Feig,      // length byte (or 02 and a two-byte length) first, CRC last
    Caen,      // a message whose header carries its length
};

enum class Fault
{
    None,
    Late,            // one answer held back past the answer wait
    LateSlowReader,  // the same, the reader then busy longer than the line's quiet wait with each request
    Cut,             // one answer loses its second half
    Slow,            // one answer one byte at a time
    Changed,         // one data byte of one answer changed, its check bytes as they were
    Noise,           // bytes before one answer
    Flood,           // random bytes at line rate for a while, answers relayed among them
    // A reader that answers strictly in order: it starts an answer only once
    // the one before has gone out.
    LateThenSlow,     // one answer past the answer wait, the next one slow but within it
    TwoLate,          // two answers in a row, each past the answer wait
    Twice,            // one answer sent twice in one go (a fast reader)
    TwiceSlowReader,  // a reader taking a while over each answer, one answer again shortly after it
    // Every answer padded with one byte, in the same write or a moment later.
    PadLf,
    PadNul,
    PadCr,
    PadLfLater,
    PadNulLater,
    PadCrLater,
    ErrorAnswer,  // one data answer replaced by the reader's "no tag" error answer (METRATEC)
};

const char* FaultName(Fault fault);
inline void PrintTo(Fault fault, std::ostream* out)
{
    *out << FaultName(fault);
}

struct FaultTimes
{
    int lateMs = 0;        // Late: the answer goes out this long after the reader gave it
    int byteMs = 0;        // Slow: pause before each byte
    int followMs = 0;      // after a late or slow answer, each further answer this long after the one before
    int slowFollowMs = 0;  // the same for LateSlowReader
    int floodMs = 0;       // Flood: how long it lasts
    int repeatMs = 0;      // LateThenSlow: the answer after the late one takes this long
    int twoLateMs = 0;     // TwoLate: each of the two answers takes this long
    int paceMs = 0;        // TwiceSlowReader: every answer takes this long
    int copyMs = 0;        // TwiceSlowReader: the copy follows its answer this long after
    int padLaterMs = 1;    // Pad...Later: the byte follows its answer this long after
};

// The fault times the tests use with a reader whose answer wait is
// answerWaitMs: a late answer clearly past the wait, a slow line (50 ms a
// byte at a one-second wait) that needs well over the wait for any data
// answer, a reader busy 40 ms with each request (a slow one two thirds of
// the wait), a flood of twice the wait; as seen with a one-second wait and
// scaled: 1.5 s then 0.7 s, two of 1.2 s; and, as seen, 150 ms an answer
// with the copy 30 ms after it.
FaultTimes TimesFor(int answerWaitMs);

class FaultyLine
{
public:
    FaultyLine(Framing framing, int baud, unsigned seed);
    ~FaultyLine();
    FaultyLine(const FaultyLine&) = delete;
    FaultyLine& operator=(const FaultyLine&) = delete;

    // Links com<programCom> in portFolder for the program and opens the
    // simulated reader's com<simCom> there. False with Error().
    bool Start(const std::string& portFolder, int programCom, int simCom);
    void Stop();
    const std::string& Error() const { return m_error; }

    // Spoils the first answer fit for the fault (one that can carry data,
    // or any answer with anyAnswer) from the nth answer after this call on;
    // a flood starts at once, padding and a slow pace apply to every answer.
    void Arm(Fault fault, const FaultTimes& times, int nth = 2, bool anyAnswer = false);
    // Relays cleanly again from the next answer on; what is on its way
    // still comes, after what came before it, as from a real reader.
    void Disarm();
    // How often the armed fault was applied since Arm.
    int Injected() const;

    // The whole first answer at the front of `in`: its length, or 0 while
    // it is incomplete.
    static size_t AnswerLength(Framing framing, const Bytes& in);
    // Changes one data byte of a whole answer so that only the answer's own
    // check can tell; false when the answer carries no data byte to change.
    static bool ChangeDataByte(Framing framing, Bytes& answer);

private:
    using Clock = std::chrono::steady_clock;
    struct Out
    {
        Clock::time_point at;
        Bytes bytes;
    };

    void Serve();
    void Relay(Bytes answer, Clock::time_point ready);
    void WriteDue(Clock::time_point now);
    void FloodUntil(Clock::time_point now);
    bool WriteToSim(const uint8_t* data, size_t len);
    void FollowLineSpeed();
    void Schedule(Clock::time_point at, Bytes bytes);

    const Framing m_framing;
    const int m_baud;
    kol::sim::PtyLink m_program;
    int m_sim = -1;
    std::string m_error;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;  // guards everything below
    std::mt19937 m_random;
    Fault m_fault = Fault::None;
    FaultTimes m_times;
    int m_nth = 0;
    int m_answers = 0;
    int m_injected = 0;
    bool m_pending = false;
    int m_gapMs = 0;
    bool m_anyAnswer = false;
    std::deque<int> m_nextAnswerMs;  // how long the next answers take, in order
    std::deque<Out> m_out;
    Clock::time_point m_lastOut{};
    Clock::time_point m_floodEnd{};
    Clock::time_point m_floodDone{};
};

}  // namespace linefault

#endif
