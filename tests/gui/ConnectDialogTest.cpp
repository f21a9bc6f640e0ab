// The Connect Reader dialog scanning against simulated readers on
// pseudo-terminals, run modally as the main window runs it, with real clicks.
#include "FamilySims.h"
#include "GuiTest.h"
#include "MainFrameUnderTest.h"
#include "WindowTest.h"

#include "CConnectDialog.h"
#include "CReader.h"
#include "ConsoleSink.h"
#include "KolResources.h"
#include "PtyLink.h"
#include "SimFeigReader.h"
#include "SimReaders.h"
#include "SimTag.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using guitest::Click;
using guitest::ClickTool;
using guitest::DriveModal;
using guitest::FindByLabel;
using guitest::FindChild;
using guitest::Key;
using guitest::Pump;
using guitest::SameImage;
using guitest::Screenshot;
using guitest::WaitFor;

namespace {

class CaptureSink : public ConsoleSink
{
public:
    void AddText(const wxString& text) override { m_text += text; }
    wxString m_text;
};

class DialogUnderTest : public CConnectDialog
{
public:
    using CConnectDialog::CConnectDialog;
    using CConnectDialog::m_caenCheck;
    using CConnectDialog::m_comPort;
    using CConnectDialog::m_deviceAddrText;
    using CConnectDialog::m_dravikCheck;
    using CConnectDialog::m_feigCheck;
    using CConnectDialog::m_hartingCheck;
    using CConnectDialog::m_metratecCheck;
    using CConnectDialog::m_okButton;
    using CConnectDialog::m_pcAddrText;
    using CConnectDialog::m_scanButton;
    using CConnectDialog::m_scanGauge;
    using CConnectDialog::m_scanStep;
    using CConnectDialog::m_scemtecCheck;
    using CConnectDialog::m_statusBitmap;
    using CConnectDialog::m_statusText;
    using CConnectDialog::m_usbIndex;
};

class ConnectDialogTest : public testing::Test, protected FamilySims
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ports.Ok());
        // Every COM port the scan may visit points nowhere, so no serial
        // device of the machine is probed; simulators replace single links.
        for (int n = 1; n <= 45; ++n) {
            const std::string link = m_ports.Ports() + "/com" + std::to_string(n);
            ASSERT_EQ(symlink("/nonexistent/tty", link.c_str()), 0) << link;
        }
        m_reader = std::make_unique<CReader>(&m_sink);
    }

    void StartScemtec(int com)
    {
        const std::string link = m_ports.Ports() + "/com" + std::to_string(com);
        ASSERT_EQ(unlink(link.c_str()), 0);
        m_sims.push_back(std::make_unique<kol::sim::SimScemtecReader>(m_tag));
        ASSERT_TRUE(m_sims.back()->Start(m_ports.Ports(), com)) << m_sims.back()->Error();
    }

    // Shows a new dialog modally; `drive` works it from inside its modal
    // loop, then the dialog ends through its close box.
    void RunUntilClosed(const std::function<void(DialogUnderTest*)>& drive)
    {
        DialogUnderTest* d = new DialogUnderTest(nullptr, m_reader.get());
        DriveModal driver([drive, d](wxDialog*) {
            drive(d);
            d->Close();
        });
        EXPECT_EQ(d->ShowModal(), wxID_CLOSE);
        delete d;
    }

    // Clicks Scan and waits for the scan to stop (found or not found).
    static bool ScanToEnd(DialogUnderTest* d, int timeoutMs = 30000)
    {
        Click(d->m_scanButton);
        return WaitFor(
            [d] {
                const wxString s = d->m_statusText->GetValue();
                return s != "Searching..." && s != "Press Scan";
            },
            timeoutMs);
    }

    std::vector<std::unique_ptr<kol::sim::SimScemtecReader>> m_sims;
    CaptureSink m_sink;
    std::unique_ptr<CReader> m_reader;
};

