// libKorvanet.so loaded at run time, as a program loads it.
#ifndef TESTS_KORVANET_LIBRARY_H
#define TESTS_KORVANET_LIBRARY_H

#include <dlfcn.h>

namespace korvtest {

class KorvanetLibrary
{
public:
    KorvanetLibrary() : m_handle(dlopen(KORVANET_SO, RTLD_NOW | RTLD_LOCAL)) {}
    ~KorvanetLibrary() { Unload(); }
    KorvanetLibrary(const KorvanetLibrary&) = delete;
    KorvanetLibrary& operator=(const KorvanetLibrary&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    // dlclose's result; 0 when nothing was loaded.
    int Unload()
    {
        void* h = m_handle;
        m_handle = nullptr;
        return h ? dlclose(h) : 0;
    }
    void* Symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }
    // Binds an entry point by name into fn; false when it is missing.
    template <typename Fn> bool Bind(const char* name, Fn& fn) const
    {
        fn = reinterpret_cast<Fn>(Symbol(name));
        return fn != nullptr;
    }
    // Whether any copy of the library is still mapped.
    static bool Mapped()
    {
        void* h = dlopen(KORVANET_SO, RTLD_NOW | RTLD_NOLOAD);
        if (h)
            dlclose(h);  // NOLOAD still counts a reference
        return h != nullptr;
    }

private:
    void* m_handle;
};

}  // namespace korvtest

#endif
