#include "FileIo.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace monitor {

namespace {

// Closes a descriptor when the scope ends.
struct Closer
{
    int fd;
    ~Closer() { ::close(fd); }
};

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

FileResult FolderFailure(int error, const std::string& folder)
{
    FileResult result;
    result.error = error;
    result.cause = FileResult::Cause::Folder;
    result.where = folder;
    return result;
}

// A failure to look at or add to the folder: what the folder refuses is the
// folder's, anything else (a name too long, a full disk) is said as it is.
FileResult FolderOrFile(int error, const std::string& folder)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR: return FolderFailure(error, folder);
    default: return {error};
    }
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

// Whether others than the folder's owner may add or swap names in it.
bool SharedFolder(const struct stat& folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0;
}

// The file a path names at the end of its symbolic links, whether that file
// exists or not: a new file renamed into place there keeps the links. A
// link in a shared folder is followed only when the writer or the folder's
// owner made it, as the system does in sticky folders.
FileResult FollowLinks(const std::string& path, std::string* target)
{
    std::string current = path;
    // As many links as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        *target = current;
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0) {
            const int error = errno;
            return error == ENOENT ? FileResult() : FolderOrFile(error, FolderOf(current));
        }
        if (!S_ISLNK(info.st_mode))
            return {};
        struct stat folder;
        if (::stat(FolderOf(current).c_str(), &folder) != 0)
            return FolderOrFile(errno, FolderOf(current));
        if (SharedFolder(folder) && info.st_uid != ::geteuid() && info.st_uid != folder.st_uid) {
            FileResult result(EPERM);
            result.cause = FileResult::Cause::Link;
            result.where = current;
            return result;
        }
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), &link[0], link.size());
        if (n < 0)
            return {errno};
        if (static_cast<size_t>(n) >= link.size())
            return {ENAMETOOLONG};
        link.resize(static_cast<size_t>(n));
        current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
    }
    return {ELOOP};
}

// A file the writer made, removed only while the name still holds it.
struct Made
{
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;

    void Remove() const
    {
        struct stat info;
        if (!path.empty() && ::lstat(path.c_str(), &info) == 0 && info.st_dev == dev && info.st_ino == ino)
            ::unlink(path.c_str());
    }
};

// The new file is hidden beside the old one. The name's stem is cut so that
// the temporary name stays within the file system's name length.
constexpr size_t kMaxStem = 200;

// Opens a new, uniquely named file beside target, readable by its owner
// only; -1 with errno set when none could be made.
int CreateBeside(const std::string& target, mode_t mode, Made* made)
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
        made->path = folder + "/." + stem + "." + suffix;
        const int fd = ::open(made->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0) {
            made->dev = info.st_dev;
            made->ino = info.st_ino;
        }
        if (fd < 0)
            made->path.clear();
        return fd;
    }
    made->path.clear();
    errno = EEXIST;
    return -1;
}

// Makes a finished rename survive a crash; the new file is already in place,
// so a folder that cannot be flushed changes nothing about the result.
void SyncFolderOf(const std::string& target, const FileCalls& calls)
{
    const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        calls.sync(fd);
        ::close(fd);
    }
}

// Writes all bytes from the start of the file; 0 or the errno.
int WriteAll(int fd, const std::string& bytes, const FileCalls& calls)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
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

// Flushes fd; a file system that has no flush (some FUSE drivers) has
// nothing more to write. 0 or the errno.
int Sync(int fd, const FileCalls& calls)
{
    if (calls.sync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return 0;
    return errno;
}

// Flushes and closes fd; the descriptor is gone after close, whatever it
// reports. 0 or the errno.
int SyncAndClose(int fd, const FileCalls& calls)
{
    if (const int error = Sync(fd, calls)) {
        ::close(fd);
        return error;
    }
    return calls.close(fd) != 0 ? errno : 0;
}

// A file system that keeps no owners or modes of its own (FAT, exFAT,
// NTFS and network or FUSE mounts that map them): what a new file gets
// there is what the old one had.
bool KeepsNoOwners(int fd)
{
    struct statfs info;
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x4d44:      // FAT
    case 0x2011bab0:  // exFAT
    case 0x5346544e:  // NTFS
    case 0x65735546:  // FUSE
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
        return true;
    default: return false;
    }
}

