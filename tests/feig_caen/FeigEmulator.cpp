/*
 * Emulates a reader's serial host protocol for tests. TakeRequest cuts whole frames out of the
 * incoming bytes and keeps only those whose CRC checks. Handle then decodes the bus address,
 * command and data, applies the command to the state under m_mutex, and frames the answer in the
 * request's form; Iso serves inventory and word reads and writes on the four tag banks. The
 * setters and getters take the same mutex, so a test can change tags or read back words, config
 * blocks, resets and RF state while frames are handled. SetTags also rebuilds the EPC bank, so the
 * memory reads reach follows the first identifier.
 */
#include "FeigEmulator.h"

namespace {

constexpr uint8_t kAdvanced = 0x02;
constexpr uint8_t kExtendedAddress = 0x20;  // MODE bit: BANK and a two-byte DB-ADR
constexpr uint8_t kAccessFlag = 0x80;       // BANK bit: a password follows
constexpr uint8_t kEpcClass1Gen2 = 0x84;    // TR-TYPE: UHF, EPC Class-1 Gen-2
constexpr uint8_t kPcAndEpc = 0x02;         // IDDT of the data sets given
constexpr uint8_t kBlockSize = 2;

// Packs bytes pairwise, high byte first; an odd last byte is dropped, so {0x30, 0x00, 0x30} gives
// only {0x3000}.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    return words;
}

}  // namespace

FeigEmulator::FeigEmulator() : PtyServer(11)
{
    // Reserved gets four zero words, TID six fixed words and user 256 zero words; the EPC bank is
    // filled by SetTags from the default identifier below.
    m_banks[kReserved].assign(4, 0);
    m_banks[kTid] = {0xE280, 0x1105, 0x2000, 0x4A17, 0x2B3C, 0x4D5E};
    m_banks[kUser].assign(256, 0);
    SetTags({{0x30, 0x00, 0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01}});
}

FeigEmulator::~FeigEmulator()
{
    Stop();
}

// Bitwise CRC-16, least significant bit first: each byte is XORed into the low end, and each shift
// that drops a 1 folds in the reflected polynomial. "123456789" gives 0x6F91, the check value the
// tests assert.
uint16_t FeigEmulator::Crc(const uint8_t* bytes, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            bool low = crc & 1;
            crc = static_cast<uint16_t>(crc >> 1);
            if (low)
                crc = static_cast<uint16_t>(crc ^ 0x8408);
        }
    }
    return crc;
}

void FeigEmulator::SetReaderType(uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = type;
}

void FeigEmulator::SetTags(const std::vector<std::vector<uint8_t>>& idds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tags = idds;
    // EPC bank: CRC word (left 0), then the PC word and the EPC.
    m_banks[kEpc] = {0x0000};
    // With no identifiers the EPC bank holds only the zero word; reads then fail anyway with
    // kNoTransponder, since Iso checks m_tags first.
    if (!idds.empty()) {
        std::vector<uint16_t> words = Words(idds.front());
        m_banks[kEpc].insert(m_banks[kEpc].end(), words.begin(), words.end());
    }
}

bool FeigEmulator::RfOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rfOn;
}

int FeigEmulator::Resets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resets;
}

std::array<uint8_t, 14> FeigEmulator::ConfigBlock(int block) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // at() throws std::out_of_range for a block outside 0..63.
    return m_config.at(static_cast<size_t>(block));
}

int FeigEmulator::LastConfigReset() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastConfigReset;
}

uint16_t FeigEmulator::Word(Bank bank, int word) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // at() throws std::out_of_range for a word past the bank's end, such as word 256 of the user
    // bank.
    return m_banks[bank].at(static_cast<size_t>(word));
}

// Returns 0 while more bytes are needed, otherwise the count of bytes the frame covers; request is
// filled only when the CRC matches, so a bad frame is consumed yet leaves request untouched.
size_t FeigEmulator::TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& request)
{
    if (in.empty())
        return 0;
    // An advanced frame needs three bytes before its length is known, a standard one only its
    // first.
    size_t head = in[0] == kAdvanced ? 3 : 1;
    if (in.size() < head)
        return 0;
    size_t total = head == 3 ? static_cast<size_t>(in[1] << 8 | in[2]) : in[0];
    // A declared length below the minimum can't be a frame, so only its first byte is given up and
    // the next byte is tried as a start.
    if (total < head + 4)  // bus address, command and CRC at the least
        return 1;
    if (in.size() < total)
        return 0;
    // The CRC travels low byte first: for a computed 0x4318 the frame must end 0x18, 0x43.
    uint16_t crc = Crc(in.data(), total - 2);
    if (in[total - 2] == (crc & 0xFF) && in[total - 1] == (crc >> 8))
        request.assign(in.begin(), in.begin() + static_cast<long>(total));
    return total;  // a frame with a wrong CRC goes unanswered
}

