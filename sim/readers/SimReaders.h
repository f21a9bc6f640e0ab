// Simulated serial readers (SCEMTEC, METRATEC, HARTING) on pseudo-terminals.
//
// Each reader links a pseudo-terminal as comN in a port folder and serves
// its master side from a thread of its own: it collects bytes until one
// request is complete, logs it, asks the shared SimTag and writes the answer
// frame the program's driver expects. Options make it misbehave on purpose
// (silence, late, chunked, garbled or oversized answers) and pace its output
// at the line rate.
//
//     kol::sim::TempPortFolder ports;
//     kol::sim::SimTag tag;
//     kol::sim::SimScemtecReader reader(tag);
//     ASSERT_TRUE(reader.Start(ports.Ports(), 3)) << reader.Error();
//     ... the program opens com3 ...
//     reader.Requests(); // every request frame received, byte for byte
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PtyLink.h"
#include "SimTag.h"
#include "TrafficLog.h"

namespace kol::sim {

using Bytes = std::vector<uint8_t>;

// What a garbled answer keeps is its terminator: SCEMTEC ETX and the check
// byte, METRATEC the CR, HARTING the end byte FE; so the program's read ends
// as usual and its answer tests see the damage.
enum class Garble
{
    None,
    Corrupt,   // every byte before the frame's terminator becomes a byte of 0x80..0xF7
    Truncate,  // only the first half of the bytes before the terminator are sent
    Oversize,  // junk (0x80..0xF7) inserted before the terminator up to oversizeBytes in all
};

struct ReaderOptions
{
    bool pace = false;                // line rate: bytes x 10 / baud, for the request and the answer
    int baud = 0;                     // 0: the family's own rate
    bool silent = false;              // never answer (requests are still logged)
    int dropNext = 0;                 // leave the next N requests unanswered
    int delayMs = 0;                  // wait this long after the request before each answer ...
    int delayCount = -1;              // ... for the next N answers only (-1: every answer)
    std::vector<std::size_t> chunks;  // answer written in pieces of these sizes, the rest last
    int chunkGapMs = 30;              // pause between two pieces
    Garble garble = Garble::None;
    std::size_t oversizeBytes = 3000;  // stay below the 4 KiB a pty holds unread
    int extraWords = 0;                // read answers carry this many words (0xEEEE) beyond the request
};

// Common part: the pseudo-terminal, the serving thread, the options and the
// log (from TrafficLog) of every complete request received and every answer
// as it is written, after garbling, just before it goes out. One subclass per
// family supplies the framing and the answers; each subclass stops the thread
// in its own destructor, before its members go.
class SimReader : public TrafficLog
{
public:
    explicit SimReader(SimTag& tag);
    virtual ~SimReader();
    SimReader(const SimReader&) = delete;
    SimReader& operator=(const SimReader&) = delete;

    // Opens a pseudo-terminal, links it as <portFolder>/com<comN> (an empty
    // folder: the user's port folder) and starts serving. False with Error().
    bool Start(const std::string& portFolder, int comN);
    // Stops serving, removes the link, closes the pseudo-terminal.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    const std::string& Error() const { return m_error; }
    std::string SlavePath() const;
    std::string LinkPath() const;

    virtual const char* Family() const = 0;
    virtual int DefaultBaud() const = 0;

    // Options take effect from the next request; the counters restart.
    void SetOptions(const ReaderOptions& options);
    ReaderOptions Options() const;

    // Replaces the answer to a request when it returns a value (an empty
    // value: no answer); the options still apply to what is sent.
    using Responder = std::function<std::optional<Bytes>(const Bytes& request)>;
    void SetResponder(Responder responder);

    SimTag& Tag() { return m_tag; }

protected:
    // Takes the first complete request from the front of `in`: returns the
    // number of bytes to drop from `in` (noise and the request), or 0 while
    // the request is incomplete. `request` receives the request bytes.
    virtual std::size_t TakeRequest(const Bytes& in, Bytes& request) = 0;
    // The answer to one complete request; nullopt for no answer.
    virtual std::optional<Bytes> Answer(const Bytes& request) = 0;
    // Bytes at the end of every answer that end the program's read.
    virtual std::size_t TerminatorLength() const = 0;
    // Family data words of a read answer beyond the request.
    int ExtraWords() const;

private:
    void Serve();
    void Handle(const Bytes& request, std::chrono::steady_clock::time_point firstByte);
    Bytes ApplyGarble(const Bytes& answer, const ReaderOptions& options) const;
    void Send(const Bytes& answer, const ReaderOptions& options, std::chrono::steady_clock::time_point notBefore);
    bool SleepUntil(std::chrono::steady_clock::time_point until);  // false when stopping

