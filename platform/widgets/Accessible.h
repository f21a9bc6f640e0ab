// What a screen reader learns of a window through the platform's
// accessibility layer (ATK on GTK). GTK names its own buttons, boxes and
// labels from their texts; gauges, pictures, drawn windows and text fields
// have no text of their own to be named by, and the toolkit ties each label
// to whatever control comes next, even a unit to a button.
#ifndef PLATFORM_WIDGETS_ACCESSIBLE_H
#define PLATFORM_WIDGETS_ACCESSIBLE_H

#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/window.h>

// The name a screen reader gives the window.
void SetAccessibleName(wxWindow* window, const wxString& name);

// Tools that show only a picture get their short help as accessible name,
// without a key hint in parentheses: "About (F1)" is named "About".
void NameToolsByShortHelp(wxToolBar* toolBar);

// `label` labels `control`, which is named by the label's text.
void TieLabel(wxStaticText* label, wxWindow* control);

// A static text that labels no control: a unit or range beside a field.
// The toolkit would take any static text for the label of the next control
// that takes the focus, a field's unit for the button after it.
class NoteText : public wxStaticText
{
public:
    using wxStaticText::wxStaticText;

protected:
#ifdef __WXGTK__
    bool GTKWidgetNeedsMnemonic() const override
    {
        return false;
    }
#endif
};

// GTK lists the buttons of a radio box to a screen reader last one first;
// this puts them in the order they stand on the screen.
void ExposeInScreenOrder(wxRadioBox* box);

// `note`, shown beside `control`, describes it.
void TieDescription(NoteText* note, wxWindow* control);

// A status bar whose field texts a screen reader can read: its accessible
// name is the texts of its fields.
class ReadableStatusBar : public wxStatusBar
{
public:
    ReadableStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name);

protected:
    void DoUpdateStatusText(int number) override;
};

#endif
