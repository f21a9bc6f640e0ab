/*
 * Simulates a bus device that serves either a pseudo-terminal or loopback TCP clients from a
 * thread of its own. Serve polls a wake eventfd, the listener and every client, and hands the
 * bytes read to Feed, which gathers each client's frame from a start byte to the end byte. Handle
 * unstuffs the frame, checks the CRC and records the request. It then filters by line rate,
 * routing and address, and takes its answer either from the scripted queue or from Answer. Reply
 * applies the CRC and garbage fault switches and pacing before writing. Configuration, recorded
 * requests and device state are shared under m_lock; Stop joins the thread before CloseAll closes
 * any descriptor.
 */
#include "SimDravikReader.h"

#include "PtyLink.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kol::sim {

namespace {

constexpr uint8_t kStart = 0xFD;
constexpr uint8_t kStartAlt = 0xFB;
constexpr uint8_t kEnd = 0xFE;
constexpr uint8_t kEscape = 0xF8;
// Longest raw frame kept while collecting; a longer one is abandoned until the next start byte.
constexpr size_t kMaxFrame = 512;

// Written in front of an answer when garbage is on, so a client must resynchronise on the start
// byte.
const uint8_t kGarbage[] = {0x00, 0x13, 0x55, 0xAA, 0x7E};

// Maps termios speed constants to baud; a speed not listed reads as 0, which Handle treats as
// unknown and does not filter on.
int BaudOfSpeed(speed_t s)
{
    static const struct
    {
        speed_t speed;
        int baud;
    } kTable[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
                  {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}};
    for (const auto& e : kTable)
        if (e.speed == s)
            return e.baud;
    return 0;
}

// Rate codes of command 0x0A as multiples of 9600; 0x0C gives 115200, and an unlisted code gives
// 0, which is refused.
int Multiplier(uint8_t code)
{
    switch (code) {
    case 0x01: return 1;
    case 0x02: return 2;
    case 0x04: return 4;
    case 0x06: return 6;
    case 0x0C: return 12;
    default: return 0;
    }
}

}  // namespace

