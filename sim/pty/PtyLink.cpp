/*
 * Opens a pseudo-terminal pair with both sides raw and, when asked, publishes a comN symlink to
 * its slave in a port folder. The symlink is made only after LinkRefusal finds the name free or
 * stale, and the folder stays locked meanwhile. Open must succeed before WriteAll, ReadSome or
 * ReadExactly do anything; these then work on the non-blocking master with poll time-outs. Close
 * removes the symlink only while it still names this slave. TempPortFolder points XDG_CONFIG_HOME
 * at a throwaway tree, so that PortFolder() resolves inside it.
 */
#include "PtyLink.h"

#include "ComPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kol {
namespace sim {
namespace {

bool MakeRaw(int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // cfmakeraw turns off echo, line editing and signal characters; CLOCAL ignores modem lines and
    // CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    // VMIN 1 with VTIME 0 makes a read return as soon as one byte is there, with no inter-byte
    // timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Resets the descriptor to -1, so a later Close after HangUp, or the destructor after Close, does
// not close the number a second time.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Holds an exclusive lock on a folder while it lives, so that two links on
// one name are checked and made one after the other.
class FolderLock
{
public:
    explicit FolderLock(const std::string& dir) : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Retries only after a signal interrupts flock; if open or flock fails otherwise, the
        // object holds no lock.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() { CloseFd(m_fd); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// The processes that hold the master of the pseudo-terminal with this index,
// as "process 123 (readersim)"; empty when none can be seen (another user's).
std::string MasterHolders(long index)
{
    namespace fs = std::filesystem;
    std::string holders;
    std::error_code ec;
    // Errors from /proc end the walk quietly instead of throwing; names that are not all digits
    // (such as "self") are not processes.
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        bool holds = false;
        std::error_code fdEc;
        for (fs::directory_iterator fd(proc->path() / "fd", fdEc); !holds && !fdEc && fd != end; fd.increment(fdEc)) {
            std::error_code linkEc;
            const std::string target = fs::read_symlink(fd->path(), linkEc);
            // Only a descriptor whose target ends in "ptmx" is a pseudo-terminal master. Its
            // fdinfo line "tty-index:\t3" parses to 3 (strtol skips the tab), which matches
            // /dev/pts/3.
            if (linkEc || target.size() < 4 || target.compare(target.size() - 4, 4, "ptmx") != 0)
                continue;
            std::ifstream info(proc->path() / "fdinfo" / fd->path().filename());
            std::string line;
            while (std::getline(info, line))
                if (line.rfind("tty-index:", 0) == 0 && std::strtol(line.c_str() + 10, nullptr, 10) == index)
                    holds = true;
        }
        if (!holds)
            continue;
        std::string name;
        std::getline(std::ifstream(proc->path() / "comm"), name);
        // Builds "process 12 (readersim), process 40 (other)" for several holders.
        holders += (holders.empty() ? "process " : ", process ") + pid + " (" + name + ")";
    }
    return holders;
}

}  // namespace

std::string LinkRefusal(const std::string& link)
{
    struct stat linkStat, target;
    // No entry at all: the name is free.
    if (::lstat(link.c_str(), &linkStat) != 0)
        return "";
    const std::string name = link.substr(link.rfind('/') + 1);
    if (!S_ISLNK(linkStat.st_mode)) {
        const char* kind = S_ISREG(linkStat.st_mode)   ? "a file"
                           : S_ISDIR(linkStat.st_mode) ? "a folder"
                                                       : "a special file";
        return name + " is " + kind + ", not a simulator's";
    }
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n < 0)
        return name + " cannot be read: " + std::strerror(errno);
    path[n] = '\0';
    const std::string device = path;
    // A simulator's link names a pseudo-terminal by number and nothing else:
    // anything else is the operator's (a USB adapter, a built-in port).
    const std::string prefix = "/dev/pts/";
    // std::min keeps substr's start within the string; "/dev/pts/7" yields "7", and a short target
    // yields "".
    const std::string number = device.substr(std::min(device.size(), prefix.size()));
    if (device.rfind(prefix, 0) != 0 || number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return name + " is " + device + ", not a simulator's";
    // Stale: its pseudo-terminal gone, or the number given to a newer one.
    if (::stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return "";
    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    // A pts node changed after the link was written belongs to a newer pair that reused the
    // number, so the link is stale.
    if (later(target.st_ctim, linkStat.st_mtim))
        return "";
    std::string holders = MasterHolders(std::strtol(number.c_str(), nullptr, 10));
    if (holders.empty())
        holders = "a process this user cannot see";
    return link + " is held by " + holders + " on " + device;
}

PtyLink::~PtyLink()
{
    Close();
}

// Reads errno at once, so it must run before Close or any other call that could change errno.
void PtyLink::Fail(const char* what)
{
    m_error = std::string(what) + ": " + std::strerror(errno);
}

bool PtyLink::Open(int comNumber, const std::string& folder)
{
    // Reopening first drops the previous pair and its link.
    Close();
    m_error.clear();

    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        Fail("posix_openpt");
        return false;
    }
    // Non-blocking, so a simulator thread never hangs on a program that
    // stopped reading: WriteAll gives up after its time-out instead.
    const int flags = fcntl(m_master, F_GETFL);
    if (flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("master flags");
        Close();
        return false;
    }
    char name[128];
    // grantpt and unlockpt must come before the slave can be opened; ptsname_r writes the slave's
    // path into name.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        Fail("pty setup");
        Close();
        return false;
    }
    m_slavePath = name;
    // This slave descriptor is the link's own, and it keeps the master from seeing a hang-up
    // between the program's opens.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slave < 0) {
        Fail("open slave");
        Close();
        return false;
    }
    if (!MakeRaw(m_master) || !MakeRaw(m_slave)) {
        Fail("raw mode");
        Close();
        return false;
    }

