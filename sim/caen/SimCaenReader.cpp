#include "SimCaenReader.h"

#include "CaenMessage.h"

namespace kol::sim {

using kol::caen::Message;
using kol::caen::MessageBuilder;
using kol::caen::Pair;

namespace {

// The inventory reports the EPC words behind the PC word.
std::vector<uint8_t> EpcBytes(const SimTag& tag)
{
    std::vector<uint16_t> words = tag.PcAndEpc();
    std::vector<uint8_t> out;
    for (size_t i = 1; i < words.size(); ++i) {
        out.push_back(static_cast<uint8_t>(words[i] >> 8));
        out.push_back(static_cast<uint8_t>(words[i] & 0xFF));
    }
    return out;
}

bool U16Of(const Message& m, uint16_t type, uint16_t& out)
{
    const Pair* p = m.Find(type);
    return p != nullptr && p->U16(out);
}

} // namespace

SimCaenReader::SimCaenReader(SimTag& tag) : PtyServer(10), m_tag(tag) {}

SimCaenReader::~SimCaenReader()
{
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
    m_extraIdBytes = count > 0 ? count : 0;
}

std::vector<SimCaenReader::Request> SimCaenReader::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int SimCaenReader::CountRequests(uint16_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Request& r : m_requests)
        if (r.command == command)
            ++n;
    return n;
}

void SimCaenReader::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_wire = Traffic{};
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
    if (in.size() < kol::caen::kHeaderSize)
        return 0;
    size_t length = kol::caen::DeclaredLength(in.data());
    if (length == 0)
        return 1; // not a header: look further on
    if (in.size() < length)
        return 0;
    bytes.assign(in.begin(), in.begin() + static_cast<long>(length));
    return length;
}

void SimCaenReader::Handle(const std::vector<uint8_t>& bytes)
{
    Message request;
    if (!kol::caen::ParseMessage(bytes, request) || request.version != kol::caen::kRequestVersion)
        return;
    uint16_t command = 0;
    if (request.pairs.empty() || request.pairs.front().type != kol::caen::kAttrCommand ||
        !request.pairs.front().U16(command))
        return;

    std::string model, serial;
    bool silent, garbled, refuseProtocol;
    int extraIdBytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({command, bytes});
        m_wire.requestBytes += bytes.size();
        model = m_model;
        serial = m_serial;
        silent = m_silent;
        garbled = m_garbled;
        refuseProtocol = m_refuseProtocol;
        extraIdBytes = m_extraIdBytes;
    }
    if (silent)
        return;

    MessageBuilder answer;
    answer.U16(kol::caen::kAttrCommand, command);
    uint16_t result = kResultOk;
    switch (command) {
    case kol::caen::kCmdGetProtocol: {
        std::lock_guard<std::mutex> lock(m_mutex);
        answer.U32(kol::caen::kAttrProtocol, static_cast<uint32_t>(m_protocol));
        break;
    }
    case kol::caen::kCmdSetProtocol: {
        const Pair* p = request.Find(kol::caen::kAttrProtocol);
        uint32_t value = 0;
        if (refuseProtocol || p == nullptr || !p->U32(value)) {
            result = kResultInvalidParameter;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_protocol = static_cast<int>(value);
        }
        break;
    }
    case kol::caen::kCmdSetPower: {
        const Pair* p = request.Find(kol::caen::kAttrPower);
        uint32_t value = 0;
        if (p == nullptr || !p->U32(value)) {
            result = kResultInvalidParameter;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_powers.push_back(value);
        }
        break;
    }
    case kol::caen::kCmdReaderInfo:
        // One text: the model and the serial number behind a blank.
        answer.Text(kol::caen::kAttrReaderInfo, model + " " + serial);
        break;
    case kol::caen::kCmdInventory:
        if (m_tag.InField()) {
            std::vector<uint8_t> id = EpcBytes(m_tag);
            id.resize(id.size() + static_cast<size_t>(extraIdBytes), 0);
            const Pair* source = request.Find(kol::caen::kAttrSource);
            answer.Text(kol::caen::kAttrSource, source != nullptr ? source->Text() : "Source_0");
            answer.Text(kol::caen::kAttrReadPoint, "Ant0");
            const uint8_t stamp[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // seconds, microseconds
            answer.Bytes(kol::caen::kAttrTimestamp, stamp, sizeof stamp);
            answer.U16(kol::caen::kAttrTagType, 3);
            answer.U16(kol::caen::kAttrTagIdLength, static_cast<uint16_t>(id.size()));
            answer.Bytes(kol::caen::kAttrTagId, id.data(), id.size());
        }
        break;
    case kol::caen::kCmdRead:
    case kol::caen::kCmdWrite: {
        uint16_t bank = 0, address = 0, length = 0;
        if (!U16Of(request, kol::caen::kAttrMemBank, bank) || !U16Of(request, kol::caen::kAttrTagAddress, address) ||
            !U16Of(request, kol::caen::kAttrLength, length) || length == 0) {
            result = kResultInvalidParameter;
            break;
        }
        const Pair* id = request.Find(kol::caen::kAttrTagId);
        if (!m_tag.InField() || (id != nullptr && !id->value.empty() && id->value != EpcBytes(m_tag))) {
            result = kResultTagNotPresent;
            break;
        }
        if (address % 2 != 0 || length % 2 != 0) {
            result = kResultBadAddress;
            break;
        }
        if (command == kol::caen::kCmdRead) {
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
            answer.Bytes(kol::caen::kAttrTagValue, data.data(), data.size());
        } else {
            const Pair* value = request.Find(kol::caen::kAttrTagValue);
            if (value == nullptr || value->value.size() != length) {
                result = kResultInvalidParameter;
                break;
            }
            for (size_t i = 0; i + 1 < value->value.size(); i += 2) {
                uint16_t w = static_cast<uint16_t>((value->value[i] << 8) | value->value[i + 1]);
                if (!m_tag.WriteWord(bank, address / 2 + static_cast<int>(i / 2), w)) {
                    result = kResultTagWrite;
                    break;
                }
            }
        }
        break;
    }
    default:
        result = kResultInvalidCommand;
        break;
    }
    answer.U16(kol::caen::kAttrResult, result);
    std::vector<uint8_t> out = answer.Finish(kol::caen::kAnswerVersion, request.id);
    if (garbled)
        out[7] ^= 0xFF; // vendor code
    SendAnswer(out, bytes.size());
}

} // namespace kol::sim
