/*
 * Serves the FEIG serial host protocol on a pseudo-terminal in front of one simulated tag.
 * TakeRequest frames the input in either the short form (the first byte is the total length) or
 * the long form (0x02, then a two-byte length), checks the trailing CRC-16 and hands on only
 * intact frames. Handle splits out the bus address, command and data. It serves the reader
 * information, reset, RF and configuration commands itself and passes ISO commands (0xB0) to
 * IsoCommand. Answer then builds the reply in the request's form. Configuration blocks, counters
 * and fault switches are shared with the query methods under m_mutex.
 */
#include "SimFeigReader.h"

#include <algorithm>

namespace kol::sim {

namespace {

// The reader's status bytes.
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kNoTag = 0x01;
constexpr uint8_t kLengthError = 0x81;
constexpr uint8_t kUnknownCommand = 0x82;
constexpr uint8_t kTagError = 0x95;

// CRC-16 over the first count bytes, low bit first with the reflected polynomial 0x8408, starting
// at 0xFFFF and without a final inversion; frames carry it low byte first.
uint16_t Crc(const std::vector<uint8_t>& bytes, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc >> 1) ^ ((crc & 1) ? 0x8408 : 0));
    }
    return crc;
}

// Whole-frame length once enough bytes are there; 0 while unknown.
size_t DeclaredLength(const std::vector<uint8_t>& in)
{
    // In the short form the first byte is itself the total, so one byte is enough. The long form
    // needs the start byte plus two length bytes, high byte first. Example: 02 01 0A declares 266
    // bytes.
    if (in.empty())
        return 0;
    if (in[0] != 0x02)
        return in[0];
    if (in.size() < 3)
        return 0;
    return (static_cast<size_t>(in[1]) << 8) | in[2];
}

// Bytes before the bus address: the length, or 0x02 and a two-byte length.
size_t HeadSize(const std::vector<uint8_t>& frame)
{
    // Short frame: [len, address, command, data..., crcLo, crcHi]. Long frame: [0x02, lenHi,
    // lenLo, address, command, data..., crcLo, crcHi].
    return frame[0] == 0x02 ? 3 : 1;
}

// The command and data of a whole frame with its CRC checked.
SimFeigReader::Request Parse(const std::vector<uint8_t>& frame)
{
    // Expects a whole frame of at least head + 4 bytes, which TakeRequest's minimum lengths give;
    // the data is whatever lies between the command and the two CRC bytes.
    const size_t head = HeadSize(frame);
    return {frame[head + 1], std::vector<uint8_t>(frame.begin() + static_cast<long>(head + 2), frame.end() - 2)};
}

}  // namespace

// m_tag is a reference, so the tag must outlive the reader.
SimFeigReader::SimFeigReader(SimTag& tag) : PtyServer(11), m_tag(tag) {}

SimFeigReader::~SimFeigReader()
{
    // Stop runs here, while the tag and the guarded state still exist.
    Stop();
}

void SimFeigReader::SetReaderType(uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = type;
}

void SimFeigReader::SetBufferSizes(uint16_t rx, uint16_t tx)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rxBuffer = rx;
    m_txBuffer = tx;
}

void SimFeigReader::SetCorruptCrc(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptCrc = on;
}

void SimFeigReader::SetWrongEcho(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wrongEcho = on;
}

std::vector<SimFeigReader::Request> SimFeigReader::Requests() const
{
    std::vector<Request> out;
    // Each stored frame is parsed again on every call.
    for (const std::vector<uint8_t>& frame : PtyServer::Requests())
        out.push_back(Parse(frame));
    return out;
}

int SimFeigReader::CountIsoRequests(uint8_t isoCommand) const
{
    int n = 0;
    // All ISO requests share command 0xB0 and carry their own command in the first data byte, so
    // passing 0x23 counts only block reads.
    for (const Request& r : Requests())
        if (r.command == 0xB0 && !r.data.empty() && r.data[0] == isoCommand)
            ++n;
    return n;
}

bool SimFeigReader::RfOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rfOn;
}

