#include "FileIo.h"

#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>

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

// The file a path names: the target of a symbolic link, so that replacing
// it keeps the link.
std::string ResolvedPath(const std::string& path)
{
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

std::string FolderOf(const std::string& target)
{
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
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

}  // namespace

FileResult ReplaceFile(const wxString& path, const std::string& bytes, const FileCalls& calls)
{
    const std::string target = ResolvedPath(NativePath(path));
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return {EISDIR};
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return {errno};

    std::string temp;
    int fd = CreateBeside(target, &temp);
    if (fd < 0)
        return {errno};
    const auto fail = [&fd, &temp](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        return FileResult{error};
    };

    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = calls.write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            return fail(EIO);
        written += static_cast<size_t>(n);
    }
    if (calls.sync(fd) != 0)
        return fail(errno);
    // The descriptor is gone after close, whatever it reports.
    const int closed = calls.close(fd);
    const int closeError = errno;
    fd = -1;
    if (closed != 0)
        return fail(closeError);
    if (calls.rename(temp.c_str(), target.c_str()) != 0)
        return fail(errno);
    SyncFolderOf(target, calls);
    return {};
}

FileResult CheckWritable(const wxString& path)
{
    if (::access(NativePath(path).c_str(), W_OK) != 0)
        return {errno};
    return {};
}

FileResult ReadFileAtMost(const wxString& path, size_t maxBytes, std::string* bytes)
{
    bytes->clear();
    // Not blocking on open: a pipe without a writer reads as empty.
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    if (S_ISDIR(info.st_mode))
        return {EISDIR};
    if (S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) > maxBytes)
        return {EFBIG};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {errno};

    char block[4096];
    for (;;) {
        // One byte more than the bound tells a file that is too large.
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

}  // namespace monitor
