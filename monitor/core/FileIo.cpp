#include "FileIo.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>

namespace monitor {

namespace {

std::string NativePath(const wxString& path)
{
    const wxCharBuffer native = path.fn_str();
    return std::string(native.data(), native.length());
}

std::string FolderOf(const std::string& target)
{
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// The file a path names at the end of its symbolic links, whether that file
// exists or not: a new file renamed into place there keeps the links.
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    // As many links as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), &link[0], link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            return current;
        link.resize(static_cast<size_t>(n));
        current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
    }
    return current;
}

FileResult FolderFailure(int error, const std::string& folder)
{
    FileResult result;
    result.error = error;
    result.cause = FileResult::Cause::Folder;
    result.where = folder;
    return result;
}

FileResult NotRegularFile(const struct stat& info, const std::string& where)
{
    FileResult result;
    result.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    result.cause = FileResult::Cause::NotRegular;
    result.where = where;
    result.type = info.st_mode & S_IFMT;
    return result;
}

// The new file is hidden beside the old one. The name's stem is cut so that
// the temporary name stays within the file system's name length.
constexpr size_t kMaxStem = 200;

// Opens a new, uniquely named file beside target; -1 with errno set when
// none could be made.
int CreateBeside(const std::string& target, std::string* temp)
{
    const size_t slash = target.rfind('/');
    const std::string folder = FolderOf(target);
    const std::string stem = target.substr(slash == std::string::npos ? 0 : slash + 1, kMaxStem);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, '0');
        for (char& c : suffix)
            c = kLetters[random() % (sizeof kLetters - 1)];
        *temp = folder + "/." + stem + "." + suffix;
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a finished rename survive a crash; the new file is already in place,
// so a folder that cannot be flushed changes nothing about the result.
void SyncFolderOf(const std::string& target, const FileCalls& calls)
{
    const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        calls.sync(fd);
        ::close(fd);
    }
}

// Writes all bytes at the descriptor's offset; 0 or the errno.
int WriteAll(int fd, const std::string& bytes, const FileCalls& calls)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = calls.write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

// Flushes and closes fd; the descriptor is gone after close, whatever it
// reports. 0 or the errno.
int SyncAndClose(int fd, const FileCalls& calls)
{
    if (calls.sync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    return calls.close(fd) != 0 ? errno : 0;
}

// A new file beside target, renamed over it. With old, the new file first
// takes the old one's owner, group and mode; where it cannot,
// *cannotKeep is set, nothing is left and the caller writes in place.
FileResult WriteBeside(const std::string& target, const std::string& bytes, const FileCalls& calls,
                       const struct stat* old, bool* cannotKeep)
{
    std::string temp;
    const int fd = CreateBeside(target, &temp);
    if (fd < 0) {
        const int error = errno;
        if (old)
            *cannotKeep = true;
        return FolderFailure(error, FolderOf(target));
    }
    const auto fail = [&temp](int error) {
        ::unlink(temp.c_str());
        return FileResult{error};
    };
    if (old) {
        struct stat made;
        const bool kept = ::fstat(fd, &made) == 0 &&
                          ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                           ::fchown(fd, old->st_uid, old->st_gid) == 0) &&
                          ::fchmod(fd, old->st_mode & 07777) == 0 && ::fstat(fd, &made) == 0 &&
                          (made.st_mode & 07777) == (old->st_mode & 07777);
        if (!kept) {
            ::close(fd);
            *cannotKeep = true;
            return fail(EPERM);
        }
    }
    if (const int error = WriteAll(fd, bytes, calls)) {
        ::close(fd);
        return fail(error);
    }
    if (const int error = SyncAndClose(fd, calls))
        return fail(error);
    if (calls.rename(temp.c_str(), target.c_str()) != 0)
        return fail(errno);
    SyncFolderOf(target, calls);
    return {};
}

// Whether a new file renamed over the open file keeps what the file has: one
// link, no extended attributes (access lists among them), an owner the
// writer is or may give, in a folder the writer may add files to.
bool RenameKeepsAll(int fd, const struct stat& info, const std::string& target)
{
    if (info.st_nlink != 1)
        return false;
    if (info.st_uid != ::geteuid() && ::geteuid() != 0)
        return false;
    const ssize_t attributes = ::flistxattr(fd, nullptr, 0);
    if (attributes > 0 || (attributes < 0 && errno != ENOTSUP))
        return false;
    return ::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Writes over the open file and cuts it to the new length. Room is reserved
// first, so that a full disk stops the write before the old bytes change.
FileResult WriteInPlace(int fd, off_t oldSize, const std::string& bytes, const FileCalls& calls)
{
    const off_t size = static_cast<off_t>(bytes.size());
    if (size > oldSize && calls.reserve(fd, size) != 0) {
        const int error = errno;
        ::close(fd);
        return {error};
    }
    int error = WriteAll(fd, bytes, calls);
    if (!error && ::ftruncate(fd, size) != 0)
        error = errno;
    if (error) {
        ::close(fd);
        return {error};
    }
    return {SyncAndClose(fd, calls)};
}

}  // namespace

