// The library's application object: its one static instance builds the bus
// context when the library is loaded, and releases it when the library is
// unloaded (or the process ends) while no thread is inside an export: the
// listener is stopped and joined, the COM port gets its settings back and
// is closed, and so is the socket.
#include "Commands.h"

#include <unistd.h>

#include <atomic>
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

// Threads inside an export, and whether the library is going away. Plain
// atomics, valid from before the first export until the process is gone.
std::atomic<int> g_inside{0};
std::atomic<bool> g_closing{false};
// The process that built the context. A child of fork() has its memory but
// none of its other threads: it may neither release the context (that would
// wait for the parent's listener) nor use it.
pid_t g_owner = 0;

CBusContext* g_context = nullptr;

class CtestDLLApp
{
public:
    CtestDLLApp() { InitInstance(); }
    // Runs when the library is unloaded, and when the process ends: then
    // maybe while other threads are inside, or on a thread whose signal
    // handler called exit() in the middle of an export, holding the bus.
    ~CtestDLLApp()
    {
        g_closing.store(true);  // from here on the gate stays shut
        if (getpid() != g_owner)
            return;  // a forked child: the context is the parent's
        if (g_inside.load() != 0) {
            // Nobody may release what a thread inside still uses, nor wait
            // for it: the context stays until the process is gone. The
            // listener winds down on its own.
            g_context->listenerRun.store(false);
            return;
        }
        delete g_context;  // its destructor shuts everything down
        g_context = nullptr;
    }
    CtestDLLApp(const CtestDLLApp&) = delete;
    CtestDLLApp& operator=(const CtestDLLApp&) = delete;

    bool InitInstance()
    {
        g_owner = getpid();
        g_context = new CBusContext;
        return true;
    }
};

CtestDLLApp theApp;

}  // namespace

// Entering counts before it looks at the closing flag, and the unload sets
// the flag before it counts: either the unload sees the thread inside, or
// the thread sees the gate shut.
ExportGate::ExportGate() noexcept : m_open((g_inside.fetch_add(1), !g_closing.load() && getpid() == g_owner)) {}

ExportGate::~ExportGate()
{
    g_inside.fetch_sub(1);
}

CBusContext& Context()
{
    return *g_context;
}

}  // namespace korvanet