uint16_t SimDravikReader::Crc(const uint8_t* data, size_t n)
{
    // Reflected CCITT polynomial, initial 0, no final XOR.
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<uint8_t> SimDravikReader::Frame(const std::vector<uint8_t>& body)
{
    return FrameWithCrcXor(body, 0);
}

// The CRC covers the start byte 0xFD and the plain body and is appended low byte first. Body and
// CRC are then stuffed so that no F8, FB, FD or FE appears inside the frame. Example: a CRC byte
// 0xFD goes out as F8 02. A nonzero crcXor spoils the check on purpose.
std::vector<uint8_t> SimDravikReader::FrameWithCrcXor(const std::vector<uint8_t>& body, uint16_t crcXor)
{
    std::vector<uint8_t> checked;
    checked.push_back(kStart);
    checked.insert(checked.end(), body.begin(), body.end());
    const uint16_t crc = static_cast<uint16_t>(Crc(checked.data(), checked.size()) ^ crcXor);
    std::vector<uint8_t> plain(body);
    plain.push_back(static_cast<uint8_t>(crc & 0xFF));
    plain.push_back(static_cast<uint8_t>(crc >> 8));
    // Two 0xFF bytes lead each frame; they come before the start byte, so Feed ignores them on the
    // receiving side.
    std::vector<uint8_t> out = {0xFF, 0xFF, kStart};
    for (uint8_t b : plain) {
        switch (b) {
        case 0xF8: out.insert(out.end(), {kEscape, 0x00}); break;
        case 0xFB: out.insert(out.end(), {kEscape, 0x01}); break;
        case 0xFD: out.insert(out.end(), {kEscape, 0x02}); break;
        case 0xFE: out.insert(out.end(), {kEscape, 0x03}); break;
        default: out.push_back(b);
        }
    }
    out.push_back(kEnd);
    return out;
}

SimDravikReader::SimDravikReader(SimTag* tag) : m_tag(tag)
{
    // With no tag given, the reader owns one in m_ownTag and points m_tag at it, so m_tag is never
    // null afterwards.
    if (!m_tag) {
        m_ownTag = std::make_unique<SimTag>();
        m_tag = m_ownTag.get();
    }
    // The 16-byte file starts as the bytes A0 to AF, which command 0x10 mode 4 returns until mode
    // 5 overwrites them.
    for (int i = 0; i < 16; ++i)
        m_file[i] = static_cast<uint8_t>(0xA0 + i);
}

SimDravikReader::~SimDravikReader()
{
    Stop();
}

bool SimDravikReader::Start(const std::string& portFolder, int comNumber)
{
    // Stop comes first, so a second Start replaces the old thread and descriptors.
    Stop();
    m_pty = std::make_unique<PtyLink>();
    if (!m_pty->Open(comNumber, portFolder)) {
        m_error = m_pty->Error();
        m_pty.reset();
        return false;
    }
    // The pty master is the only client; it is never erased on read errors.
    m_clients.push_back(Client{m_pty->MasterFd(), {}, false});
    // Writing to this eventfd wakes the poll in Serve when Stop runs.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_run = true;
    m_thread = std::thread(&SimDravikReader::Serve, this);
    return true;
}

int SimDravikReader::StartTcp(int port)
{
    Stop();
    // Listens on loopback only. With port 0 the system picks a free port, and getsockname reads it
    // back, so the return value is the real port; any failure returns -1 with m_error set.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        m_error = std::strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr
    {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 4) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        m_error = std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        return -1;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_run = true;
    m_thread = std::thread(&SimDravikReader::Serve, this);
    return ntohs(addr.sin_port);
}

void SimDravikReader::Stop()
{
    // m_run is cleared before the wake write so the woken loop leaves, and the join comes before
    // CloseAll so no descriptor is closed under the running thread.
    if (m_thread.joinable()) {
        m_run = false;
        const uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    CloseAll();
}

void SimDravikReader::CloseAll()
{
    // The master descriptor is skipped here and left to m_pty->Close below.
    for (Client& c : m_clients)
        if (!m_pty || c.fd != m_pty->MasterFd())
            ::close(c.fd);
    m_clients.clear();
    if (m_pty) {
        m_pty->Close();
        m_pty.reset();
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
}

void SimDravikReader::Serve()
{
    // The poll set is rebuilt every round because TCP clients come and go. Slot 0 is the wake
    // descriptor, slot 1 the listener if there is one, then the clients in order.
    std::vector<uint8_t> buf(4096);
    while (m_run) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd, POLLIN, 0});
        if (m_listenFd >= 0)
            fds.push_back({m_listenFd, POLLIN, 0});
        const size_t firstClient = fds.size();
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (const Client& c : m_clients)
                fds.push_back({c.fd, POLLIN, 0});
        }
        // The 200 ms timeout rechecks m_run even without a wake; an interrupted poll just runs
        // again.
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        if (!m_run)
            break;
        // fds[1] is the listener only because it was pushed right after the wake descriptor.
        if (m_listenFd >= 0 && (fds[1].revents & POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> g(m_lock);
                m_clients.push_back(Client{fd, {}, false});
            }
        }
        for (size_t i = firstClient; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // The read runs without the lock; the client is then found again by descriptor under
            // the lock, since the vector may have changed.
            const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
            std::unique_lock<std::mutex> g(m_lock);
            size_t index = 0;
            while (index < m_clients.size() && m_clients[index].fd != fds[i].fd)
                ++index;
            if (index == m_clients.size())
                continue;
            if (got <= 0) {
                // These errors count as nothing to read; a pty master reports EIO while the other
                // side is closed, and the device keeps waiting.
                if (got < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO))
                    continue;
                // On a pty, end of input keeps the master client; only a TCP peer is closed and
                // removed.
                if (!m_pty) {  // a TCP peer left
                    ::close(m_clients[index].fd);
                    m_clients.erase(m_clients.begin() + static_cast<long>(index));
                }
                continue;
            }
            Client& c = m_clients[index];
            // The lock is released before Feed because Handle takes it itself; the reference stays
            // valid because, while serving, only this thread adds or removes clients.
            g.unlock();
            Feed(c, buf.data(), static_cast<size_t>(got));
        }
    }
}