int SimFeigReader::ResetCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resets;
}

std::array<uint8_t, 14> SimFeigReader::ConfigBlock(int block) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An out-of-range block gives all zeros, the same as a block never written.
    if (block < 0 || block >= static_cast<int>(m_config.size()))
        return {};
    return m_config[static_cast<size_t>(block)];
}

int SimFeigReader::LastConfigReset() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastConfigReset;
}

size_t SimFeigReader::TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& frame)
{
    size_t total = DeclaredLength(in);
    // Only a leading 0x00 gets here: it declares a length of zero and is dropped.
    if (total == 0 && !in.empty() && in[0] != 0x02)
        return 1;
    // A frame needs its head, bus address, command and two CRC bytes, so a declared length below 5
    // (short) or 7 (long) drops the first byte to resynchronise. Example: a leading 0x03 is
    // skipped.
    size_t minimum = (!in.empty() && in[0] == 0x02) ? 7 : 5;
    if (total != 0 && total < minimum)
        return 1;
    // 0 asks for more input: either the long-form length bytes or the rest of the frame have not
    // arrived yet.
    if (total == 0 || in.size() < total)
        return 0;
    uint16_t crc = Crc(in, total - 2);
    // The CRC covers everything but its own two bytes. On a mismatch frame is left unset, yet the
    // whole declared length is still consumed.
    if (in[total - 2] == (crc & 0xFF) && in[total - 1] == (crc >> 8))
        frame.assign(in.begin(), in.begin() + static_cast<long>(total));
    return total;  // the reader ignores a damaged request
}

void SimFeigReader::Handle(const std::vector<uint8_t>& frame)
{
    const size_t head = HeadSize(frame);
    // The request's bus address is echoed in the answer; it is never compared with an own address,
    // so every address is served.
    const uint8_t busAddress = frame[head];
    const Request request = Parse(frame);
    const uint8_t command = request.command;
    const std::vector<uint8_t>& data = request.data;
    uint8_t type;
    uint16_t rx, tx;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        type = m_type;
        rx = m_rxBuffer;
        tx = m_txBuffer;
    }
    std::vector<uint8_t> answer;
    uint8_t status = kOk;
    switch (command) {
    case 0x66:  // reader information, mode 0
        // Mode-0 information: the reader type and the two buffer sizes, high byte first, come from
        // the snapshot above; the other bytes are fixed.
        answer = {0x03,
                  0x02,
                  0x00,
                  0x00,
                  type,
                  0x00,
                  0x04,
                  static_cast<uint8_t>(rx >> 8),
                  static_cast<uint8_t>(rx & 0xFF),
                  static_cast<uint8_t>(tx >> 8),
                  static_cast<uint8_t>(tx & 0xFF)};
        break;
    // IsoCommand's status replaces kOk, and answer receives its data.
    case 0xB0: status = IsoCommand(data, answer); break;
    case 0x63: {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_resets;
        // A CPU reset is counted and also turns RF off.
        m_rfOn = false;
        break;
    }
    case 0x6A:
        if (data.size() != 1) {
            status = kLengthError;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rfOn = data[0] != 0;
        }
        break;
    case 0x81:
        // Block write: the data must be a block index below 64 followed by exactly 14 bytes;
        // anything else answers 0x81 and leaves RAM unchanged.
        if (data.size() != 15 || data[0] >= 64) {
            status = kLengthError;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::copy(data.begin() + 1, data.end(), m_config[data[0]].begin());
        }
        break;
    case 0x83:
        if (data.size() != 1) {
            status = kLengthError;
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Any mode byte clears all 64 blocks; the mode is only recorded.
            m_lastConfigReset = data[0];
            for (auto& block : m_config)
                block.fill(0);
        }
        break;
    default: status = kUnknownCommand; break;
    }
    // head == 3 marks a long-form request, so the answer keeps that form.
    Answer(busAddress, command, status, answer, frame.size(), head == 3);
}

