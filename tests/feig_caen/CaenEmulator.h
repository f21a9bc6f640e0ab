// A CAEN reader as the maker's published protocol manual and client library
// describe it, on a pseudo-terminal: a check on the CAEN layer that shares
// no message code with the layer or the simulated reader.
//
// What it speaks:
//   header   version (u16: 0x8001 asked, 0x0001 answered), message id (u16,
//            echoed), vendor 21336 (u32), length of the whole message (u16)
//   pair     reserved 0 (u16), length with its 6-byte head (u16), type (u16),
//            value; every number big-endian
//   answer   the command pair first, the result-code pair last
// Commands: 0x13 inventory, 0x64 RF power (0x96, u32 mW), 0x74 / 0x79 set
// and get the air protocol (0x54, u32), 0x96 / 0x97 read and write tag
// memory (0x71 bank, 0x4E byte address, 0x50 byte count, 0x4D data; the tag
// chosen by 0x0F / 0x11), 0x9E reader information (one 0x76 text
// "<model> <serial number>"). Each inventory record: source 0xFB, read point
// 0x22, timestamp 0x10 (8 bytes), tag type 0x12, identifier length 0x0F and
// identifier 0x11.
#ifndef TESTS_FEIG_CAEN_CAENEMULATOR_H
#define TESTS_FEIG_CAEN_CAENEMULATOR_H

#include "PtyServer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CaenEmulator : public kol::sim::PtyServer
{
public:
    // Result codes as published.
    static constexpr uint16_t kOk = 0;
    static constexpr uint16_t kUnknownCommand = 127;
    static constexpr uint16_t kBadParameter = 200;
    static constexpr uint16_t kTagNotPresent = 202;
    static constexpr uint16_t kBadTagAddress = 205;

    enum Bank
    {
        kReserved,
        kEpc,
        kTid,
        kUser
    };

    CaenEmulator();
    ~CaenEmulator() override;

    // The reader information text; nullptr answers without it.
    void SetReaderInfo(const char* text);
    // The identifier the inventory reports (the EPC bank holds it behind its
    // CRC and PC words); empty: no tag in the field.
    void SetTagId(const std::vector<uint8_t>& id);
    // Answers that command only after this many milliseconds.
    void SetAnswerDelay(uint16_t command, int ms);

    // Requests() (every request as received, whole) comes from PtyServer.
    uint32_t Protocol() const;
    std::vector<uint32_t> Powers() const;
    std::vector<uint8_t> Memory(Bank bank) const;

private:
    size_t TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& request) override;
    void Handle(const std::vector<uint8_t>& request) override;

    // Guarded by m_mutex.
    std::string m_info = "A828EU 0001234";
    bool m_hasInfo = true;
    std::vector<uint8_t> m_tagId;
    std::array<std::vector<uint8_t>, 4> m_banks;
    uint32_t m_protocol = 0;
    std::vector<uint32_t> m_powers;
    std::map<uint16_t, int> m_delays;
};

#endif
