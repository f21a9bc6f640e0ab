/*
 * Loads the optional radio library at run time and calls into it through looked-up function
 * pointers. Load first tries the path beside this code's own object, which OwnDirectory finds,
 * then the bare file name. It then resolves each entry point and calls Init; a nonzero Init
 * unloads the library again and clears every pointer. Each wrapper goes through Guarded, so a
 * missing entry point or a thrown exception becomes QRT_ERR_RADIO rather than escaping.
 */
#include "RadioLib.h"

#include "Korvanet.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace korvanet {

namespace {

// dlsym gives null for a missing name, which the wrappers test before calling.
template <typename Fn> Fn Lookup(void* module, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(module, name));
}

// A missing entry point, or one that fails by throwing, gives -3001.
template <typename Call> int Guarded(Call call, bool present)
{
    if (!present)
        return QRT_ERR_RADIO;
    try {
        return call();
    } catch (...) {
        return QRT_ERR_RADIO;
    }
}

}  // namespace

std::string OwnDirectory()
{
    Dl_info info{};
    // dladdr on one of this file's own functions names the object the code was linked into.
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path;
    const std::string name = info.dli_fname;
    if (name.find('/') != std::string::npos) {
        char resolved[PATH_MAX];
        // realpath resolves links and relative parts. It fails on a path that no longer exists,
        // which leaves path empty for the fallback below.
        if (realpath(name.c_str(), resolved))
            path = resolved;
    }
    if (path.empty()) {
        // The main program is reported by its bare name.
        std::vector<char> buf(PATH_MAX + 1, '\0');
        const ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
        if (n <= 0)
            return std::string();
        path.assign(buf.data(), static_cast<size_t>(n));
    }
    const std::string::size_type slash = path.rfind('/');
    // A path of "/usr/lib/libx.so" yields "/usr/lib". A file directly under the root yields "/",
    // and a path without any slash yields an empty string.
    if (slash == std::string::npos || slash == 0)
        return slash == 0 ? std::string("/") : std::string();
    return path.substr(0, slash);
}

void CRadioLib::Clear()
{
    m_init = nullptr;
    m_selRadio = nullptr;
    m_sendData = nullptr;
    m_newData = nullptr;
    m_receive = nullptr;
    m_close = nullptr;
    m_closeRadio = nullptr;
    m_attached = nullptr;
}

void CRadioLib::Load()
{
    Clear();
    m_module = nullptr;
    radioNumber = 0;
    // Never from the working directory: an absolute path first, then the
    // bare name, which only the library search path resolves.
    const std::string dir = OwnDirectory();
    // A relative directory is never joined, so no lookup relative to the working directory happens
    // here.
    if (!dir.empty() && dir[0] == '/')
        m_module = dlopen((dir + "/" + kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module)
        m_module = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (!m_module)
        return;
    m_init = Lookup<InitFn>(m_module, "Q9xLib_Init");
    m_selRadio = Lookup<SelRadioFn>(m_module, "Q9xLib_SelRadio");
    m_sendData = Lookup<SendDataFn>(m_module, "Q9xLib_SendData");
    m_newData = Lookup<NewDataFn>(m_module, "Q9xLib_NewDataAvailable");
    m_receive = Lookup<ReceiveFn>(m_module, "Q9xLib_ReceiveData");
    m_close = Lookup<CloseFn>(m_module, "Q9xLib_Close");
    m_closeRadio = Lookup<CloseRadioFn>(m_module, "Q9xLib_CloseRadio");
    m_attached = Lookup<AttachedFn>(m_module, "Q9xLib_AttachedRadios");
    // A missing Q9xLib_Init counts as a failure too: Guarded returns QRT_ERR_RADIO, which is
    // nonzero.
    if (Init() != 0) {
        Clear();
        dlclose(m_module);
        m_module = nullptr;
    }
}

int CRadioLib::Init()
{
    return Guarded([&] { return m_init(); }, m_init != nullptr);
}

int CRadioLib::SelRadio(int radio)
{
    return Guarded([&] { return m_selRadio(radio); }, m_selRadio != nullptr);
}

int CRadioLib::SendData(const uint8_t* data, int n)
{
    // The radio library takes a writable pointer; give it a copy.
    if (!m_sendData)
        return QRT_ERR_RADIO;
    std::vector<unsigned char> copy(data, data + n);
    const int rc = Guarded([&] { return m_sendData(copy.data(), n); }, true);
    // The copy is wiped before the vector releases it.
    explicit_bzero(copy.data(), copy.size());
    return rc;
}

int CRadioLib::NewDataAvailable(uint32_t* count)
{
    return Guarded([&] { return m_newData(count); }, m_newData != nullptr);
}

int CRadioLib::ReceiveData(uint8_t* buffer, int n)
{
    return Guarded([&] { return m_receive(buffer, n); }, m_receive != nullptr);
}

int CRadioLib::CloseRadio(int radio)
{
    return Guarded([&] { return m_closeRadio(radio); }, m_closeRadio != nullptr);
}

int CRadioLib::AttachedRadios(int32_t* count)
{
    return Guarded([&] { return m_attached(count); }, m_attached != nullptr);
}

}  // namespace korvanet
