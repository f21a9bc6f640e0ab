// Korvanet answers: one command export of the library per input, its
// answers coming over the radio transport, through the library's own
// receive, unstuffing, CRC check and record parse.
//
// Input: command, flags, then the answers. Flag bit 0 takes each answer as
// an unstuffed body (destination byte on) that is framed here with a good
// CRC, so the parsers are reached; without it the answers go to the wire as
// they are. Bit 1 switches routing on; bits 2..4 choose the piece size in
// which the radio hands bytes over.
#include "CommandRun.h"
#include "RadioControl.h"

#include <cstdint>

namespace {

const uint8_t kRouter = 0x33;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kolfuzz::Input in(data, size);
    const int command = in.Byte() % kolfuzz::kCommandCount;
    const uint8_t parameter = in.Byte();
    const uint8_t flags = in.Byte();
    const size_t chunk = 1 + ((flags >> 2) & 7) * 37;
    const bool routed = flags & 2;

    kolfuzz::Bytes wire(in.Rest(), in.Rest() + in.RestSize());
    if (flags & 1)
        wire = kolfuzz::FrameAnswers(in.Rest(), in.RestSize(), routed ? kRouter : kolfuzz::kDevice);
    if (routed)
        QRT_RoutingON(&kRouter, 1);
    kolfuzz::g_radio.script(wire.data(), wire.size(), chunk, 0);
    kolfuzz::RunCommand(command, parameter);
    QRT_RoutingOFF();
    return 0;
}
