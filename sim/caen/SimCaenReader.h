// A simulated CAEN reader on a pseudo-terminal, speaking the reader message
// protocol (header, attribute-value pairs) in front of the shared simulated
// tag: protocol query and setting, reader information (model and serial
// number), RF power, inventory (one tag or none), tag read and write.
#ifndef SIM_CAEN_SIMCAENREADER_H
#define SIM_CAEN_SIMCAENREADER_H

#include "PtyLink.h"
#include "SimTag.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kol::sim {

class SimCaenReader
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
    ~SimCaenReader();
    SimCaenReader(const SimCaenReader&) = delete;
    SimCaenReader& operator=(const SimCaenReader&) = delete;

    // Opens a pseudo-terminal linked as com<comNumber> in portFolder (empty:
    // the environment's port folder) and starts serving. False on failure,
    // with the reason in Error().
    bool Start(const std::string& portFolder, int comNumber);
    void Stop();
    const std::string& Error() const { return m_error; }

    // Model text (default "A828EU") and serial number ("0001234").
    void SetModel(const std::string& model);
    void SetSerial(const std::string& serial);

    // Fault switches.
    void SetSilent(bool on);          // reads requests, answers nothing
    void SetGarbled(bool on);         // answers with a wrong vendor code
    void SetRefuseProtocol(bool on);  // the protocol setting answers 200
    // The inventory reports an identifier this many bytes longer than the
    // EPC (zero bytes appended), as a reader with a long identifier would.
    void SetExtraIdBytes(int count);
    // Pacing at the wire's rate: each answer waits (request + answer bytes)
    // x 10 / baud (8N1). 0 (default) answers at once.
    void SetLineRate(int baud);

    std::vector<Request> Requests() const;
    int CountRequests(uint16_t command) const;
    void ClearRequests();
    // Bytes of the whole messages taken and sent since the last
    // ClearRequests (the requests' and the answers' sides of the line).
    struct Traffic
    {
        size_t requestBytes = 0;
        size_t answerBytes = 0;
    };
    Traffic Wire() const;
    int Protocol() const;
    // Power values of the RF power requests, in order.
    std::vector<uint32_t> PowerHistory() const;

private:
    void Serve();
    void Handle(const std::vector<uint8_t>& bytes);

    SimTag& m_tag;
    PtyLink m_pty;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_error;

    mutable std::mutex m_mutex;
    std::string m_model = "A828EU";
    std::string m_serial = "0001234";
    bool m_silent = false;
    bool m_garbled = false;
    bool m_refuseProtocol = false;
    int m_extraIdBytes = 0;
    int m_baud = 0;
    int m_protocol = 0;
    std::vector<uint32_t> m_powers;
    std::vector<Request> m_requests;
    Traffic m_wire;
};

} // namespace kol::sim

#endif
