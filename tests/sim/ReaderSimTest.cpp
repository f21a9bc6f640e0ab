// The readersim family table and the readersim command itself, run as a
// child process against a private port folder.
#include "Families.h"

#include "PtyLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kol::sim;

namespace {

// lstat looks at the entry itself, so a link counts even when its target is gone.
bool IsLink(const std::string& path)
{
    struct stat st
    {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Checks done before looking at the clock, so the condition runs at least once and one that is
// already true returns at once; otherwise it retries every 20 ms and gives up only after the
// deadline has passed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs readersim with the arguments; its output goes to a pipe.
struct Child
{
    // The child sends both stdout and stderr into the pipe and runs the binary with args after the
    // program path; _exit(127) ends a child whose execv failed without running the test program's
    // exit handlers. args is taken by value so that each element yields a writable char* for argv.
    explicit Child(std::vector<std::string> args)
    {
        int fds[2];
        // On a failed pipe, pid stays -1, which the tests check with ASSERT_GT(child.pid, 0).
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            std::vector<char*> argv{const_cast<char*>(READERSIM_PATH)};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(READERSIM_PATH, argv.data());
            _exit(127);
        }
        // The parent closes its write end, so once the child has exited, reads see end of file
        // instead of waiting.
        close(fds[1]);
        out = fds[0];
    }
    ~Child()
    {
        // A child that is still running, or that Wait never reaped, is killed and reaped so that
        // no process outlives the test.
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
    // Exit code, or -1 when it did not end normally within the time.
    int Wait(int timeoutMs)
    {
        int status = 0;
        // waitpid with WNOHANG returns the pid only once the child has ended, so WaitFor polls it
        // every 20 ms up to the limit.
        const bool done = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
        if (!done)
            return -1;
        // Marking the child as reaped keeps the destructor from signalling or waiting on a pid
        // that was already collected; death by a signal also returns -1.
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output()
    {
        std::string text;
        char buf[512];
        pollfd p{out, POLLIN, 0};
        // Reads until the pipe stays empty for 100 ms or reaches end of file, so it returns what
        // the child has written so far, not necessarily everything it will write.
        while (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, std::size_t(n));
        }
        return text;
    }

    pid_t pid = -1;
    int out = -1;
    bool exited = false;
};

std::vector<uint8_t> Exchange(const std::string& path, const std::vector<uint8_t>& request, uint8_t end)
{
    std::vector<uint8_t> got;
    // Talks to the reader through the link path with the terminal made raw; a failed open returns
    // an empty answer.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return got;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
        pollfd p{fd, POLLIN, 0};
        // Keeps reading until the last byte received equals end, or until 3 s pass with no data;
        // only an end value that finishes a chunk stops the loop, not one in its middle.
        while ((got.empty() || got.back() != end) && poll(&p, 1, 3000) > 0) {
            uint8_t buf[256];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
    }
    close(fd);
    return got;
}

std::string LinkTarget(const std::string& link)
{
    char buf[256];
    // readlink adds no terminating NUL, so only the n bytes it reports are used; an error or a
    // non-link gives an empty string.
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

// A HARTING reader's answer to its version request (no tag needed).
const std::vector<uint8_t> kHartingVersion = {0xFF, 0xFF, 0xFD, 0x3F, 0x11, 0x02, 0x96, 0x9F, 0xFE};
const std::vector<uint8_t> kHartingVersionAnswer = {0xFF, 0xFF, 0xFD, 0x11, 0x3F, 0x02, 0x00, 0x01, 0x02, 0x03,
                                                    0x04, 0x72, 0x20, 0x00, 0x00, 0x00, 0x00, 0x7B, 0xF5, 0xFE};

}  // namespace

TEST(ReaderSim, EveryFamilyStartsOnItsLinkAndRemovesIt)
{
    TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    std::vector<std::string> names;
    int com = 1;
    for (const ReaderFamily& family : ReaderFamilies()) {
        SCOPED_TRACE(family.name);
        names.push_back(family.name);
        // The lookup by name must return the very table entry, not a copy.
        EXPECT_EQ(FindReaderFamily(family.name), &family);
        SimTag tag;
        std::string error;
        const std::string link = ports.Ports() + "/com" + std::to_string(com);
        // Each family gets its own com number in the folder; the returned reader owns its link,
        // and resetting the reader must remove the link.
        auto reader = family.start(tag, ReaderStart{ports.Ports(), com, true}, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_TRUE(IsLink(link));
        reader.reset();
        EXPECT_FALSE(IsLink(link));
        ++com;
    }
    // At least three families exist, and the table's order of the first three is fixed.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"scemtec", "metratec", "harting"}));
    EXPECT_EQ(FindReaderFamily("nonesuch"), nullptr);
}

TEST(ReaderSim, StartFailureCarriesTheReason)
{
    TempPortFolder ports;
    const std::string file = ports.Root() + "/plain-file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    SimTag tag;
    std::string error;
    // A folder below a plain file cannot be made.
    auto reader = FindReaderFamily("metratec")->start(tag, ReaderStart{file + "/ports", 2, false}, error);
    EXPECT_FALSE(reader);
    // A refused start returns nothing and fills error with a reason.
    EXPECT_FALSE(error.empty());
}

TEST(ReaderSim, CommandServesUntilTerminatedThenRemovesTheLink)
{
    TempPortFolder ports;  // the child inherits XDG_CONFIG_HOME
    ASSERT_TRUE(ports.Ok());
    const std::string link = ports.Ports() + "/com5";
    Child child({"--family", "harting", "--com", "5", "--no-tag"});
    ASSERT_GT(child.pid, 0);
    // Starting the child takes time; on failure the output it has produced so far is printed with
    // the assertion.
    ASSERT_TRUE(WaitFor([&] { return IsLink(link); }, 10000)) << child.Output();

    // The reader answers; the tag switch reached the tag.
    EXPECT_EQ(Exchange(link, kHartingVersion, 0xFE), kHartingVersionAnswer);
    EXPECT_EQ(
        Exchange(link,
                 {0xFF, 0xFF, 0xFD, 0x3F, 0x11, 0x88, 0x10, 0x01, 0x35, 0x10, 0x00, 0x00, 0x02, 0x04, 0xC2, 0x51, 0xFE},
                 0xFE),
        (std::vector<uint8_t>{0xFF, 0xFF, 0xFD, 0x11, 0x3F, 0x88, 0x21, 0x26, 0x82, 0xFE}));

    // SIGTERM ends the command with exit code 0, after which the link must be gone.
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.Wait(10000), 0);
    EXPECT_FALSE(IsLink(link));
    const std::string out = child.Output();
    // The output names the pseudo-terminal the reader serves and the com name together with the
    // link path.
    EXPECT_NE(out.find("harting reader on /dev/pts/"), std::string::npos) << out;
    EXPECT_NE(out.find("linked as com5 (" + link + ")"), std::string::npos) << out;
}

TEST(ReaderSim, ListPortsShowsEveryLinkWithItsTarget)
{
    TempPortFolder ports;  // the child inherits XDG_CONFIG_HOME
    ASSERT_TRUE(ports.Ok());
    const std::string low = ports.Ports() + "/com2";
    const std::string high = ports.Ports() + "/com255";
    const std::string gone = ports.Root() + "/gone";
    ASSERT_EQ(symlink("/dev/null", low.c_str()), 0);
    ASSERT_EQ(symlink(gone.c_str(), high.c_str()), 0);  // dangling: still the operator's choice

    Child child({"--list-ports"});
    EXPECT_EQ(child.Wait(10000), 0);
    const std::string out = child.Output();
    // Names are padded to one width, so COM2 is followed by three spaces to line up with COM255,
    // and each line shows the link and its target, even when the target is missing.
    EXPECT_NE(out.find("COM2   " + low + " -> /dev/null\n"), std::string::npos) << out;
    EXPECT_NE(out.find("COM255 " + high + " -> " + gone + "\n"), std::string::npos) << out;
}

TEST(ReaderSim, CommandRejectsBadArguments)
{
    TempPortFolder ports;
    const struct
    {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "usage: readersim"},
        {{"--family", "nonesuch"}, "unknown family \"nonesuch\""},
        {{"--family", "scemtec", "--com", "0"}, "bad port number \"0\""},
        {{"--family", "scemtec", "--com", "3x"}, "bad port number \"3x\""},
        {{"--family", "scemtec", "--bogus"}, "unknown argument \"--bogus\""},
        {{"--family"}, "--family needs a value"},
        {{"--family", "scemtec", "--com"}, "--com needs a value"},
        {{"--family", "scemtec", "--speed"}, "--speed needs a value"},
        {{"--list-ports", "--com", "3"}, "--list-ports takes no other arguments"},
        {{"--family", "scemtec", "--list-ports"}, "--list-ports takes no other arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Child child(c.args);
        // Each bad argument set ends with exit code 2 and a message naming what was wrong.
        EXPECT_EQ(child.Wait(10000), 2);
        const std::string out = child.Output();
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

TEST(ReaderSim, SecondCommandOnAHeldLinkRefusesAndTheFirstKeepsIt)
{
    TempPortFolder ports;  // the children inherit XDG_CONFIG_HOME
    ASSERT_TRUE(ports.Ok());
    const std::string link = ports.Ports() + "/com4";
    Child first({"--family", "harting", "--com", "4"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return IsLink(link); }, 10000)) << first.Output();
    const std::string target = LinkTarget(link);

    Child second({"--family", "scemtec", "--com", "4"});
    // A second command on the held com4 exits with 1 and names the holder's process id, the
    // program and the terminal the link points to.
    EXPECT_EQ(second.Wait(10000), 1);
    const std::string out = second.Output();
    EXPECT_NE(out.find(link + " is held by process " + std::to_string(first.pid) + " (readersim) on " + target),
              std::string::npos)
        << out;

    // The first reader still answers on its own link.
    EXPECT_EQ(LinkTarget(link), target);
    EXPECT_EQ(Exchange(link, kHartingVersion, 0xFE), kHartingVersionAnswer);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.Wait(10000), 0);
    EXPECT_FALSE(IsLink(link));
}

TEST(ReaderSim, CommandRefusesAnOperatorsEntryAndLeavesIt)
{
    TempPortFolder ports;  // the children inherit XDG_CONFIG_HOME
    ASSERT_TRUE(ports.Ok());
    const std::string link = ports.Ports() + "/com5";
    const struct
    {
        const char* linkTo;  // null: a regular file
        const char* says;
    } cases[] = {
        {"/dev/ttyS0", "com5 is /dev/ttyS0, not a simulator's: choose another --com"},
        {nullptr, "com5 is a file, not a simulator's: choose another --com"},
    };
    // Each case puts the operator's entry in place, expects exit code 1 with its message, checks
    // that the entry is left as it was, and removes it so the next case starts without one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // A link is made when a target is named, otherwise a fresh regular file through O_EXCL;
        // close returns 0 only if that open succeeded.
        if (c.linkTo)
            ASSERT_EQ(symlink(c.linkTo, link.c_str()), 0);
        else
            ASSERT_EQ(close(open(link.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
        Child child({"--family", "harting", "--com", "5"});
        EXPECT_EQ(child.Wait(10000), 1);
        const std::string out = child.Output();
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        struct stat st
        {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.linkTo != nullptr);
        if (c.linkTo) {
            EXPECT_EQ(LinkTarget(link), c.linkTo);
        }
        unlink(link.c_str());
    }
}

TEST(ReaderSim, CommandTakesOverAStaleLink)
{
    TempPortFolder ports;  // the child inherits XDG_CONFIG_HOME
    ASSERT_TRUE(ports.Ok());
    const std::string link = ports.Ports() + "/com6";
    // What a simulator killed without a chance to clean up leaves behind.
    ASSERT_EQ(symlink("/dev/pts/999999", link.c_str()), 0);

    Child child({"--family", "harting", "--com", "6"});
    ASSERT_GT(child.pid, 0);
    // The child is ready once the link points somewhere other than the stale target, and the
    // reader must then answer through the replaced link.
    ASSERT_TRUE(WaitFor([&] { return LinkTarget(link) != "/dev/pts/999999"; }, 10000)) << child.Output();
    EXPECT_EQ(Exchange(link, kHartingVersion, 0xFE), kHartingVersionAnswer);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.Wait(10000), 0);
    EXPECT_FALSE(IsLink(link));
}
