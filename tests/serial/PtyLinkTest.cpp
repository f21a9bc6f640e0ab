/*
 * Tests PtyLink, which opens a pseudo-terminal and links its slave as comN in a port folder. Bytes
 * must pass both ways unchanged, and the link must go away when the object is closed or destroyed.
 * A comN entry held by a live simulator, or one that is the operator's own, is refused with a
 * message naming it. An entry whose pseudo-terminal is gone, or whose number a newer one took, is
 * replaced. A write that nobody reads gives up after its time limit.
 */
#include "PtyLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// readlink writes no terminating NUL, so the length it returns makes the string; a missing entry
// or one that is not a link gives an empty string.
std::string LinkTarget(const std::string& link)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(SerialPtyLink, LinksSlaveAndCarriesBytesBothWays)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    std::string link;
    {
        kol::sim::PtyLink pty;
        ASSERT_TRUE(pty.Open(5)) << pty.Error();
        link = ports.Ports() + "/com5";
        EXPECT_EQ(pty.LinkPath(), link);
        EXPECT_EQ(LinkTarget(link), pty.SlavePath());

        const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // CR, LF, ETX, XON, XOFF and DEL are bytes a terminal line discipline could act on; they
        // must arrive exactly as written.
        const std::string out("A\r\n\x03\x11\x13\x7f", 7);
        ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        std::string got(out.size(), '\0');
        EXPECT_EQ(pty.ReadExactly(&got[0], got.size(), 2000), out.size());
        EXPECT_EQ(got, out);

        // NUL and 0x04, which ends input on a terminal in canonical mode, must also pass
        // unchanged.
        const std::string in("\r\x00\x04z", 4);
        ASSERT_TRUE(pty.WriteAll(in.data(), in.size()));
        std::string back(in.size(), '\0');
        std::size_t n = 0;
        while (n < back.size()) {
            const ssize_t r = read(fd, &back[n], back.size() - n);
            ASSERT_GT(r, 0);
            n += static_cast<std::size_t>(r);
        }
        EXPECT_EQ(back, in);

        // The program closing its side is no hang-up for the simulator.
        close(fd);
        // Once the program side is closed, writes still succeed and a short read returns 0, not
        // the -1 seen after HangUp.
        EXPECT_TRUE(pty.WriteAll("x", 1));
        char c;
        EXPECT_EQ(pty.ReadSome(&c, 1, 50), 0);
    }
    EXPECT_FALSE(Exists(link));
}

TEST(SerialPtyLink, CreatesFolderAndLeavesAHeldLinkAlone)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    const std::string folder = ports.Root() + "/deeper/ports";
    const std::string link = folder + "/com2";

    kol::sim::PtyLink first;
    // The folder two levels down does not exist yet; Open creates it.
    ASSERT_TRUE(first.Open(2, folder)) << first.Error();
    EXPECT_EQ(LinkTarget(link), first.SlavePath());

    // A second simulator on the same name is refused, told who holds it.
    kol::sim::PtyLink second;
    EXPECT_FALSE(second.Open(2, folder));
    EXPECT_FALSE(second.IsOpen());
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    // The refusal names the link, the holder's process id and command name as /proc/self/comm
    // gives it, and the slave it points to.
    EXPECT_EQ(second.Error(),
              link + " is held by process " + std::to_string(getpid()) + " (" + self + ") on " + first.SlavePath());
    EXPECT_EQ(LinkTarget(link), first.SlavePath());

    // Close removes the link, which frees the number for the second simulator.
    first.Close();
    EXPECT_FALSE(Exists(link));
    ASSERT_TRUE(second.Open(2, folder)) << second.Error();
    EXPECT_EQ(LinkTarget(link), second.SlavePath());
}

