// The dump and the report stay the user's files: links are followed, other
// names and owners kept, what is no file refused, and a typed name gets the
// report's extension.
#include "ReadoutFixture.h"

#include <wx/filename.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

bool IsLink(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

constexpr const char* kDumpStart = "EPC Bank:\r\n";
constexpr const char* kReportStart = "       KOL7702 Data Monitor 1.7\r\n";

TEST_F(ReadoutFixture, DumpAndReportFollowLinksAndKeepOtherNames)
{
    ASSERT_EQ(mkdir("data", 0755), 0);
    // The dump's name links to a file yet to be made; the report has a
    // second name.
    ASSERT_EQ(symlink("data/dump.txt", "MemoryDump.txt"), 0);
    std::ofstream("report.xls", std::ios::binary) << "old";
    ASSERT_EQ(link("report.xls", "copy.xls"), 0);

    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    EXPECT_EQ(ReadFile("data/dump.txt").rfind(kDumpStart, 0), 0u);
    EXPECT_TRUE(IsLink("MemoryDump.txt"));

    m_promptAnswer = m_workDir + "/report.xls";
    wxTEST_DIALOG(Press(f->m_saveToFileButton), ExpectBox("File already exists. Overwrite file:\n" + m_promptAnswer,
                                                          "Save Monitor Data", wxYES_NO | wxICON_QUESTION, wxID_YES));
    EXPECT_EQ(ReadFile("report.xls").rfind(kReportStart, 0), 0u);
    EXPECT_EQ(ReadFile("copy.xls"), ReadFile("report.xls"));
}

// The name typed into the prompt gets ".xls" unless it has an extension of
// its own, before the program asks whether to overwrite.
TEST_F(ReadoutFixture, TypedReportNameGetsItsExtension)
{
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_METRATEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));

    m_promptAnswer = m_workDir + "/myreport";
    ASSERT_NO_FATAL_FAILURE(Press(f->m_saveToFileButton));
    EXPECT_EQ(ReadFile("myreport.xls").rfind(kReportStart, 0), 0u);
    EXPECT_FALSE(wxFileName::Exists("myreport"));

    // The same typed name again: the question names the file with its extension.
    wxTEST_DIALOG(Press(f->m_saveToFileButton),
                  ExpectBox("File already exists. Overwrite file:\n" + m_workDir + "/myreport.xls", "Save Monitor Data",
                            wxYES_NO | wxICON_QUESTION, wxID_NO));

    m_promptAnswer = m_workDir + "/myreport.tsv";
    ASSERT_NO_FATAL_FAILURE(Press(f->m_saveToFileButton));
    EXPECT_EQ(ReadFile("myreport.tsv").rfind(kReportStart, 0), 0u);
}

// A pipe given as the report is refused at once with its name, and stays a
// pipe.
TEST_F(ReadoutFixture, ReportIntoAPipeIsRefused)
{
    ASSERT_EQ(mkfifo("pipe.xls", 0600), 0);
    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_HARTING));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    m_promptAnswer = m_workDir + "/pipe.xls";
    wxTEST_DIALOG(Press(f->m_saveToFileButton),
                  ExpectBox("Could not write file:\n" + m_promptAnswer + "\n(Not a regular file: " + m_promptAnswer +
                                " is a named pipe (FIFO))",
                            "Save Monitor Data", wxOK | wxICON_ERROR, wxID_OK));
    struct stat info;
    ASSERT_EQ(stat("pipe.xls", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A read-out by a member of the group over the dump another member keeps
// (in a folder of the group that scripts/test-unprivileged makes): the dump
// keeps its owner, group and mode.
TEST_F(ReadoutFixture, GroupSharedDumpKeepsItsOwner)
{
    const char* shared = std::getenv("KOL_SHARED_DIR");
    if (!shared || geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user and files of a second one (KOL_SHARED_DIR)";
    const std::string dump = std::string(shared) + "/group/MemoryDump.txt";
    struct stat before;
    ASSERT_EQ(stat(dump.c_str(), &before), 0);
    ASSERT_NE(before.st_uid, geteuid());
    ASSERT_EQ(symlink(dump.c_str(), "MemoryDump.txt"), 0);

    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    EXPECT_EQ(f->m_statusField->GetValue(), "Stopped with Count: 0");
    EXPECT_EQ(ReadFile(dump).rfind(kDumpStart, 0), 0u);
    struct stat after;
    ASSERT_EQ(stat(dump.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

}  // namespace
