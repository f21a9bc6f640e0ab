// Connect Reader dialog: the operator picks one reader family, sets the two
// bus addresses and lets the dialog probe COM ports, then USB indices, one
// probe per timer tick, until a reader of that family answers.
#ifndef WINDOWS_CCONNECTDIALOG_H
#define WINDOWS_CCONNECTDIALOG_H

#include "wxConnectDialog.h"

#include <wx/timer.h>

#include <cstdint>

class CReader;
enum ReaderVendor : int32_t;

class CConnectDialog : public wxConnectDialog
{
public:
    CConnectDialog(wxWindow* parent, CReader* reader);
    ~CConnectDialog() override;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnScan(wxCommandEvent& event) override;
    void OnOK(wxCommandEvent& event) override;
    void OnCheckFeig(wxCommandEvent& event) override;
    void OnCheckScemtec(wxCommandEvent& event) override;
    void OnCheckCaen(wxCommandEvent& event) override;
    void OnCheckHarting(wxCommandEvent& event) override;
    void OnCheckDravik(wxCommandEvent& event) override;
    void OnCheckMetratec(wxCommandEvent& event) override;
    virtual void OnTimer(wxTimerEvent& event);

    // COM ports a scan visits before the nine USB indices.
    int ComSteps() const;
    void ChooseFamily(ReaderVendor vendor);
    void SetStatus(const wxString& text, const char* picture);
    void SetGaugeValue(int value);
    void ShowFound();

    CReader* m_reader;
    wxTimer* m_scanTimer;
    int m_comPort;
    int m_usbIndex;
    int m_scanStep;
    // The last scan has no probes left (it ended "Not Found", or found its
    // reader at its last probe): the next Scan starts over at COM 1.
    bool m_scanEnded;
};

// The address fields convert like the C library's strtol in base 10: leading
// blanks and a sign are taken, conversion stops at the first non-digit, and a
// text without leading digits gives 0.
long ParseAddressField(const wxString& text);

#endif
