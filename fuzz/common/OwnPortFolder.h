// Targets that open ports by their comN names get a port folder of their
// own process, so that parallel fuzz jobs and a user's links never meet.
#ifndef FUZZ_COMMON_OWNPORTFOLDER_H
#define FUZZ_COMMON_OWNPORTFOLDER_H

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kolfuzz {

// Points XDG_CONFIG_HOME (and with it the port folder) at a new folder,
// removed at exit.
inline void UseOwnPortFolder()
{
    static std::string folder;
    char name[] = "/tmp/kol-fuzz-ports-XXXXXX";
    if (!mkdtemp(name) || setenv("XDG_CONFIG_HOME", name, 1) != 0)
        std::abort();
    folder = name;
    std::atexit([] { std::filesystem::remove_all(folder); });
}

}  // namespace kolfuzz

#endif