// Either start byte restarts collection and drops any partial frame. Bytes outside a frame are
// ignored, and the end byte hands the frame, start and end included, to Handle.
void SimDravikReader::Feed(Client& c, const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (b == kStart || b == kStartAlt) {
            c.raw.assign(1, b);
            c.inFrame = true;
            continue;
        }
        if (!c.inFrame)
            continue;
        c.raw.push_back(b);
        if (b == kEnd) {
            c.inFrame = false;
            Handle(c, c.raw);
        } else if (c.raw.size() > kMaxFrame) {
            // An oversized frame is dropped without an answer.
            c.inFrame = false;
        }
    }
}

void SimDravikReader::Handle(Client& c, const std::vector<uint8_t>& raw)
{
    // Unstuff between the start and end bytes.
    std::vector<uint8_t> body;
    // An F8 escape and the code after it become one byte (codes 0 to 3 give F8, FB, FD, FE); an
    // unknown code drops both, and an escape right before the end byte stops decoding.
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i] != kEscape) {
            body.push_back(raw[i]);
            continue;
        }
        if (i + 2 >= raw.size())
            break;
        const uint8_t code = raw[++i];
        static const uint8_t kDecoded[4] = {0xF8, 0xFB, 0xFD, 0xFE};
        if (code <= 3)
            body.push_back(kDecoded[code]);
    }
    // Destination, source, command and two CRC bytes are the least a request can hold.
    if (body.size() < 5)
        return;
    std::vector<uint8_t> checked;
    // The received start byte, FD or FB, enters the CRC, while Frame always uses FD.
    checked.push_back(raw[0]);
    checked.insert(checked.end(), body.begin(), body.end() - 2);
    const uint16_t crc = static_cast<uint16_t>(body[body.size() - 2] | (body[body.size() - 1] << 8));
    if (Crc(checked.data(), checked.size()) != crc)
        return;  // a damaged request is not answered
    body.resize(body.size() - 2);

    std::unique_lock<std::mutex> g(m_lock);
    // The request is recorded before every filter below, so Requests also lists frames that got no
    // answer, at a wrong rate or for another address.
    m_requests.push_back(body);
    // m_lastRaw holds the raw frame behind two 0xFF bytes, the same lead-in Frame writes.
    m_lastRaw.assign({0xFF, 0xFF});
    m_lastRaw.insert(m_lastRaw.end(), raw.begin(), raw.end());
    m_arrived.notify_all();

    // On a pseudo-terminal, a request at another rate than the device's is noise.
    if (m_pty) {
        // The speed the program set on the port is compared with m_baud; 0 (unreadable or
        // unlisted) lets the request through. Example: m_baud 9600 and the port at 19200 drop the
        // request.
        const int line = LineBaudLocked();
        if (line != 0 && line != m_baud)
            return;
    }
    const uint8_t requester = body[1];
    std::vector<uint8_t> inner = body;
    bool routed = false;
    // Example: router 5 and body [05, 01, 32, 07, 82] give inner [07, 01, 82]; the answer then
    // starts [01, 05, 32, 00, source].
    if (m_router >= 0 && body[0] == m_router && body[2] == 0x32 && body.size() >= 5) {
        // [router, source, 0x32, destination, command, data] carries
        // [destination, source, command, data].
        routed = true;
        inner = {body[3], body[1]};
        inner.insert(inner.end(), body.begin() + 4, body.end());
    }
    // Destination 0 is a broadcast every device takes, as command 0x04 uses.
    if (inner[0] != m_address && inner[0] != 0)
        return;
    // A silent device has still recorded the request above.
    if (m_silent)
        return;

    std::vector<uint8_t> reply;  // echo, status, data
    // A version query (what a bus master asks to bring the line back in
    // step) takes only a scripted version answer.
    const bool versionQuery = inner.size() >= 3 && inner[2] == 0x02;
    // Scripted answers are used in order, one per request. A version query consumes one only if
    // its echo byte is 0x02; otherwise it gets the device's own answer and the script stays
    // queued.
    if (!m_scripted.empty() && (!versionQuery || (!m_scripted.front().empty() && m_scripted.front()[0] == 0x02))) {
        reply = m_scripted.front();
        m_scripted.pop_front();
    } else if (!Answer(inner, reply)) {
        return;
    }
    // A forced status cuts the reply to echo and status, dropping any data.
    if (m_forcedStatus >= 0 && reply.size() >= 2) {
        reply.resize(2);
        reply[1] = static_cast<uint8_t>(m_forcedStatus);
    }
    // SetAnswerFrom makes the answer name a source other than the address that matched.
    const uint8_t source = m_answerFrom >= 0 ? static_cast<uint8_t>(m_answerFrom) : m_address;
    std::vector<uint8_t> answer = {requester};
    if (routed)
        answer.insert(answer.end(), {static_cast<uint8_t>(m_router), 0x32, 0x00});
    answer.push_back(source);
    answer.insert(answer.end(), reply.begin(), reply.end());
    // fd is copied before unlocking, because Reply takes the lock itself and may sleep.
    const int fd = c.fd;
    g.unlock();
    // The request is counted with the same two-byte lead-in that m_lastRaw gives it.
    Reply(fd, answer, raw.size() + 2);
}

