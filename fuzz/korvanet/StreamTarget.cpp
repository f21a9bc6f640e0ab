// Korvanet answers and unsolicited frames over the COM port and TCP
// transports: the library's own port and socket code receives the bytes
// from a pseudo-terminal or a loopback connection, so the byte collection
// of the transaction and of the listener (which differ by transport) run as
// they do with a device.
//
// Input: flags, then for a command the command and its parameter, then the
// bytes. Flag bit 0 selects TCP (else the COM port); bit 1 the listener
// (else one command, whose answers are taken one per request); bit 2 takes
// the bytes as unstuffed bodies, framed here with a good CRC; bits 3..5
// choose the piece size in which TCP bytes are sent.
#include "CommandRun.h"
#include "OwnPortFolder.h"
#include "Peer.h"
#include "PtyLink.h"
#include "SerialFraming.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const int kPort = 9;
int g_listenSocket = -1;
int g_tcpPort = 0;

// The device's end of the library's TCP connection.
class TcpLine
{
public:
    TcpLine(int socket, size_t piece) : m_socket(socket), m_piece(piece) {}
    ~TcpLine() { HangUp(); }
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    int MasterFd() const { return m_socket; }
    bool WriteAll(const void* data, size_t length, int timeoutMs)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0) {
            pollfd w = {m_socket, POLLOUT, 0};
            if (poll(&w, 1, timeoutMs) <= 0)
                return false;
            const ssize_t n = send(m_socket, p, std::min(length, m_piece), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    void HangUp()
    {
        if (m_socket >= 0)
            close(m_socket);
        m_socket = -1;
    }

private:
    int m_socket;
    size_t m_piece;
};

// Connects the library to the loopback listener; the accepted socket.
int ConnectTcp()
{
    if (QRT_OpenNetwork("127.0.0.1", g_tcpPort) != 1)
        std::abort();
    pollfd p = {g_listenSocket, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1)
        std::abort();
    const int s = accept(g_listenSocket, nullptr, nullptr);
    if (s < 0)
        std::abort();
    return s;
}

const uint8_t kCanary = 0xA5;

// The frame sent after the input's bytes in the listener case: an end byte
// closes whatever frame the input left open, then a status report that is
// recognised when it comes out of the queue.
const uint8_t kMarkBody[] = {0x11, 0x7E, 0x0D, 0x00, 'k', 'o', 'l', '-', 'e', 'n', 'd'};

bool IsMark(const BusEvent& e)
{
    return e.kind == EVENT_STATUS_REPORT && e.blockSize == sizeof kMarkBody - 4 &&
           std::memcmp(e.data, kMarkBody + 4, sizeof kMarkBody - 4) == 0;
}

kolfuzz::Bytes MarkFrame()
{
    uint8_t frame[korvanet::kFrameCapacity];
    const size_t n = korvanet::BuildFrame(kMarkBody, sizeof kMarkBody, frame);
    kolfuzz::Bytes out = {korvanet::kEnd};
    out.insert(out.end(), frame, frame + n);
    return out;
}

// Every queued event up to the mark passes QRT_Listener's checks.
template <class Line> void Listen(Line& line, const kolfuzz::Bytes& wire)
{
    if (QRT_startListener() != 0)
        std::abort();
    const kolfuzz::Bytes mark = MarkFrame();
    if (!line.WriteAll(wire.data(), wire.size(), 5000) || !line.WriteAll(mark.data(), mark.size(), 5000))
        std::abort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        BusEvent e;
        std::memset(&e, kCanary, sizeof e);
        const int rc = QRT_Listener(&e);
        if (rc == 0) {
            if ((e.kind == EVENT_TAG_REPORT || e.kind == EVENT_SHORT_TAG_REPORT) && e.uidLength > sizeof e.uid)
                std::abort();
            if (e.kind == EVENT_STATUS_REPORT && e.blockSize > sizeof e.data)
                std::abort();
            if (IsMark(e))
                break;
            continue;
        }
        if (rc != QRT_ERR_QUEUE_EMPTY)
            std::abort();  // the listener stopped
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
        for (size_t i = 0; i < sizeof e; ++i)
            if (p[i] != kCanary)
                std::abort();  // a frame refused, yet the record was written
        if (std::chrono::steady_clock::now() > deadline)
            std::abort();  // the mark never came: the listener lost a whole frame
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    QRT_stopListener();
}

template <class Line> void Run(Line& line, bool listener, int command, uint8_t parameter, const kolfuzz::Bytes& wire)
{
    if (listener) {
        Listen(line, wire);
        return;
    }
    kolfuzz::Peer<Line> peer(line, kolfuzz::KorvanetFrameLength, kolfuzz::SplitAnswers(wire.data(), wire.size()));
    kolfuzz::RunCommand(command, parameter);
    peer.Stop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolfuzz::UseOwnPortFolder();

    g_listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (g_listenSocket < 0 || bind(g_listenSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(g_listenSocket, 4) != 0 || getsockname(g_listenSocket, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        std::abort();
    g_tcpPort = ntohs(a.sin_port);

    // Short waits: the far end hangs up once it has nothing more to say, so
    // they only bound the cases where a read would otherwise sit out a
    // device's silence.
    korvanet::Timings& t = korvanet::Context().timings;
    t.openReadTimeoutMs = 50;
    t.drainQuietMs = 1;
    t.drainDeadlineMs = 200;
    t.tcpQuietMs = 1;
    t.tcpAnswerMs = 500;
    t.listenerSleepMs = 0;
    t.listenerSliceMs = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const bool tcp = flags & 1;
    const bool listener = flags & 2;
    const size_t piece = 1 + ((flags >> 3) & 7) * 61;
    int command = 0;
    uint8_t parameter = 0;
    if (!listener) {
        command = in.Byte() % kolfuzz::kCommandCount;
        parameter = in.Byte();
    }
    kolfuzz::Bytes wire(in.Rest(), in.Rest() + in.RestSize());
    if (flags & 4) {
        wire = kolfuzz::FrameAnswers(in.Rest(), in.RestSize(), kolfuzz::kDevice);
        if (listener) {
            // Frames follow each other on the line without separators.
            kolfuzz::Bytes joined;
            for (const kolfuzz::Bytes& f : kolfuzz::SplitAnswers(wire.data(), wire.size()))
                joined.insert(joined.end(), f.begin(), f.end());
            wire = joined;
        }
    }

    if (tcp) {
        TcpLine line(ConnectTcp(), piece);
        Run(line, listener, command, parameter, wire);
        QRT_CloseNetwork();
    } else {
        kol::sim::PtyLink link;
        if (!link.Open(kPort) || QRT_Open(kPort, 115200) != 1)
            std::abort();
        QRT_setTimeout(50);
        Run(link, listener, command, parameter, wire);
        QRT_Close();
    }
    return 0;
}
