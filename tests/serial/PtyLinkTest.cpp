#include "PtyLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

std::string LinkTarget(const std::string& link)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
}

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
        const std::string out("A\r\n\x03\x11\x13\x7f", 7);
        ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        std::string got(out.size(), '\0');
        EXPECT_EQ(pty.ReadExactly(&got[0], got.size(), 2000), out.size());
        EXPECT_EQ(got, out);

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
        EXPECT_TRUE(pty.WriteAll("x", 1));
        char c;
        EXPECT_EQ(pty.ReadSome(&c, 1, 50), 0);
    }
    EXPECT_FALSE(Exists(link));
}

TEST(SerialPtyLink, CreatesFolderAndReplacesStaleEntry)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    const std::string folder = ports.Root() + "/deeper/ports";
    const std::string link = folder + "/com2";

    kol::sim::PtyLink first;
    ASSERT_TRUE(first.Open(2, folder)) << first.Error();
    EXPECT_EQ(LinkTarget(link), first.SlavePath());

    // A second simulator takes the name over; the first one's close must not
    // remove the link that is no longer its own.
    kol::sim::PtyLink second;
    ASSERT_TRUE(second.Open(2, folder)) << second.Error();
    EXPECT_EQ(LinkTarget(link), second.SlavePath());
    first.Close();
    EXPECT_EQ(LinkTarget(link), second.SlavePath());
    second.Close();
    EXPECT_FALSE(Exists(link));
}

TEST(SerialPtyLink, WriteGivesUpWhenTheProgramStopsReading)
{
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open()) << pty.Error();
    const std::string big(4 * 1024 * 1024, 'x');
    EXPECT_FALSE(pty.WriteAll(big.data(), big.size(), 100));
    pty.HangUp();
    EXPECT_FALSE(pty.WriteAll("x", 1));
    char c;
    EXPECT_EQ(pty.ReadSome(&c, 1, 10), -1);
}

TEST(SerialPtyLink, WithoutNumberMakesNoLink)
{
    kol::sim::TempPortFolder ports;
    kol::sim::PtyLink pty;
    ASSERT_TRUE(pty.Open()) << pty.Error();
    EXPECT_TRUE(pty.LinkPath().empty());
    EXPECT_GE(pty.MasterFd(), 0);
    EXPECT_EQ(pty.SlavePath().rfind("/dev/pts/", 0), 0u);
}

}  // namespace
