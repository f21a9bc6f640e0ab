// The radio library the Korvanet fuzz targets put beside themselves: it
// hands the library the answers of the current input instead of radio
// frames. Each frame the library sends releases the next answer; the
// listener's targets release every answer at once. Answers are delivered in
// pieces of a chosen size, as a radio hands over what it has so far.
//
// For the seed tool it can instead carry frames to the simulated reader on a
// loopback TCP port (the radio number) and keep every answer it received.
#include "FuzzInput.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#define RADIO_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::vector<kolfuzz::Bytes> g_answers;
size_t g_nextAnswer = 0;
kolfuzz::Bytes g_released;  // bytes handed over by the current answer
size_t g_pos = 0;
size_t g_chunk = 1;
bool g_releaseAll = false;
std::atomic<unsigned> g_emptyPolls{0};

// Seed recording: the socket to the simulated reader, the bytes not yet
// fetched by the library, and every answer as it came back.
int g_socket = -1;
kolfuzz::Bytes g_pending;
kolfuzz::Bytes g_received;
std::vector<kolfuzz::Bytes> g_recorded;
bool g_sentOnce = false;

void Release()
{
    if (g_nextAnswer < g_answers.size())
        g_released = g_answers[g_nextAnswer++];
    else
        g_released.clear();
    g_pos = 0;
}

}  // namespace

// Loads the answers of one input. releaseAll: every answer is available at
// once (the listener), else one per frame sent.
RADIO_API void KolFuzzRadio_Script(const uint8_t* data, size_t size, size_t chunk, int releaseAll)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_answers = kolfuzz::SplitAnswers(data, size);
    g_nextAnswer = 0;
    g_chunk = std::max<size_t>(chunk, 1);
    g_releaseAll = releaseAll != 0;
    g_released.clear();
    g_pos = 0;
    if (g_releaseAll) {
        for (const kolfuzz::Bytes& a : g_answers)
            g_released.insert(g_released.end(), a.begin(), a.end());
        g_nextAnswer = g_answers.size();
    }
    g_emptyPolls.store(0);
}

// How often the library found nothing more to fetch since the script was
// loaded and used up.
RADIO_API unsigned KolFuzzRadio_EmptyPolls()
{
    return g_emptyPolls.load();
}

// Recording: connects to the simulated reader (port > 0) or disconnects.
RADIO_API int KolFuzzRadio_Record(int port)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_socket >= 0)
        ::close(g_socket);
    g_socket = -1;
    g_pending.clear();
    g_received.clear();
    g_recorded.clear();
    g_sentOnce = false;
    if (port <= 0)
        return 0;
    g_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(g_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(g_socket);
        g_socket = -1;
        return 1;
    }
    return 0;
}

// The answers received while recording, one per frame sent, as one input.
RADIO_API size_t KolFuzzRadio_Recorded(uint8_t* out, size_t room)
{
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<kolfuzz::Bytes> all = g_recorded;
    if (g_sentOnce)
        all.push_back(g_received);
    const kolfuzz::Bytes joined = kolfuzz::JoinAnswers(all);
    const size_t n = std::min(room, joined.size());
    std::memcpy(out, joined.data(), n);
    return joined.size();
}

RADIO_API int Q9xLib_Init()
{
    return 0;
}

RADIO_API int Q9xLib_SelRadio(int)
{
    return 0;
}

RADIO_API int Q9xLib_SendData(unsigned char* data, int n)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (n < 0)
        return 1;
    if (g_socket >= 0) {
        if (g_sentOnce)
            g_recorded.push_back(g_received);
        g_sentOnce = true;
        g_received.clear();
        return ::send(g_socket, data, static_cast<size_t>(n), MSG_NOSIGNAL) == n ? 0 : 1;
    }
    if (!g_releaseAll)
        Release();
    return 0;
}

RADIO_API int Q9xLib_NewDataAvailable(uint32_t* count)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_socket >= 0) {
        unsigned char buf[512];
        ssize_t got;
        while ((got = ::recv(g_socket, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            g_received.insert(g_received.end(), buf, buf + got);
            g_pending.insert(g_pending.end(), buf, buf + got);
        }
        *count = static_cast<uint32_t>(g_pending.size());
        return 0;
    }
    const size_t left = g_released.size() - g_pos;
    *count = static_cast<uint32_t>(std::min(left, g_chunk));
    if (left == 0 && g_nextAnswer >= g_answers.size())
        g_emptyPolls.fetch_add(1);
    return 0;
}

RADIO_API int Q9xLib_ReceiveData(unsigned char* buffer, int n)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (n < 0)
        return 1;
    if (g_socket >= 0) {
        const size_t take = std::min(static_cast<size_t>(n), g_pending.size());
        std::memcpy(buffer, g_pending.data(), take);
        g_pending.erase(g_pending.begin(), g_pending.begin() + static_cast<long>(take));
        return 0;
    }
    const size_t take = std::min(static_cast<size_t>(n), g_released.size() - g_pos);
    std::memcpy(buffer, g_released.data() + g_pos, take);
    g_pos += take;
    return 0;
}

RADIO_API int Q9xLib_Close()
{
    return 0;
}

RADIO_API int Q9xLib_CloseRadio(int)
{
    return 0;
}

RADIO_API int Q9xLib_AttachedRadios(int32_t* count)
{
    *count = 1;
    return 0;
}
