// A FEIG UHF reader as the maker's published reader manuals describe its
// serial host protocol, on a pseudo-terminal: a check on the FEIG layer that
// shares no framing code with the layer or the simulated reader.
//
// Frames (CRC-16: reflected polynomial 0x8408, preset 0xFFFF, low byte first,
// over every byte before it):
//   standard  length (u8, all bytes), bus address, command, data, CRC
//   advanced  0x02, length (u16 big-endian, all bytes), bus address,
//             command, data, CRC
// Answers carry a status byte after the command, come in the form the
// request used, and in the advanced form whenever they pass 255 bytes.
// Commands: 0x63 CPU reset, 0x66 reader information (mode 0: SW-REV (2),
// D-REV, HW-TYPE, SW-TYPE, TR-TYPE (2), RX-BUF (2), TX-BUF (2)), 0x6A RF
// on/off, 0x81 write configuration (CFG-ADR and 14 bytes), 0x83 reset
// configuration, 0xB0 ISO host commands: 0x01 inventory (DATA-SETS, then
// TR-TYPE, IDDT, IDD-LEN, IDD each), 0x23 read and 0x24 write multiple
// blocks with extended addressing (MODE 0x20, BANK, DB-ADR (2), DB-N, and
// for a write DB-SIZE and the blocks; a read answers DB-N, DB-SIZE, then
// SEC-STATUS and block, DB-N times). Blocks are tag words.
#ifndef TESTS_FEIG_CAEN_FEIGEMULATOR_H
#define TESTS_FEIG_CAEN_FEIGEMULATOR_H

#include "PtyServer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class FeigEmulator : public kol::sim::PtyServer
{
public:
    // Status bytes as published.
    static constexpr uint8_t kOk = 0x00;
    static constexpr uint8_t kNoTransponder = 0x01;
    static constexpr uint8_t kAddressError = 0x04;
    static constexpr uint8_t kLengthError = 0x81;
    static constexpr uint8_t kCommandUnavailable = 0x82;

    enum Bank
    {
        kReserved,
        kEpc,
        kTid,
        kUser
    };

    FeigEmulator();
    ~FeigEmulator() override;

    static uint16_t Crc(const uint8_t* bytes, size_t length);

    // SW-TYPE of the information answer, the reader's model.
    void SetReaderType(uint8_t type);
    // The identifiers (IDD: PC word and EPC) the inventory reports, one data
    // set each; the first is the tag whose memory the reads reach.
    void SetTags(const std::vector<std::vector<uint8_t>>& idds);

    // Requests() and Answers(), every frame as it crossed the line, come
    // from PtyServer.
    bool RfOn() const;
    int Resets() const;
    std::array<uint8_t, 14> ConfigBlock(int block) const;
    int LastConfigReset() const;
    uint16_t Word(Bank bank, int word) const;

private:
    size_t TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& request) override;
    void Handle(const std::vector<uint8_t>& request) override;
    // One ISO host command under the lock: its status, the answer data in `data`.
    uint8_t Iso(const std::vector<uint8_t>& request, std::vector<uint8_t>& data);

    // Guarded by m_mutex.
    uint8_t m_type = 0x5C;
    std::vector<std::vector<uint8_t>> m_tags;
    std::array<std::vector<uint16_t>, 4> m_banks;
    bool m_rfOn = false;
    int m_resets = 0;
    int m_lastConfigReset = -1;
    std::array<std::array<uint8_t, 14>, 64> m_config{};
};

#endif
