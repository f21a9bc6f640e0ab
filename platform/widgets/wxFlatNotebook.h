// A tabbed notebook on the toolkit's own wxNotebook. It accepts the flat
// notebook's style bits and customize options (the native tabs draw in the
// platform's style, so they change nothing on screen) and fires its own
// page-changed event after the selection has changed.
#pragma once

#include <wx/bookctrl.h>
#include <wx/notebook.h>

// Style bits of the flat notebook (its own bits, never given to wxNotebook).
enum
{
    wxFNB_TABS_BORDER_SIMPLE = 0x0004,  // simple border around the tabs
    wxFNB_NO_X_BUTTON = 0x0008,         // no close button on the tab strip
    wxFNB_VC8 = 0x0100                  // tabs drawn in the VC8 style
};

class wxFlatNotebookEvent : public wxBookCtrlEvent
{
public:
    wxFlatNotebookEvent(wxEventType type = wxEVT_NULL, int id = 0, int selection = wxNOT_FOUND,
                        int oldSelection = wxNOT_FOUND)
        : wxBookCtrlEvent(type, id, selection, oldSelection)
    {}
    wxEvent* Clone() const override { return new wxFlatNotebookEvent(*this); }
};

// Sent by the notebook (a command event, so it also reaches the parents)
// once the new page is selected: GetSelection() of the event and of the
// notebook give the new page, GetOldSelection() the page before.
wxDECLARE_EVENT(wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED, wxFlatNotebookEvent);

typedef void (wxEvtHandler::*wxFlatNotebookEventFunction)(wxFlatNotebookEvent&);
#define wxFlatNotebookEventHandler(func) wxEVENT_HANDLER_CAST(wxFlatNotebookEventFunction, func)
#define EVT_FLATNOTEBOOK_PAGE_CHANGED(winid, fn)                                                                       \
    wx__DECLARE_EVT1(wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED, winid, wxFlatNotebookEventHandler(fn))

class wxFlatNotebook : public wxNotebook
{
public:
    wxFlatNotebook(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "Flat Notebook");

    // The flat notebook's style bits as given; GetWindowStyleFlag() keeps
    // the native notebook's own style.
    long GetFlatStyle() const { return m_flatStyle; }

    // Mask of the tab strip's customize options (its context menu); the
    // native tabs offer none, the mask is kept for the caller.
    void SetCustomizeOptions(long options) { m_customizeOptions = options; }
    long GetCustomizeOptions() const { return m_customizeOptions; }

    // Index of a page window, or wxNOT_FOUND.
    int GetPageIndex(wxWindow* page) const;

    // AddPage, GetSelection, SetSelection, GetPageCount, GetPage... are
    // the native notebook's.

private:
    void OnNativePageChanged(wxBookCtrlEvent& event);

    long m_flatStyle;
    long m_customizeOptions = 0;
};
