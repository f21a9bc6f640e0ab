#include "CConnectDialog.h"

#include "Accessible.h"
#include "CReader.h"
#include "DialogKeys.h"
#include "FixedColours.h"
#include "KolResources.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr int kUsbSteps = 9;
constexpr int kTickMs = 100;
constexpr int kFamilyCount = 6;

}  // namespace

long ParseAddressField(const wxString& text)
{
    const std::string bytes = text.ToStdString(wxConvUTF8);
    return std::strtol(bytes.c_str(), nullptr, 10);
}

CConnectDialog::CConnectDialog(wxWindow* parent, CReader* reader)
    : wxConnectDialog(parent, wxID_ANY, "Connect Reader", wxDefaultPosition, wxDefaultSize,
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP)
{
    SetIcon(KolIcon("APPICON"));
    CloseOnEscape(this);

    m_reader = reader;
    m_scanTimer = new wxTimer(this, wxID_ANY);
    Connect(m_scanTimer->GetId(), wxEVT_TIMER, wxTimerEventHandler(CConnectDialog::OnTimer));

    m_comPort = 0;
    m_usbIndex = 0;
    m_scanStep = 0;
    m_scanEnded = false;
    m_scanGauge->SetValue(0);

    m_okButton->Enable(false);
    m_scanButton->Enable(true);
    SetStatus("Press Scan", "ICO_CONNECT_SEARCH");

    ChooseFamily(VENDOR_FEIG);

    m_deviceAddrText->SetValue(wxString::Format("%03d", 63));
    m_pcAddrText->SetValue(wxString::Format("%03d", 17));

    m_scanGauge->SetRange(ComSteps() + kUsbSteps);
    // Enter scans; the status text first in the tab order takes no keys.
    m_scanButton->SetFocus();
}

CConnectDialog::~CConnectDialog()
{
    Disconnect(m_scanTimer->GetId(), wxEVT_TIMER, wxTimerEventHandler(CConnectDialog::OnTimer));
    delete m_scanTimer;
}

int CConnectDialog::ComSteps() const
{
    return m_reader->ComPortsToScan();
}

void CConnectDialog::ChooseFamily(ReaderVendor vendor)
{
    const struct
    {
        wxCheckBox* box;
        ReaderVendor vendor;
    } families[kFamilyCount] = {
        {m_feigCheck, VENDOR_FEIG},       {m_scemtecCheck, VENDOR_SCEMTEC}, {m_caenCheck, VENDOR_CAEN},
        {m_hartingCheck, VENDOR_HARTING}, {m_dravikCheck, VENDOR_DRAVIK},   {m_metratecCheck, VENDOR_METRATEC},
    };
    for (const auto& f : families) {
        f.box->SetValue(f.vendor == vendor);
        m_reader->m_scanEnable[f.vendor - 1] = (f.vendor == vendor);
    }

    // Only the families on the Korvanet bus take the two bus addresses.
    const bool editable = CReader::TakesBusAddresses(vendor);
    const wxColour background(editable ? "WHITE" : "GREY");
    for (wxTextCtrl* field : {m_deviceAddrText, m_pcAddrText}) {
        field->SetEditable(editable);
        SetFixedBackground(field, background);
        field->Refresh();
    }
}

void CConnectDialog::SetStatus(const wxString& text, const char* picture)
{
    m_statusText->SetValue(text);
    m_statusText->SetInsertionPointEnd();
    m_statusBitmap->SetBitmap(KolBitmap(picture, 128));
    // The picture shows what the text says.
    SetAccessibleName(m_statusBitmap, text);
}

void CConnectDialog::SetGaugeValue(int value)
{
    // The family may change between Scans, so the step can lie beyond the
    // range set at the last Scan; the gauge refuses values past its range.
    m_scanGauge->SetValue(std::clamp(value, 0, m_scanGauge->GetRange()));
}

void CConnectDialog::ShowFound()
{
    char name[2048] = {};
    m_reader->GetReaderName(name);
    m_okButton->Enable(true);
    m_scanButton->Enable(true);
    SetStatus(wxString(name, wxConvISO8859_1), "ICO_CONNECT_FOUND");
    // Enter now takes the reader; on Scan it would drop it and search on.
    m_okButton->SetFocus();
}

void CConnectDialog::OnScan(wxCommandEvent&)
{
    const int comSteps = ComSteps();
    m_reader->m_deviceAddress = static_cast<int32_t>(ParseAddressField(m_deviceAddrText->GetValue()));
    m_reader->m_pcAddress = static_cast<int32_t>(ParseAddressField(m_pcAddrText->GetValue()));

    // A reader found before is released in both cases: a scan that restarts
    // after a find at its very last probe would otherwise report the same,
    // still connected reader again at once.
    m_reader->Disconnect();
    // Whether the last scan ended is its own affair: measured against the
    // ports of a family chosen since, a finished FEIG scan would look
    // unfinished to a SCEMTEC one and go on at COM 10.
    if (m_scanEnded) {
        m_comPort = 0;
        m_usbIndex = 0;
        m_scanStep = 0;
        m_scanGauge->SetValue(0);
    }
    m_scanEnded = false;
    m_scanGauge->SetRange(comSteps + kUsbSteps);

    m_okButton->Enable(false);
    m_scanButton->Enable(true);
    SetStatus("Searching...", "ICO_CONNECT_SEARCH");
    m_scanTimer->StartOnce(kTickMs);
}

void CConnectDialog::OnTimer(wxTimerEvent&)
{
    const int comSteps = ComSteps();
    if (m_scanStep < comSteps) {
        ++m_comPort;
        if (m_reader->ScanComPort(m_comPort))
            ShowFound();
        else
            m_scanTimer->StartOnce(kTickMs);
    } else if (m_scanStep < comSteps + kUsbSteps) {
        ++m_usbIndex;
        if (m_reader->ScanUsbPort(m_usbIndex))
            ShowFound();
        else
            m_scanTimer->StartOnce(kTickMs);
    }

    if (m_scanStep >= comSteps + kUsbSteps) {
        m_okButton->Enable(false);
        m_scanButton->Enable(true);
        SetStatus("Not Found", "ICO_CONNECT_FAIL");
        m_scanEnded = true;
        return;
    }
    ++m_scanStep;
    m_scanEnded = m_scanStep >= comSteps + kUsbSteps;
    SetGaugeValue(m_scanStep);
}

void CConnectDialog::OnOK(wxCommandEvent&)
{
    // EndModal rather than SetReturnCode + Destroy: the toolkit on this
    // platform would hand the opener a different code.
    EndModal(wxID_OK);
}

void CConnectDialog::OnClose(wxCloseEvent&)
{
    m_scanTimer->Stop();
    m_reader->Disconnect();
    EndModal(wxID_CLOSE);
}

void CConnectDialog::OnCheckFeig(wxCommandEvent&)
{
    ChooseFamily(VENDOR_FEIG);
}
void CConnectDialog::OnCheckScemtec(wxCommandEvent&)
{
    ChooseFamily(VENDOR_SCEMTEC);
}
void CConnectDialog::OnCheckCaen(wxCommandEvent&)
{
    ChooseFamily(VENDOR_CAEN);
}
void CConnectDialog::OnCheckHarting(wxCommandEvent&)
{
    ChooseFamily(VENDOR_HARTING);
}
void CConnectDialog::OnCheckDravik(wxCommandEvent&)
{
    ChooseFamily(VENDOR_DRAVIK);
}
void CConnectDialog::OnCheckMetratec(wxCommandEvent&)
{
    ChooseFamily(VENDOR_METRATEC);
}
