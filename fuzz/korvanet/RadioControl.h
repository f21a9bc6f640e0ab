// The fuzz targets' side of the fuzz radio library: the Korvanet objects
// linked into the target loaded it from the target's folder at start-up;
// these look up its control calls and select the radio transport.
#ifndef FUZZ_KORVANET_RADIOCONTROL_H
#define FUZZ_KORVANET_RADIOCONTROL_H

#include "Commands.h"
#include "Korvanet.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kolfuzz {

struct RadioControl
{
    void (*script)(const uint8_t*, size_t, size_t, int) = nullptr;
    unsigned (*emptyPolls)() = nullptr;
    int (*record)(int) = nullptr;
    size_t (*recorded)(uint8_t*, size_t) = nullptr;
};

// Binds the control calls, shortens the library's waits and selects the
// radio transport; exits when the fuzz radio library is not there.
inline RadioControl BindRadio()
{
    RadioControl r;
    const std::string path = korvanet::OwnDirectory() + "/libq9xlib.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) {
        r.script = reinterpret_cast<decltype(r.script)>(dlsym(module, "KolFuzzRadio_Script"));
        r.emptyPolls = reinterpret_cast<decltype(r.emptyPolls)>(dlsym(module, "KolFuzzRadio_EmptyPolls"));
        r.record = reinterpret_cast<decltype(r.record)>(dlsym(module, "KolFuzzRadio_Record"));
        r.recorded = reinterpret_cast<decltype(r.recorded)>(dlsym(module, "KolFuzzRadio_Recorded"));
    }
    if (!r.script || !r.emptyPolls || !r.record || !r.recorded || QRT_selRadio(1) != 1) {
        std::fprintf(stderr, "the fuzz radio library %s is missing\n", path.c_str());
        std::exit(2);
    }
    korvanet::Timings& t = korvanet::Context().timings;
    t.radioReceiveMs = 1;  // an answer that never ends costs this much
    t.listenerSleepMs = 0;
    t.listenerSliceMs = 1;
    return r;
}

// The control calls of a target built with RadioTarget.cpp, bound before
// its first input.
extern RadioControl g_radio;

}  // namespace kolfuzz

#endif
