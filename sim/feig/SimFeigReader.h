// A simulated FEIG reader on a pseudo-terminal, speaking the serial host
// protocol (length, bus address, command, data, CRC-16; answers in the
// request's form, long when they pass 255 bytes) in front of the
// shared simulated tag. It serves reader information, the ISO commands
// inventory (0x01), read multiple blocks (0x23) and write (0x24), CPU reset,
// RF on/off and the configuration block commands, from a thread of its own.
#ifndef SIM_FEIG_SIMFEIGREADER_H
#define SIM_FEIG_SIMFEIGREADER_H

#include "PtyServer.h"
#include "SimTag.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kol::sim {

// Start, Stop, Error, SetSilent, SetLineRate, Wire, Answers and
// ClearRequests come from PtyServer; pacing counts 11 bits a byte, as on an
// 8E1 line.
class SimFeigReader : public PtyServer
{
public:
    // One request frame as received (CRC checked).
    struct Request
    {
        uint8_t command = 0;
        std::vector<uint8_t> data;
    };

    explicit SimFeigReader(SimTag& tag);
    ~SimFeigReader() override;

    // Reader type byte of the information answer (default 0x5C) and the
    // receive / transmit buffer sizes it reports.
    void SetReaderType(uint8_t type);
    void SetBufferSizes(uint16_t rx, uint16_t tx);

    // Fault switches (and SetSilent).
    void SetCorruptCrc(bool on);  // answers with a broken CRC
    void SetWrongEcho(bool on);   // answers with another command byte

    // What the reader was asked (PtyServer::Requests() keeps the frames
    // whole) and what state it holds.
    std::vector<Request> Requests() const;
    int CountIsoRequests(uint8_t isoCommand) const;
    bool RfOn() const;
    int ResetCount() const;
    // The configuration block last written into RAM (14 bytes).
    std::array<uint8_t, 14> ConfigBlock(int block) const;
    // Mode byte of the last configuration reset (-1: none yet).
    int LastConfigReset() const;

private:
    size_t TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& frame) override;
    void Handle(const std::vector<uint8_t>& frame) override;
    void Answer(uint8_t busAddress, uint8_t command, uint8_t status, const std::vector<uint8_t>& data,
                size_t requestSize, bool longRequest);
    uint8_t IsoCommand(const std::vector<uint8_t>& request, std::vector<uint8_t>& data);

    SimTag& m_tag;

    // Guarded by m_mutex.
    uint8_t m_type = 0x5C;
    uint16_t m_rxBuffer = 0x0400;
    uint16_t m_txBuffer = 0x0100;
    bool m_corruptCrc = false;
    bool m_wrongEcho = false;
    bool m_rfOn = false;
    int m_resets = 0;
    int m_lastConfigReset = -1;
    std::array<std::array<uint8_t, 14>, 64> m_config{};
};

}  // namespace kol::sim

#endif
