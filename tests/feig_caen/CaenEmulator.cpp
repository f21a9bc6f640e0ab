/*
 * Emulates a reader on a pseudo-terminal using only the message format. TakeRequest cuts one whole
 * message out of the incoming bytes by its header length. Handle checks and decodes that message's
 * pairs with ReadPairs, Find and ReadNumber, runs the command against the emulated state, and
 * hands an Answer built from pairs to SendAnswer with the request's message id echoed. The tag
 * identifier, the four memory banks (held as byte vectors), the protocol, the list of powers set
 * and the per-command delays are shared by Handle and the test's setters and accessors under
 * m_mutex. A fresh emulator reports the constructor's banks and identifier until a test calls
 * SetTagId.
 */
#include "CaenEmulator.h"

#include <chrono>
#include <thread>

namespace {

// Header version words: a request is recognised only by kAsked, and every answer carries
// kAnswered.
constexpr uint16_t kAsked = 0x8001;
constexpr uint16_t kAnswered = 0x0001;
constexpr uint32_t kVendor = 21336;
// kHead is the header's byte size (five u16 fields, the vendor taking two), and kPairHead is a
// pair's head (reserved, length, type). Every offset below counts from these two sizes.
constexpr size_t kHead = 10;
constexpr size_t kPairHead = 6;

// Attribute types.
constexpr uint16_t kCommand = 0x01;
constexpr uint16_t kResult = 0x02;
constexpr uint16_t kIdLength = 0x0F;
constexpr uint16_t kTimestamp = 0x10;
constexpr uint16_t kId = 0x11;
constexpr uint16_t kTagType = 0x12;
constexpr uint16_t kReadPoint = 0x22;
constexpr uint16_t kData = 0x4D;
constexpr uint16_t kAddress = 0x4E;
constexpr uint16_t kCount = 0x50;
constexpr uint16_t kProtocolValue = 0x54;
constexpr uint16_t kBankNumber = 0x71;
constexpr uint16_t kInfo = 0x76;
constexpr uint16_t kPowerValue = 0x96;
constexpr uint16_t kSource = 0xFB;

// Big-endian: byte 0 is the high byte, so {0x00, 0x12} gives 18.
uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

struct Pair
{
    uint16_t type;
    std::vector<uint8_t> value;
};

// The pairs of a whole message; false unless they fill it exactly, each with
// its reserved field 0.
bool ReadPairs(const std::vector<uint8_t>& message, std::vector<Pair>& pairs)
{
    // Pairs start right after the header. A message of exactly 10 bytes yields no pairs and true,
    // which Handle then refuses as empty.
    size_t at = kHead;
    while (at < message.size()) {
        if (message.size() - at < kPairHead || Get16(&message[at]) != 0)
            return false;
        // The length includes the 6-byte head, so a u16 pair is 8 bytes and a u32 pair 10. For an
        // 18-byte message, the pair at 10 with length 8 takes bytes 16..17 as its value and ends
        // at 18, which ends the loop.
        size_t length = Get16(&message[at + 2]);
        if (length < kPairHead || length > message.size() - at)
            return false;
        pairs.push_back(
            {Get16(&message[at + 4]), std::vector<uint8_t>(message.begin() + static_cast<long>(at + kPairHead),
                                                           message.begin() + static_cast<long>(at + length))});
        at += length;
    }
    return true;
}

// Returns the first pair of the type, so a later duplicate is never seen. The pointer points into
// `pairs` and stays valid only while that vector is unchanged.
const Pair* Find(const std::vector<Pair>& pairs, uint16_t type)
{
    for (const Pair& p : pairs) {
        if (p.type == type)
            return &p;
    }
    return nullptr;
}

// A number pair of exactly the width of `out` (u16 or u32).
template <typename Number> bool ReadNumber(const std::vector<Pair>& pairs, uint16_t type, Number& out)
{
    // The width must match exactly. A power sent as a 2-byte pair fails ReadNumber<uint32_t>, and
    // Handle answers kBadParameter.
    const Pair* p = Find(pairs, type);
    if (p == nullptr || p->value.size() != sizeof(Number))
        return false;
    out = static_cast<Number>(sizeof(Number) == 2 ? Get16(p->value.data()) : Get32(p->value.data()));
    return true;
}

// Collects reply pairs in the order of the Add calls. Handle adds the command pair first and the
// result pair last.
class Answer
{
public:
    void Add(uint16_t type, const std::vector<uint8_t>& value)
    {
        Put16(m_body, 0);
        // Each pair's length counts its own head: a u16 value gives 8, a u32 value 10.
        Put16(m_body, static_cast<uint16_t>(kPairHead + value.size()));
        Put16(m_body, type);
        m_body.insert(m_body.end(), value.begin(), value.end());
    }
    void Add16(uint16_t type, uint16_t v)
    {
        std::vector<uint8_t> value;
        Put16(value, v);
        Add(type, value);
    }
    void Add32(uint16_t type, uint32_t v)
    {
        std::vector<uint8_t> value;
        Put16(value, static_cast<uint16_t>(v >> 16));
        Put16(value, static_cast<uint16_t>(v));
        Add(type, value);
    }
    // The terminating zero byte is part of the value, so "Ant0" becomes 5 value bytes and a pair
    // length of 11.
    void AddText(uint16_t type, const std::string& text)
    {
        std::vector<uint8_t> value(text.begin(), text.end());
        value.push_back(0);
        Add(type, value);
    }
    // The total length covers header plus body. An answer holding only the command and result
    // pairs is 10 + 8 + 8 = 26 bytes.
    std::vector<uint8_t> Message(uint16_t id) const
    {
        std::vector<uint8_t> out;
        Put16(out, kAnswered);
        Put16(out, id);
        Put16(out, static_cast<uint16_t>(kVendor >> 16));
        Put16(out, static_cast<uint16_t>(kVendor));
        Put16(out, static_cast<uint16_t>(kHead + m_body.size()));
        out.insert(out.end(), m_body.begin(), m_body.end());
        return out;
    }

private:
    std::vector<uint8_t> m_body;
};

}  // namespace