uint8_t SimFeigReader::IsoCommand(const std::vector<uint8_t>& request, std::vector<uint8_t>& data)
{
    // Every ISO request needs at least the ISO command and the byte after it; the fields below
    // start at index 2.
    if (request.size() < 2)
        return kLengthError;
    switch (request[0]) {
    case 0x01: {  // inventory: one record with the PC word and the EPC
        if (!m_tag.InField())
            return kNoTag;
        std::vector<uint16_t> id = m_tag.PcAndEpc();
        // Record count 1, two fixed bytes, then the id length in bytes. Example: a PC word plus
        // six EPC words is 7 words, so 14 bytes follow.
        data = {0x01, 0x84, 0x02, static_cast<uint8_t>(id.size() * 2)};
        for (uint16_t w : id) {
            data.push_back(static_cast<uint8_t>(w >> 8));
            data.push_back(static_cast<uint8_t>(w & 0xFF));
        }
        return kOk;
    }
    case 0x23: {  // read multiple blocks: bank, address (high, low), count
        if (request.size() != 6)
            return kLengthError;
        if (!m_tag.InField())
            return kNoTag;
        int bank = request[2];
        int address = (request[3] << 8) | request[4];
        int count = request[5];
        std::vector<uint16_t> words;
        // A count of zero answers a tag error rather than an empty read.
        if (count == 0 || !m_tag.ReadWords(bank, address, count, words))
            return kTagError;
        // For each word one security byte and the word, high byte first, follow the count and
        // block size. Example: count 3 yields 2 + 9 bytes.
        data = {static_cast<uint8_t>(count), 0x02};
        for (uint16_t w : words) {
            data.push_back(0x00);  // block security status
            data.push_back(static_cast<uint8_t>(w >> 8));
            data.push_back(static_cast<uint8_t>(w & 0xFF));
        }
        return kOk;
    }
    case 0x24: {  // write: bank, address, count 1, block size 2, two bytes
        // Exactly one 2-byte block per write: 9 bytes in all, count 1 at index 5 and block size 2
        // at index 6.
        if (request.size() != 9 || request[5] != 1 || request[6] != 2)
            return kLengthError;
        if (!m_tag.InField())
            return kNoTag;
        int bank = request[2];
        int address = (request[3] << 8) | request[4];
        uint16_t value = static_cast<uint16_t>((request[7] << 8) | request[8]);
        return m_tag.WriteWord(bank, address, value) ? kOk : kTagError;
    }
    default: return kUnknownCommand;
    }
}

void SimFeigReader::Answer(uint8_t busAddress, uint8_t command, uint8_t status, const std::vector<uint8_t>& data,
                           size_t requestSize, bool longRequest)
{
    bool silent, corrupt, wrongEcho;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        silent = m_silent;
        corrupt = m_corruptCrc;
        wrongEcho = m_wrongEcho;
    }
    if (silent)
        return;
    // The reader answers in the request's form, and in the long form
    // whatever the request when the answer would pass 255 bytes.
    std::vector<uint8_t> frame;
    // Short answer: length, address, command, status, data and two CRC bytes, so data + 6. The
    // long form adds the 0x02 byte and a second length byte, so data + 8. Example: 250 data bytes
    // give 256, so even a short request gets a long answer of 258 bytes.
    size_t shortSize = data.size() + 6;
    if (!longRequest && shortSize <= 255) {
        frame.push_back(static_cast<uint8_t>(shortSize));
    } else {
        size_t longSize = data.size() + 8;
        frame = {0x02, static_cast<uint8_t>(longSize >> 8), static_cast<uint8_t>(longSize & 0xFF)};
    }
    frame.push_back(busAddress);
    // Flipping the lowest bit makes the echoed command differ from the request's.
    frame.push_back(wrongEcho ? static_cast<uint8_t>(command ^ 0x01) : command);
    frame.push_back(status);
    frame.insert(frame.end(), data.begin(), data.end());
    // The CRC is computed only after head, address, command, status and data are all in place.
    uint16_t crc = Crc(frame, frame.size());
    if (corrupt)
        crc ^= 0x5A5A;
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    SendAnswer(frame, requestSize);
}

}  // namespace kol::sim
