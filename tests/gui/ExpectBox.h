// Message boxes in GUI tests, answered through the toolkit's dialog hook
// (wxTEST_DIALOG).
#ifndef TESTS_GUI_EXPECTBOX_H
#define TESTS_GUI_EXPECTBOX_H

#include <gtest/gtest.h>

#include <wx/msgdlg.h>
#include <wx/testing.h>

// A message box as wxMessageBox shows it: text, caption and buttons/icon are
// checked, the answer is the button pressed (wxID_YES, wxID_NO, wxID_OK).
class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox>
{
public:
    ExpectBox(const wxString& message, const wxString& caption, long style, int answer)
        : m_message(message), m_caption(caption), m_style(style), m_answer(answer)
    {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), m_message);
        EXPECT_EQ(dialog->GetCaption(), m_caption);
        const long shown = wxOK | wxYES_NO | wxICON_QUESTION | wxICON_ERROR | wxICON_WARNING;
        EXPECT_EQ(dialog->GetMessageDialogStyle() & shown, m_style);
        return m_answer;
    }

private:
    wxString m_message;
    wxString m_caption;
    long m_style;
    int m_answer;
};

#endif
