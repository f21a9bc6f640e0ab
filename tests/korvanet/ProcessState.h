// What the process holds (threads, descriptors), to see that the library
// released what it took.
#ifndef TESTS_KORVANET_PROCESSSTATE_H
#define TESTS_KORVANET_PROCESSSTATE_H

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace korvtest {

// Entries of a /proc folder, without "." and "..".
inline int CountEntries(const char* folder)
{
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline int CountThreads()
{
    return CountEntries("/proc/self/task");
}

// How many descriptors of this process refer to path.
inline int DescriptorsFor(const std::string& path)
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[PATH_MAX] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            n += len > 0 && path == target;
        }
        closedir(d);
    }
    return n;
}

}  // namespace korvtest

#endif
