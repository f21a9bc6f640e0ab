// The CAEN calls over a COM port: one request message, one answer message.
//
// The reader answers its information request with one text, the model and
// the serial number separated by the first blank.
//
// Choices where the reader's published facts stop:
// - the open checks for a reader with a protocol query (command 0x79) and
//   hands its answer back through the open's protocol argument;
// - the RF power value is in mW, 0 included;
// - the open's query waits 1000 ms, like the other links, so that a scan over
//   ports without a reader stays quick; once the reader has answered, every
//   command waits 5000 ms, as the reader maker's own library does, because a
//   slow inventory is no missing reader; but after a command that got nothing
//   at all, the commands wait only as long as the open's query until the
//   reader answers again, so that ten attempts at a reader that stopped
//   answering end within about 15 s;
// - requests number their ids from 1; the layer reads until the answer
//   with its request's id and drops answers to earlier requests and its own
//   request handed back by the line: a late or repeated answer can never be
//   taken for a later request, so no quiet line is waited for. Bytes that
//   begin no message fail the command at once;
// - an answer read while the line reported a damaged byte or a break fails
//   the command (CAEN answers carry no checksum).
#include "CaenApi.h"
#include "CaenMessage.h"
#include "CaenTesting.h"
#include "SerialLine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

static_assert(sizeof(CaenTagRecord) == 54, "the tag record is 54 bytes");

