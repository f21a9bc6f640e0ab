/*
 * Simulates a reader speaking a binary framed protocol: two 0xFF preamble bytes, a 0xFD start, a
 * byte-stuffed body ending in a low-byte-first CRC over start plus body, and a 0xFE end.
 * TakeRequest cuts one frame from the incoming bytes. Answer unstuffs and checks it, filters on
 * the address byte, and dispatches on the command byte to the shared SimTag; Frame then builds the
 * reply. The address, version bytes, success status and carrier flag sit behind m_stateMutex.
 * Answer copies them at once, so tag calls run outside the lock.
 */
#include "SimReaders.h"

#include <algorithm>

namespace kol::sim {

namespace {

constexpr uint8_t kPreamble = 0xFF;
constexpr uint8_t kStart = 0xFD;
constexpr uint8_t kEnd = 0xFE;
constexpr uint8_t kEscape = 0xF8;
constexpr uint8_t kEscaped[4] = {0xF8, 0xFB, 0xFD, 0xFE};

constexpr uint8_t kCmdReset = 0x01;
constexpr uint8_t kCmdVersion = 0x02;
constexpr uint8_t kCmdCarrier = 0x81;
constexpr uint8_t kCmdBlockRead = 0x83;
constexpr uint8_t kCmdTrigger = 0x85;
constexpr uint8_t kCmdTagFunction = 0x88;
constexpr uint8_t kTagRecord = 0x41;
constexpr uint8_t kSensorTagType = 0x10;
constexpr uint8_t kFuncRead = 0x10;
constexpr uint8_t kFuncWrite = 0x11;

// Serial number and info bytes of the version answer.
constexpr uint8_t kSerial[4] = {0x01, 0x02, 0x03, 0x04};
constexpr uint8_t kInfo[4] = {0x00, 0x00, 0x00, 0x00};

}  // namespace

// CRC-16 with the reflected polynomial 0x8408 (0x1021 bit-reversed), starting at 0 with no final
// XOR, taking each byte low bit first.
uint16_t SimHartingReader::Crc(const Bytes& bytes)
{
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

// Each of the four reserved bytes becomes 0xF8 followed by its index in kEscaped, e.g. 0xFD
// becomes F8 02 and 0xF8 itself F8 00, so no start or end byte appears inside a body.
Bytes SimHartingReader::Stuff(const Bytes& body)
{
    Bytes out;
    for (uint8_t b : body) {
        const auto it = std::find(std::begin(kEscaped), std::end(kEscaped), b);
        if (it == std::end(kEscaped)) {
            out.push_back(b);
        } else {
            out.push_back(kEscape);
            out.push_back(uint8_t(it - std::begin(kEscaped)));
        }
    }
    return out;
}

Bytes SimHartingReader::Unstuff(const Bytes& stuffed)
{
    Bytes out;
    for (std::size_t i = 0; i < stuffed.size(); ++i) {
        if (stuffed[i] != kEscape) {
            out.push_back(stuffed[i]);
            continue;
        }
        // An escape with an unknown code, or at the very end, drops out.
        if (i + 1 < stuffed.size() && stuffed[i + 1] < 4)
            out.push_back(kEscaped[stuffed[i + 1]]);
        // Skips the code byte; when the escape is the last byte this moves i past the end, which
        // ends the loop.
        ++i;
    }
    return out;
}

// The CRC covers the start byte and the unstuffed body but not the preamble. The two CRC bytes are
// stuffed along with the body, so a CRC byte equal to a reserved value is escaped too.
Bytes SimHartingReader::Frame(const Bytes& body)
{
    Bytes checked;
    checked.reserve(body.size() + 1);
    checked.push_back(kStart);
    checked.insert(checked.end(), body.begin(), body.end());
    const uint16_t crc = Crc(checked);
    Bytes full = body;
    full.push_back(uint8_t(crc & 0xFF));
    full.push_back(uint8_t(crc >> 8));
    Bytes frame{kPreamble, kPreamble, kStart};
    const Bytes stuffed = Stuff(full);
    frame.insert(frame.end(), stuffed.begin(), stuffed.end());
    frame.push_back(kEnd);
    return frame;
}

void SimHartingReader::SetDeviceAddress(uint8_t address)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_address = address;
}

void SimHartingReader::SetVersionBytes(uint8_t first, uint8_t second)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_version[0] = first;
    m_version[1] = second;
}

void SimHartingReader::SetSuccessStatus(uint8_t status)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_status = status;
}

