// Korvanet listener: unsolicited bytes on the radio transport are collected
// into frames by the library's listener thread, checked and queued; every
// queued frame is then taken and parsed with QRT_Listener.
//
// Input: flags, then the bytes. Flag bit 0 takes the bytes as unstuffed
// bodies (separated like answers) that are framed here with a good CRC;
// bits 1..3 choose the piece size in which the radio hands bytes over.
#include "FuzzInput.h"
#include "KorvanetFrame.h"
#include "Commands.h"
#include "RadioControl.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const uint8_t kCanary = 0xA5;

bool Untouched(const BusEvent& e)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    for (size_t i = 0; i < sizeof e; ++i)
        if (p[i] != kCanary)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const size_t chunk = 1 + ((flags >> 1) & 7) * 53;

    kolfuzz::Bytes wire(in.Rest(), in.Rest() + in.RestSize());
    if (flags & 1) {
        wire.clear();
        for (const kolfuzz::Bytes& body : kolfuzz::SplitAnswers(in.Rest(), in.RestSize())) {
            uint8_t frame[korvanet::kFrameCapacity];
            const size_t n = body.empty() ? 0 : korvanet::BuildFrame(body.data(), body.size(), frame);
            wire.insert(wire.end(), frame, frame + n);
        }
    }
    kolfuzz::g_radio.script(wire.data(), wire.size(), chunk, 1);
    if (QRT_startListener() != 0)
        std::abort();
    // Once the listener finds nothing more to fetch, every whole frame it
    // received is queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kolfuzz::g_radio.emptyPolls() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            std::abort();  // the listener stopped taking bytes
        std::this_thread::yield();
    }
    korvanet::CBusContext& c = korvanet::Context();
    while (c.eventQueue.Count() > 0) {
        BusEvent e;
        std::memset(&e, kCanary, sizeof e);
        const int rc = QRT_Listener(&e);
        if (rc < 0 && !Untouched(e))
            std::abort();  // a frame refused, yet the record was written
        if (rc == 0 && (e.kind == EVENT_TAG_REPORT || e.kind == EVENT_SHORT_TAG_REPORT) && e.uidLength > sizeof e.uid)
            std::abort();
        if (rc == 0 && e.kind == EVENT_STATUS_REPORT && e.blockSize > sizeof e.data)
            std::abort();
    }
    QRT_stopListener();
    return 0;
}