int FileCalls::ReserveSpace(int fd, off_t length)
{
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    // A file system that cannot reserve is written without.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return 0;
    return -1;
}

FileResult ReplaceFile(const wxString& path, const std::string& bytes, const FileCalls& calls)
{
    const std::string name = NativePath(path);
    struct stat info;
    bool created = false;
    if (::stat(name.c_str(), &info) != 0) {
        const int error = errno;
        if (error != ENOENT)
            return error == ELOOP ? FileResult{error} : FolderFailure(error, FolderOf(FollowLinks(name)));
        struct stat link;
        if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            bool unused = false;
            return WriteBeside(name, bytes, calls, nullptr, &unused);
        }
        // A link to a file yet to be made: the system creates it through
        // the link, with the checks it makes on links in shared folders.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0)
            return FolderFailure(errno, FolderOf(FollowLinks(name)));
        const bool known = ::fstat(fd, &info) == 0;
        ::close(fd);
        if (!known)
            return {errno};
        created = true;
    }
    const std::string target = FollowLinks(name);
    if (!S_ISREG(info.st_mode))
        return NotRegularFile(info, target);

    // Opening through the path lets the system check the right to write,
    // links in shared folders included.
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (created)
            ::unlink(target.c_str());
        return {error};
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return {error};
    }
    // Swapped for something else since it was looked at.
    if (!S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino || opened.st_dev != info.st_dev) {
        ::close(fd);
        return NotRegularFile(opened, target);
    }
    FileResult result;
    bool inPlace = true;
    if (RenameKeepsAll(fd, opened, target)) {
        bool cannotKeep = false;
        result = WriteBeside(target, bytes, calls, &opened, &cannotKeep);
        inPlace = cannotKeep;
    }
    if (inPlace)
        result = WriteInPlace(fd, opened.st_size, bytes, calls);
    else
        ::close(fd);
    if (!result && created)
        ::unlink(target.c_str());
    return result;
}

namespace {

// Whether the path names a regular file (through its links), looked at
// without opening it.
FileResult RegularFile(const std::string& name)
{
    struct stat info;
    if (::stat(name.c_str(), &info) != 0)
        return {errno};
    if (!S_ISREG(info.st_mode))
        return NotRegularFile(info, FollowLinks(name));
    return {};
}

}  // namespace

FileResult CheckWritable(const wxString& path)
{
    const std::string name = NativePath(path);
    if (const FileResult regular = RegularFile(name); !regular)
        return regular;
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        return {errno};
    return {};
}

FileResult ReadFileAtMost(const wxString& path, size_t maxBytes, std::string* bytes)
{
    bytes->clear();
    const std::string name = NativePath(path);
    // Only a regular file is opened at all: opening a pipe or a device may
    // wait, or do something to the device.
    if (const FileResult regular = RegularFile(name); !regular)
        return regular;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {errno};
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info;
    if (::fstat(fd, &info) != 0)
        return {errno};
    // Swapped for something else since it was looked at.
    if (!S_ISREG(info.st_mode))
        return NotRegularFile(info, FollowLinks(name));
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        return {EFBIG};

    char block[4096];
    for (;;) {
        // One byte more than the bound tells a file that is too large (one
        // still growing).
        const size_t room = maxBytes - bytes->size() + 1;
        const ssize_t n = ::read(fd, block, std::min(sizeof block, room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            bytes->clear();
            return {error};
        }
        if (n == 0)
            return {};
        bytes->append(block, static_cast<size_t>(n));
        if (bytes->size() > maxBytes) {
            bytes->clear();
            return {EFBIG};
        }
    }
}

wxString SystemErrorText(int error)
{
    return wxSysErrorMsgStr(static_cast<unsigned long>(error));
}

wxString FileMessage(const char* firstLine, const wxString& path, int error)
{
    return FileMessage(firstLine, path, SystemErrorText(error));
}

wxString FileMessage(const char* firstLine, const wxString& path, const wxString& reason)
{
    return firstLine + path + "\n(" + reason + ")";
}

namespace {

const char* TypeName(mode_t type)
{
    switch (type) {
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a named pipe (FIFO)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    default: return "of an unknown kind";
    }
}

}  // namespace

wxString FileMessage(const char* firstLine, const wxString& path, const FileResult& result)
{
    switch (result.cause) {
    case FileResult::Cause::Folder:
        return FileMessage(firstLine, path,
                           "The folder does not allow it: " + wxString(result.where.c_str(), *wxConvFileName) + ": " +
                               SystemErrorText(result.error));
    case FileResult::Cause::NotRegular:
        return FileMessage(firstLine, path,
                           "Not a regular file: " + wxString(result.where.c_str(), *wxConvFileName) + " is " +
                               TypeName(result.type));
    case FileResult::Cause::File: break;
    }
    return FileMessage(firstLine, path, result.error);
}

wxString WithWildcardExtension(const wxString& path, const wxString& wildcard)
{
    wxString extension;
    if (path.empty() || !wildcard.StartsWith("*.", &extension) || extension.empty())
        return path;
    const wxFileName name(path);
    if (!name.HasName() || name.HasExt())
        return path;
    return path + "." + extension;
}

}  // namespace monitor