namespace {

using kol::caen::Message;
using kol::caen::MessageBuilder;

const kol::caen::AnswerWaits kDefaultWaits = {1000, 5000, -1};
std::atomic<int> g_presenceWaitMs{kDefaultWaits.presenceMs};
std::atomic<int> g_commandWaitMs{kDefaultWaits.commandMs};
std::atomic<int> g_afterDroppedMs{kDefaultWaits.afterDroppedMs};
const char kDefaultSource[] = "Source_0";
const size_t kMaxTransfer = 64;

struct Connection
{
    kol::SerialLine line;
    uint16_t nextId = 1;
    std::vector<CaenTagRecord> tags;  // records of the last inventory that found a tag
    bool unanswered = false;          // the last command got no byte at all
};

struct State
{
    std::mutex mutex;
    std::map<int, std::unique_ptr<Connection>> connections;
    int nextHandle = 1;
};

State& Layer()
{
    static State state;
    return state;
}

// A request whose first pair is its command; the answer must echo it.
struct Request : MessageBuilder
{
    explicit Request(uint16_t code) : command(code) { U16(kol::caen::kAttrCommand, code); }
    uint16_t command;
};

// The answer's result code: 0, the reader's code, or a bad-answer failure
// when the pair is missing.
int ResultOf(const Message& answer)
{
    const kol::caen::Pair* p = nullptr;
    for (const kol::caen::Pair& q : answer.pairs)
        if (q.type == kol::caen::kAttrResult)
            p = &q;  // the last one is the message's own
    uint16_t code = 0;
    if (p == nullptr || !p->U16(code))
        return CAEN_ERR_BAD_ANSWER;
    return code;
}

uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Reads until the whole answer with this id: 0, or CAEN_ERR_NO_READER when
// not a byte came, CAEN_ERR_BAD_ANSWER when other bytes did. Answers to
// other requests, and requests handed back, are dropped whole.
int ReadAnswer(Connection& c, uint16_t id, kol::SerialLine::Deadline deadline, std::vector<uint8_t>& in)
{
    const size_t head = kol::caen::kHeaderSize;
    for (bool first = true;; first = false) {
        in.assign(head, 0);
        size_t got = 0;
        if (c.line.ReadExact(in.data(), head, deadline, got) != kol::SerialResult::Ok)
            return first && got == 0 ? CAEN_ERR_NO_READER : CAEN_ERR_BAD_ANSWER;
        const size_t length = kol::caen::DeclaredLength(in.data());
        const uint16_t version = Get16(in.data());
        if (length == 0 || (version != kol::caen::kAnswerVersion && version != kol::caen::kRequestVersion))
            return CAEN_ERR_BAD_ANSWER;
        in.resize(length);
        if (c.line.ReadExact(in.data() + head, length - head, deadline, got) != kol::SerialResult::Ok)
            return CAEN_ERR_BAD_ANSWER;
        if (version == kol::caen::kAnswerVersion && Get16(in.data() + 2) == id)
            return 0;
        const int afterMs = g_afterDroppedMs.load();
        if (afterMs >= 0)
            deadline = std::min(deadline, kol::SerialLine::After(afterMs));
    }
}

// Sends a request and waits up to waitMs for its answer; checks the header,
// that no byte came damaged, and the command echo. Returns 0, the reader's
// result code, or a negative code.
int TransactOnce(Connection& c, const Request& request, int waitMs, Message& answer)
{
    const uint16_t id = c.nextId++;
    std::vector<uint8_t> bytes = request.Finish(kol::caen::kRequestVersion, id);
    c.line.DiscardInput();
    const uint64_t damage = c.line.Damaged();
    size_t put = 0;
    if (c.line.WriteAll(bytes.data(), bytes.size(), kol::SerialLine::After(waitMs), put) != kol::SerialResult::Ok)
        return CAEN_ERR_PORT_IO;
    std::vector<uint8_t> in;
    const int rc = ReadAnswer(c, id, kol::SerialLine::After(waitMs), in);
    if (rc != 0)
        return rc;
    if (c.line.Damaged() != damage || !kol::caen::ParseMessage(in, answer))
        return CAEN_ERR_BAD_ANSWER;
    uint16_t echo = 0;
    if (answer.pairs.empty() || answer.pairs.front().type != kol::caen::kAttrCommand ||
        !answer.pairs.front().U16(echo) || echo != request.command)
        return CAEN_ERR_BAD_ANSWER;
    return ResultOf(answer);
}

int Transact(Connection& c, const Request& request, int waitMs, Message& answer)
{
    const int rc = TransactOnce(c, request, waitMs, answer);
    c.unanswered = rc == CAEN_ERR_NO_READER;
    return rc;
}

// Runs a request on the connection behind handle, under the layer's lock.
// When the reader accepted it, the call's result is use(connection, answer).
template <typename Use> int OnConnection(int handle, const Request& request, Use use)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.connections.find(handle);
    if (it == s.connections.end())
        return CAEN_ERR_BAD_ARGUMENT;
    Connection& c = *it->second;
    const int waitMs =
        c.unanswered ? std::min(g_commandWaitMs.load(), g_presenceWaitMs.load()) : g_commandWaitMs.load();
    Message answer;
    int rc = Transact(c, request, waitMs, answer);
    return rc != 0 ? rc : use(*it->second, answer);
}

// Runs a command that answers with its result code only.
int Simple(int handle, const Request& request)
{
    return OnConnection(handle, request, [](Connection&, const Message&) { return 0; });
}

// A read or write moves 1..kMaxTransfer bytes at a byte address of a tag bank.
bool TransferArgumentsOk(const void* tag, const void* data, short bank, short address, short count)
{
    return tag != nullptr && data != nullptr && count >= 1 && static_cast<size_t>(count) <= kMaxTransfer &&
           address >= 0 && bank >= 0;
}

// A read or write request: the tag's selection, then the bank, the byte
// address and the count.
Request TransferRequest(uint16_t command, const CaenTagRecord* tag, short bank, short address, short count)
{
    Request request(command);
    int length = std::clamp<int>(tag->length, 0, static_cast<int>(sizeof tag->id));
    std::string source(tag->source, strnlen(tag->source, sizeof tag->source));
    request.Text(kol::caen::kAttrSource, source.empty() ? std::string(kDefaultSource) : source);
    request.U16(kol::caen::kAttrTagIdLength, static_cast<uint16_t>(length));
    request.Bytes(kol::caen::kAttrTagId, tag->id, static_cast<size_t>(length));
    request.U16(kol::caen::kAttrMemBank, static_cast<uint16_t>(bank));
    request.U16(kol::caen::kAttrTagAddress, static_cast<uint16_t>(address));
    request.U16(kol::caen::kAttrLength, static_cast<uint16_t>(count));
    return request;
}