void FeigEmulator::Handle(const std::vector<uint8_t>& request)
{
    // The request comes whole and CRC-checked from TakeRequest, so these fixed offsets hold: head,
    // bus address, command, data, and two CRC bytes cut off the end.
    const bool advanced = request[0] == kAdvanced;
    const size_t head = advanced ? 3 : 1;
    const uint8_t busAddress = request[head];
    const uint8_t command = request[head + 1];
    const std::vector<uint8_t> data(request.begin() + static_cast<long>(head + 2), request.end() - 2);

    std::vector<uint8_t> answerData;
    uint8_t status = kOk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A silent emulator drops the request and sends nothing.
        if (m_silent)
            return;
        switch (command) {
        case 0x63:  // CPU reset
            if (!data.empty()) {
                status = kLengthError;
                break;
            }
            ++m_resets;
            m_rfOn = false;
            break;
        case 0x66:  // reader information
            if (data.size() != 1)
                status = kLengthError;
            else if (data[0] != 0)
                status = kCommandUnavailable;
            else
                answerData = {0x03, 0x10, 0x00, 0x00, m_type, 0x00, 0x80, 0x04, 0x00, 0x0C, 0x00};
            break;
        case 0x6A:  // RF on/off
            if (data.size() != 1)
                status = kLengthError;
            else
                m_rfOn = data[0] != 0;
            break;
        case 0x81:  // write configuration: CFG-ADR and one block
            if (data.size() != 15) {
                status = kLengthError;
                break;
            }
            // CFG-ADR is masked to six bits, so it always indexes one of the 64 blocks; the 14
            // bytes after it replace that block.
            std::copy(data.begin() + 1, data.end(), m_config[data[0] & 0x3F].begin());
            break;
        case 0x83:  // reset configuration
            if (data.size() != 1) {
                status = kLengthError;
                break;
            }
            // Only the latest mode byte is kept; every block is cleared whatever the mode.
            m_lastConfigReset = data[0];
            for (auto& block : m_config)
                block.fill(0);
            break;
        case 0xB0: status = Iso(data, answerData); break;
        default: status = kCommandUnavailable; break;
        }
    }

    std::vector<uint8_t> frame;
    // A standard answer is length, bus address, command, status and two CRC bytes around the data:
    // reader information's 11 bytes make 17, while a 100-word read's 302 make 308 and so go out
    // advanced with a total of 310.
    const size_t standardSize = answerData.size() + 6;
    if (advanced || standardSize > 255) {
        const size_t total = answerData.size() + 8;
        frame = {kAdvanced, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total & 0xFF)};
    } else {
        frame = {static_cast<uint8_t>(standardSize)};
    }
    frame.push_back(busAddress);
    frame.push_back(command);
    frame.push_back(status);
    frame.insert(frame.end(), answerData.begin(), answerData.end());
    // CRC over every byte so far, the length field included, appended low byte first.
    uint16_t crc = Crc(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    SendAnswer(frame, request.size());
}

uint8_t FeigEmulator::Iso(const std::vector<uint8_t>& request, std::vector<uint8_t>& data)
{
    // Every ISO command needs its sub-command and at least one more byte.
    if (request.size() < 2)
        return kLengthError;
    const uint8_t isoCommand = request[0];
    if (isoCommand == 0x01) {  // inventory
        if (request.size() != 2)
            return kLengthError;
        if (m_tags.empty())
            return kNoTransponder;
        // Each data set is TR-TYPE, IDDT, IDD length and the identifier; the default 14-byte
        // identifier makes an 18-byte answer.
        data = {static_cast<uint8_t>(m_tags.size())};
        for (const std::vector<uint8_t>& idd : m_tags) {
            data.insert(data.end(), {kEpcClass1Gen2, kPcAndEpc, static_cast<uint8_t>(idd.size())});
            data.insert(data.end(), idd.begin(), idd.end());
        }
        return kOk;
    }
    if (isoCommand != 0x23 && isoCommand != 0x24)
        return kCommandUnavailable;
    // Non-addressed, extended addressing, no access password.
    if (request.size() < 6 || request[1] != kExtendedAddress || (request[2] & kAccessFlag) != 0)
        return kLengthError;
    // Request bytes are sub-command, MODE, BANK, DB-ADR high and low, then DB-N; a write adds
    // DB-SIZE at 6 and the words from 7.
    const size_t count = request[5];
    // A one-word write is exactly 7 + 1 * 2 = 9 bytes; any other length, or a block size other
    // than two, is a length error.
    if (isoCommand == 0x24 &&
        (request.size() < 7 || request[6] != kBlockSize || request.size() != 7 + count * kBlockSize))
        return kLengthError;
    if (isoCommand == 0x23 && request.size() != 6)
        return kLengthError;
    if (m_tags.empty())
        return kNoTransponder;
    // The low two BANK bits pick the bank in enum order: 2 is TID, 3 is user.
    std::vector<uint16_t>& bank = m_banks[request[2] & 0x03];
    const size_t address = static_cast<size_t>(request[3] << 8 | request[4]);
    // A zero count or a range past the bank's end is an address error: address 0x0100 with one
    // word overruns the 256-word user bank.
    if (count == 0 || address + count > bank.size())
        return kAddressError;
    if (isoCommand == 0x23) {
        // Each block answers as a zero SEC-STATUS and the word high byte first, so two words give
        // 2 + 2 * 3 = 8 data bytes.
        data = {static_cast<uint8_t>(count), kBlockSize};
        for (size_t i = 0; i < count; ++i) {
            uint16_t w = bank[address + i];
            data.insert(data.end(), {0x00, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)});
        }
        return kOk;
    }
    // A write answers with no data; word i comes from bytes 7 + 2i and 8 + 2i, high byte first.
    for (size_t i = 0; i < count; ++i)
        bank[address + i] = static_cast<uint16_t>(request[7 + 2 * i] << 8 | request[8 + 2 * i]);
    return kOk;
}
