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
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // Nobody else may read the file before it is complete.
    FileCalls calls;
    std::vector<mode_t> whileWritten;
    calls.write = [&whileWritten](int fd, const void* data, size_t size) {
        struct stat info;
        if (fstat(fd, &info) == 0)
            whileWritten.push_back(info.st_mode & 07777);
        return ::write(fd, data, size);
    };
    const FileResult created = ReplaceFile(fresh, "new", calls);
    umask(previous);
    EXPECT_EQ(whileWritten, std::vector<mode_t>{0600});
    ASSERT_TRUE(created);
    struct stat info;
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const std::string old = dir.File("old.xls");
    TempDir::Write(old, "old");
    ASSERT_EQ(chmod(old.c_str(), 0604), 0);
    whileWritten.clear();
    ASSERT_TRUE(ReplaceFile(old, "replaced", calls));
    EXPECT_EQ(whileWritten, std::vector<mode_t>{0600});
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
    // A name longer than the file system takes is said as such, not blamed
    // on the folder.
    const std::string longName = dir.File(std::string(300, 'a') + ".xls");
    EXPECT_EQ(Utf8(FileMessage(kCannotWrite, longName, ReplaceFile(longName, "new"))),
              "Could not write file:\n" + longName + "\n(File name too long)");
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

// "MemoryDump.txt" in the folder, with the old bytes and this mode.
std::string OldDump(const TempDir& dir, mode_t mode)
{
    const std::string path = dir.File("MemoryDump.txt");
    TempDir::Write(path, kOldBytes);
    chmod(path.c_str(), mode);
    return path;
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
        const std::string path = OldDump(dir, 0664);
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
        // A date or a number at the end is part of the name.
        {"/home/ann/K\xc3\xbchlraum 17.12.2026", "*.txt", "/home/ann/K\xc3\xbchlraum 17.12.2026.txt"},
        {"/home/ann/run.2", "*.xls", "/home/ann/run.2.xls"},
        {"/home/ann/run.2b", "*.xls", "/home/ann/run.2b"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Utf8(WithWildcardExtension(wxString::FromUTF8(row.typed), row.wildcard)), row.saved) << row.typed;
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

ino_t InodeOf(const std::string& path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

std::optional<std::string> Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    if (n < 0)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(n));
}

