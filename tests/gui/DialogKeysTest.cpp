// The dialogs with the keyboard alone: Escape takes the close box's path,
// About opens with the focus on OK, so Enter closes it without the link.
#include "FamilySims.h"
#include "GuiTest.h"

#include "CAboutDialog.h"
#include "CConnectDialog.h"
#include "CHistoryDialog.h"
#include "CReader.h"
#include "ConsoleSink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

using guitest::Click;
using guitest::DriveModal;
using guitest::FindByLabel;
using guitest::Key;
using guitest::WaitFor;

namespace {

// CReader needs a sink for its trace; these tests only drive dialogs, so the text is discarded.
class NoConsole : public ConsoleSink
{
public:
    void AddText(const wxString&) override {}
};

// Exposes the OK button so the focus check can compare against it directly.
class AboutUnderTest : public CAboutDialog
{
public:
    using CAboutDialog::CAboutDialog;
    using CAboutDialog::m_okButton;
};

class DialogKeysTest : public testing::Test, protected FamilySims
{
protected:
    // Runs `dialog` modally; `drive` works it from inside its loop. A dialog
    // that `drive` left open is closed, so a fault cannot hang the suite.
    static int RunModal(wxDialog* dialog, const std::function<void(wxDialog*)>& drive)
    {
        DriveModal driver([dialog, drive](wxDialog*) {
            drive(dialog);
            // Ending with wxID_NONE when drive left the dialog open makes the expected codes fail
            // instead of hanging the suite.
            if (dialog->IsModal())
                dialog->EndModal(wxID_NONE);
        });
        return dialog->ShowModal();
    }

    NoConsole m_console;
};

TEST_F(DialogKeysTest, EscapeTakesTheCloseBoxPath)
{
    // All 45 COM links point nowhere, so the scan touches no real serial device; COM 3 is then
    // replaced by the SCEMTEC simulator.
    for (int n = 1; n <= 45; ++n) {
        const std::string link = m_ports.Ports() + "/com" + std::to_string(n);
        ASSERT_EQ(symlink("/nonexistent/tty", link.c_str()), 0) << link;
    }
    const std::string com3 = m_ports.Ports() + "/com3";
    ASSERT_EQ(unlink(com3.c_str()), 0);
    std::string error;
    ASSERT_TRUE(StartSim(VENDOR_SCEMTEC, 3, error)) << error;
    CReader reader(&m_console);

    const struct
    {
        const char* name;
        std::function<wxDialog*()> make;
        std::function<void(wxDialog*)> before;
    } rows[] = {
        {"About", [] { return new CAboutDialog(nullptr); }, [](wxDialog*) {}},
        {"History", [] { return new CHistoryDialog(nullptr); }, [](wxDialog*) {}},
        // With a reader found: the close box's path also releases it.
        {"Connect Reader", [&reader] { return new CConnectDialog(nullptr, &reader); },
         [&reader](wxDialog* d) {
             Click(FindByLabel(d, "Scemtec"));
             Click(FindByLabel(d, "Scan"));
             EXPECT_TRUE(WaitFor([&reader] { return reader.IsConnected(); }, 20000));
         }},
    };
    // Each row is created, optionally prepared, then sent Escape; wxID_CLOSE is the code expected
    // from the close box path.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wxDialog* dialog = row.make();
        const int code = RunModal(dialog, [&row](wxDialog* d) {
            row.before(d);
            Key(d, WXK_ESCAPE);
        });
        EXPECT_EQ(code, wxID_CLOSE);
        delete dialog;
    }
    // The Connect row left a reader connected before Escape, so this shows Escape released it just
    // as the close box does.
    EXPECT_FALSE(reader.IsConnected());
}

TEST_F(DialogKeysTest, AboutOpensOnOkSoEnterClosesIt)
{
    // Allocated on the heap like the other dialogs and deleted only after ShowModal has returned.
    AboutUnderTest* about = new AboutUnderTest(nullptr);
    const int code = RunModal(about, [about](wxDialog*) {
        EXPECT_EQ(wxWindow::FindFocus(), about->m_okButton);
        Key(about->m_okButton, WXK_RETURN);
    });
    EXPECT_EQ(code, wxID_OK);
    delete about;
}

TEST_F(DialogKeysTest, ConnectReaderOpensOnScanSoEnterScans)
{
    CReader reader(&m_console);
    CConnectDialog* connect = new CConnectDialog(nullptr, &reader);
    wxWindow* scan = FindByLabel(connect, "Scan");
    ASSERT_NE(scan, nullptr);
    // The status field is found by its initial text, since this test uses the plain dialog without
    // exposed members.
    wxTextCtrl* status =
        guitest::FindChild<wxTextCtrl>(connect, [](wxTextCtrl* t) { return t->GetValue() == "Press Scan"; });
    ASSERT_NE(status, nullptr);
    RunModal(connect, [&](wxDialog*) {
        EXPECT_EQ(wxWindow::FindFocus(), scan);
        Key(scan, WXK_RETURN);
        // Only the start of the scan is checked; where it ends and the dialog's return code are
        // not.
        EXPECT_TRUE(WaitFor([status] { return status->GetValue() != "Press Scan"; }, 2000))
            << "Enter did not start the scan";
        Key(connect, WXK_ESCAPE);
    });
    delete connect;
}

}  // namespace
