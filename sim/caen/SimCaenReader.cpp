/*
 * Answers the reader message protocol (header, attribute-value pairs) on a pseudo-terminal in
 * front of one simulated tag. TakeRequest cuts one whole message off the front of the input, using
 * the length the header declares. Handle parses such a message, copies the configurable fields
 * under m_mutex, and builds an answer that echoes the command and ends in a result code, then
 * passes it to SendAnswer. The setters and query methods run on other threads and share those
 * fields under the same lock. Requests parses the stored raw messages again, so it lists only
 * those Handle would accept as requests.
 */
#include "SimCaenReader.h"

#include "SimCaenMessage.h"

namespace kol::sim {

namespace wire = caenwire;

namespace {

// The inventory reports the EPC words behind the PC word.
std::vector<uint8_t> EpcBytes(const SimTag& tag)
{
    // Word 0 is the PC word, so the loop starts at index 1 and writes each EPC word high byte
    // first; a tag with only a PC word yields an empty vector.
    std::vector<uint16_t> words = tag.PcAndEpc();
    std::vector<uint8_t> out;
    for (size_t i = 1; i < words.size(); ++i) {
        out.push_back(static_cast<uint8_t>(words[i] >> 8));
        out.push_back(static_cast<uint8_t>(words[i] & 0xFF));
    }
    return out;
}

// A request message whose first attribute is its command; false for
// anything else.
bool ReadRequest(const std::vector<uint8_t>& bytes, wire::Received& request, uint16_t& command)
{
    // Every condition must hold: the message parses, is a request, has at least one attribute,
    // that first attribute is the command type, and its value reads as 16 bits; the emptiness test
    // runs before front() so an empty list is never touched.
    return wire::Read(bytes, request) && request.version == wire::kRequest && !request.attributes.empty() &&
           request.attributes.front().first == wire::kCommandType && request.Number16(wire::kCommandType, command);
}

}  // namespace

// m_tag is a reference, so the tag must outlive the reader.
SimCaenReader::SimCaenReader(SimTag& tag) : PtyServer(10), m_tag(tag) {}

SimCaenReader::~SimCaenReader()
{
    // Stop is called here, while m_tag and the guarded fields still exist, so serving ends before
    // they are destroyed.
    Stop();
}

void SimCaenReader::SetModel(const std::string& model)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model = model;
}

void SimCaenReader::SetSerial(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serial = serial;
}

void SimCaenReader::SetGarbled(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_garbled = on;
}

void SimCaenReader::SetRefuseProtocol(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseProtocol = on;
}

void SimCaenReader::SetExtraIdBytes(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative counts clamp to zero, so the resize in Handle's inventory only ever grows the id.
    m_extraIdBytes = count > 0 ? count : 0;
}

std::vector<SimCaenReader::Request> SimCaenReader::Requests() const
{
    std::vector<Request> out;
    // Raw messages that fail ReadRequest (wrong type, no leading command attribute) are dropped
    // here, so this list can be shorter than the raw one.
    for (const std::vector<uint8_t>& bytes : PtyServer::Requests()) {
        wire::Received request;
        uint16_t command = 0;
        if (ReadRequest(bytes, request, command))
            out.push_back({command, bytes});
    }
    return out;
}

int SimCaenReader::CountRequests(uint16_t command) const
{
    int n = 0;
    // Each call parses the whole stored list again through Requests.
    for (const Request& r : Requests())
        if (r.command == command)
            ++n;
    return n;
}

int SimCaenReader::Protocol() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocol;
}

std::vector<uint32_t> SimCaenReader::PowerHistory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_powers;
}

size_t SimCaenReader::TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& bytes)
{
    // The return value is how many input bytes to consume: 0 waits for more, 1 drops a byte that
    // cannot start a header, and a full length hands the message over in bytes. Example: a header
    // declaring 40 bytes with 25 buffered returns 0; with 60 buffered exactly 40 are copied and 40
    // returned.
    if (in.size() < wire::kHeaderBytes)
        return 0;
    size_t length = wire::MessageLength(in.data());
    if (length == 0)
        return 1;  // not a header: look further on
    if (in.size() < length)
        return 0;
    bytes.assign(in.begin(), in.begin() + static_cast<long>(length));
    return length;
}

