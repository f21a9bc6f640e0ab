#include "ConfigFields.h"
#include "FileFaults.h"
#include "FileIo.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace monitor;

namespace {

using Names = std::vector<std::string>;

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A report-sized text.
std::string NewBytes()
{
    std::string bytes;
    for (int i = 0; bytes.size() < 10000; ++i)
        bytes += "01.02.2026 10:" + std::to_string(10 + i % 50) + "\t 21.50\r\n";
    return bytes;
}

// The folder is made read-only for the test's life; whoever may write
// anyway (root) cannot see the failure.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const std::string& folder) : m_folder(folder)
    {
        m_ok = chmod(folder.c_str(), 0555) == 0 && access(folder.c_str(), W_OK) != 0;
    }
    ~ReadOnlyFolder() { chmod(m_folder.c_str(), 0755); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool Refuses() const { return m_ok; }

private:
    std::string m_folder;
    bool m_ok = false;
};

// The two ways a file is replaced: report and dump bytes as they are, and a
// preset saved into an existing one.
struct Writer
{
    const char* name;
    const char* file;
    std::function<FileResult(const std::string& path, const FileCalls& calls)> write;
};

const Writer kWriters[] = {
    {"report or dump", "MonitorData_20260201_101010.xls",
     [](const std::string& path, const FileCalls& calls) { return ReplaceFile(path, NewBytes(), calls); }},
    {"preset", "ConfigurationData.txt",
     [](const std::string& path, const FileCalls& calls) {
         ConfigValues values;
         values.startupTime = 42;
         return SavePreset(path, values, calls);
     }},
};

const char kOldBytes[] = "Value_STARTUP=7\r\nComment=an older file\r\n";

// Each step of the replacement failing in turn: the old file is as it was,
// no temporary file is left, and the message names the file and the reason.
TEST(MonitorCoreFileReplace, AnyFailedStepKeepsTheOldFileAndLeavesNoTemporary)
{
    struct Row
    {
        const char* step;
        std::function<FileCalls()> calls;
        int error;
        const char* reason;
    };
    const Row rows[] = {
        // Room for part of the file, fewer bytes than even a preset has.
        {"disk full after 100 bytes", [] { return FullDisk(100); }, ENOSPC, "No space left on device"},
        {"disk full from the start", [] { return FullDisk(0); }, ENOSPC, "No space left on device"},
        {"flush fails",
         [] {
             FileCalls calls;
             calls.sync = [](int) {
                 errno = EIO;
                 return -1;
             };
             return calls;
         },
         EIO, "Input/output error"},
        // A network file system may report a full disk only on close.
        {"close fails",
         [] {
             FileCalls calls;
             calls.close = [](int fd) {
                 ::close(fd);
                 errno = ENOSPC;
                 return -1;
             };
             return calls;
         },
         ENOSPC, "No space left on device"},
        {"rename fails",
         [] {
             FileCalls calls;
             calls.rename = [](const char*, const char*) {
                 errno = EXDEV;
                 return -1;
             };
             return calls;
         },
         EXDEV, "Invalid cross-device link"},
    };
    for (const Writer& writer : kWriters) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(writer.name) + ": " + row.step);
            TempDir dir;
            ASSERT_TRUE(dir.ok());
            const std::string path = dir.File(writer.file);
            TempDir::Write(path, kOldBytes);

            const FileResult result = writer.write(path, row.calls());
            EXPECT_EQ(result.error, row.error);
            EXPECT_EQ(TempDir::Read(path), kOldBytes);
            EXPECT_EQ(dir.Names(), Names{writer.file});
            EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, result)),
                      "Could not write file:\n" + path + "\n(" + row.reason + ")");
        }
    }
}

TEST(MonitorCoreFileReplace, ShortAndInterruptedWritesStillWriteEveryByte)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("MemoryDump.txt");
    TempDir::Write(path, std::string(20000, 'x'));  // a longer old file leaves no tail
    FileCalls calls;
    int call = 0;
    calls.write = [&call](int fd, const void* data, size_t size) -> ssize_t {
        if (++call % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<size_t>(size, 1000));
    };
    ASSERT_TRUE(ReplaceFile(path, NewBytes(), calls));
    EXPECT_EQ(TempDir::Read(path), NewBytes());
    EXPECT_EQ(dir.Names(), Names{"MemoryDump.txt"});
}

