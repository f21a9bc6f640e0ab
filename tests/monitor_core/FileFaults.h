// File-system faults no unprivileged test can cause for real, made through
// the writer's calls.
#pragma once

#include "FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

// A file system with room for `room` more bytes: writes go in up to it,
// then fail with ENOSPC, as a full disk does; so does reserving room for a
// file that grows by more than it.
inline monitor::FileCalls FullDisk(size_t room)
{
    monitor::FileCalls calls;
    auto left = std::make_shared<size_t>(room);
    calls.reserve = [left](int fd, off_t length) {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            return -1;
        if (length > info.st_size && static_cast<size_t>(length - info.st_size) > *left) {
            errno = ENOSPC;
            return -1;
        }
        return monitor::FileCalls::ReserveSpace(fd, length);
    };
    calls.write = [left](int fd, const void* data, size_t size) -> ssize_t {
        if (*left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, *left));
        if (n > 0)
            *left -= static_cast<size_t>(n);
        return n;
    };
    return calls;
}