// Bank sizes in bytes: reserved 8, TID 12, user 128. The EPC bank is built by SetTagId from the
// default 12-byte identifier, giving 16 bytes.
CaenEmulator::CaenEmulator() : PtyServer(10)
{
    m_banks[kReserved].assign(8, 0);
    m_banks[kTid] = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x4A, 0x17, 0x2B, 0x3C, 0x4D, 0x5E};
    m_banks[kUser].assign(128, 0);
    SetTagId({0x30, 0x08, 0x33, 0xB2, 0xDD, 0xD9, 0x01, 0x40, 0x00, 0x00, 0x00, 0x01});
}

CaenEmulator::~CaenEmulator()
{
    Stop();
}

void CaenEmulator::SetReaderInfo(const char* text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // nullptr and "" differ. With no text the info pair is left out of the answer, while an empty
    // text still sends a pair holding just the zero byte.
    m_hasInfo = text != nullptr;
    m_info = text != nullptr ? text : "";
}

void CaenEmulator::SetTagId(const std::vector<uint8_t>& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tagId = id;
    // CRC word (left 0), PC word with the identifier's length in words, identifier.
    std::vector<uint8_t>& epc = m_banks[kEpc];
    // Shifting the word count left by 3 puts it in bits 15..11 of the PC word. A 12-byte id gives
    // 6 words, so the byte is 0x30. An odd size rounds down, and an empty id leaves a 4-byte bank.
    epc = {0x00, 0x00, static_cast<uint8_t>((id.size() / 2) << 3), 0x00};
    epc.insert(epc.end(), id.begin(), id.end());
}

void CaenEmulator::SetAnswerDelay(uint16_t command, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delays[command] = ms;
}

uint32_t CaenEmulator::Protocol() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocol;
}

std::vector<uint32_t> CaenEmulator::Powers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_powers;
}

std::vector<uint8_t> CaenEmulator::Memory(Bank bank) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_banks[bank];
}

// Returns 0 when more bytes are needed. Returns 1 without filling `request` when the front bytes
// are no header (wrong vendor, or a length below 10). Otherwise it copies exactly `length` bytes
// and returns that length.
size_t CaenEmulator::TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& request)
{
    if (in.size() < kHead)
        return 0;
    // The header is judged from its first 10 bytes, so a wrong vendor or length is refused without
    // waiting for the rest.
    size_t length = Get16(&in[8]);
    if (Get32(&in[4]) != kVendor || length < kHead)
        return 1;  // no header here
    if (in.size() < length)
        return 0;
    request.assign(in.begin(), in.begin() + static_cast<long>(length));
    return length;
}

