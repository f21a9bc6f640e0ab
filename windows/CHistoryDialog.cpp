/*
 * Shows the program's release history in a modal dialog whose text control FillHistoryText fills
 * with styled text. The close box and OK both go through Finish, which ends a modal run with its
 * code or, when not modal, stores the code and hides the dialog. ShowHistoryDialog owns the
 * dialog's whole lifetime: create, ShowModal, delete.
 */
#include "CHistoryDialog.h"

#include <wx/gdicmn.h>

#include "DialogKeys.h"
#include "FixedColours.h"
#include "KolResources.h"

CHistoryDialog::CHistoryDialog(wxWindow* parent)
    : wxHistoryDialog(parent, wxID_ANY, "History", wxDefaultPosition, wxSize(400, 600),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP)
{
    SetIcon(KolIcon("APPICON"));
    CloseOnEscape(this);
    // Filled in the constructor, so the text is in place before the first show.
    FillHistoryText(m_historyText);
}

void CHistoryDialog::OnClose(wxCloseEvent&)
{
    Finish(wxID_CLOSE);
}

void CHistoryDialog::OnOK(wxCommandEvent&)
{
    Finish(wxID_OK);
}

void CHistoryDialog::Finish(int code)
{
    // EndModal keeps the code; SetReturnCode + Destroy would make GTK's
    // ShowModal return 5101 instead.
    if (IsModal()) {
        EndModal(code);
    } else {
        // When not modal the dialog is kept, only hidden, with its code still readable by the
        // caller.
        SetReturnCode(code);
        Hide();
    }
}

void FillHistoryText(wxTextCtrl* text)
{
    // A null control raises a wx assert and returns without appending anything.
    wxCHECK_RET(text, "no text control");
    const auto style = [](const char* colour, int points, wxFontWeight weight, bool underlined) {
        // The background is wxNullColour, so each style leaves the control's background as
        // SetFixedBackground set it.
        return wxTextAttr(wxTheColourDatabase->Find(colour), wxNullColour,
                          wxFont(points, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, weight, underlined, wxEmptyString));
    };
    const wxTextAttr heading = style("BLUE", 12, wxFONTWEIGHT_BOLD, true);
    const wxTextAttr section = style("BLACK", 10, wxFONTWEIGHT_BOLD, true);
    const wxTextAttr body = style("BLACK", 10, wxFONTWEIGHT_NORMAL, false);
    // Blue and black text read on white, not on a dark theme's page.
    SetFixedBackground(text, wxColour("WHITE"));

    // Sets the default style before appending, so every line of a group takes that style. The
    // lines carry their own newlines.
    const auto put = [text](const wxTextAttr& attr, std::initializer_list<const char*> lines) {
        text->SetDefaultStyle(attr);
        for (const char* line : lines) {
            text->AppendText(line);
        }
    };

    put(heading, {"KOL7702 Data Monitor", " - History\n", "\n"});
    put(section, {"Tested Reader\n", "\n"});
    put(body, {"  FEIG MRU200\n", "  SCEMTEC SIH900\n", "  HARTING Ha-VIS with QRT500V1.13 port\n",
               "  CAEN A828EU and A829EU\n", "  METRATEC DESKID_UHF\n", "  DRAVIK QRT500 V1.13 port\n", "\n"});
    put(section, {"Tested Reader DLL\n", "\n"});
    put(body, {"  FEIG FEISC 05.07.07\n", "  FEIG FECOM 02.08.04\n", "  FEIG FEUSB 03.03.05\n", "\n"});
    put(section, {"Version v1.2\n", "\n"});
    put(body,
        {"  Added FEIG Reader COM & USB support\n", "  Added low level Reader functions\n",
         "  Added inventory scan (single Tag only)\n", "  Added read monitor functions\n",
         "  Added read monitor text file output\n", "  Added write monitor configurations\n",
         "  Added start/stop monitor\n", "  Added graphic and results\n",
         "  Added SCEMTEC Reader COM/Bluetooth via USB support\n", "  Fix graphic close bug\n",
         "  Fix Stopping Error after battery to zero spike on KOL-Kit\n",
         "  Added Korvanet protocol for Dravik/Harting Reader COM via USB support\n",
         "  Added CAEN reader for EPC C1G2 protocol DLL via USB support\n", "  Fix SCEMTEC via DLL to USB/Bluetooth\n",
         "  Added METRATEC Reader COM via USB support\n", "  Added DRAVIK Reader DLL via USB support\n", "\n"});
    put(body, {"...on development...\n"});
    // Appending left the caret at the end; moving it to 0 returns to the heading.
    text->SetInsertionPoint(0);
}

int ShowHistoryDialog(wxWindow* parent)
{
    CHistoryDialog* dialog = new CHistoryDialog(parent);
    const int code = dialog->ShowModal();
    // Finish only ends the modal loop, so the object still exists here and is deleted by this
    // function.
    delete dialog;
    return code;
}