TEST_F(ConnectDialogTest, FeigScanProbesNineComPortsAndNineUsbIndicesThenNotFound)
{
    RunUntilClosed([&](DialogUnderTest* d) {
        EXPECT_EQ(d->m_statusText->GetValue(), "Press Scan");
        EXPECT_TRUE(SameImage(d->m_statusBitmap->GetBitmap(), KolBitmap("ICO_CONNECT_SEARCH", 128)));
        EXPECT_FALSE(d->m_okButton->IsEnabled());
        EXPECT_TRUE(d->m_scanButton->IsEnabled());
        EXPECT_EQ(d->m_scanGauge->GetRange(), 18);
        EXPECT_EQ(d->m_scanGauge->GetValue(), 0);
        Screenshot(d, "connect-dialog-press-scan");

        // The gauge climbs one step per probe while the scan runs.
        Click(d->m_scanButton);
        EXPECT_EQ(d->m_statusText->GetValue(), "Searching...");
        int lastStep = 0;
        bool steady = true;
        EXPECT_TRUE(WaitFor(
            [&] {
                if (d->m_scanGauge->GetValue() < lastStep)
                    steady = false;
                lastStep = d->m_scanGauge->GetValue();
                return d->m_statusText->GetValue() == "Not Found";
            },
            30000));
        EXPECT_TRUE(steady);
        EXPECT_EQ(d->m_comPort, 9);
        EXPECT_EQ(d->m_usbIndex, 9);
        EXPECT_EQ(d->m_scanStep, 18);
        EXPECT_EQ(d->m_scanGauge->GetValue(), 18);
        EXPECT_FALSE(d->m_okButton->IsEnabled());
        EXPECT_TRUE(d->m_scanButton->IsEnabled());
        EXPECT_TRUE(SameImage(d->m_statusBitmap->GetBitmap(), KolBitmap("ICO_CONNECT_FAIL", 128)));
        EXPECT_FALSE(m_reader->IsConnected());
        // The default addresses are written at every Scan, read-only or not.
        EXPECT_EQ(m_reader->m_deviceAddress, 63);
        EXPECT_EQ(m_reader->m_pcAddress, 17);
        Screenshot(d, "connect-dialog-not-found");

        // After "Not Found" the next Scan starts over at COM 1.
        Click(d->m_scanButton);
        EXPECT_LE(d->m_comPort, 1);
        EXPECT_LE(d->m_scanGauge->GetValue(), 1);
    });
}

TEST_F(ConnectDialogTest, ScemtecFoundOnCom3ThenScanGoesOnAtCom4)
{
    StartScemtec(3);
    StartScemtec(4);
    RunUntilClosed([&](DialogUnderTest* d) {
        Click(d->m_scemtecCheck);
        ASSERT_TRUE(ScanToEnd(d));
        EXPECT_EQ(d->m_statusText->GetValue(), "SCEMTEC SIH900");
        EXPECT_TRUE(SameImage(d->m_statusBitmap->GetBitmap(), KolBitmap("ICO_CONNECT_FOUND", 128)));
        EXPECT_TRUE(d->m_okButton->IsEnabled());
        EXPECT_EQ(d->m_scanGauge->GetRange(), 54);
        EXPECT_EQ(d->m_scanGauge->GetValue(), 3);
        EXPECT_EQ(d->m_comPort, 3);
        EXPECT_TRUE(m_reader->IsConnected());
        EXPECT_EQ(m_reader->GetVendor(), VENDOR_SCEMTEC);
        Screenshot(d, "connect-dialog-found");

        // The found reader is released and the scan goes on with COM 4.
        ASSERT_TRUE(ScanToEnd(d));
        EXPECT_EQ(d->m_statusText->GetValue(), "SCEMTEC SIH900");
        EXPECT_EQ(d->m_comPort, 4);
        EXPECT_EQ(d->m_scanGauge->GetValue(), 4);
        EXPECT_FALSE(m_sims[1]->Requests().empty());
        EXPECT_TRUE(m_reader->IsConnected());
        const size_t com3Requests = m_sims[0]->Requests().size();

        // And on to the end: COM 5 to 45, USB 1 to 9, nothing more found.
        ASSERT_TRUE(ScanToEnd(d, 60000));
        EXPECT_EQ(d->m_statusText->GetValue(), "Not Found");
        EXPECT_EQ(d->m_comPort, 45);
        EXPECT_EQ(d->m_usbIndex, 9);
        EXPECT_EQ(d->m_scanGauge->GetValue(), 54);
        EXPECT_FALSE(m_reader->IsConnected());
        EXPECT_FALSE(d->m_okButton->IsEnabled());
        EXPECT_EQ(m_sims[0]->Requests().size(), com3Requests) << "COM 3 was probed again";
    });
}