// A file with extended attributes (a browser's origin, a security label,
// an access list) is replaced by a new file that carries them: the rename
// way, which keeps the old file whole on any failure.
TEST(MonitorCoreFileReplace, ExtendedAttributesAndAccessListsGoWithTheRenamedFile)
{
    struct Row
    {
        const char* name;
        const char* attribute;
        // Sets the attribute; false: not on this machine or for this user.
        std::function<bool(const std::string& path)> set;
    };
    const Row rows[] = {
        {"browser's origin", "user.xdg.origin.url",
         [](const std::string& path) {
             const char url[] = "https://example.org/report.xls";
             return setxattr(path.c_str(), "user.xdg.origin.url", url, sizeof url - 1, 0) == 0;
         }},
        // Settable by root only where no security module claims the name.
        {"security label", "security.kol.label",
         [](const std::string& path) {
             const char label[] = "system_u:object_r:user_home_t:s0";
             return setxattr(path.c_str(), "security.kol.label", label, sizeof label - 1, 0) == 0;
         }},
        {"access list", "system.posix_acl_access",
         [](const std::string& path) {
             return std::system(("setfacl -m u:65534:rw '" + path + "' 2>/dev/null").c_str()) == 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = OldDump(dir, 0640);
        if (!row.set(path)) {
            std::cout << "not on this run: " << row.name << ": cannot be set here" << std::endl;
            continue;
        }
        const std::optional<std::string> value = Attribute(path, row.attribute);
        ASSERT_TRUE(value);
        const Owner before = OwnerOf(path);
        const ino_t oldInode = InodeOf(path);

        // A failed save leaves the old file, attributes and all.
        EXPECT_EQ(ReplaceFile(path, NewBytes(), FullDisk(100)).error, ENOSPC);
        EXPECT_EQ(TempDir::Read(path), kOldBytes);
        EXPECT_EQ(InodeOf(path), oldInode);

        ASSERT_TRUE(ReplaceFile(path, NewBytes()));
        EXPECT_EQ(TempDir::Read(path), NewBytes());
        EXPECT_NE(InodeOf(path), oldInode) << "written in place";
        EXPECT_EQ(Attribute(path, row.attribute), value);
        EXPECT_EQ(OwnerOf(path), before);
        EXPECT_EQ(dir.Names(), Names{"MemoryDump.txt"});
    }
}

// A file the rename cannot keep (a second hard link) is written in place.
// When that fails on the way, the old bytes go back; where even that fails,
// they are in a copy beside it that the message names.
TEST(MonitorCoreFileReplace, FailedWriteInPlacePutsTheOldBytesBack)
{
    // Writes fail with EIO once `room` bytes went in, for `failures` calls.
    const auto failing = [](size_t room, int failures) {
        FileCalls calls;
        auto left = std::make_shared<size_t>(room);
        auto more = std::make_shared<int>(failures);
        calls.write = [left, more](int fd, const void* data, size_t size) -> ssize_t {
            if (*left == 0 && *more != 0) {
                --*more;
                errno = EIO;
                return -1;
            }
            const ssize_t n = ::write(fd, data, *more == 0 ? size : std::min(size, *left));
            if (n > 0 && *more != 0)
                *left -= static_cast<size_t>(n);
            return n;
        };
        return calls;
    };
    struct Row
    {
        const char* step;
        std::function<FileCalls()> calls;
        int error;
        FileResult::OldFile old;
    };
    const Row rows[] = {
        {"write fails half-way", [&failing] { return failing(100, 1); }, EIO, FileResult::OldFile::Restored},
        {"flush fails",
         [] {
             FileCalls calls;
             auto once = std::make_shared<bool>(true);
             calls.sync = [once](int fd) {
                 if (std::exchange(*once, false)) {
                     errno = EIO;
                     return -1;
                 }
                 return ::fsync(fd);
             };
             return calls;
         },
         EIO, FileResult::OldFile::Restored},
        // A copy-on-write disk that fills during the write.
        {"every write fails after 100 bytes", [&failing] { return failing(100, -1); }, EIO,
         FileResult::OldFile::CopyKept},
        {"no room promised", [] { return FullDisk(0); }, ENOSPC, FileResult::OldFile::Untouched},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File("report.xls");
        const std::string old = NewBytes().substr(0, 3000) + "old end\r\n";
        TempDir::Write(path, old);
        ASSERT_EQ(link(path.c_str(), dir.File("copy.xls").c_str()), 0);

        const FileResult result = ReplaceFile(path, NewBytes(), row.calls());
        EXPECT_EQ(result.error, row.error);
        EXPECT_EQ(result.old, row.old);
        const std::string reason = "Could not write file:\n" + path + "\n(" + Utf8(SystemErrorText(row.error)) + ")";
        EXPECT_EQ(TempDir::Read(dir.File("copy.xls")), TempDir::Read(path)) << "the link was broken";
        if (row.old == FileResult::OldFile::CopyKept) {
            ASSERT_FALSE(result.copy.empty());
            EXPECT_EQ(TempDir::Read(result.copy), old);
            EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, result)),
                      reason + "\nThe old file could not be put back; its contents are kept in:\n" + result.copy);
            EXPECT_EQ(dir.Names().size(), 3u);
            continue;
        }
        EXPECT_EQ(TempDir::Read(path), old);
        EXPECT_EQ(dir.Names(), (Names{"copy.xls", "report.xls"}));
        EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, result)), row.old == FileResult::OldFile::Restored
                                                                     ? reason + "\nThe old file was put back as it was."
                                                                     : reason);
    }
}