int SimDravikReader::LineBaudLocked() const
{
    struct termios tio
    {};
    if (!m_pty || tcgetattr(m_pty->MasterFd(), &tio) != 0)
        return 0;
    return BaudOfSpeed(cfgetospeed(&tio));
}

void SimDravikReader::Reply(int fd, const std::vector<uint8_t>& body, size_t requestBytes)
{
    std::vector<uint8_t> frame = Frame(body);
    bool garbage;
    bool pacing;
    int baud;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_badCrc != 0) {
            // A positive count spoils that many answers; a negative one spoils every answer until
            // changed, since only positive counts are decremented.
            frame = FrameWithCrcXor(body, 0x0001);
            if (m_badCrc > 0)
                --m_badCrc;
        }
        garbage = m_garbage;
        pacing = m_pacing;
        baud = m_baud;
    }
    if (garbage)
        frame.insert(frame.begin(), std::begin(kGarbage), std::end(kGarbage));
    if (pacing && baud > 0) {
        // Sleeps as long as request plus answer take at 10 bits a byte, garbage included. Example:
        // 20 request bytes and 30 answer bytes at 9600 baud take 500 * 1000000 / 9600 = 52083 us.
        const long long us = static_cast<long long>(requestBytes + frame.size()) * 10 * 1000000LL / baud;
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
    WriteTo(fd, frame);
}

bool SimDravikReader::WriteTo(int fd, const std::vector<uint8_t>& bytes)
{
    // The pty goes through the link's WriteAll. Sockets use send with MSG_NOSIGNAL, so a closed
    // peer returns an error instead of raising SIGPIPE, and partial sends are continued.
    if (m_pty && fd == m_pty->MasterFd())
        return m_pty->WriteAll(bytes.data(), bytes.size());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

bool SimDravikReader::SendUnsolicited(const std::vector<std::vector<uint8_t>>& bodies)
{
    std::vector<uint8_t> bytes;
    // All frames are joined and sent as one write to each client, with no pacing between them.
    for (const auto& b : bodies) {
        const std::vector<uint8_t> f = Frame(b);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    return SendRaw(bytes);
}

bool SimDravikReader::SendRaw(const std::vector<uint8_t>& bytes)
{
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const Client& c : m_clients)
            fds.push_back(c.fd);
    }
    bool any = false;
    // Each client is written even after an earlier one succeeded; the result is true if any write
    // did.
    for (int fd : fds)
        any = WriteTo(fd, bytes) || any;
    return any;
}

