// The start-up of the targets that drive the Korvanet library over the fuzz
// radio alone: the radio is bound once, before the first input.
#include "RadioControl.h"

namespace kolfuzz {

RadioControl g_radio;

}  // namespace kolfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kolfuzz::g_radio = kolfuzz::BindRadio();
    return 0;
}