// What the writer removes after a failure is what it made: a file swapped
// in under the temporary name meanwhile stays.
TEST(MonitorCoreFileReplace, CleanUpRemovesOnlyWhatTheWriterMade)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an old file" : "a new file");
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File("report.xls");
        if (existing)
            TempDir::Write(path, kOldBytes);
        FileCalls calls;
        std::string swapped;
        calls.write = [&dir, &swapped](int, const void*, size_t) -> ssize_t {
            for (const std::string& name : dir.Names()) {
                if (name[0] != '.')
                    continue;
                swapped = dir.File(name);
                TempDir::Write(dir.File("other"), "someone else's");
                rename(dir.File("other").c_str(), swapped.c_str());
            }
            errno = EIO;
            return -1;
        };
        EXPECT_EQ(ReplaceFile(path, "new", calls).error, EIO);
        ASSERT_FALSE(swapped.empty()) << "no temporary file was written";
        EXPECT_EQ(TempDir::Read(swapped), "someone else's");
        if (existing) {
            EXPECT_EQ(TempDir::Read(path), kOldBytes);
        }
    }
}

// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// A file system of its own on a loop device or in memory, mounted for the
// test's life (root only).
class Mounted
{
public:
    // kind: "ext4", "btrfs" or "tmpfs".
    Mounted(const TempDir& dir, const std::string& kind) : m_point(dir.File("mnt"))
    {
        if (geteuid() != 0) {
            m_why = "needs root to mount a file system";
            return;
        }
        mkdir(m_point.c_str(), 0755);
        const std::string image = dir.File("image");
        std::string make;
        if (kind == "tmpfs")
            make = "mount -t tmpfs -o size=2m kol " + Quoted(m_point);
        else
            make = "truncate -s 128M " + Quoted(image) + " && mkfs." + kind + " -q " +
                   (kind == "ext4" ? "-F " : "-f ") + Quoted(image) + " >/dev/null 2>&1 && mount -o loop " +
                   Quoted(image) + " " + Quoted(m_point);
        if (!Shell(make + " 2>/dev/null")) {
            m_why = "this machine does not mount " + kind + " here (no loop devices or no mkfs." + kind + ")";
            return;
        }
        m_ok = true;
    }
    ~Mounted()
    {
        // A busy mount is detached all the same, never left behind.
        if (m_ok && !Shell("umount " + Quoted(m_point) + " 2>/dev/null"))
            Shell("umount -l " + Quoted(m_point));
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    bool Ok() const { return m_ok; }
    const std::string& Why() const { return m_why; }
    std::string File(const std::string& name) const { return m_point + "/" + name; }

    // Fills the disk, then gives back about `room` bytes.
    void FillLeaving(size_t room) const
    {
        const std::string filler = File("filler");
        Shell("dd if=/dev/zero of=" + Quoted(filler) + " bs=64k status=none 2>/dev/null; sync");
        struct stat info;
        if (stat(filler.c_str(), &info) == 0 && static_cast<size_t>(info.st_size) > room)
            truncate(filler.c_str(), info.st_size - static_cast<off_t>(room));
        Shell("sync");
    }

private:
    std::string m_point;
    std::string m_why;
    bool m_ok = false;
};

// A disk that fills during a save, on a file system as users have them:
// btrfs writes even an overwrite into new blocks, tmpfs is taken here as a
// file system without fallocate. Both ways leave the old file byte for
// byte, or say where its bytes are.
TEST(MonitorCoreFileReplace, FullDiskOnRealFileSystemsKeepsTheOldFile)
{
    // No room promise at all: a file system without fallocate.
    FileCalls noFallocate;
    noFallocate.reserve = [](int, off_t) { return 0; };
    int mounted = 0;
    std::string why;
    for (const char* kind : {"ext4", "btrfs", "tmpfs"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const Mounted disk(dir, kind);
        if (!disk.Ok()) {
            std::cout << "not on this run: " << kind << ": " << disk.Why() << std::endl;
            why = disk.Why();
            continue;
        }
        ++mounted;
        struct Row
        {
            const char* way;
            const char* file;
            bool secondLink;
            const FileCalls* calls;
        };
        const FileCalls system;
        const Row rows[] = {
            {"rename", "own.xls", false, &system},
            {"in place", "linked.xls", true, &system},
            {"in place without fallocate", "nofallocate.xls", true, &noFallocate},
        };
        std::string old;
        for (int i = 0; old.size() < 48 * 1024; ++i)
            old += "old line " + std::to_string(i) + "\r\n";
        for (const Row& row : rows) {
            TempDir::Write(disk.File(row.file), old);
            if (row.secondLink) {
                ASSERT_EQ(link(disk.File(row.file).c_str(), disk.File(std::string(row.file) + ".link").c_str()), 0);
            }
        }
        // Room for a copy of an old file, not for the new one.
        disk.FillLeaving(256 * 1024);
        std::string bytes;
        for (int i = 0; bytes.size() < 1536 * 1024; ++i)
            bytes += "new line " + std::to_string(i) + "\r\n";
        for (const Row& row : rows) {
            SCOPED_TRACE(row.way);
            const std::string path = disk.File(row.file);
            const FileResult result = ReplaceFile(path, bytes, *row.calls);
            ASSERT_FALSE(result) << "the disk had room after all";
            if (result.old == FileResult::OldFile::CopyKept) {
                EXPECT_EQ(TempDir::Read(result.copy), old);
                EXPECT_NE(Utf8(FileMessage(kCannotWrite, path, result)).find(result.copy), std::string::npos);
            } else {
                EXPECT_NE(result.old, FileResult::OldFile::Lost);
                EXPECT_EQ(TempDir::Read(path), old);
            }
            if (row.secondLink) {
                EXPECT_EQ(TempDir::Read(path + ".link"), TempDir::Read(path));
            }
        }
    }
    if (mounted == 0)
        GTEST_SKIP() << why;
}

// The system's link and file protections (Debian's defaults), switched on
// for the test's run and put back after it.
class LinkProtections
{
public:
    LinkProtections()
    {
        for (auto& [name, value] : m_wanted) {
            std::ifstream in("/proc/sys/fs/" + name);
            std::string old;
            if (!(in >> old))
                return;
            m_old.emplace_back(name, old);
        }
        m_ok = geteuid() == 0;
        for (const auto& [name, value] : m_wanted)
            m_ok = m_ok && Set(name, value);
    }
    ~LinkProtections()
    {
        for (const auto& [name, value] : m_old)
            Set(name, value);
    }
    LinkProtections(const LinkProtections&) = delete;
    LinkProtections& operator=(const LinkProtections&) = delete;
    bool Ok() const { return m_ok; }

private:
    static bool Set(const std::string& name, const std::string& value)
    {
        std::ofstream out("/proc/sys/fs/" + name);
        out << value << std::endl;
        return static_cast<bool>(out);
    }
    std::vector<std::pair<std::string, std::string>> m_wanted = {
        {"protected_symlinks", "1"}, {"protected_regular", "2"}, {"protected_fifos", "1"}};
    std::vector<std::pair<std::string, std::string>> m_old;
    bool m_ok = false;
};

// Another user's sticky folder as /tmp is, and what a third one planted
// in it: with the protections on, the program writes nowhere a shell's
// "> file" by the same user could not.
TEST(MonitorCoreFileReplace, WritesNowhereAShellRedirectCouldNot)
{
    const LinkProtections protections;
    if (!protections.Ok())
        GTEST_SKIP() << "needs root to switch the system's link protections on";
    constexpr uid_t kFolderOwner = 65533;
    constexpr uid_t kPlanter = 65534;
    struct Row
    {
        const char* name;
        // Makes the case in the sticky folder; the path to write.
        std::function<std::string(const std::string& folder, const std::string& mine)> make;
    };
    const Row rows[] = {
        {"another user's file",
         [](const std::string& folder, const std::string&) {
             const std::string file = folder + "/MemoryDump.txt";
             TempDir::Write(file, "planted");
             chmod(file.c_str(), 0666);
             chown(file.c_str(), kPlanter, kPlanter);
             return file;
         }},
        {"another user's link to my file",
         [](const std::string& folder, const std::string& mine) {
             const std::string file = folder + "/MemoryDump.txt";
             symlink(mine.c_str(), file.c_str());
             lchown(file.c_str(), kPlanter, kPlanter);
             return file;
         }},
        {"my own file",
         [](const std::string& folder, const std::string&) {
             const std::string file = folder + "/MemoryDump.txt";
             TempDir::Write(file, "mine");
             return file;
         }},
        {"my own link to my file",
         [](const std::string& folder, const std::string& mine) {
             const std::string file = folder + "/MemoryDump.txt";
             symlink(mine.c_str(), file.c_str());
             return file;
         }},
        {"a new file", [](const std::string& folder, const std::string&) { return folder + "/MemoryDump.txt"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The shell and the program each meet the case afresh.
        std::string written[2];
        bool wrote[2] = {false, false};
        std::string mineAfter[2];
        for (int writer = 0; writer < 2; ++writer) {
            TempDir dir;
            ASSERT_TRUE(dir.ok());
            const std::string folder = dir.File("tmp");
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
            ASSERT_EQ(chown(folder.c_str(), kFolderOwner, kFolderOwner), 0);
            const std::string mine = dir.File("notes.txt");
            TempDir::Write(mine, "my notes");
            const std::string path = row.make(folder, mine);
            if (writer == 0)
                wrote[0] = Shell("printf 'new bytes' 2>/dev/null > " + Quoted(path));
            else
                wrote[1] = static_cast<bool>(ReplaceFile(path, "new bytes"));
            written[writer] = TempDir::Read(path);
            mineAfter[writer] = TempDir::Read(mine);
        }
        if (!wrote[0]) {
            EXPECT_FALSE(wrote[1]) << "the shell could not write there";
        }
        EXPECT_EQ(written[1], written[0]);
        EXPECT_EQ(mineAfter[1], mineAfter[0]);
    }
}

// In a folder others may write, a link is followed only when the writer or
// the folder's owner made it; another member's link is refused by name and
// the file it points at is left alone.
TEST(MonitorCoreFileReplace, AnotherUsersLinkInASharedFolderIsRefused)
{
    struct Row
    {
        const char* folder;
        mode_t mode;
    };
    const char* shared = std::getenv("KOL_SHARED_DIR");
    if (geteuid() != 0) {
        // The unprivileged run: a link the second account planted in a
        // folder of the group (scripts/test-unprivileged).
        if (!shared)
            GTEST_SKIP() << "needs root, or links of a second user (KOL_SHARED_DIR)";
        const std::string link = std::string(shared) + "/team/planted.txt";
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        const std::string notes = std::string(home) + "/notes.txt";
        TempDir::Write(notes, "my notes");
        const FileResult result = ReplaceFile(link, "new");
        EXPECT_EQ(result.cause, FileResult::Cause::Link);
        EXPECT_EQ(Utf8(FileMessage(kCannotWrite, link, result)), "Could not write file:\n" + link +
                                                                     "\n(Not followed: " + link +
                                                                     " is a link of another user in a shared folder)");
        EXPECT_EQ(CheckWritable(link).cause, FileResult::Cause::Link);
        EXPECT_EQ(TempDir::Read(notes), "my notes");
        unlink(notes.c_str());
        return;
    }
    constexpr uid_t kFolderOwner = 65533;
    constexpr uid_t kMember = 65534;
    for (const Row& row : {Row{"group folder", 02775}, Row{"sticky folder", 01777}, Row{"open folder", 0777}}) {
        SCOPED_TRACE(row.folder);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string folder = dir.File("shared");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), row.mode), 0);
        ASSERT_EQ(chown(folder.c_str(), kFolderOwner, kFolderOwner), 0);
        const std::string notes = dir.File("notes.txt");
        TempDir::Write(notes, "my notes");
        struct Link
        {
            const char* name;
            uid_t owner;
            bool followed;
        };
        for (const Link& l : {Link{"member.txt", kMember, false}, Link{"owner.txt", kFolderOwner, true},
                              Link{"mine.txt", geteuid(), true}}) {
            SCOPED_TRACE(l.name);
            const std::string link = folder + "/" + l.name;
            ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), l.owner, l.owner), 0);
            const FileResult result = ReplaceFile(link, l.name);
            EXPECT_EQ(static_cast<bool>(result), l.followed);
            if (!l.followed) {
                EXPECT_EQ(Utf8(FileMessage(kCannotWrite, link, result)),
                          "Could not write file:\n" + link + "\n(Not followed: " + link +
                              " is a link of another user in a shared folder)");
                EXPECT_EQ(CheckWritable(link).cause, FileResult::Cause::Link);
            }
            EXPECT_EQ(TempDir::Read(notes), l.followed ? l.name : "my notes");
            TempDir::Write(notes, "my notes");
        }
    }
}

}  // namespace
