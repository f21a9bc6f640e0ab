// The library's application object: its one static instance builds the bus
// context when the library is loaded. The context lives until the process
// ends; unloading only stops the listener and closes the port and socket.
#include "Commands.h"

namespace korvanet {

namespace {

CBusContext *g_context = nullptr;

class CtestDLLApp {
public:
    CtestDLLApp() { InitInstance(); }
    ~CtestDLLApp()
    {
        if (g_context)
            g_context->Shutdown();
    }
    CtestDLLApp(const CtestDLLApp &) = delete;
    CtestDLLApp &operator=(const CtestDLLApp &) = delete;

    bool InitInstance()
    {
        Context();
        return true;
    }
};

CtestDLLApp theApp;

}  // namespace

CBusContext &Context()
{
    if (!g_context)
        g_context = new CBusContext;
    return *g_context;
}

Timings &ContextTimings()
{
    return Context().timings;
}

}  // namespace korvanet
