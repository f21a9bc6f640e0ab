// The library's application object: its one static instance builds the bus
// context when the library is loaded, and releases it when the library is
// unloaded (or the process ends): the listener is stopped and joined, the COM
// port gets its settings back and is closed, and so is the socket.
#include "Commands.h"

namespace korvanet {

namespace {

CBusContext *g_context = nullptr;

class CtestDLLApp {
public:
    CtestDLLApp() { InitInstance(); }
    ~CtestDLLApp()
    {
        delete g_context;  // its destructor shuts everything down
        g_context = nullptr;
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