// The device's own answer (echo, status, data) to an understood request
// [destination, source, command, data]; false for no answer.
bool SimDravikReader::Answer(const std::vector<uint8_t>& req, std::vector<uint8_t>& reply)
{
    // req holds at least destination, source and command, so n may be zero.
    const uint8_t cmd = req[2];
    const uint8_t* d = req.data() + 3;
    const size_t n = req.size() - 3;
    // Every reply begins with the command echo and kStatusOk; tagFail replaces the whole reply
    // with the echo and an error status.
    reply = {cmd, kStatusOk};
    auto add = [&](std::initializer_list<uint8_t> bytes) { reply.insert(reply.end(), bytes); };
    auto identity = [&] {
        // The serial number goes low byte first, then the device type; the bytes after it are
        // fixed.
        add({static_cast<uint8_t>(m_serial), static_cast<uint8_t>(m_serial >> 8), static_cast<uint8_t>(m_serial >> 16),
             static_cast<uint8_t>(m_serial >> 24), m_deviceType, 0x20, 0x01, 0x0D, 0x03, 0x61});
    };
    auto tagFail = [&](uint8_t status) { reply = {cmd, status}; };

    switch (cmd) {
    case 0x01:  // reset
        // Reset only sets the carrier mode to -1; address and baud are kept.
        m_carrier = -1;
        return true;
    case 0x02:  // version
    case 0x03:  // active
        identity();
        return true;
    case 0x04: {  // new address, to every device: only the one with this serial number takes it
        if (n < 7)
            return false;
        // The serial number, device type and a 0x20 byte must match what identity reports.
        // Example: serial 0x00012345 arrives as 45 23 01 00.
        const uint32_t serial = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
        if (serial != m_serial || d[4] != m_deviceType || d[5] != 0x20)
            return false;
        m_address = d[6];
        return true;
    }
    case 0x06:  // timing: three values, high byte first
        add({0x00, 0x64, 0x00, 0xC8, 0x01, 0x2C});
        return true;
    case 0x09:  // configuration; 0x80/0x81 change keys
        // The change-key modes answer with no data; any other mode echoes the request data back.
        if (n >= 1 && (d[0] == 0x80 || d[0] == 0x81))
            return true;
        reply.insert(reply.end(), d, d + n);
        return true;
    case 0x0A:  // mode, baud rate, message format
        if (n >= 2 && d[0] == 0x03) {
            const int m = Multiplier(d[1]);
            if (m == 0) {
                tagFail(kStatusUnknown);
                return true;
            }
            // Example: code 0x04 sets 38400.
            m_baud = 9600 * m;  // after this answer
            return true;
        }
        if (n >= 2 && d[0] == 0x04)
            m_format = d[1];
        return true;
    case 0x0B:  // poll
        // Without a queued event the poll answers with echo and OK only; a queued event replaces
        // the whole reply, echo and status included.
        if (!m_pollEvents.empty()) {
            reply = m_pollEvents.front();
            m_pollEvents.pop_front();
        }
        return true;
    case 0x0D:  // status
        add({0x00, 0x01});
        return true;
    case 0x0E: return true;
    case 0x0F:
        if (n >= 2) {
            m_outputTime = d[0];
            m_outputBits = d[1];
        }
        return true;
    case 0x10:  // file operations
        if (n >= 1 && d[0] == 0x04) {
            // Mode 4 returns the 16 file bytes; mode 5 needs 19 data bytes and stores bytes 3 to
            // 18; any other mode answers OK with no data.
            reply.insert(reply.end(), m_file, m_file + 16);
        } else if (n >= 1 && d[0] == 0x05) {
            if (n < 19) {
                tagFail(kStatusUnknown);
                return true;
            }
            std::memcpy(m_file, d + 3, 16);
        }
        return true;
    case 0x11:  // RF diagnosis
        add({0x00, 0x1E});
        return true;
    case 0x13: return true;
    case 0x34: {  // high-resolution timestamp
        // Each query advances the clock by one; it is sent high byte first, unlike the serial
        // number.
        ++m_clock;
        add({static_cast<uint8_t>(m_clock >> 24), static_cast<uint8_t>(m_clock >> 16),
             static_cast<uint8_t>(m_clock >> 8), static_cast<uint8_t>(m_clock)});
        return true;
    }
    case 0x81:
        if (n >= 1)
            m_carrier = d[0];
        return true;
    case 0x85:
    case 0x86:
    case 0x87:
        if (cmd == 0x86)
            add({0x01});
        return true;
    case 0x82: {  // inventory: a tag report of the tag in the field
        if (!m_tag->InField()) {
            tagFail(kStatusNoTag);
            return true;
        }
        const std::vector<uint16_t> pcEpc = m_tag->PcAndEpc();
        // The tag report echoes 0x41 instead of the command byte; after fixed bytes comes the PC
        // and EPC length in bytes. Example: a PC word plus six EPC words gives 14.
        reply = {0x41, kStatusOk, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
        reply.push_back(static_cast<uint8_t>(2 * pcEpc.size()));
        for (uint16_t w : pcEpc)
            add({static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        return true;
    }
    case 0x83: {  // block read: block = bank x 64 + word, one word a block
        if (n < 3) {
            tagFail(kStatusUnknown);
            return true;
        }
        // d[0] is the block count, d[2] the first block, and d[1] is only echoed. Example: block
        // 70 is bank 1, word 6; the whole read stays in that one bank.
        const int count = d[0];
        const int bank = d[2] / 64;
        const int word = d[2] % 64;
        std::vector<uint16_t> words;
        if (!m_tag->InField()) {
            tagFail(kStatusNoTag);
            return true;
        }
        if (!m_tag->ReadWords(bank, word, count, words)) {
            tagFail(kStatusMemory);
            return true;
        }
        std::vector<uint16_t> epc = m_tag->PcAndEpc();
        add({0x00, 0x00, 0x00, d[1], 0x00, 0x00});
        // This length leaves out the PC word, and the EPC comes before the block data.
        reply.push_back(static_cast<uint8_t>(2 * (epc.size() - 1)));
        for (size_t i = 1; i < epc.size(); ++i)
            add({static_cast<uint8_t>(epc[i] >> 8), static_cast<uint8_t>(epc[i])});
        add({static_cast<uint8_t>(count), d[1], 0x00, 0x00, 0x02});
        for (uint16_t w : words)
            add({static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        return true;
    }
    case 0x84: {  // block write
        if (n < 4) {
            tagFail(kStatusUnknown);
            return true;
        }
        const int count = d[0];
        const int size = d[3];
        const size_t dataBytes = static_cast<size_t>(count) * size;
        // Only 2-byte blocks are accepted, and the request must carry count * 2 data bytes; they
        // are taken from its end, whatever lies between index 4 and them.
        if (size != 2 || n < 4 + dataBytes) {
            tagFail(kStatusUnknown);
            return true;
        }
        if (!m_tag->InField()) {
            tagFail(kStatusNoTag);
            return true;
        }
        const uint8_t* data = d + n - dataBytes;
        for (int i = 0; i < count; ++i) {
            const int block = d[2] + i;
            const uint16_t value = static_cast<uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            // Each block is split into bank and word on its own, so a run can cross from one bank
            // into the next; earlier writes remain when a later one fails.
            if (!m_tag->WriteWord(block / 64, block % 64, value)) {
                tagFail(kStatusMemory);
                return true;
            }
        }
        return true;
    }
    case 0x88: {  // tag function: 0x10 reads bytes at a byte address
        // d[1] is the length of a field skipped before the function bytes, which need at least
        // five: function, address low, address high, bank and count.
        if (n < 2 || n < 2u + d[1] + 5u) {
            tagFail(kStatusUnknown);
            return true;
        }
        const uint8_t* f = d + 2 + d[1];
        if (f[0] != 0x10) {
            tagFail(kStatusUnknown);
            return true;
        }
        if (!m_tag->InField()) {
            tagFail(kStatusNoTag);
            return true;
        }
        const int address = f[1] | (f[2] << 8);
        const int bank = f[3];
        const int count = f[4];
        std::vector<uint16_t> words;
        const int firstWord = address / 2;
        // Byte addresses map to whole words. Example: address 3, count 4 covers bytes 3 to 6 and
        // words 1 to 3; byte 3 is the low byte of word 1 and byte 4 the high byte of word 2.
        const int lastWord = (address + count - 1) / 2;
        if (count == 0 || !m_tag->ReadWords(bank, firstWord, lastWord - firstWord + 1, words)) {
            tagFail(kStatusMemory);
            return true;
        }
        add({0x00, static_cast<uint8_t>(count)});
        for (int i = 0; i < count; ++i) {
            const int byteAddress = address + i;
            const uint16_t w = words[static_cast<size_t>(byteAddress / 2 - firstWord)];
            reply.push_back(byteAddress % 2 == 0 ? static_cast<uint8_t>(w >> 8) : static_cast<uint8_t>(w));
        }
        return true;
    }
    // Unknown commands still get an answer, with kStatusUnknown.
    default: tagFail(kStatusUnknown); return true;
    }
}

void SimDravikReader::SetAddress(uint8_t address)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_address = address;
}

uint8_t SimDravikReader::Address() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_address;
}

void SimDravikReader::SetDeviceTypeCode(uint8_t code)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_deviceType = code;
}

void SimDravikReader::SetSerialNumber(uint32_t serial)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_serial = serial;
}

void SimDravikReader::SetRouter(int address)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_router = address;
}