void CaenEmulator::Handle(const std::vector<uint8_t>& request)
{
    std::vector<Pair> pairs;
    uint16_t command = 0;
    // The request must carry version kAsked, its pairs must fill it exactly, and its first pair
    // must be a u16 command. Anything else gets no answer at all, so the layer sees only its own
    // timeout.
    if (Get16(request.data()) != kAsked || !ReadPairs(request, pairs) || pairs.empty() || pairs[0].type != kCommand ||
        !ReadNumber(pairs, kCommand, command))
        return;  // not a request: a reader keeps quiet
    int delayMs = 0;
    {
        // The silence flag and the delay are read under the lock and the lock is released before
        // sleeping, so the test's setters and accessors are not blocked during a delayed answer.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_silent)
            return;
        auto it = m_delays.find(command);
        delayMs = it != m_delays.end() ? it->second : 0;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    Answer answer;
    answer.Add16(kCommand, command);
    // Starts as kOk, and each refusal overwrites it. The result pair is added after the switch, so
    // a refused command still answers with its command and result pairs.
    uint16_t result = kOk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t value32 = 0;
        switch (command) {
        case 0x79:  // get protocol
            answer.Add32(kProtocolValue, m_protocol);
            break;
        case 0x74:  // set protocol: 0 to 5 are the published air protocols
            // The protocol must come as a 4-byte pair no greater than 5. A value of 9 gives
            // kBadParameter and leaves m_protocol unchanged.
            if (!ReadNumber(pairs, kProtocolValue, value32) || value32 > 5)
                result = kBadParameter;
            else
                m_protocol = value32;
            break;
        case 0x64:  // RF power
            if (!ReadNumber(pairs, kPowerValue, value32))
                result = kBadParameter;
            else
                m_powers.push_back(value32);
            break;
        case 0x9E:  // reader information
            // Without info text, the answer carries only the command and result pairs.
            if (m_hasInfo)
                answer.AddText(kInfo, m_info);
            break;
        case 0x13: {  // inventory of one source
            // A source pair is required, but any value is accepted. It is echoed into the record,
            // so the record's source name comes from the request itself.
            const Pair* source = Find(pairs, kSource);
            if (source == nullptr) {
                result = kBadParameter;
                break;
            }
            // With no tag present the inventory still succeeds, with no record pairs.
            if (m_tagId.empty())
                break;
            answer.Add(kSource, source->value);
            answer.AddText(kReadPoint, "Ant0");
            answer.Add(kTimestamp, std::vector<uint8_t>(8, 0));
            answer.Add16(kTagType, 3);  // EPC Class-1 Gen-2
            answer.Add16(kIdLength, static_cast<uint16_t>(m_tagId.size()));
            answer.Add(kId, m_tagId);
            break;
        }
        case 0x96:    // read tag memory
        case 0x97: {  // write tag memory
            uint16_t bank = 0, address = 0, count = 0, idLength = 0;
            const Pair* id = Find(pairs, kId);
            // The bank must be at most 3 and the byte count nonzero and even, that is, whole
            // words. The identifier pair is optional, but when present it needs an id-length pair
            // equal to its size.
            if (!ReadNumber(pairs, kBankNumber, bank) || !ReadNumber(pairs, kAddress, address) ||
                !ReadNumber(pairs, kCount, count) || bank > kUser || count == 0 || count % 2 != 0 ||
                (id != nullptr && (!ReadNumber(pairs, kIdLength, idLength) || idLength != id->value.size()))) {
                result = kBadParameter;
                break;
            }
            // An absent or empty identifier selects whatever tag is present. A nonempty one must
            // equal the whole identifier, so the first 16 bytes of a 20-byte identifier do not
            // match.
            if (m_tagId.empty() || (id != nullptr && !id->value.empty() && id->value != m_tagId)) {
                result = kTagNotPresent;
                break;
            }
            std::vector<uint8_t>& memory = m_banks[bank];
            // The byte address must be even and the range must fit the bank. In the 128-byte user
            // bank, address 126 with count 4 reaches 130 and gets kBadTagAddress; count 2 would
            // fit.
            if (address % 2 != 0 || static_cast<size_t>(address) + count > memory.size()) {
                result = kBadTagAddress;
                break;
            }
            // `from` points into m_banks itself, so a write changes the bank in place while the
            // lock is held.
            auto from = memory.begin() + address;
            if (command == 0x96) {
                answer.Add(kData, std::vector<uint8_t>(from, from + count));
                break;
            }
            const Pair* data = Find(pairs, kData);
            // The data must be exactly `count` bytes. The address is checked first, so an address
            // refusal wins, and a refused write changes nothing.
            if (data == nullptr || data->value.size() != count) {
                result = kBadParameter;
                break;
            }
            std::copy(data->value.begin(), data->value.end(), from);
            break;
        }
        // Unknown commands are answered with kUnknownCommand rather than ignored.
        default: result = kUnknownCommand; break;
        }
    }
    answer.Add16(kResult, result);
    // The message id in request bytes 2..3 is echoed, letting the layer pair this answer with its
    // request.
    SendAnswer(answer.Message(Get16(request.data() + 2)), request.size());
}