TEST(MonitorCoreFileReplace, NewFileFollowsTheUmaskAndAnOldOneKeepsItsMode)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const mode_t previous = umask(027);
    const std::string fresh = dir.File("new.xls");
    const FileResult created = ReplaceFile(fresh, "new");
    umask(previous);
    ASSERT_TRUE(created);
    struct stat info;
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const std::string old = dir.File("old.xls");
    TempDir::Write(old, "old");
    ASSERT_EQ(chmod(old.c_str(), 0604), 0);
    ASSERT_TRUE(ReplaceFile(old, "replaced"));
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(TempDir::Read(old), "replaced");
}

TEST(MonitorCoreFileReplace, LinkStaysALinkToTheReplacedFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.File("data").c_str(), 0755), 0);
    const std::string target = dir.File("data/MemoryDump.txt");
    TempDir::Write(target, "old");
    const std::string link = dir.File("MemoryDump.txt");
    ASSERT_EQ(symlink("data/MemoryDump.txt", link.c_str()), 0);

    ASSERT_TRUE(ReplaceFile(link, "new"));
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(TempDir::Read(target), "new");
    EXPECT_EQ(dir.Names(), (Names{"MemoryDump.txt", "data"}));
}

TEST(MonitorCoreFileReplace, WhatStandsInTheWayIsLeftAlone)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A folder where the file should be.
    ASSERT_EQ(mkdir(dir.File("MemoryDump.txt").c_str(), 0755), 0);
    EXPECT_EQ(ReplaceFile(dir.File("MemoryDump.txt"), "new").error, EISDIR);
    // A folder that does not exist.
    EXPECT_EQ(ReplaceFile(dir.File("no/such/folder/report.xls"), "new").error, ENOENT);
    EXPECT_EQ(dir.Names(), Names{"MemoryDump.txt"});
}

// A read-only folder stops only new files: a file in it that may be written
// to is written in place, as it always was; one that may not is left alone.
// Runs unprivileged only: root writes into any folder and any file.
TEST(MonitorCoreFileReplace, ReadOnlyFolderWritesItsFilesInPlaceAndRefusesNewOnes)
{
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File(writer.file);
        TempDir::Write(path, kOldBytes);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        {
            const ReadOnlyFolder readOnly(dir.File(""));
            if (!readOnly.Refuses())
                GTEST_SKIP() << "this user may write into any folder";
            // A full disk still keeps the old bytes: room is reserved first.
            const FileResult full = writer.write(path, FullDisk(0));
            EXPECT_EQ(full.error, ENOSPC);
            EXPECT_EQ(TempDir::Read(path), kOldBytes);

            ASSERT_TRUE(writer.write(path, FileCalls()));
            EXPECT_NE(TempDir::Read(path), kOldBytes);

            const std::string fresh = dir.File("new.xls");
            const FileResult refused = ReplaceFile(fresh, "new");
            EXPECT_EQ(refused.error, EACCES);
            EXPECT_EQ(Utf8(FileMessage(kCannotWrite, fresh, refused)),
                      "Could not write file:\n" + fresh + "\n(The folder does not allow it: " +
                          fresh.substr(0, fresh.rfind('/')) + ": Permission denied)");
        }
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(dir.Names(), Names{writer.file});

        // A file that may not be written to, in a folder that may.
        const std::string before = TempDir::Read(path);
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        EXPECT_EQ(CheckWritable(path).error, EACCES);
        const FileResult result = writer.write(path, FileCalls());
        EXPECT_EQ(result.error, EACCES);
        EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, result)),
                  "Could not write file:\n" + path + "\n(Permission denied)");
        EXPECT_EQ(TempDir::Read(path), before);
        EXPECT_EQ(dir.Names(), Names{writer.file});
    }
}

struct Owner
{
    uid_t uid;
    gid_t gid;
    mode_t mode;
    nlink_t links;
};

Owner OwnerOf(const std::string& path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), info.st_nlink};
}

bool operator==(const Owner& a, const Owner& b)
{
    return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode && a.links == b.links;
}

std::ostream& operator<<(std::ostream& out, const Owner& o)
{
    return out << o.uid << ":" << o.gid << " mode " << std::oct << o.mode << std::dec << " links " << o.links;
}

// A group of this process other than the one its new files get, if any.
std::optional<gid_t> SecondGroup()
{
    gid_t groups[64];
    const int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] != getegid())
            return groups[i];
    return std::nullopt;
}