void SimCaenReader::Handle(const std::vector<uint8_t>& bytes)
{
    wire::Received request;
    uint16_t command = 0;
    if (!ReadRequest(bytes, request, command))
        return;

    std::string model, serial;
    bool silent, garbled, refuseProtocol;
    int extraIdBytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        model = m_model;
        serial = m_serial;
        silent = m_silent;
        garbled = m_garbled;
        refuseProtocol = m_refuseProtocol;
        extraIdBytes = m_extraIdBytes;
    }
    // A silent reader still takes the request, so it is still listed by Requests, but sends
    // nothing.
    if (silent)
        return;

    wire::Writer answer;
    // The answer always begins with the command echo and always ends with the result code added
    // after the switch, even when a case fails part-way.
    answer.Number16(wire::kCommandType, command);
    uint16_t result = kResultOk;
    switch (command) {
    case wire::kGetProtocol: {
        // m_protocol is not in the snapshot above, so it is read under the lock here.
        std::lock_guard<std::mutex> lock(m_mutex);
        answer.Number32(wire::kProtocol, static_cast<uint32_t>(m_protocol));
        break;
    }
    case wire::kSetProtocol: {
        uint32_t value = 0;
        // With refusal on, or no 32-bit protocol attribute, the stored protocol is kept and the
        // answer carries 200.
        if (refuseProtocol || !request.Number32(wire::kProtocol, value)) {
            result = kResultInvalidParameter;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_protocol = static_cast<int>(value);
        }
        break;
    }
    case wire::kSetPower: {
        uint32_t value = 0;
        if (!request.Number32(wire::kPowerMw, value)) {
            result = kResultInvalidParameter;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Every accepted value is appended, so PowerHistory keeps repeats in request order.
            m_powers.push_back(value);
        }
        break;
    }
    case wire::kReaderInfo:
        // One text: the model and the serial number behind a blank.
        answer.Text(wire::kReaderInfoText, model + " " + serial);
        break;
    case wire::kInventory:
        // With no tag in the field the answer holds only the command echo and result 0: an empty
        // inventory, not an error.
        if (m_tag.InField()) {
            std::vector<uint8_t> id = EpcBytes(m_tag);
            // Example: a 12-byte EPC with 4 extra bytes reports a 16-byte id whose last four bytes
            // are zero; the length attribute follows id.size().
            id.resize(id.size() + static_cast<size_t>(extraIdBytes), 0);
            const bool named = request.Value(wire::kSourceName) != nullptr;
            // A source name given in the request is echoed; otherwise the answer names Source_0.
            answer.Text(wire::kSourceName, named ? request.Text(wire::kSourceName) : "Source_0");
            answer.Text(wire::kReadPoint, "Ant0");
            const uint8_t stamp[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // seconds, microseconds
            answer.Raw(wire::kTimestamp, stamp, sizeof stamp);
            answer.Number16(wire::kTagType, 3);
            answer.Number16(wire::kTagIdLength, static_cast<uint16_t>(id.size()));
            answer.Raw(wire::kTagId, id.data(), id.size());
        }
        break;
    case wire::kReadData:
    case wire::kWriteData: {
        uint16_t bank = 0, address = 0, length = 0;
        if (!request.Number16(wire::kMemBank, bank) || !request.Number16(wire::kTagAddress, address) ||
            !request.Number16(wire::kLength, length) || length == 0) {
            result = kResultInvalidParameter;
            break;
        }
        const std::vector<uint8_t>* id = request.Value(wire::kTagId);
        // A non-empty id in the request must equal the tag's EPC bytes exactly (without extra id
        // bytes) or the tag counts as absent; a missing or empty id matches any tag in the field.
        if (!m_tag.InField() || (id != nullptr && !id->empty() && *id != EpcBytes(m_tag))) {
            result = kResultTagNotPresent;
            break;
        }
        // Address and length are byte counts, but the tag is read word by word, so both must be
        // even. Example: address 4, length 6 reads words 2 to 4.
        if (address % 2 != 0 || length % 2 != 0) {
            result = kResultBadAddress;
            break;
        }
        if (command == wire::kReadData) {
            std::vector<uint16_t> words;
            if (!m_tag.ReadWords(bank, address / 2, length / 2, words)) {
                result = kResultBadAddress;
                break;
            }
            std::vector<uint8_t> data;
            for (uint16_t w : words) {
                data.push_back(static_cast<uint8_t>(w >> 8));
                data.push_back(static_cast<uint8_t>(w & 0xFF));
            }
            answer.Raw(wire::kTagValue, data.data(), data.size());
        } else {
            const std::vector<uint8_t>* value = request.Value(wire::kTagValue);
            // The value must carry exactly length bytes; since length is even, the loop below
            // writes length / 2 words.
            if (value == nullptr || value->size() != length) {
                result = kResultInvalidParameter;
                break;
            }
            // Words are written one at a time, so a failure part-way leaves the earlier words
            // written and answers 203.
            for (size_t i = 0; i + 1 < value->size(); i += 2) {
                uint16_t w = static_cast<uint16_t>(((*value)[i] << 8) | (*value)[i + 1]);
                if (!m_tag.WriteWord(bank, address / 2 + static_cast<int>(i / 2), w)) {
                    result = kResultTagWrite;
                    break;
                }
            }
        }
        break;
    }
    default: result = kResultInvalidCommand; break;
    }
    answer.Number16(wire::kResultCode, result);
    std::vector<uint8_t> out = answer.Message(wire::kAnswer, request.id);
    // Inverting every bit of the vendor code byte gives a wrong vendor code while the rest of the
    // message stays well-formed.
    if (garbled)
        out[7] ^= 0xFF;  // vendor code
    SendAnswer(out, bytes.size());
}

}  // namespace kol::sim