    SimTag& m_tag;
    PtyLink m_pty;
    std::string m_error;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};

    mutable std::mutex m_mutex;
    ReaderOptions m_options;
    int m_dropLeft = 0;
    int m_delayLeft = -1;
    Responder m_responder;
};

// SCEMTEC: requests STX, command text, ETX, BCC; answers ACK STX ... ETX BCC.
class SimScemtecReader : public SimReader
{
public:
    using SimReader::SimReader;
    ~SimScemtecReader() override { Stop(); }
    const char* Family() const override { return "scemtec"; }
    int DefaultBaud() const override { return 230400; }
    // Text of the answer to the probe "1001" (default "SIHX900").
    void SetProbeIdent(const std::string& ident);
    // One answer frame: ACK, STX, text, ETX and the XOR of STX through ETX.
    static Bytes Frame(const std::string& text, uint8_t first = 0x06);

protected:
    std::size_t TakeRequest(const Bytes& in, Bytes& request) override;
    std::optional<Bytes> Answer(const Bytes& request) override;
    std::size_t TerminatorLength() const override { return 2; }

private:
    std::mutex m_identMutex;
    std::string m_ident = "SIHX900";
};

// METRATEC: requests are text lines ended by CR, so are the answers.
class SimMetratecReader : public SimReader
{
public:
    using SimReader::SimReader;
    ~SimMetratecReader() override { Stop(); }
    const char* Family() const override { return "metratec"; }
    int DefaultBaud() const override { return 460800; }
    // Answer to "REV" without its CR (default "DESKID_UHF 0100").
    void SetRevision(const std::string& revision);
    // When not empty, every request is answered with this line (an error
    // text such as "ACE"); CR is added.
    void SetErrorReply(const std::string& reply);
    // State of the RF field after the last "SRI ON" / "SRI OFF".
    bool RfOn() const;

    // Error answers of the reader.
    static constexpr const char* kNoTag = "TNR";
    static constexpr const char* kBadRange = "RNG";
    static constexpr const char* kUnknown = "NCM";

protected:
    std::size_t TakeRequest(const Bytes& in, Bytes& request) override;
    std::optional<Bytes> Answer(const Bytes& request) override;
    std::size_t TerminatorLength() const override { return 1; }

private:
    std::string Reply(const std::string& command);
    mutable std::mutex m_stateMutex;
    std::string m_revision = "DESKID_UHF 0100";
    std::string m_errorReply;
    bool m_rfOn = false;
};

// HARTING: Korvanet bus frames FF FF FD body FE, body stuffed, CRC-16/KERMIT.
class SimHartingReader : public SimReader
{
public:
    using SimReader::SimReader;
    ~SimHartingReader() override { Stop(); }
    const char* Family() const override { return "harting"; }
    int DefaultBaud() const override { return 115200; }

    // Own bus address (default 0x3F); frames to other addresses go unanswered.
    void SetDeviceAddress(uint8_t address);
    // Device-type bytes of the version answer (default 0x72 0x20).
    void SetVersionBytes(uint8_t first, uint8_t second);
    // Status byte of every successful answer (default 0x00).
    void SetSuccessStatus(uint8_t status);
    bool CarrierOn() const;

    // Answer statuses of failures.
    static constexpr uint8_t kStatusBadRequest = 0x20;
    static constexpr uint8_t kStatusNoTag = 0x21;
    static constexpr uint8_t kStatusBadAddress = 0x22;

    // A whole frame around an unstuffed body (destination, source, command,
    // data): CRC appended, body and CRC stuffed, preamble, start and end byte.
    static Bytes Frame(const Bytes& body);
    // CRC-16/KERMIT of the bytes.
    static uint16_t Crc(const Bytes& bytes);
    static Bytes Stuff(const Bytes& body);
    static Bytes Unstuff(const Bytes& stuffed);

protected:
    std::size_t TakeRequest(const Bytes& in, Bytes& request) override;
    std::optional<Bytes> Answer(const Bytes& request) override;
    std::size_t TerminatorLength() const override { return 1; }

private:
    mutable std::mutex m_stateMutex;
    uint8_t m_address = 0x3F;
    uint8_t m_version[2] = {0x72, 0x20};
    uint8_t m_status = 0x00;
    bool m_carrier = false;
};

// A reader of the named family ("scemtec", "metratec", "harting"), or null.
std::unique_ptr<SimReader> MakeSimReader(const std::string& family, SimTag& tag);

}  // namespace kol::sim