void CopyText(char* out, size_t room, const std::string& text)
{
    std::snprintf(out, room, "%s", text.c_str());
}

// "<model> <serial number>": split at the first blank. A text without one is
// all model.
void SplitReaderInfo(const std::string& info, char* model, char* serial)
{
    size_t blank = info.find(' ');
    CopyText(model, CAEN_TEXT_ROOM, info.substr(0, blank));
    CopyText(serial, CAEN_TEXT_ROOM, blank == std::string::npos ? std::string() : info.substr(blank + 1));
}

bool ParseAddress(const char* address, int& com, kol::SerialSettings& settings)
{
    if (address == nullptr)
        return false;
    int baud = 0, bits = 0, stop = 0;
    char parity = 0;
    int consumed = 0;
    if (std::sscanf(address, "COM%d:%d:%c:%d:%d%n", &com, &baud, &parity, &bits, &stop, &consumed) != 5 ||
        address[consumed] != '\0' || com < 1)
        return false;
    char frame[4] = {static_cast<char>('0' + (bits >= 0 && bits <= 9 ? bits : 0)), parity,
                     static_cast<char>('0' + (stop >= 0 && stop <= 9 ? stop : 0)), '\0'};
    if (!kol::ParseFrameText(frame, settings))
        return false;
    settings.baud = baud > 0 ? static_cast<unsigned long>(baud) : 0;
    return true;
}

// The records of an inventory answer: each identifier pair closes one
// record; the pairs before it describe it.
std::vector<CaenTagRecord> TagRecords(const Message& answer)
{
    std::vector<CaenTagRecord> found;
    CaenTagRecord current{};
    int announced = -1;
    for (const kol::caen::Pair& p : answer.pairs) {
        uint16_t v = 0;
        switch (p.type) {
        case kol::caen::kAttrSource: CopyText(current.source, sizeof current.source, p.Text()); break;
        case kol::caen::kAttrReadPoint: CopyText(current.readPoint, sizeof current.readPoint, p.Text()); break;
        case kol::caen::kAttrTagType:
            if (p.U16(v))
                current.type = static_cast<short>(v);
            break;
        case kol::caen::kAttrTagIdLength:
            if (p.U16(v))
                announced = v;
            break;
        case kol::caen::kAttrTagId: {
            size_t n = std::min(p.value.size(), sizeof current.id);
            if (announced >= 0)
                n = std::min(n, static_cast<size_t>(announced));
            std::memcpy(current.id, p.value.data(), n);
            current.length = static_cast<short>(n);
            found.push_back(current);
            current = CaenTagRecord{};
            announced = -1;
            break;
        }
        default: break;
        }
    }
    return found;
}

}  // namespace

namespace kol::caen {

AnswerWaits DefaultAnswerWaits()
{
    return kDefaultWaits;
}

void SetAnswerWaits(const AnswerWaits& waits)
{
    g_presenceWaitMs = waits.presenceMs;
    g_commandWaitMs = waits.commandMs;
    g_afterDroppedMs = waits.afterDroppedMs;
}

}  // namespace kol::caen