TEST_F(ConnectDialogTest, FamilyBoxesActAsRadioGroup)
{
    RunUntilClosed([&](DialogUnderTest* d) {
        const struct
        {
            wxCheckBox* box;
            ReaderVendor vendor;
            bool editable;
        } rows[] = {
            {d->m_scemtecCheck, VENDOR_SCEMTEC, false},   {d->m_caenCheck, VENDOR_CAEN, false},
            {d->m_hartingCheck, VENDOR_HARTING, true},    {d->m_dravikCheck, VENDOR_DRAVIK, true},
            {d->m_metratecCheck, VENDOR_METRATEC, false}, {d->m_feigCheck, VENDOR_FEIG, false},
        };
        // FEIG alone is chosen at opening.
        for (const auto& r : rows) {
            EXPECT_EQ(r.box->GetValue(), r.vendor == VENDOR_FEIG) << r.box->GetLabel();
            EXPECT_EQ(m_reader->m_scanEnable[r.vendor - 1], r.vendor == VENDOR_FEIG);
        }
        EXPECT_EQ(d->m_deviceAddrText->GetValue(), "063");
        EXPECT_EQ(d->m_pcAddrText->GetValue(), "017");
        EXPECT_FALSE(d->m_deviceAddrText->IsEditable());

        for (const auto& chosen : rows) {
            SCOPED_TRACE(chosen.box->GetLabel().ToStdString());
            // Twice: clicking the checked box leaves the choice as it is.
            for (int click = 0; click < 2; ++click) {
                Click(chosen.box);
                for (const auto& r : rows) {
                    EXPECT_EQ(r.box->GetValue(), r.box == chosen.box) << r.box->GetLabel();
                    EXPECT_EQ(m_reader->m_scanEnable[r.vendor - 1], r.box == chosen.box);
                }
                for (wxTextCtrl* field : {d->m_deviceAddrText, d->m_pcAddrText}) {
                    EXPECT_EQ(field->IsEditable(), chosen.editable);
                    EXPECT_EQ(field->GetBackgroundColour(), wxColour(chosen.editable ? "WHITE" : "GREY"));
                }
            }
        }
    });
}