// Entries a new link replaces: a simulator's whose pseudo-terminal is gone.
TEST(SerialPtyLink, ReplacesAStaleEntry)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    const std::string link = ports.Ports() + "/com3";
    kol::sim::PtyLink newer;
    // Opened without a number only to get a live slave path for the second case.
    ASSERT_TRUE(newer.Open()) << newer.Error();
    const struct
    {
        const char* name;
        std::string target;
        bool backdated;  // the link older than its target
    } cases[] = {
        {"pseudo-terminal gone", "/dev/pts/999999", false},
        {"its number taken by a newer pseudo-terminal", newer.SlavePath(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        if (c.backdated) {
            // Setting the link's own times an hour back, without following it, makes the link
            // older than its target.
            const timespec hourAgo{time(nullptr) - 3600, 0};
            const timespec times[2] = {hourAgo, hourAgo};
            ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        // An empty refusal means the entry may be replaced.
        EXPECT_EQ(kol::sim::LinkRefusal(link), "");
        kol::sim::PtyLink pty;
        ASSERT_TRUE(pty.Open(3)) << pty.Error();
        EXPECT_EQ(LinkTarget(link), pty.SlavePath());
        pty.Close();
        EXPECT_FALSE(Exists(link));
    }
}

// The operator's own entries (a USB adapter's name, a built-in port, a file
// or folder of that name) are refused, named, and still there afterwards.
TEST(SerialPtyLink, RefusesAnEntryThatIsNotASimulators)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    const std::string link = ports.Ports() + "/com5";
    // The adapter need not be plugged in; the name alone marks the entry as the operator's.
    const std::string adapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    enum Kind
    {
        Link,
        File,
        Folder
    };
    const struct
    {
        Kind kind;
        std::string target;
        std::string says;
    } cases[] = {
        {Link, "/dev/ttyS0", "com5 is /dev/ttyS0, not a simulator's"},
        {Link, adapter, "com5 is " + adapter + ", not a simulator's"},  // unplugged: still the operator's
        {Link, "/dev/null", "com5 is /dev/null, not a simulator's"},
        {Link, "/dev/pts/ptmx", "com5 is /dev/pts/ptmx, not a simulator's"},
        {Link, "pts/4", "com5 is pts/4, not a simulator's"},
        {File, "", "com5 is a file, not a simulator's"},
        {Folder, "", "com5 is a folder, not a simulator's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        switch (c.kind) {
        case Link: ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0); break;
        case File: std::ofstream(link) << "operator's notes\n"; break;
        case Folder: ASSERT_EQ(mkdir(link.c_str(), 0755), 0); break;
        }
        EXPECT_EQ(kol::sim::LinkRefusal(link), c.says);
        {
            kol::sim::PtyLink pty;
            EXPECT_FALSE(pty.Open(5));
            EXPECT_FALSE(pty.IsOpen());
            EXPECT_EQ(pty.Error(), c.says);
        }
        // After the refusal the entry must still be there, unchanged, and each kind is removed so
        // the next case starts from an empty name.
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        switch (c.kind) {
        case Link:
            EXPECT_EQ(LinkTarget(link), c.target);
            unlink(link.c_str());
            break;
        case File: {
            std::string text;
            std::getline(std::ifstream(link), text);
            EXPECT_EQ(text, "operator's notes");
            unlink(link.c_str());
            break;
        }
        case Folder:
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            rmdir(link.c_str());
            break;
        }
    }
}

TEST(SerialPtyLink, WriteGivesUpWhenTheProgramStopsReading)
{
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open()) << pty.Error();
    // The test relies on 4 MiB being more than the pseudo-terminal holds unread, so with no reader
    // the write runs out of its 100 ms.
    const std::string big(4 * 1024 * 1024, 'x');
    EXPECT_FALSE(pty.WriteAll(big.data(), big.size(), 100));
    // After HangUp, writes fail and reads return -1 at once.
    pty.HangUp();
    EXPECT_FALSE(pty.WriteAll("x", 1));
    char c;
    EXPECT_EQ(pty.ReadSome(&c, 1, 10), -1);
}

TEST(SerialPtyLink, WithoutNumberMakesNoLink)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    // With no number, Open makes no link but still gives a usable master and a slave under
    // /dev/pts/.
    ASSERT_TRUE(pty.Open()) << pty.Error();
    EXPECT_TRUE(pty.LinkPath().empty());
    EXPECT_GE(pty.MasterFd(), 0);
    EXPECT_EQ(pty.SlavePath().rfind("/dev/pts/", 0), 0u);
}

}  // namespace
