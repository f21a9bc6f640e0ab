// Layout on GTK: the sizes, fonts, flags and borders below are kept wherever
// GTK can show a control whole in them. Where its widget needs more room (an
// entry's frame and padding, a button's minimum height), the control gets
// that room, and the window grows to fit its sizers instead of clipping: the
// size a window is given is its least size, never a cap. Nothing is made
// smaller than given.
#include "wxConnectDialog.h"

#include "Accessible.h"
#include "KolResources.h"
#include "NativeFit.h"

#include <wx/settings.h>
#include <wx/sizer.h>

namespace {

// Builds every font this dialog uses: the caller picks the point size and the weight, while the
// style is always normal, never underlined, and the face name is always "Arial".
wxFont ArialFont(int pointSize, wxFontWeight weight)
{
    return wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight, false, "Arial");
}

// Reads the point size of the system GUI font, so the dialog and address fonts follow the desktop
// setting; the bold size-12 fonts below do not.
int NormalPointSize()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
}

}  // namespace

// Alignment flags that the toolkit ignores in a given sizer direction (or
// beside wxEXPAND) are left out: they have no effect and trip its checks.
wxConnectDialog::wxConnectDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, wxDialogNameStr)
{
    // With no minimum or maximum set here, the only lower bound on the size comes from fitting the
    // sizer further down.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Set before any child exists, so controls created afterwards take this font unless they set
    // their own.
    SetFont(ArialFont(NormalPointSize(), wxFONTWEIGHT_NORMAL));

    // The order of the Add calls is the top-to-bottom order: bitmap, status text, gauge, buttons,
    // family grid, address row.
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);

    m_statusBitmap =
        new wxStaticBitmap(this, wxID_ANY, KolBitmap("ICO_CONNECT_SEARCH", 128), wxDefaultPosition, wxDefaultSize, 0);
    top->Add(m_statusBitmap, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_statusText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_READONLY | wxTE_CENTRE | wxTE_RICH2 | wxSUNKEN_BORDER);
    m_statusText->SetFont(ArialFont(12, wxFONTWEIGHT_BOLD));
    // The status text is the only item in this sizer with proportion 1, so all extra height goes
    // to it when the dialog grows taller.
    top->Add(m_statusText, 1, wxEXPAND | wxALL, 5);

    // Range 100, so a value from 0 to 100 is the fill; it starts empty at 0 and is given a height
    // of 20 px.
    m_scanGauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, 20), wxGA_HORIZONTAL);
    m_scanGauge->SetValue(0);
    FillGaugeHeight(m_scanGauge);
    top->Add(m_scanGauge, 0, wxEXPAND | wxALL, 5);

    // Both buttons have proportion 1 in this row, so they split its width evenly, e.g. a 300 px
    // row gives each 150 px minus its 5 px borders.
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_scanButton = new wxButton(this, wxID_ANY, "Scan", wxDefaultPosition, wxSize(-1, 40), 0);
    m_scanButton->SetFont(ArialFont(12, wxFONTWEIGHT_BOLD));
    KeepWhole(m_scanButton);
    buttons->Add(m_scanButton, 1, wxEXPAND | wxALL, 5);
    m_okButton = new wxButton(this, wxID_ANY, "OK", wxDefaultPosition, wxSize(-1, 40), 0);
    m_okButton->SetFont(ArialFont(12, wxFONTWEIGHT_BOLD));
    KeepWhole(m_okButton);
    buttons->Add(m_okButton, 1, wxEXPAND | wxALL, 5);
    top->Add(buttons, 0, wxEXPAND, 5);

    // Made with no fixed row count: the column count alone gives two rows of
    // three, without the toolkit's complaint about too many items.
    wxFlexGridSizer* families = new wxFlexGridSizer(0, 3, 0, 0);
    // No growable row or column is ever added, so each column is only as wide as its widest check
    // box.
    families->SetFlexibleDirection(wxBOTH);
    families->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    // Ties the address of each check-box member to its label and sizer flags, so one loop creates
    // all six and stores each control back into its member.
    struct Family
    {
        wxCheckBox** box;
        const char* label;
        int flags;
    };
    // The grid fills row by row with three columns: Feig, Scemtec and CAEN form the first row, and
    // Harting, Dravik and Metratec the second. Dravik's entry has no vertical centring, so it sits
    // at the top of its cell.
    const Family boxes[] = {
        {&m_feigCheck, "Feig", wxALIGN_CENTER_VERTICAL | wxALL},
        {&m_scemtecCheck, "Scemtec", wxALIGN_CENTER_VERTICAL | wxALL},
        {&m_caenCheck, "CAEN", wxALIGN_CENTER_VERTICAL | wxALL},
        {&m_hartingCheck, "Harting", wxALIGN_CENTER_VERTICAL | wxALL},
        {&m_dravikCheck, "Dravik", wxALL},
        {&m_metratecCheck, "Metratec", wxALIGN_CENTER_VERTICAL | wxALL},
    };
    // After this loop every check-box member is non-null, which the Connect calls at the end of
    // the constructor rely on.
    for (const Family& f : boxes) {
        *f.box = new wxCheckBox(this, wxID_ANY, f.label, wxDefaultPosition, wxDefaultSize, 0);
        families->Add(*f.box, 0, f.flags, 5);
    }
    top->Add(families, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    // Row layout: gap, device label, device field, gap, PC label, PC field, then a stretching
    // spacer.
    wxBoxSizer* addresses = new wxBoxSizer(wxHORIZONTAL);
    // Only the height is fixed here; -1 leaves the least width to the items.
    addresses->SetMinSize(wxSize(-1, 10));
    const wxFont labelFont = ArialFont(NormalPointSize(), wxFONTWEIGHT_BOLD);
    const wxFont fieldFont = ArialFont(NormalPointSize(), wxFONTWEIGHT_NORMAL);
    const wxString deviceTip = "Korvanet address of the connected device";
    const wxString pcTip = "Korvanet address of this PC";

    // A 10 px spacer with a 5 px border on each side takes 20 px before the first label.
    addresses->Add(10, 0, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_deviceAddrLabel = new wxStaticText(this, wxID_ANY, "Device addr.");
    // -1 turns wrapping off, so the label stays on one line.
    m_deviceAddrLabel->Wrap(-1);
    m_deviceAddrLabel->SetFont(labelFont);
    m_deviceAddrLabel->SetToolTip(deviceTip);
    addresses->Add(m_deviceAddrLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The 32 px width is the least width the field starts from.
    m_deviceAddrText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(32, -1), 0);
    m_deviceAddrText->SetFont(fieldFont);
    m_deviceAddrText->SetToolTip(deviceTip);
    // The bus addresses are shown with three digits ("063").
    KeepWholeForChars(m_deviceAddrText, 3);
    addresses->Add(m_deviceAddrText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    addresses->Add(10, 0, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pcAddrLabel = new wxStaticText(this, wxID_ANY, "PC addr.");
    m_pcAddrLabel->Wrap(-1);
    m_pcAddrLabel->SetFont(labelFont);
    m_pcAddrLabel->SetToolTip(pcTip);
    addresses->Add(m_pcAddrLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pcAddrText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(32, -1), 0);
    m_pcAddrText->SetFont(fieldFont);
    m_pcAddrText->SetToolTip(pcTip);
    KeepWholeForChars(m_pcAddrText, 3);
    addresses->Add(m_pcAddrText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Proportion 1 makes this spacer take all leftover width, so the labelled fields stay at the
    // left when the row widens.
    addresses->Add(20, 0, 1, wxEXPAND, 5);
    top->Add(addresses, 0, wxEXPAND, 5);

    // For screen readers: the status as the window's title names it, the
    // gauge after the command that fills it.
    SetAccessibleName(m_statusText, title);
    // The gauge's name is read from the scan button's label ("Scan"), so the two agree.
    SetAccessibleName(m_scanGauge, m_scanButton->GetLabel());
    // Each label is tied to the field to its right.
    TieLabel(m_deviceAddrLabel, m_deviceAddrText);
    TieLabel(m_pcAddrLabel, m_pcAddrText);

    // The order matters here: the sizer must be set before Layout and Fit. Fit sets the window to
    // the sizer's least size, GrowToFit runs after it, and Centre comes last so that it centres
    // the final size.
    SetSizer(top);
    Layout();
    top->Fit(this);
    GrowToFit(this);
    Centre(wxBOTH);

    // Events are bound only after every control exists. Handlers are virtual, so a derived class's
    // overrides receive them; the child controls pass this as the sink, so each handler runs on
    // the dialog and not on the control.
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxConnectDialog::OnClose));
    m_scanButton->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxConnectDialog::OnScan), nullptr, this);
    m_okButton->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxConnectDialog::OnOK), nullptr, this);
    m_feigCheck->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckFeig), nullptr,
                         this);
    m_scemtecCheck->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckScemtec),
                            nullptr, this);
    m_caenCheck->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckCaen), nullptr,
                         this);
    m_hartingCheck->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckHarting),
                            nullptr, this);
    m_dravikCheck->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckDravik),
                           nullptr, this);
    m_metratecCheck->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckMetratec),
                             nullptr, this);
}

// Each Disconnect repeats the arguments of one Connect in the constructor exactly, since unbinding
// finds its entry by event type, handler and sink.
wxConnectDialog::~wxConnectDialog()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxConnectDialog::OnClose));
    m_scanButton->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxConnectDialog::OnScan), nullptr,
                             this);
    m_okButton->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxConnectDialog::OnOK), nullptr, this);
    m_feigCheck->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckFeig),
                            nullptr, this);
    m_scemtecCheck->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckScemtec),
                               nullptr, this);
    m_caenCheck->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckCaen),
                            nullptr, this);
    m_hartingCheck->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckHarting),
                               nullptr, this);
    m_dravikCheck->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckDravik),
                              nullptr, this);
    m_metratecCheck->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(wxConnectDialog::OnCheckMetratec),
                                nullptr, this);
}