// The names of the file's extended attributes; false when they cannot be
// listed (none where the file system keeps none).
bool AttributeNames(int fd, std::vector<std::string>* names)
{
    names->clear();
    std::string list;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        list.assign(static_cast<size_t>(size), '\0');
        const ssize_t n = size > 0 ? ::flistxattr(fd, &list[0], list.size()) : 0;
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return false;
        list.resize(static_cast<size_t>(n));
        for (size_t at = 0; at < list.size();) {
            const size_t end = list.find('\0', at);
            const size_t stop = end == std::string::npos ? list.size() : end;
            if (stop > at)
                names->push_back(list.substr(at, stop - at));
            at = stop + 1;
        }
        return true;
    }
    return false;
}

bool AttributeValue(int fd, const std::string& name, std::string* value)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value->assign(static_cast<size_t>(size), '\0');
        const ssize_t n = size > 0 ? ::fgetxattr(fd, name.c_str(), &(*value)[0], value->size()) : 0;
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return false;
        value->resize(static_cast<size_t>(n));
        return true;
    }
    return false;
}

// Gives the new file the old one's extended attributes (access lists, the
// security label, a browser's origin) and drops those the old one had not,
// such as an access list taken from the folder.
bool CopyAttributes(int from, int to)
{
    std::vector<std::string> names;
    std::vector<std::string> present;
    if (!AttributeNames(from, &names) || !AttributeNames(to, &present))
        return false;
    std::string value;
    for (const std::string& name : names) {
        std::string existing;
        if (!AttributeValue(from, name, &value))
            return false;
        if (AttributeValue(to, name, &existing) && existing == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    for (const std::string& name : present) {
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        // The label the system gives every new file is not the writer's.
        if (::fremovexattr(to, name.c_str()) != 0 && name.rfind("security.", 0) != 0)
            return false;
    }
    return true;
}

// Makes the new file the old one's: owner, group, extended attributes and
// mode, the mode last, so that nobody else could read it before.
bool TakeOver(int fd, const struct stat& old, int oldFd)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return false;
    const bool noOwners = KeepsNoOwners(fd);
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        !noOwners)
        return false;
    if (!CopyAttributes(oldFd, fd))
        return false;
    if (::fchmod(fd, old.st_mode & 07777) != 0 && !noOwners)
        return false;
    return ::fstat(fd, &made) == 0 && (noOwners || (made.st_mode & 07777) == (old.st_mode & 07777));
}

// The mode a file made by open(..., 0666) would have got here; -1 where a
// default access list of the folder decides (the file is then made 0666).
int NewFileMode(const std::string& folder)
{
    if (::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) > 0)
        return -1;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<int>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return -1;
}

// A new file beside target, renamed over it (or into place where nothing
// is). With old (open as oldFd), the new file first takes the old one's
// owner, group, attributes and mode; where it cannot, *cannotKeep is set,
// nothing is left and the caller writes in place.
FileResult WriteBeside(const std::string& target, const std::string& bytes, const FileCalls& calls,
                       const struct stat* old, int oldFd, bool* cannotKeep)
{
    const int finalMode = old ? static_cast<int>(old->st_mode & 07777) : NewFileMode(FolderOf(target));
    Made made;
    const int fd = CreateBeside(target, finalMode < 0 ? 0666 : 0600, &made);
    if (fd < 0) {
        const int error = errno;
        if (old)
            *cannotKeep = true;
        return FolderOrFile(error, FolderOf(target));
    }
    const auto fail = [&made](int error) {
        made.Remove();
        return FileResult{error};
    };
    if (old) {
        struct stat info;
        if (::fstat(fd, &info) != 0 || ((info.st_uid != old->st_uid || info.st_gid != old->st_gid) &&
                                        ::fchown(fd, old->st_uid, old->st_gid) != 0 && !KeepsNoOwners(fd))) {
            ::close(fd);
            *cannotKeep = true;
            return fail(EPERM);
        }
    }
    if (const int error = WriteAll(fd, bytes, calls)) {
        ::close(fd);
        return fail(error);
    }
    if (old ? !TakeOver(fd, *old, oldFd) : finalMode >= 0 && ::fchmod(fd, static_cast<mode_t>(finalMode)) != 0) {
        ::close(fd);
        if (old)
            *cannotKeep = true;
        return fail(EPERM);
    }
    if (const int error = SyncAndClose(fd, calls))
        return fail(error);
    if (calls.rename(made.path.c_str(), target.c_str()) != 0)
        return fail(errno);
    SyncFolderOf(target, calls);
    return {};
}

