// Failures travel inside the library as a thrown result code; every command
// export catches it and returns the code.
#ifndef KORVANET_RESULTCODE_H
#define KORVANET_RESULTCODE_H

namespace korvanet {

struct ResultCode
{
    int code;
};

[[noreturn]] inline void Fail(int code)
{
    throw ResultCode{code};
}

}  // namespace korvanet

#endif