TEST_F(ConnectDialogTest, AddressFieldsConvertLikeStrtol)
{
    const struct
    {
        const char* text;
        long value;
    } cases[] = {
        {"063", 63}, {"12ab", 12}, {"  7", 7}, {"-5", -5}, {"+9", 9}, {"abc", 0}, {"", 0}, {"x12", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAddressField(c.text), c.value) << '"' << c.text << '"';

    // Typed into the editable fields of a bus family, they reach the reader
    // at the next Scan.
    RunUntilClosed([&](DialogUnderTest* d) {
        Click(d->m_hartingCheck);
        Click(d->m_deviceAddrText);
        d->m_deviceAddrText->SelectAll();
        wxUIActionSimulator input;
        input.Text("12ab");
        Click(d->m_pcAddrText);
        d->m_pcAddrText->SelectAll();
        input.Text("zz");
        Pump(100);
        EXPECT_EQ(d->m_deviceAddrText->GetValue(), "12ab");
        Click(d->m_scanButton);
        EXPECT_EQ(m_reader->m_deviceAddress, 12);
        EXPECT_EQ(m_reader->m_pcAddress, 0);
    });
}

// A scan that ran to its end leaves the next Scan to start at COM 1, also
// when another family is chosen meanwhile; there it finds that family's
// reader on COM 3, and the focus, now on OK, lets Enter take it.
struct FamilyPair
{
    const char* firstBox;
    const char* secondBox;
    ReaderVendor second;
};

void PrintTo(const FamilyPair& pair, std::ostream* out)
{
    *out << pair.firstBox << " then " << pair.secondBox;
}

class ScanAfterEndedScan : public ConnectDialogTest, public testing::WithParamInterface<FamilyPair>
{};

TEST_P(ScanAfterEndedScan, StartsAtCom1AndEnterTakesTheFoundReader)
{
    const FamilyPair& pair = GetParam();
    DialogUnderTest* d = new DialogUnderTest(nullptr, m_reader.get());
    DriveModal driver([&](wxDialog*) {
        Click(FindByLabel(d, pair.firstBox));
        if (ScanToEnd(d, 60000) && d->m_statusText->GetValue() == "Not Found") {
            const std::string link = m_ports.Ports() + "/com3";
            std::string error;
            EXPECT_EQ(unlink(link.c_str()), 0);
            EXPECT_TRUE(StartSim(pair.second, 3, error)) << error;
            Click(FindByLabel(d, pair.secondBox));
            EXPECT_TRUE(ScanToEnd(d, 60000));
            EXPECT_EQ(d->m_comPort, 3);
            EXPECT_EQ(d->m_scanGauge->GetValue(), 3);
            EXPECT_EQ(m_reader->GetVendor(), pair.second);
            EXPECT_EQ(wxWindow::FindFocus(), d->m_okButton);
            Key(d->m_okButton, WXK_RETURN);
        } else {
            ADD_FAILURE() << "the first scan did not end with \"Not Found\": " << d->m_statusText->GetValue();
        }
        if (d->IsModal())
            d->Close();
    });
    EXPECT_EQ(d->ShowModal(), wxID_OK);
    EXPECT_TRUE(m_reader->IsConnected());
    EXPECT_EQ(m_reader->GetVendor(), pair.second);
    delete d;
}

INSTANTIATE_TEST_SUITE_P(Families, ScanAfterEndedScan,
                         testing::Values(FamilyPair{"Feig", "Scemtec", VENDOR_SCEMTEC},
                                         FamilyPair{"Harting", "Scemtec", VENDOR_SCEMTEC},
                                         FamilyPair{"Scemtec", "Metratec", VENDOR_METRATEC},
                                         FamilyPair{"CAEN", "Dravik", VENDOR_DRAVIK}),
                         [](const testing::TestParamInfo<FamilyPair>& info) {
                             return std::string(info.param.firstBox) + "Then" + info.param.secondBox;
                         });

// Switching to a family with more COM ports in the middle of a scan takes
// the step past the gauge's range; the gauge stays full instead of failing.
TEST_F(ConnectDialogTest, GaugeStaysInRangeWhenFamilyChangesMidScan)
{
    RunUntilClosed([&](DialogUnderTest* d) {
        Click(d->m_scanButton);
        ASSERT_TRUE(WaitFor([&] { return d->m_scanStep >= 3; }));
        Click(d->m_scemtecCheck);
        ASSERT_TRUE(WaitFor([&] { return d->m_scanStep >= 20; }, 30000));
        EXPECT_EQ(d->m_scanGauge->GetRange(), 18);
        EXPECT_EQ(d->m_scanGauge->GetValue(), 18);
    });
}

// The main window's connect command around the dialog.
class ConnectFromMainWindowTest : public guitest::WindowTest<MainFrameUnderTest, ConnectDialogTest>
{
protected:
    // Clicks the connect tool; inside the dialog picks SCEMTEC, scans and
    // leaves with OK or the close box.
    void ConnectThroughDialog(bool ok, const char* family = "Scemtec")
    {
        DriveModal driver([ok, family](wxDialog* d) {
            auto byLabel = [d](const char* label) {
                return FindChild<wxWindow>(d, [label](wxWindow* w) { return w->GetLabel() == label; });
            };
            ASSERT_NE(dynamic_cast<CConnectDialog*>(d), nullptr);
            Click(byLabel(family));
            Click(byLabel("Scan"));
            wxWindow* okButton = byLabel("OK");
            if (!WaitFor([&] { return okButton->IsEnabled(); }, 20000))
                ADD_FAILURE() << "no reader found";
            if (ok && okButton->IsEnabled())
                Click(okButton);
            else
                d->Close();
        });
        ASSERT_TRUE(ClickTool(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONNECT));
        Pump(100);
    }

    bool ShowsConnected(bool connected, const char* name = "SCEMTEC SIH900")
    {
        return m_frame->m_connected == connected && m_frame->m_reader->IsConnected() == connected &&
               m_frame->m_connectMenuItem->IsChecked() == connected &&
               m_frame->m_toolBar->GetToolState(CMainFrame::ID_TOOL_CONNECT) == connected &&
               SameImage(m_frame->m_toolBar->FindById(CMainFrame::ID_TOOL_CONNECT)->GetNormalBitmap(),
                         KolBitmap(connected ? "ICO_CONNECT_ON" : "ICO_CONNECT_OFF", 32)) &&
               m_frame->m_inventoryButton->IsEnabled() == connected &&
               m_frame->m_readerDefaultButton->IsEnabled() == connected &&
               m_frame->m_statusBar->GetStatusText(0) == (connected ? name : "No Reader Connected");
    }
};

TEST_F(ConnectFromMainWindowTest, OkConnectsCloseBoxDisconnectsToolDisconnects)
{
    StartScemtec(3);

    ConnectThroughDialog(false);
    EXPECT_TRUE(ShowsConnected(false)) << "closing after a find must release the reader";

    ConnectThroughDialog(true);
    EXPECT_TRUE(ShowsConnected(true));
    Screenshot(m_frame, "main-window-connected");

    // Connected: the same command disconnects without a dialog.
    wxTestingModalHook noDialog(__FILE__, __LINE__);
    ASSERT_TRUE(ClickTool(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONNECT));
    noDialog.CheckUnmetExpectations();
    EXPECT_TRUE(ShowsConnected(false));
    EXPECT_TRUE(ConsoleText(m_frame->m_console)->GetValue().Contains("Disconnect Reader\n"));
}

// Leaving while connected releases the reader on the way out; its last
// console line is written before the console goes (a console deleted first
// would be written after its end, which the sanitizers report).
TEST_F(ConnectFromMainWindowTest, ExitWhileConnectedReleasesTheReader)
{
    StartScemtec(3);
    ConnectThroughDialog(true);
    ASSERT_TRUE(ShowsConnected(true));
    const size_t before = m_sims[0]->Requests().size();
    ASSERT_TRUE(ClickTool(m_frame->m_toolBar, CMainFrame::ID_TOOL_EXIT));
    ASSERT_TRUE(WaitFor([&] { return !m_frame; }, 3000));
    EXPECT_GT(m_sims[0]->Requests().size(), before) << "the reader was not released";
}

// After OK every reader is reset; a FEIG reader also gets its anticollision
// switched off, after the reset.
TEST_F(ConnectFromMainWindowTest, OkResetsTheReaderAndSwitchesFeigAnticollisionOff)
{
    StartScemtec(3);
    const std::string link = m_ports.Ports() + "/com2";
    ASSERT_EQ(unlink(link.c_str()), 0);
    kol::sim::SimFeigReader feig(m_tag);
    ASSERT_TRUE(feig.Start(m_ports.Ports(), 2)) << feig.Error();

    const struct
    {
        const char* family;
        const char* name;
        bool anticollisionOff;
    } rows[] = {{"Feig", "FEIG LRU1000", true}, {"Scemtec", "SCEMTEC SIH900", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.family);
        wxTextCtrl* console = ConsoleText(m_frame->m_console);
        console->Clear();
        feig.ClearRequests();
        ConnectThroughDialog(true, row.family);
        ASSERT_TRUE(ShowsConnected(true, row.name));
        const wxString trace = console->GetValue();
        const int reset = trace.Find("Reset Reader\n");
        const int anticollision = trace.Find("Disable Anticollision\n");
        EXPECT_NE(reset, wxNOT_FOUND) << trace;
        if (row.anticollisionOff) {
            EXPECT_GT(anticollision, reset) << trace;
            std::vector<uint8_t> commands;
            for (const auto& request : feig.Requests())
                commands.push_back(request.command);
            const auto cpuReset = std::find(commands.begin(), commands.end(), 0x63);
            EXPECT_NE(cpuReset, commands.end());
            EXPECT_NE(std::find(cpuReset, commands.end(), 0x81), commands.end());
        } else {
            EXPECT_EQ(anticollision, wxNOT_FOUND) << trace;
        }
        ASSERT_TRUE(ClickTool(m_frame->m_toolBar, CMainFrame::ID_TOOL_CONNECT));
        ASSERT_TRUE(ShowsConnected(false));
    }
}

}  // namespace
