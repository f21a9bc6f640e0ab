// The binding to the optional radio library, loaded by its file name from
// the directory of this library or from the system's library path.
#ifndef KORVANET_RADIOLIB_H
#define KORVANET_RADIOLIB_H

#include <cstdint>
#include <string>

namespace korvanet {

class CRadioLib
{
public:
    static constexpr const char* kFileName = "libq9xlib.so";

    CRadioLib() = default;
    ~CRadioLib() = default;  // stays loaded until the process ends
    CRadioLib(const CRadioLib&) = delete;
    CRadioLib& operator=(const CRadioLib&) = delete;

    void Load();
    bool Loaded() const { return m_module != nullptr; }

    // Each returns the function's own result, or -3001 when it is missing.
    int Init();
    int SelRadio(int radio);
    int SendData(const uint8_t* data, int n);
    int NewDataAvailable(uint32_t* count);
    int ReceiveData(uint8_t* buffer, int n);
    int CloseRadio(int radio);
    int AttachedRadios(int32_t* count);

    int radioNumber = 0;

private:
    void Clear();

    using InitFn = int (*)();
    using SelRadioFn = int (*)(int);
    using SendDataFn = int (*)(unsigned char*, int);
    using NewDataFn = int (*)(uint32_t*);
    using ReceiveFn = int (*)(unsigned char*, int);
    using CloseFn = int (*)();
    using CloseRadioFn = int (*)(int);
    using AttachedFn = int (*)(int32_t*);

    void* m_module = nullptr;
    InitFn m_init = nullptr;
    SelRadioFn m_selRadio = nullptr;
    SendDataFn m_sendData = nullptr;
    NewDataFn m_newData = nullptr;
    ReceiveFn m_receive = nullptr;
    CloseFn m_close = nullptr;  // looked up, never called
    CloseRadioFn m_closeRadio = nullptr;
    AttachedFn m_attached = nullptr;
};

// Directory of the object this code was linked into (the shared library, or
// the program that holds the library's objects); empty when unknown.
std::string OwnDirectory();

}  // namespace korvanet

#endif
