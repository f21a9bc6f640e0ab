// A simulated Dravik reader on the Korvanet bus, on a pseudo-terminal linked
// as comN or on a loopback TCP port. It answers the device and tag commands
// from the simulated sensor tag behind it, can send unsolicited tag and
// status reports, and has switches for the faults a bus shows.
//
//     kol::sim::SimDravikReader reader;          // its own tag
//     reader.Start(ports.Ports(), 3);             // com3, or:
//     int port = reader.StartTcp(0);              // 127.0.0.1:<port>
#ifndef SIM_KORVANET_SIMDRAVIKREADER_H
#define SIM_KORVANET_SIMDRAVIKREADER_H

#include "SimTag.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kol::sim {

class PtyLink;

class SimDravikReader
{
public:
    // Status bytes this reader answers with.
    static constexpr uint8_t kStatusOk = 0x00;
    static constexpr uint8_t kStatusNoTag = 0x80;
    static constexpr uint8_t kStatusMemory = 0x83;
    static constexpr uint8_t kStatusUnknown = 0x30;

    // With no tag given the reader has one of its own.
    explicit SimDravikReader(SimTag* tag = nullptr);
    ~SimDravikReader();
    SimDravikReader(const SimDravikReader&) = delete;
    SimDravikReader& operator=(const SimDravikReader&) = delete;

    // Serves a pseudo-terminal linked as <portFolder>/com<comNumber> (an
    // empty folder: the user's port folder). False on failure (Error()).
    bool Start(const std::string& portFolder, int comNumber);
    // Serves TCP on 127.0.0.1:port (0: any free port). Returns the port, or
    // -1 on failure.
    int StartTcp(int port = 0);
    void Stop();
    const std::string& Error() const { return m_error; }

    SimTag& Tag() { return *m_tag; }

    // Identity.
    void SetAddress(uint8_t address);
    uint8_t Address() const;
    void SetDeviceTypeCode(uint8_t code);  // default 0x72 (type 3)
    void SetSerialNumber(uint32_t serial);
    void SetRouter(int address);  // -1: not a router (default)
    // The device's own line rate (TCP: only for pacing). On a
    // pseudo-terminal a request sent at another rate is not understood.
    void SetBaud(int baud);
    int Baud() const;
    void SetPacing(bool on);  // answers take (bytes x 10 / baud)

    // Fault switches.
    void SetSilent(bool on);
    void SetBadCrc(int answers);      // the next n answers; -1: always; 0: off
    void SetAnswerFrom(int address);  // -1: off
    void SetGarbageBeforeFrame(bool on);
    void SetForcedStatus(int status);  // -1: off

    // The next answers, each (echo, status, data...), instead of the
    // command's own; taken in order, one per understood request (a version
    // query takes only a scripted version answer).
    void PushScriptedAnswer(std::vector<uint8_t> answer);

    // Unsolicited frames: bodies [destination, source, type, status, data...]
    // framed and sent in one write. False when nobody is connected.
    bool SendUnsolicited(const std::vector<std::vector<uint8_t>>& bodies);
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // Events that a poll (0x0B) hands out, oldest first: [type, status, data...].
    void QueuePollEvent(std::vector<uint8_t> event);

    // What came in: bodies (destination through the last data byte) of the
    // frames with a good CRC, and the raw bytes of the last one.
    std::vector<std::vector<uint8_t>> Requests() const;
    std::vector<uint8_t> LastRawRequest() const;
    size_t RequestCount() const;
    bool WaitForRequests(size_t count, int timeoutMs) const;
    void ClearRequests();

    // Device state set by commands.
    int LineBaud() const;          // pseudo-terminal: the line's current speed
    int LineInputWaiting() const;  // pseudo-terminal: bytes sent, not yet read by the program
    uint8_t OutputBits() const;
    uint8_t OutputTime() const;
    int CarrierMode() const;  // last carrier byte, -1 before any
    uint8_t MessageFormat() const;

    // A frame as this device sends it: preamble, start, stuffed body with CRC, end.
    static std::vector<uint8_t> Frame(const std::vector<uint8_t>& body);
    static uint16_t Crc(const uint8_t* data, size_t n);
    // The same with the CRC XORed by crcXor (a damaged frame).
    static std::vector<uint8_t> FrameWithCrcXor(const std::vector<uint8_t>& body, uint16_t crcXor);

private:
    struct Client
    {
        int fd;
        std::vector<uint8_t> raw;
        bool inFrame = false;
    };

    void Serve();
    void Feed(Client& c, const uint8_t* data, size_t n);
    void Handle(Client& c, const std::vector<uint8_t>& raw);
    bool Answer(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);
    void Reply(int fd, const std::vector<uint8_t>& body, size_t requestBytes);
    bool WriteTo(int fd, const std::vector<uint8_t>& bytes);
    void CloseAll();
    int LineBaudLocked() const;

    SimTag* m_tag;
    std::unique_ptr<SimTag> m_ownTag;
    std::unique_ptr<PtyLink> m_pty;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::vector<Client> m_clients;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::string m_error;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    uint8_t m_address = 0x3F;
    uint8_t m_deviceType = 0x72;
    uint32_t m_serial = 0x12345678;
    int m_router = -1;
    int m_baud = 115200;
    bool m_pacing = false;
    bool m_silent = false;
    int m_badCrc = 0;
    int m_answerFrom = -1;
    bool m_garbage = false;
    int m_forcedStatus = -1;
    std::deque<std::vector<uint8_t>> m_scripted;
    std::deque<std::vector<uint8_t>> m_pollEvents;
    std::vector<std::vector<uint8_t>> m_requests;
    std::vector<uint8_t> m_lastRaw;
    uint8_t m_outputBits = 0;
    uint8_t m_outputTime = 0;
    int m_carrier = -1;
    uint8_t m_format = 0x41;
    uint8_t m_file[16] = {};
    uint32_t m_clock = 0;
};

}  // namespace kol::sim

#endif
