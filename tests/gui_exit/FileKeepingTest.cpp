// The dump and the report stay the user's files: links are followed, other
// names and owners kept, what is no file refused, and a typed name gets the
// report's extension.
#include "ReadoutFixture.h"

#include <wx/filename.h>

#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// A link another member planted in a folder the group shares, aimed at a
// file of the user's: the save asks, then refuses with a box naming the
// link, and the file it points at stays as it was.
TEST_F(ReadoutFixture, AnotherMembersLinkIsRefusedWithABox)
{
    std::string link;
    std::string notes;
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir("group", 02775), 0);
        ASSERT_EQ(chmod("group", 02775), 0);
        ASSERT_EQ(chown("group", 65533, 65533), 0);
        notes = m_workDir + "/notes.txt";
        link = m_workDir + "/group/planted.xls";
        ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), 65534, 65533), 0);
    } else {
        const char* shared = std::getenv("KOL_SHARED_DIR");
        const char* home = std::getenv("HOME");
        if (!shared || !home)
            GTEST_SKIP() << "needs root, or links of a second user (KOL_SHARED_DIR)";
        notes = std::string(home) + "/notes.txt";
        link = std::string(shared) + "/team/planted.xls";
    }
    std::ofstream(notes, std::ios::binary) << "my notes";

    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    m_promptAnswer = link;
    wxTEST_DIALOG(Press(f->m_saveToFileButton),
                  ExpectBox("File already exists. Overwrite file:\n" + link, "Save Monitor Data",
                            wxYES_NO | wxICON_QUESTION, wxID_YES),
                  ExpectBox("Could not write file:\n" + link + "\n(Not followed: " + link +
                                " is a link of another user in a shared folder)",
                            "Save Monitor Data", wxOK | wxICON_ERROR, wxID_OK));
    EXPECT_EQ(ReadFile(notes), "my notes");
    if (geteuid() != 0)
        unlink(notes.c_str());
}

// The window's own file prompt, the toolkit's file chooser.
wxString AskWithChooser(CMainFrame* frame, const wxString& message, const wxString& name, const wxString& wildcard,
                        long style)
{
    struct Access : CMainFrame
    {
        using CMainFrame::AskFilePathWithDialog;
    };
    return (frame->*(&Access::AskFilePathWithDialog))(message, name, wildcard, style);
}

wxButton* PresetButton(CMainFrame* frame, bool save)
{
    struct Access : CMainFrame
    {
        using CMainFrame::m_loadPresetButton;
        using CMainFrame::m_savePresetButton;
    };
    return frame->*(save ? &Access::m_savePresetButton : &Access::m_loadPresetButton);
}

// Answers the chooser as a user does: a typed name (save), or the file
// picked in the folder (open), then Save or Open.
void AnswerChooser(wxDialog* dialog, const char* typed, const std::string& picked)
{
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog->GetHandle());
    if (picked.empty()) {
        gtk_file_chooser_set_current_name(chooser, typed);
    } else {
        gtk_file_chooser_select_filename(chooser, picked.c_str());
        // The folder is read in the background before the file is picked.
        for (int i = 0; i < 100; ++i) {
            gchar* now = gtk_file_chooser_get_filename(chooser);
            const bool done = now && picked == now;
            g_free(now);
            if (done)
                break;
            guitest::Pump(50);
        }
    }
    gtk_dialog_response(GTK_DIALOG(dialog->GetHandle()), GTK_RESPONSE_ACCEPT);
}

// A folder named by an older tool in Latin-1 ("M\xfcller alt"), under the
// locale the suite runs in (a Latin-1 one too, see CMakeLists.txt): the
// report and a preset are saved through the real chooser under their exact
// names, and the preset loads again.
TEST_F(ReadoutFixture, Latin1FolderKeepsReportAndPresetNames)
{
    // The toolkit names files in the locale's character set.
    const char* encoding = g_getenv("G_FILENAME_ENCODING");
    const bool latin1 = encoding && std::strcmp(encoding, "ISO-8859-1") == 0;
    std::cout << "file names in: " << (encoding ? encoding : "UTF-8") << std::endl;
    const std::string folder = m_workDir + "/M\xfcller alt";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // "K\u00fchlraum 17.12.2026" as the chooser hands it over in this locale.
    const std::string typed = latin1 ? "K\xfchlraum 17.12.2026" : "K\xc3\xbchlraum 17.12.2026";

    ASSERT_NO_FATAL_FAILURE(Connect(VENDOR_SCEMTEC));
    ReadoutFrame* f = m_frame;
    SelectPage(f->m_monitorPage);
    ASSERT_NO_FATAL_FAILURE(Press(f->m_readMonitorButton));
    // The chooser opens in the working folder.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    f->m_askFilePath = [f](const wxString& message, const wxString& name, const wxString& wildcard, long style) {
        return AskWithChooser(f, message, name, wildcard, style);
    };
    std::string picked;
    const guitest::DriveModal drive(
        [&picked](wxDialog* dialog) { AnswerChooser(dialog, "K\xc3\xbchlraum 17.12.2026", picked); });

    ASSERT_NO_FATAL_FAILURE(Press(f->m_saveToFileButton));
    EXPECT_EQ(ReadFile(folder + "/" + typed + ".xls").rfind(kReportStart, 0), 0u) << "no report in the folder";

    const wxString startup = f->m_startupField->GetValue();
    ASSERT_NO_FATAL_FAILURE(Press(PresetButton(f, true)));
    const std::string preset = folder + "/" + typed + ".txt";
    EXPECT_NE(ReadFile(preset).find("Value_STARTUP="), std::string::npos) << "no preset in the folder";
    EXPECT_EQ(NamesIn(folder).size(), 2u);

    f->m_startupField->SetValue(startup == "1" ? "2" : "1");
    picked = preset;
    ASSERT_NO_FATAL_FAILURE(Press(PresetButton(f, false)));
    EXPECT_EQ(f->m_startupField->GetValue(), startup) << "the preset did not load";
}

}  // namespace