    // With comNumber 0 or less only the pair is made, and no name is published.
    if (comNumber > 0) {
        const std::string dir = folder.empty() ? kol::PortFolder() : folder;
        if (dir.empty()) {
            m_error = "no port folder";
            Close();
            return false;
        }
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            m_error = "create " + dir + ": " + ec.message();
            Close();
            return false;
        }
        const std::string link = dir + "/com" + std::to_string(comNumber);
        // The lock lasts from LinkRefusal through the rename, so two simulators cannot both find
        // the same name free; it is released at the end of this block.
        const FolderLock lock(dir);
        const std::string held = LinkRefusal(link);
        if (!held.empty()) {
            m_error = held;
            Close();
            return false;
        }
        // Link under a temporary name, then rename over any stale entry, so
        // the name never points nowhere.
        const std::string tmp = link + ".tmp" + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        if (::symlink(m_slavePath.c_str(), tmp.c_str()) != 0) {
            Fail("symlink");
            Close();
            return false;
        }
        // rename replaces a stale symlink in one step. The pid in the temporary name keeps two
        // processes' temporaries apart.
        if (::rename(tmp.c_str(), link.c_str()) != 0) {
            Fail("rename link");
            ::unlink(tmp.c_str());
            Close();
            return false;
        }
        m_linkPath = link;
    }
    return true;
}

int ExclusiveFlag(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Where TIOCEXCL is set, open fails with EBUSY for everyone but root, so that refusal already
    // means held.
    if (fd < 0)
        return errno == EBUSY ? 1 : -1;
    int excl = -1;
    // TIOCGEXCL stores a nonzero int when the flag is set; any ioctl failure reports -1.
    if (::ioctl(fd, TIOCGEXCL, &excl) != 0)
        excl = -1;
    ::close(fd);
    return excl;
}

void PtyLink::Close()
{
    if (!m_linkPath.empty()) {
        // Leave the name alone when another simulator has taken it over.
        char target[256];
        const ssize_t n = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            // The check runs before m_slavePath is cleared below, because it needs that path. A
            // newer simulator that renamed its own link over the name keeps it.
            if (m_slavePath == target)
                ::unlink(m_linkPath.c_str());
        }
        m_linkPath.clear();
    }
    CloseFd(m_master);
    CloseFd(m_slave);
    m_slavePath.clear();
}

void PtyLink::HangUp()
{
    // The slave stays open. With the master at -1, later writes and reads return false or -1.
    CloseFd(m_master);
}

bool PtyLink::WriteAll(const void* data, std::size_t len, int timeoutMs)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (len > 0) {
        if (m_master < 0)
            return false;
        const ssize_t n = ::write(m_master, p, len);
        if (n > 0) {
            p += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        // A zero-byte write, EAGAIN and EINTR all lead to waiting for room. Any other error ends
        // the write.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        struct pollfd pfd = {m_master, POLLOUT, 0};
        // The time-out applies to each stall, not to the whole write: 300 bytes taken as 200 and
        // then 100 may wait twice.
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return false;
    }
    return true;
}

ssize_t PtyLink::ReadSome(void* buf, std::size_t cap, int timeoutMs)
{
    if (m_master < 0)
        return -1;
    if (cap == 0)
        return 0;
    for (;;) {
        struct pollfd pfd = {m_master, POLLIN, 0};
        const int r = ::poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        // Events without POLLIN, such as POLLHUP or POLLERR, count as errors.
        if (!(pfd.revents & POLLIN))
            return -1;
        const ssize_t n = ::read(m_master, buf, cap);
        // After EINTR or EAGAIN the loop polls again with the full timeoutMs.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n < 0 ? -1 : n;
    }
}

std::size_t PtyLink::ReadExactly(void* buf, std::size_t len, int timeoutMs)
{
    unsigned char* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = ReadSome(p + got, len - got, timeoutMs);
        // Stops at the first time-out or error, so a short count means no byte came within one
        // timeoutMs.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

TempPortFolder::TempPortFolder()
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) {
        m_hadXdg = true;
        m_oldXdg = old;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; mkdtemp overwrites the XXXXXX in the string
    // itself.
    std::string pattern = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
    pattern += "/kolports.XXXXXX";
    if (!::mkdtemp(&pattern[0]))
        return;
    m_root = pattern;
    if (::setenv("XDG_CONFIG_HOME", m_root.c_str(), 1) != 0)
        return;
    // Read after setenv, so the folder lies under the new root. Any earlier failure leaves m_ports
    // empty, and Ok() then returns false.
    const std::string ports = kol::PortFolder();
    std::error_code ec;
    std::filesystem::create_directories(ports, ec);
    if (!ec)
        m_ports = ports;
}

TempPortFolder::~TempPortFolder()
{
    // The old value is restored, or the variable removed, before the tree is deleted.
    if (m_hadXdg)
        ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (!m_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
}

}  // namespace sim
}  // namespace kol
