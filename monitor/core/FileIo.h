// The files the monitor writes (report, memory dump, presets) are replaced
// so that they stay the user's files (owner, group, mode, links), and the
// files it reads are read only up to a bound and never block. Failures
// carry the system's error number and what stood in the way, so a message
// can say why.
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
// when it succeeded, and what the failure concerns.
struct FileResult
{
    enum class Cause
    {
        File,        // the file itself (or the disk under it)
        Folder,      // the folder that holds or should hold the file
        NotRegular,  // the path names a pipe, a device, a folder
        Link,        // a link another user made in a folder others may write
    };
    // What became of the file that was there when a save failed.
    enum class OldFile
    {
        Untouched,  // not a byte changed (also: there was none)
        Restored,   // written over, then put back byte for byte
        CopyKept,   // could not be put back; its bytes are in `copy`
        Lost,       // could not be put back, and no copy could be made
    };
    FileResult() = default;
    // A failure of the file itself: {errno}.
    FileResult(int fileError) : error(fileError) {}

    int error = 0;
    Cause cause = Cause::File;
    // The folder (Cause::Folder), the file met at the end of the path's
    // links (Cause::NotRegular) or the link not followed (Cause::Link);
    // empty otherwise.
    std::string where;
    // The file type bits (S_IFMT) of what was met (Cause::NotRegular).
    mode_t type = 0;
    OldFile old = OldFile::Untouched;
    std::string copy;
    explicit operator bool() const { return error == 0; }
};

// The calls the writer makes on the file system, one place where tests make
// them fail as a full disk or a failing device would. sync flushes the new
// file and then its folder. reserve promises room for a file of the given
// length before it is written over in place (0, or -1 with errno set).
struct FileCalls
{
    std::function<ssize_t(int fd, const void* data, size_t size)> write = ::write;
    std::function<int(int fd)> sync = ::fsync;
    std::function<int(int fd)> close = ::close;
    std::function<int(const char* from, const char* to)> rename = ::rename;
    std::function<int(int fd, off_t length)> reserve = ReserveSpace;

    static int ReserveSpace(int fd, off_t length);
};

// Writes bytes as the file at path, following symbolic links to the file
// they name (a missing one is created); a link that another user made in a
// folder others may write is not followed (Cause::Link) unless the folder's
// owner made it. A new file, and a file whose owner, group, mode and
// extended attributes (access lists among them) a new file can take, is
// replaced by a new file renamed over it: a failure at any step leaves the
// old file as it was. Otherwise (a second hard link, another user's file,
// a folder the writer may not add to) the file is written in place, only
// once room for it is promised; a failure on the way puts the old bytes
// back (FileResult::old says what became of them). A file that may not be
// written to is not touched (EACCES); a path that names no regular file is
// refused (Cause::NotRegular), and a new file that its folder does not
// allow is reported as the folder's (Cause::Folder). The new file can be
// read by others only once it is complete. No temporary file is left.
FileResult ReplaceFile(const wxString& path, const std::string& bytes, const FileCalls& calls = FileCalls());

// Whether the file at path could be written: EACCES and the like for a file
// that may not be written to, Cause::NotRegular for what is not a file,
// Cause::Link for a link ReplaceFile would not follow.
FileResult CheckWritable(const wxString& path);

// Reads the whole file into bytes, but never more than maxBytes + 1 of it:
// a larger file gives EFBIG, whatever its size claimed. A regular file
// whose size is already over the bound is not read. Anything else (a pipe,
// a device, a folder) is refused with Cause::NotRegular without waiting
// for it.
FileResult ReadFileAtMost(const wxString& path, size_t maxBytes, std::string* bytes);

// The system's text for an error number, as strerror gives it.
wxString SystemErrorText(int error);

// firstLine (which ends in a line break), the path, and the reason in
// brackets on a line of its own: the system's text for the error number,
// or a reason of the caller's. A result names the folder, the link or the
// kind of file that stood in the way, and what became of an old file that
// was written over.
wxString FileMessage(const char* firstLine, const wxString& path, int error);
wxString FileMessage(const char* firstLine, const wxString& path, const wxString& reason);
wxString FileMessage(const char* firstLine, const wxString& path, const FileResult& result);

// The path a file chooser reported, with the extension of its wildcard
// ("*.txt") added when the name has none; an empty path stays empty. A
// last part of digits only ("Cold room 17.12.2026") is no extension.
wxString WithWildcardExtension(const wxString& path, const wxString& wildcard);

}  // namespace monitor
