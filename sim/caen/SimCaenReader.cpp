#include "SimCaenReader.h"

#include "CaenMessage.h"

#include <chrono>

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

SimCaenReader::SimCaenReader(SimTag& tag) : m_tag(tag) {}

SimCaenReader::~SimCaenReader()
{
    Stop();
}

bool SimCaenReader::Start(const std::string& portFolder, int comNumber)
{
    Stop();
    if (!m_pty.Open(comNumber, portFolder)) {
        m_error = m_pty.Error();
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void SimCaenReader::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_pty.Close();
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

void SimCaenReader::SetSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = on;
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

void SimCaenReader::SetLineRate(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baud = baud > 0 ? baud : 0;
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

SimCaenReader::Traffic SimCaenReader::Wire() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wire;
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

void SimCaenReader::Serve()
{
    std::vector<uint8_t> in;
    auto lastByte = std::chrono::steady_clock::now();
    while (!m_stop) {
        uint8_t chunk[512];
        ssize_t n = m_pty.ReadSome(chunk, sizeof chunk, 50);
        auto now = std::chrono::steady_clock::now();
        if (n > 0) {
            in.insert(in.end(), chunk, chunk + n);
            lastByte = now;
        } else if (!in.empty() && now - lastByte > std::chrono::milliseconds(500)) {
            in.clear();
        }
        while (in.size() >= kol::caen::kHeaderSize) {
            size_t length = kol::caen::DeclaredLength(in.data());
            if (length == 0) {
                in.erase(in.begin()); // not a header: look further on
                continue;
            }
            if (in.size() < length)
                break;
            std::vector<uint8_t> bytes(in.begin(), in.begin() + static_cast<long>(length));
            in.erase(in.begin(), in.begin() + static_cast<long>(length));
            Handle(bytes);
        }
    }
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
    int baud, extraIdBytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({command, bytes});
        m_wire.requestBytes += bytes.size();
        model = m_model;
        serial = m_serial;
        silent = m_silent;
        garbled = m_garbled;
        refuseProtocol = m_refuseProtocol;
        baud = m_baud;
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
        answer.Text(kol::caen::kAttrReaderInfo, model);
        answer.Text(kol::caen::kAttrReaderInfo, serial);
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wire.answerBytes += out.size();
    }
    if (baud > 0) {
        long long micros = static_cast<long long>(out.size() + bytes.size()) * 10 * 1000000LL / baud;
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
    m_pty.WriteAll(out.data(), out.size());
}

} // namespace kol::sim