void SimDravikReader::SetBaud(int baud)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_baud = baud;
}

int SimDravikReader::Baud() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_baud;
}

void SimDravikReader::SetPacing(bool on)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pacing = on;
}

void SimDravikReader::SetSilent(bool on)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_silent = on;
}

void SimDravikReader::SetBadCrc(int answers)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_badCrc = answers;
}

void SimDravikReader::SetAnswerFrom(int address)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_answerFrom = address;
}

void SimDravikReader::SetGarbageBeforeFrame(bool on)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_garbage = on;
}

void SimDravikReader::SetForcedStatus(int status)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_forcedStatus = status;
}

void SimDravikReader::PushScriptedAnswer(std::vector<uint8_t> answer)
{
    std::lock_guard<std::mutex> g(m_lock);
    // A queued answer is a whole reply from the echo on; Handle adds the addresses.
    m_scripted.push_back(std::move(answer));
}

void SimDravikReader::QueuePollEvent(std::vector<uint8_t> event)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Each event replaces one poll reply, in order.
    m_pollEvents.push_back(std::move(event));
}

std::vector<std::vector<uint8_t>> SimDravikReader::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

std::vector<uint8_t> SimDravikReader::LastRawRequest() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastRaw;
}

size_t SimDravikReader::RequestCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests.size();
}

bool SimDravikReader::WaitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> g(m_lock);
    // Waits until at least count requests are recorded in total, including any before the call;
    // ClearRequests resets that total.
    return m_arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

void SimDravikReader::ClearRequests()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.clear();
    m_lastRaw.clear();
}

int SimDravikReader::LineBaud() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return LineBaudLocked();
}

int SimDravikReader::LineInputWaiting() const
{
    std::lock_guard<std::mutex> g(m_lock);
    int waiting = 0;
    // The link's own descriptor of the program's side: counting there needs
    // no open of the port, which the program may hold exclusively.
    if (!m_pty || ioctl(m_pty->SlaveFd(), FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

uint8_t SimDravikReader::OutputBits() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_outputBits;
}

uint8_t SimDravikReader::OutputTime() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_outputTime;
}

int SimDravikReader::CarrierMode() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_carrier;
}

uint8_t SimDravikReader::MessageFormat() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_format;
}

}  // namespace kol::sim
