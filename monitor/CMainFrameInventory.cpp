// The "Tag Inventory" page: inventory cycles on a one-shot timer, the page's
// display reset and the reader reset to its defaults.
#include "CMainFrame.h"

#include "CReader.h"
#include "KolResources.h"

#include <wx/timer.h>

namespace {

// Delay before each inventory cycle starts, and in continuous mode also the pause between the end
// of one cycle and the start of the next.
constexpr int kInventoryDelayMs = 100;
// Pause after the reset call in OnReaderDefault, taken through m_wait before the done message is
// shown.
constexpr int kResetWaitMs = 1000;

// Loads the named resource bitmap at 32 pixels and puts it on the icon.
void ShowIcon(wxStaticBitmap* icon, const char* name)
{
    icon->SetBitmap(KolBitmap(name, 32));
}

}  // namespace

// The timer's events are sent to the owning frame and bound by this timer's id, so only this
// timer's ticks reach OnTimer.
CMainFrame::InventoryTimer::InventoryTimer(CMainFrame* owner) : m_owner(owner), m_timer(new wxTimer(owner, wxID_ANY))
{
    m_owner->Bind(wxEVT_TIMER, &CMainFrame::OnTimer, m_owner, m_timer->GetId());
}

CMainFrame::InventoryTimer::~InventoryTimer()
{
    // Unbinding before the delete means no handler stays registered for the id of a timer that no
    // longer exists.
    m_owner->Unbind(wxEVT_TIMER, &CMainFrame::OnTimer, m_owner, m_timer->GetId());
    delete m_timer;
}

void CMainFrame::OnInventory(wxCommandEvent&)
{
    // The click only arms the one-shot timer, and the cycle itself runs later in OnTimer; a second
    // click before it fires restarts the same timer, so one cycle follows.
    m_inventoryTimer->StartOnce(kInventoryDelayMs);
}

void CMainFrame::ResetInventoryDisplay()
{
    // Each SetValue is followed by Update() so the cleared text is painted at once. Both icons go
    // back to the search image.
    m_epcField->SetValue(wxEmptyString);
    Update();
    ShowIcon(m_epcIcon, "ICO_INVENTORY_SEARCH");
    m_tidField->SetValue(wxEmptyString);
    Update();
    ShowIcon(m_tidIcon, "ICO_INVENTORY_SEARCH");
    // The gauge counts the two stages of a cycle: 1 after the EPC inventory and 2 when the cycle
    // ends.
    m_inventoryGauge->SetValue(0);
    m_inventoryGauge->SetRange(2);
}

void CMainFrame::OnTimer(wxTimerEvent&)
{
    ResetInventoryDisplay();
    // The reader's flag is copied from the check box at the start of every cycle.
    m_reader->m_continuousInventory = m_continuousCheck->IsChecked();

    m_epcField->SetValue("Searching...");
    Update();
    char epc[CReader::TEXT_ROOM] = {};
    // A return of 0 from Inventory means a tag was found.
    const bool found = m_reader->Inventory(epc) == 0;
    if (found) {
        m_epcText = epc;
        // The bytes are converted as ISO-8859-1, so each byte becomes one character whatever it
        // holds.
        m_epcField->SetValue(wxString(m_epcText.c_str(), wxConvISO8859_1));
        Update();
        ShowIcon(m_epcIcon, "ICO_INVENTORY_FOUND");
    } else {
        m_epcField->SetValue("Not Found");
        Update();
        ShowIcon(m_epcIcon, "ICO_INVENTORY_FAIL");
    }
    m_inventoryGauge->SetValue(1);

    // The TID is read only when the inventory found a tag. Otherwise the TID field keeps the empty
    // text and search icon set by the reset above.
    if (found) {
        m_tidField->SetValue("Searching...");
        Update();
        char tid[CReader::TEXT_ROOM] = {};
        if (m_reader->ReadTid(tid) == 0) {
            m_tidText = tid;
            m_tidField->SetValue(wxString(m_tidText.c_str(), wxConvISO8859_1));
            ShowIcon(m_tidIcon, "ICO_INVENTORY_FOUND");
        } else {
            m_tidField->SetValue("Not Found");
            ShowIcon(m_tidIcon, "ICO_INVENTORY_FAIL");
        }
    }
    // The gauge reaches 2 whether or not a tag was found.
    m_inventoryGauge->SetValue(2);

    // The next cycle starts only after this one has ended.
    if (m_continuousCheck->IsChecked())
        m_inventoryTimer->StartOnce(kInventoryDelayMs);
}

void CMainFrame::OnReaderDefault(wxCommandEvent&)
{
    ResetInventoryDisplay();
    m_epcField->SetValue("Reader Reset...");
    Update();
    // One vendor resets its configuration memory, and every other vendor gets ResetReader. The
    // gauge shows 1 after the call and 2 after the wait.
    if (m_reader->GetVendor() == VENDOR_FEIG)
        m_reader->ResetConfigEeprom();
    else
        m_reader->ResetReader();
    m_inventoryGauge->SetValue(1);
    m_wait(kResetWaitMs);
    m_epcField->SetValue("Reader set to default status");
    Update();
    m_inventoryGauge->SetValue(2);
}
