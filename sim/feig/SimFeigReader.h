// A simulated FEIG reader on a pseudo-terminal, speaking the serial host
// protocol (length, bus address, command, data, CRC-16) in front of the
// shared simulated tag. It serves reader information, the ISO commands
// inventory (0x01), read multiple blocks (0x23) and write (0x24), CPU reset,
// RF on/off and the configuration block commands, from a thread of its own.
#ifndef SIM_FEIG_SIMFEIGREADER_H
#define SIM_FEIG_SIMFEIGREADER_H

#include "PtyLink.h"
#include "SimTag.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kol::sim {

class SimFeigReader
{
public:
    // One request frame as received (CRC checked).
    struct Request
    {
        uint8_t command = 0;
        std::vector<uint8_t> data;
    };

    explicit SimFeigReader(SimTag& tag);
    ~SimFeigReader();
    SimFeigReader(const SimFeigReader&) = delete;
    SimFeigReader& operator=(const SimFeigReader&) = delete;

    // Opens a pseudo-terminal linked as com<comNumber> in portFolder (empty:
    // the environment's port folder) and starts serving. False on failure,
    // with the reason in Error().
    bool Start(const std::string& portFolder, int comNumber);
    void Stop();
    const std::string& Error() const { return m_error; }

    // Reader type byte of the information answer (default 0x5C) and the
    // receive / transmit buffer sizes it reports.
    void SetReaderType(uint8_t type);
    void SetBufferSizes(uint16_t rx, uint16_t tx);

    // Fault switches.
    void SetSilent(bool on);       // reads requests, answers nothing
    void SetCorruptCrc(bool on);   // answers with a broken CRC
    void SetWrongEcho(bool on);    // answers with another command byte
    // Pacing at the wire's rate: each answer waits (request + answer bytes)
    // x 11 / baud, the time both take on an 8E1 line.
    // 0 (default) answers at once.
    void SetLineRate(int baud);

    // What the reader was asked and what state it holds.
    std::vector<Request> Requests() const;
    void ClearRequests();
    // Bytes of the whole frames taken and sent since the last ClearRequests
    // (the requests' and the answers' sides of the line).
    struct Traffic
    {
        size_t requestBytes = 0;
        size_t answerBytes = 0;
    };
    Traffic Wire() const;
    int CountIsoRequests(uint8_t isoCommand) const;
    bool RfOn() const;
    int ResetCount() const;
    // The configuration block last written into RAM (14 bytes).
    std::array<uint8_t, 14> ConfigBlock(int block) const;
    // Mode byte of the last configuration reset (-1: none yet).
    int LastConfigReset() const;

private:
    void Serve();
    void Handle(const std::vector<uint8_t>& frame);
    void Answer(uint8_t busAddress, uint8_t command, uint8_t status, const std::vector<uint8_t>& data,
                size_t requestSize);
    uint8_t IsoCommand(const std::vector<uint8_t>& request, std::vector<uint8_t>& data);

    SimTag& m_tag;
    PtyLink m_pty;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_error;

    mutable std::mutex m_mutex;
    uint8_t m_type = 0x5C;
    uint16_t m_rxBuffer = 0x0400;
    uint16_t m_txBuffer = 0x0100;
    bool m_silent = false;
    bool m_corruptCrc = false;
    bool m_wrongEcho = false;
    int m_baud = 0;
    bool m_rfOn = false;
    int m_resets = 0;
    int m_lastConfigReset = -1;
    std::array<std::array<uint8_t, 14>, 64> m_config{};
    std::vector<Request> m_requests;
    Traffic m_wire;
};

} // namespace kol::sim

#endif