bool SimHartingReader::CarrierOn() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_carrier;
}

std::size_t SimHartingReader::TakeRequest(const Bytes& in, Bytes& request)
{
    const auto start = std::find(in.begin(), in.end(), kStart);
    if (start == in.end()) {
        // Keep up to two preamble bytes at the end; the rest is noise.
        std::size_t keep = 0;
        while (keep < 2 && keep < in.size() && in[in.size() - 1 - keep] == kPreamble)
            ++keep;
        return in.size() - keep;
    }
    // Backs up over at most two preamble bytes directly before the start byte.
    auto first = start;
    while (first != in.begin() && start - first < 2 && *(first - 1) == kPreamble)
        --first;
    // Bytes ahead of the frame are dropped first as noise, with an empty request; the next call
    // finds the frame at the front.
    if (first != in.begin())
        return std::size_t(first - in.begin());
    const auto end = std::find(start + 1, in.end(), kEnd);
    if (end == in.end())
        return 0;
    // E.g. FF FF FD 01 FD 02 FE drops FF FF FD, three bytes, so the next call starts at the second
    // start byte.
    if (std::find(start + 1, end, kStart) != end)
        return std::size_t(start - in.begin()) + 1;  // a new frame began: drop the broken one
    // The request keeps preamble, start and end bytes; Answer strips them.
    request.assign(in.begin(), end + 1);
    return request.size();
}

