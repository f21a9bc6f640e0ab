// The files the monitor writes (report, memory dump, presets) are replaced
// in one step, and the files it reads are read only up to a bound. Failures
// carry the system's error number, so a message can say why.
#pragma once

#include <wx/string.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace monitor {

constexpr const char* kCannotWrite = "Could not write file:\n";
constexpr const char* kCannotRead = "Could not read file:\n";

// The outcome of a file operation: the errno of the step that failed, 0
// when it succeeded.
struct FileResult
{
    int error = 0;
    explicit operator bool() const { return error == 0; }
};

// The calls the writer makes on the file system, one place where tests make
// them fail as a full disk or a failing device would. sync flushes the new
// file and then its folder.
struct FileCalls
{
    std::function<ssize_t(int fd, const void* data, size_t size)> write = ::write;
    std::function<int(int fd)> sync = ::fsync;
    std::function<int(int fd)> close = ::close;
    std::function<int(const char* from, const char* to)> rename = ::rename;
};

// Replaces the file at path with bytes in one step: they are written to a
// new file in the same folder, flushed to the disk and renamed over the old
// one. On any failure the old file is left as it was and the new one is
// removed. An existing file keeps its permissions and, when path is a
// symbolic link, the file it points to is replaced; an existing file that
// may not be written to is not replaced (EACCES).
FileResult ReplaceFile(const wxString& path, const std::string& bytes, const FileCalls& calls = FileCalls());

// EACCES and the like when an existing file at path may not be written to.
FileResult CheckWritable(const wxString& path);

// Reads the whole file into bytes, but never more than maxBytes + 1 of it:
// a larger file gives EFBIG, whatever its size claimed (a pipe, a file still
// growing). A regular file whose size is already over the bound is not read.
FileResult ReadFileAtMost(const wxString& path, size_t maxBytes, std::string* bytes);

// The system's text for an error number, as strerror gives it.
wxString SystemErrorText(int error);

// firstLine (which ends in a line break), the path, and the reason in
// brackets on a line of its own: the system's text for the error number,
// or a reason of the caller's.
wxString FileMessage(const char* firstLine, const wxString& path, int error);
wxString FileMessage(const char* firstLine, const wxString& path, const wxString& reason);

}  // namespace monitor