extern "C" {

int CaenOpen(int portType, const char* address, int* handle, int* protocol)
{
    if (portType != CAEN_PORT_RS232 || handle == nullptr)
        return CAEN_ERR_BAD_ARGUMENT;
    int com = 0;
    kol::SerialSettings settings;
    if (!ParseAddress(address, com, settings))
        return CAEN_ERR_BAD_ARGUMENT;
    auto c = std::make_unique<Connection>();
    if (c->line.Open(com, settings) != kol::SerialResult::Ok)
        return CAEN_ERR_NO_READER;
    c->line.DiscardInput();

    // A reader is there only when it answers.
    Message answer;
    int rc = Transact(*c, Request(kol::caen::kCmdGetProtocol), g_presenceWaitMs.load(), answer);
    if (rc != 0)
        return rc;  // the line closes with the connection
    if (protocol != nullptr) {
        const kol::caen::Pair* p = answer.Find(kol::caen::kAttrProtocol);
        uint32_t value = 0;
        if (p != nullptr && p->U32(value))
            *protocol = static_cast<int>(value);
    }
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    int h = s.nextHandle++;
    s.connections[h] = std::move(c);
    *handle = h;
    return 0;
}

int CaenClose(int handle)
{
    State& s = Layer();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.connections.erase(handle) == 1 ? 0 : CAEN_ERR_BAD_ARGUMENT;
}

int CaenInventory(int handle, const char* source, CaenTagRecord** tags, int* count)
{
    if (tags == nullptr || count == nullptr)
        return CAEN_ERR_BAD_ARGUMENT;
    *count = 0;
    Request request(kol::caen::kCmdInventory);
    request.Text(kol::caen::kAttrSource, source != nullptr ? source : kDefaultSource);
    return OnConnection(handle, request, [&](Connection& c, const Message& answer) {
        std::vector<CaenTagRecord> found = TagRecords(answer);
        if (!found.empty()) {
            c.tags = std::move(found);
            *tags = c.tags.data();
            *count = static_cast<int>(c.tags.size());
        }
        return 0;
    });
}

int CaenSetProtocol(int handle, int protocol)
{
    if (protocol < 0)
        return CAEN_ERR_BAD_ARGUMENT;
    Request request(kol::caen::kCmdSetProtocol);
    request.U32(kol::caen::kAttrProtocol, static_cast<uint32_t>(protocol));
    return Simple(handle, request);
}

int CaenRfPower(int handle, int power)
{
    if (power < 0)
        return CAEN_ERR_BAD_ARGUMENT;
    Request request(kol::caen::kCmdSetPower);
    request.U32(kol::caen::kAttrPower, static_cast<uint32_t>(power));
    return Simple(handle, request);
}

int CaenReadData(int handle, const CaenTagRecord* tag, short bank, short address, short count, unsigned char* data)
{
    if (!TransferArgumentsOk(tag, data, bank, address, count))
        return CAEN_ERR_BAD_ARGUMENT;
    Request request = TransferRequest(kol::caen::kCmdRead, tag, bank, address, count);
    return OnConnection(handle, request, [&](Connection&, const Message& answer) {
        const kol::caen::Pair* value = answer.Find(kol::caen::kAttrTagValue);
        if (value == nullptr || value->value.size() < static_cast<size_t>(count))
            return CAEN_ERR_BAD_ANSWER;
        std::memcpy(data, value->value.data(), static_cast<size_t>(count));
        return 0;
    });
}

int CaenWriteData(int handle, const CaenTagRecord* tag, short bank, short address, short count,
                  const unsigned char* data)
{
    if (!TransferArgumentsOk(tag, data, bank, address, count))
        return CAEN_ERR_BAD_ARGUMENT;
    Request request = TransferRequest(kol::caen::kCmdWrite, tag, bank, address, count);
    request.Bytes(kol::caen::kAttrTagValue, data, static_cast<size_t>(count));
    return Simple(handle, request);
}

int CaenReaderInfo(int handle, char* model, char* serial)
{
    if (model == nullptr || serial == nullptr)
        return CAEN_ERR_BAD_ARGUMENT;
    return OnConnection(handle, Request(kol::caen::kCmdReaderInfo), [&](Connection&, const Message& answer) {
        const kol::caen::Pair* info = answer.Find(kol::caen::kAttrReaderInfo);
        if (info == nullptr)
            return CAEN_ERR_BAD_ANSWER;
        SplitReaderInfo(info->Text(), model, serial);
        return 0;
    });
}

}  // extern "C"
