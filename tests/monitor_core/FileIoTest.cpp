#include "ConfigFields.h"
#include "FileFaults.h"
#include "FileIo.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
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
            EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, result.error)),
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

// Runs unprivileged only: root writes into any folder and any file.
TEST(MonitorCoreFileReplace, ReadOnlyFolderAndFileKeepTheOldFile)
{
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File(writer.file);
        TempDir::Write(path, kOldBytes);
        {
            const ReadOnlyFolder readOnly(dir.File(""));
            if (!readOnly.Refuses())
                GTEST_SKIP() << "this user may write into any folder";
            const FileResult result = writer.write(path, FileCalls());
            EXPECT_EQ(result.error, EACCES);
            EXPECT_EQ(Utf8(FileMessage(kCannotWrite, path, result.error)),
                      "Could not write file:\n" + path + "\n(Permission denied)");
        }
        EXPECT_EQ(TempDir::Read(path), kOldBytes);
        EXPECT_EQ(dir.Names(), Names{writer.file});

        // A file that may not be written to in a folder that may.
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        EXPECT_EQ(CheckWritable(path).error, EACCES);
        EXPECT_EQ(writer.write(path, FileCalls()).error, EACCES);
        EXPECT_EQ(TempDir::Read(path), kOldBytes);
        EXPECT_EQ(dir.Names(), Names{writer.file});
    }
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