// Whether a new file renamed over the open file could keep what the file
// has: one link, an owner the writer is or may give (in a sticky folder,
// only the writer's own file: the rename would hand the writer's file to
// whoever planted the old one), in a folder the writer may add files to.
bool RenameMayKeep(const struct stat& info, const std::string& target)
{
    if (info.st_nlink != 1)
        return false;
    if (info.st_uid != ::geteuid()) {
        struct stat folder;
        if (::geteuid() != 0 || ::stat(FolderOf(target).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX))
            return false;
    }
    return ::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The most of an old file that is kept aside while it is written in place.
constexpr off_t kMaxKept = 64 * 1024 * 1024;

// Reads the whole open file; the errno or 0.
int ReadWhole(int fd, off_t size, std::string* bytes)
{
    bytes->assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = ::pread(fd, &(*bytes)[got], bytes->size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    return 0;
}

// Writes over the open file and cuts it to the new length. Room for the
// whole file is promised first, and the old bytes are kept aside (in
// memory and, where the folder allows, in a copy beside the file) until
// the new ones are flushed; a failure on the way puts them back.
FileResult WriteInPlace(int fd, bool readable, const struct stat& info, const std::string& target,
                        const std::string& bytes, const FileCalls& calls)
{
    std::string old;
    if (info.st_size > 0) {
        // Old bytes that cannot be kept aside are not written over.
        if (!readable)
            return {EACCES};
        if (info.st_size > kMaxKept)
            return {EFBIG};
        if (const int error = ReadWhole(fd, info.st_size, &old))
            return {error};
    }
    if (calls.reserve(fd, static_cast<off_t>(bytes.size())) != 0)
        return {errno};

    // The copy beside it: the old bytes stay on disk should they not go
    // back. A disk without room for them has none for the new ones either.
    Made copy;
    if (!old.empty()) {
        const int copyFd = CreateBeside(target, 0600, &copy);
        // Only a folder the writer may not add to goes without the copy.
        if (copyFd < 0 && errno != EACCES && errno != EPERM && errno != EROFS)
            return {errno};
        if (copyFd >= 0) {
            int error = WriteAll(copyFd, old, FileCalls());
            if (!error)
                error = SyncAndClose(copyFd, FileCalls());
            else
                ::close(copyFd);
            if (error) {
                copy.Remove();
                return {error};
            }
        }
    }

    int error = WriteAll(fd, bytes, calls);
    if (!error && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        error = errno;
    if (!error)
        error = Sync(fd, calls);
    if (!error) {
        copy.Remove();
        return {};
    }
    FileResult result(error);
    int undo = WriteAll(fd, old, calls);
    if (!undo && ::ftruncate(fd, static_cast<off_t>(old.size())) != 0)
        undo = errno;
    if (!undo)
        undo = Sync(fd, calls);
    if (!undo || (info.st_size == 0 && ::ftruncate(fd, 0) == 0)) {
        result.old = info.st_size > 0 ? FileResult::OldFile::Restored : FileResult::OldFile::Untouched;
        copy.Remove();
    } else if (!copy.path.empty()) {
        result.old = FileResult::OldFile::CopyKept;
        result.copy = copy.path;
    } else {
        result.old = FileResult::OldFile::Lost;
    }
    return result;
}

}  // namespace

int FileCalls::ReserveSpace(int fd, off_t length)
{
    // A copy-on-write file system writes even an overwrite into new blocks,
    // so the whole length must be free, not only the growth.
    struct statvfs disk;
    if (::fstatvfs(fd, &disk) == 0 && disk.f_frsize > 0) {
        const unsigned long long blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
        if (blocks < static_cast<unsigned long long>(length) / disk.f_frsize + 1) {
            errno = ENOSPC;
            return -1;
        }
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return -1;
    if (length <= info.st_size || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    // A file system that cannot reserve is written without.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return 0;
    return -1;
}

FileResult ReplaceFile(const wxString& path, const std::string& bytes, const FileCalls& calls)
{
    std::string target;
    if (const FileResult followed = FollowLinks(NativePath(path), &target); !followed)
        return followed;
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return FolderOrFile(errno, FolderOf(target));
        bool unused = false;
        return WriteBeside(target, bytes, calls, nullptr, -1, &unused);
    }
    if (!S_ISREG(info.st_mode))
        return NotRegularFile(info, target);

    // Opened as a shell's "> file" opens it, so that the system's checks on
    // files of others in sticky folders apply; never through a link swapped
    // in since, never waiting on a pipe swapped in.
    const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    int fd = ::open(target.c_str(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(target.c_str(), O_WRONLY | flags, 0666);
    }
    if (fd < 0)
        return {errno};
    const Closer closer{fd};
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return {errno};
    if (!S_ISREG(opened.st_mode))
        return NotRegularFile(opened, target);
    if (RenameMayKeep(opened, target)) {
        bool cannotKeep = false;
        const FileResult result = WriteBeside(target, bytes, calls, &opened, fd, &cannotKeep);
        if (!cannotKeep)
            return result;
    }
    return WriteInPlace(fd, readable, opened, target, bytes, calls);
}

namespace {

// The file at the end of the path's links, or the path where they cannot
// be followed.
std::string LinkedFile(const std::string& name)
{
    std::string target;
    FollowLinks(name, &target);
    return target;
}

// Whether the path names a regular file (through its links), looked at
// without opening it.
FileResult RegularFile(const std::string& name)
{
    struct stat info;
    if (::stat(name.c_str(), &info) != 0)
        return {errno};
    if (!S_ISREG(info.st_mode))
        return NotRegularFile(info, LinkedFile(name));
    return {};
}

}  // namespace

FileResult CheckWritable(const wxString& path)
{
    const std::string name = NativePath(path);
    std::string target;
    if (const FileResult followed = FollowLinks(name, &target); !followed)
        return followed;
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
    const Closer closer{fd};

    struct stat info;
    if (::fstat(fd, &info) != 0)
        return {errno};
    // Swapped for something else since it was looked at.
    if (!S_ISREG(info.st_mode))
        return NotRegularFile(info, LinkedFile(name));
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

namespace {

wxString NativeText(const std::string& name)
{
    return wxString(name.c_str(), *wxConvFileName);
}

wxString ReasonOf(const FileResult& result)
{
    switch (result.cause) {
    case FileResult::Cause::Folder:
        return "The folder does not allow it: " + NativeText(result.where) + ": " + SystemErrorText(result.error);
    case FileResult::Cause::NotRegular:
        return "Not a regular file: " + NativeText(result.where) + " is " + TypeName(result.type);
    case FileResult::Cause::Link:
        return "Not followed: " + NativeText(result.where) + " is a link of another user in a shared folder";
    case FileResult::Cause::File: break;
    }
    return SystemErrorText(result.error);
}

}  // namespace

wxString FileMessage(const char* firstLine, const wxString& path, const FileResult& result)
{
    const wxString message = FileMessage(firstLine, path, ReasonOf(result));
    switch (result.old) {
    case FileResult::OldFile::Untouched: break;
    case FileResult::OldFile::Restored: return message + "\nThe old file was put back as it was.";
    case FileResult::OldFile::CopyKept:
        return message + "\nThe old file could not be put back; its contents are kept in:\n" + NativeText(result.copy);
    case FileResult::OldFile::Lost: return message + "\nThe old file could not be put back.";
    }
    return message;
}

wxString WithWildcardExtension(const wxString& path, const wxString& wildcard)
{
    wxString extension;
    if (path.empty() || !wildcard.StartsWith("*.", &extension) || extension.empty())
        return path;
    const wxFileName name(path);
    // A date or a number at the end of a name ("17.12.2026") is part of it.
    const wxString ext = name.GetExt();
    if (!name.HasName() ||
        (name.HasExt() && !std::all_of(ext.begin(), ext.end(), [](wxUniChar c) { return c >= '0' && c <= '9'; })))
        return path;
    return path + "." + extension;
}

}  // namespace monitor