// Whatever way a file is written, it stays the user's: owner, group, mode,
// links and other names of it are kept, and nothing is left beside it.
TEST(MonitorCoreFileReplace, FileKeepsOwnerGroupModeAndLinks)
{
    struct Row
    {
        const char* name;
        // Makes the file at path as the case needs; false: not on this
        // machine or for this user (the message says why).
        std::function<bool(const std::string& path, std::string* why)> make;
    };
    const Row rows[] = {
        {"own file", [](const std::string&, std::string*) { return true; }},
        {"second hard link",
         [](const std::string& path, std::string*) { return link(path.c_str(), (path + ".other").c_str()) == 0; }},
        {"another group of the writer",
         [](const std::string& path, std::string* why) {
             const std::optional<gid_t> group = geteuid() == 0 ? std::optional<gid_t>(12345) : SecondGroup();
             *why = "this user is in one group only";
             return group && chown(path.c_str(), static_cast<uid_t>(-1), *group) == 0;
         }},
        {"another owner",
         [](const std::string& path, std::string* why) {
             *why = "only root gives a file away here; the shared files of the unprivileged run show it";
             return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
         }},
        {"extended attribute",
         [](const std::string& path, std::string* why) {
             *why = "this file system keeps no user attributes";
             return setxattr(path.c_str(), "user.kol.note", "kept", 4, 0) == 0;
         }},
        {"set-group-id mode", [](const std::string& path, std::string*) { return chmod(path.c_str(), 02664) == 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File("MemoryDump.txt");
        TempDir::Write(path, kOldBytes);
        ASSERT_EQ(chmod(path.c_str(), 0664), 0);
        std::string why;
        if (!row.make(path, &why)) {
            std::cout << "not on this run: " << row.name << ": " << why << std::endl;
            continue;
        }
        const Owner before = OwnerOf(path);
        const Names names = dir.Names();
        ASSERT_TRUE(ReplaceFile(path, "new bytes\r\n"));
        EXPECT_EQ(TempDir::Read(path), "new bytes\r\n");
        EXPECT_EQ(OwnerOf(path), before);
        EXPECT_EQ(dir.Names(), names);
        if (before.links > 1) {
            EXPECT_EQ(TempDir::Read(path + ".other"), "new bytes\r\n");
        }
        char value[8] = {};
        if (getxattr(path.c_str(), "user.kol.note", value, sizeof value) >= 0) {
            EXPECT_STREQ(value, "kept");
        }
    }
}

// Files another account keeps where the writer's group may write: a
// group-shared folder and a sticky one (folders and files made by
// scripts/test-unprivileged for the run as an ordinary user).
TEST(MonitorCoreFileReplace, AnotherMembersFilesKeepTheirOwner)
{
    const char* shared = std::getenv("KOL_SHARED_DIR");
    if (!shared || geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user and files of a second one (KOL_SHARED_DIR)";
    for (const char* file : {"group/FileIo.xls", "sticky/FileIo.txt"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string(shared) + "/" + file;
        const Owner before = OwnerOf(path);
        ASSERT_NE(before.uid, geteuid()) << "the shared file belongs to a second user";
        const std::string folder = path.substr(0, path.rfind('/'));
        const auto names = [&folder] {
            Names all;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                all.push_back(entry.path().filename().string());
            std::sort(all.begin(), all.end());
            return all;
        };
        const Names was = names();
        const std::string bytes = "written by " + std::to_string(geteuid()) + " for " + file + "\r\n";
        ASSERT_TRUE(ReplaceFile(path, bytes));
        EXPECT_EQ(TempDir::Read(path), bytes);
        EXPECT_EQ(OwnerOf(path), before);
        EXPECT_EQ(names(), was);
    }
}

// Links are followed, also to a file yet to be made; what is no regular
// file is refused with its name and left as it is.
TEST(MonitorCoreFileReplace, LinksAreFollowedAndOtherKindsRefused)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.File("data").c_str(), 0755), 0);
    ASSERT_EQ(symlink("data/report.xls", dir.File("dangling.xls").c_str()), 0);
    ASSERT_EQ(symlink("dangling.xls", dir.File("chain.xls").c_str()), 0);
    ASSERT_TRUE(ReplaceFile(dir.File("chain.xls"), "made"));
    EXPECT_EQ(TempDir::Read(dir.File("data/report.xls")), "made");
    struct stat info;
    ASSERT_EQ(lstat(dir.File("chain.xls").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat(dir.File("dangling.xls").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A dangling link into a folder that is not there names that folder.
    ASSERT_EQ(symlink("gone/report.xls", dir.File("lost.xls").c_str()), 0);
    const FileResult lost = ReplaceFile(dir.File("lost.xls"), "x");
    EXPECT_EQ(Utf8(FileMessage(kCannotWrite, "lost.xls", lost)),
              "Could not write file:\nlost.xls\n(The folder does not allow it: " + dir.File("gone") +
                  ": No such file or directory)");

    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", dir.File("pipe.xls").c_str()), 0);
    struct Row
    {
        std::string path;
        std::string named;
        const char* kind;
        mode_t type;
    };
    const Row rows[] = {
        {dir.File("pipe"), dir.File("pipe"), "a named pipe (FIFO)", S_IFIFO},
        {dir.File("pipe.xls"), dir.File("pipe"), "a named pipe (FIFO)", S_IFIFO},
        {dir.File("data"), dir.File("data"), "a folder", S_IFDIR},
        {"/dev/null", "/dev/null", "a character device", S_IFCHR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        for (const FileResult& result : {ReplaceFile(row.path, "x"), CheckWritable(row.path)}) {
            EXPECT_EQ(result.cause, FileResult::Cause::NotRegular);
            EXPECT_EQ(Utf8(FileMessage(kCannotWrite, row.path, result)), "Could not write file:\n" + row.path +
                                                                             "\n(Not a regular file: " + row.named +
                                                                             " is " + row.kind + ")");
        }
        ASSERT_EQ(stat(row.path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, row.type);
    }
    EXPECT_EQ(dir.Names(), (Names{"chain.xls", "dangling.xls", "data", "lost.xls", "pipe", "pipe.xls"}));
}

// A file the rename cannot keep is written in place; a full disk still
// leaves it as it was, since room is reserved before a byte changes.
TEST(MonitorCoreFileReplace, FullDiskKeepsAFileWrittenInPlace)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("report.xls");
    TempDir::Write(path, kOldBytes);
    ASSERT_EQ(link(path.c_str(), dir.File("copy.xls").c_str()), 0);
    const FileResult full = ReplaceFile(path, NewBytes(), FullDisk(100));
    EXPECT_EQ(full.error, ENOSPC);
    EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, full)),
              "Could not write file:\n" + path + "\n(No space left on device)");
    EXPECT_EQ(TempDir::Read(path), kOldBytes);
    EXPECT_EQ(TempDir::Read(dir.File("copy.xls")), kOldBytes);
    EXPECT_EQ(dir.Names(), (Names{"copy.xls", "report.xls"}));
}

TEST(MonitorCoreFileNames, TypedNameGetsTheWildcardsExtension)
{
    struct Row
    {
        const char* typed;
        const char* wildcard;
        const char* saved;
    };
    const Row rows[] = {
        {"/home/ann/mypreset", "*.txt", "/home/ann/mypreset.txt"},
        {"myreport", "*.xls", "myreport.xls"},
        {"/home/ann/myreport.csv", "*.xls", "/home/ann/myreport.csv"},
        {"/home/ann/preset.txt", "*.txt", "/home/ann/preset.txt"},
        {"/data.d/report", "*.xls", "/data.d/report.xls"},
        {"/home/ann/.hidden", "*.txt", "/home/ann/.hidden.txt"},
        {"", "*.txt", ""},
        {"/home/ann/any", "*", "/home/ann/any"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Utf8(WithWildcardExtension(row.typed, row.wildcard)), row.saved) << row.typed;
}

TEST(MonitorCoreFileRead, ReadsUpToTheBoundAndRefusesMore)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Row
    {
        size_t size;
        int error;
    };
    for (const Row& row : {Row{99, 0}, Row{100, 0}, Row{101, EFBIG}, Row{100000, EFBIG}}) {
        SCOPED_TRACE(row.size);
        const std::string path = dir.File("file.txt");
        const std::string content(row.size, 'a');
        TempDir::Write(path, content);
        std::string bytes = "stale";
        EXPECT_EQ(ReadFileAtMost(path, 100, &bytes).error, row.error);
        EXPECT_EQ(bytes, row.error == 0 ? content : "");
    }
    std::string bytes;
    EXPECT_EQ(ReadFileAtMost(dir.File("none.txt"), 100, &bytes).error, ENOENT);
    EXPECT_EQ(ReadFileAtMost(dir.File(""), 100, &bytes).error, EISDIR);
}

}  // namespace
