// A simulated CAEN reader on a pseudo-terminal, speaking the reader message
// protocol (header, attribute-value pairs) in front of the shared simulated
// tag: protocol query and setting, reader information (one text: model and
// serial number), RF power, inventory (one tag or none), tag read and write.
#ifndef SIM_CAEN_SIMCAENREADER_H
#define SIM_CAEN_SIMCAENREADER_H

#include "PtyServer.h"
#include "SimTag.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kol::sim {

// Start, Stop, Error, SetSilent, SetLineRate, Wire, Answers and
// ClearRequests come from PtyServer; pacing counts 10 bits a byte (8N1).
class SimCaenReader : public PtyServer
{
public:
    // The reader's result codes.
    static constexpr uint16_t kResultOk = 0;
    static constexpr uint16_t kResultInvalidCommand = 127;
    static constexpr uint16_t kResultInvalidParameter = 200;
    static constexpr uint16_t kResultTagNotPresent = 202;
    static constexpr uint16_t kResultTagWrite = 203;
    static constexpr uint16_t kResultTagRead = 204;
    static constexpr uint16_t kResultBadAddress = 205;

    // One request as received: its command and the raw message.
    struct Request
    {
        uint16_t command = 0;
        std::vector<uint8_t> bytes;
    };

    explicit SimCaenReader(SimTag& tag);
    ~SimCaenReader() override;

    // Model text (default "A828EU") and serial number ("0001234").
    void SetModel(const std::string& model);
    void SetSerial(const std::string& serial);

    // Fault switches (and SetSilent).
    void SetGarbled(bool on);         // answers with a wrong vendor code
    void SetRefuseProtocol(bool on);  // the protocol setting answers 200
    // The inventory reports an identifier this many bytes longer than the
    // EPC (zero bytes appended), as a reader with a long identifier would.
    void SetExtraIdBytes(int count);

    // The requests understood (PtyServer::Requests() keeps every message
    // taken).
    std::vector<Request> Requests() const;
    int CountRequests(uint16_t command) const;
    int Protocol() const;
    // Power values of the RF power requests, in order.
    std::vector<uint32_t> PowerHistory() const;

private:
    size_t TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& bytes) override;
    void Handle(const std::vector<uint8_t>& bytes) override;

    SimTag& m_tag;

    // Guarded by m_mutex.
    std::string m_model = "A828EU";
    std::string m_serial = "0001234";
    bool m_garbled = false;
    bool m_refuseProtocol = false;
    int m_extraIdBytes = 0;
    int m_protocol = 0;
    std::vector<uint32_t> m_powers;
};

}  // namespace kol::sim

#endif
