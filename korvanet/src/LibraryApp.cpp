// The library's application object: its one static instance builds the bus
// context when the library is loaded, and releases it when the library is
// unloaded (or the process ends): the listener is stopped and joined, the COM
// port gets its settings back and is closed, and so is the socket.
#include "Commands.h"

#include <type_traits>

// The entry points the program binds keep the contract's types.
static_assert(std::is_same<decltype(&QRT_Open), QRT_Open_t>::value, "QRT_Open");
static_assert(std::is_same<decltype(&QRT_Close), QRT_Close_t>::value, "QRT_Close");
static_assert(std::is_same<decltype(&QRT_getVersion), QRT_getVersion_t>::value, "QRT_getVersion");
static_assert(std::is_same<decltype(&QRT_Reset), QRT_Reset_t>::value, "QRT_Reset");
static_assert(std::is_same<decltype(&QRT_Inventar), QRT_Inventar_t>::value, "QRT_Inventar");
static_assert(std::is_same<decltype(&QRT_OnOff_UHF_carrier), QRT_OnOff_UHF_carrier_t>::value, "QRT_OnOff_UHF_carrier");
static_assert(std::is_same<decltype(&QRT_Trigger), QRT_Trigger_t>::value, "QRT_Trigger");
static_assert(std::is_same<decltype(&QRT_readBlock), QRT_readBlock_t>::value, "QRT_readBlock");
static_assert(std::is_same<decltype(&QRT_writeBlock), QRT_writeBlock_t>::value, "QRT_writeBlock");
static_assert(std::is_same<decltype(&QRT_TagFunction), QRT_TagFunction_t>::value, "QRT_TagFunction");

namespace korvanet {

namespace {

CBusContext* g_context = nullptr;

class CtestDLLApp
{
public:
    CtestDLLApp() { InitInstance(); }
    ~CtestDLLApp()
    {
        delete g_context;  // its destructor shuts everything down
        g_context = nullptr;
    }
    CtestDLLApp(const CtestDLLApp&) = delete;
    CtestDLLApp& operator=(const CtestDLLApp&) = delete;

    bool InitInstance()
    {
        Context();
        return true;
    }
};

CtestDLLApp theApp;

}  // namespace

CBusContext& Context()
{
    if (!g_context)
        g_context = new CBusContext;
    return *g_context;
}

}  // namespace korvanet