std::optional<Bytes> SimHartingReader::Answer(const Bytes& request)
{
    const auto start = std::find(request.begin(), request.end(), kStart);
    if (start == request.end() || request.back() != kEnd)
        return std::nullopt;
    const Bytes body = Unstuff(Bytes(start + 1, request.end() - 1));
    // The address byte, the byte echoed back, the command byte and two CRC bytes make 5, the
    // shortest body.
    if (body.size() < 5)
        return std::nullopt;
    Bytes checked;
    checked.reserve(body.size() + 1);
    checked.push_back(kStart);
    checked.insert(checked.end(), body.begin(), body.end() - 2);
    // The received CRC is read low byte first, as Frame writes it, and covers the start byte plus
    // the body without its CRC.
    if (Crc(checked) != (body[body.size() - 2] | body[body.size() - 1] << 8))
        return std::nullopt;  // a damaged frame is not answered

    uint8_t address, status;
    uint8_t version[2];
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        address = m_address;
        status = m_status;
        version[0] = m_version[0];
        version[1] = m_version[1];
    }
    // Address 0 is accepted as well as the configured one; any other address gets no answer at
    // all.
    if (body[0] != address && body[0] != 0)
        return std::nullopt;

    const uint8_t command = body[2];
    const Bytes data(body.begin() + 3, body.end() - 2);
    Bytes out;
    uint8_t echo = command;
    SimTag& tag = Tag();
    // Computed once: a tag in the field that refuses an access reports kStatusBadAddress, an
    // absent tag kStatusNoTag.
    const uint8_t failure = tag.InField() ? kStatusBadAddress : kStatusNoTag;

    switch (command) {
    case kCmdVersion:
        // The version command takes at most one data byte.
        if (data.size() > 1) {
            status = kStatusBadRequest;
            break;
        }
        out.assign(std::begin(kSerial), std::end(kSerial));
        out.push_back(version[0]);
        out.push_back(version[1]);
        out.insert(out.end(), std::begin(kInfo), std::end(kInfo));
        break;
    // Reset only answers, with no data and the configured status.
    case kCmdReset: break;
    case kCmdCarrier:
        if (data.size() != 1) {
            status = kStatusBadRequest;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_carrier = data[0] != 0;
        }
        break;
    case kCmdTrigger:
        // Trigger only checks for one or two data bytes and answers with the status alone.
        if (data.empty() || data.size() > 2)
            status = kStatusBadRequest;
        break;
    case kCmdBlockRead: {
        // count, tag type, first block (bank x 64 + word), identifier bytes
        if (data.size() < 3) {
            status = kStatusBadRequest;
            break;
        }
        const int count = data[0];
        const int first = data[2];
        std::vector<uint16_t> id;
        std::vector<uint16_t> words;
        // Any other tag type fails before the loop reads anything and reports kStatusNoTag.
        bool ok = data[1] == kSensorTagType;
        for (int i = 0; ok && i < count; ++i) {
            uint16_t w = 0;
            // The block byte splits into bank and word: 70 reads bank 1 word 6, and count 3 from
            // 62 reads bank 0 words 62 and 63, then bank 1 word 0.
            ok = tag.ReadWord((first + i) / 64, (first + i) % 64, w);
            words.push_back(w);
        }
        if (ok) {
            id = tag.PcAndEpc();
            ok = tag.InField();
        }
        if (!ok) {
            status = data[1] == kSensorTagType ? failure : kStatusNoTag;
            break;
        }
        // ExtraWords appends that many 0xEEEE words past the tag's data.
        words.insert(words.end(), std::size_t(ExtraWords()), 0xEEEE);
        echo = kTagRecord;
        // The identifier length byte counts bytes, two per word of PcAndEpc.
        out = {0x00, 0x00, 0x00, kSensorTagType, 0x00, 0x00, uint8_t(id.size() * 2)};
        for (uint16_t w : id) {
            out.push_back(uint8_t(w >> 8));
            out.push_back(uint8_t(w & 0xFF));
        }
        // The word count byte is capped at 255, and the loop below sends at most 255 words to
        // match it.
        out.insert(out.end(), {uint8_t(std::min<std::size_t>(words.size(), 255)), kSensorTagType, 0x00, 0x00, 0x02});
        for (std::size_t i = 0; i < words.size() && i < 255; ++i) {
            out.push_back(uint8_t(words[i] >> 8));
            out.push_back(uint8_t(words[i] & 0xFF));
        }
        break;
    }
    case kCmdTagFunction: {
        // tag type, identifier length, identifier, function, Blo, Bhi, bank, byte count [, data]
        if (data.size() < 2 || data.size() < 2u + data[1] + 5u) {
            status = kStatusBadRequest;
            break;
        }
        // The one-byte identifier is the handle the program took from its
        // last inventory, or its default before any: any value is accepted.
        const std::size_t f = 2u + data[1];
        const uint8_t function = data[f];
        // The byte address is little-endian, Blo then Bhi: 04 00 is byte 4, word 2.
        const int byteAddress = data[f + 1] | data[f + 2] << 8;
        const int bank = data[f + 3];
        const int byteCount = data[f + 4];
        // A wrong tag type reports kStatusNoTag; otherwise an odd byte address or count, which
        // cannot map onto 16-bit words, reports kStatusBadAddress.
        if ((byteAddress & 1) || (byteCount & 1) || data[0] != kSensorTagType) {
            status = data[0] != kSensorTagType ? kStatusNoTag : kStatusBadAddress;
            break;
        }
        if (function == kFuncRead) {
            std::vector<uint16_t> words;
            if (!tag.ReadWords(bank, byteAddress / 2, byteCount / 2, words)) {
                status = failure;
                break;
            }
            words.insert(words.end(), std::size_t(ExtraWords()), 0xEEEE);
            // Capped at 127 words so the length byte, two per word, stays within 254.
            if (words.size() > 127)
                words.resize(127);
            out = {0x00, uint8_t(words.size() * 2)};
            for (uint16_t w : words) {
                out.push_back(uint8_t(w >> 8));
                out.push_back(uint8_t(w & 0xFF));
            }
        } else if (function == kFuncWrite) {
            // A write needs at least one word and exactly byteCount data bytes after the header.
            if (byteCount == 0 || data.size() != f + 5 + std::size_t(byteCount)) {
                status = kStatusBadRequest;
                break;
            }
            for (int i = 0; i < byteCount / 2; ++i) {
                // Data words are big-endian, unlike the address.
                const uint16_t value = uint16_t(data[f + 5 + 2 * i] << 8 | data[f + 6 + 2 * i]);
                if (!tag.WriteWord(bank, byteAddress / 2 + i, value)) {
                    status = failure;
                    // A refused word stops the loop; words before it stay written.
                    break;
                }
            }
        } else {
            status = kStatusBadRequest;
        }
        break;
    }
    default: status = kStatusBadRequest; break;
    }
    // Any status at or above kStatusBadRequest sends the header with no data bytes.
    if (status >= kStatusBadRequest)
        out.clear();
    Bytes answer;
    answer.reserve(4 + out.size());
    // The answer header is the request's second byte, then this reader's own address even when the
    // request used 0, then the echo (kTagRecord for block reads) and the status.
    answer.push_back(body[1]);
    answer.push_back(address);
    answer.push_back(echo);
    answer.push_back(status);
    answer.insert(answer.end(), out.begin(), out.end());
    return Frame(answer);
}

}  // namespace kol::sim
