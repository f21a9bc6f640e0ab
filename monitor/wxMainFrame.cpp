// Layout on GTK: the sizes, fonts, flags and borders below are kept wherever
// GTK can show a control whole in them. Where its widget needs more room (an
// entry's frame and padding, a button's minimum height), the control gets
// that room, and the window grows to fit its sizers instead of clipping: the
// size a window is given is its least size, never a cap. Nothing is made
// smaller than given.
#include "wxMainFrame.h"

#include "KolResources.h"
#include "MonitorCommands.h"
#include "MonitorReport.h"
#include "NativeFit.h"

#include <wx/settings.h>
#include <wx/sizer.h>

namespace {

// Point size of the system's default GUI font. ArialNormal and the plot's bold axis labels follow
// the desktop size through it, while the other fonts are fixed at 8 or 12 points.
int NormalPointSize()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
}

// Upright, not underlined, with face name "Arial" and the default family behind it. Only size and
// weight vary between callers.
wxFont Arial(int pointSize, wxFontWeight weight)
{
    return wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight, false, "Arial");
}

wxFont ArialNormal()
{
    return Arial(NormalPointSize(), wxFONTWEIGHT_NORMAL);
}
wxFont Arial12Bold()
{
    return Arial(12, wxFONTWEIGHT_BOLD);
}
wxFont Arial8Bold()
{
    return Arial(8, wxFONTWEIGHT_BOLD);
}
wxFont Arial8()
{
    return Arial(8, wxFONTWEIGHT_NORMAL);
}
// Teletype family with no face name, so the toolkit picks its own fixed-pitch face. Only the
// results text uses it.
wxFont Fixed8()
{
    return wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString);
}

// Sizer flags. Alignments that the toolkit ignores (beside wxEXPAND, or along
// a box sizer's own direction) are left out: they have no effect and trip the
// toolkit's consistency checks.
constexpr int kC = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
// Centred vertically only, so a unit text stays at the left of its cell.
constexpr int kCV = wxALL | wxALIGN_CENTER_VERTICAL;
// Right-aligned, so each label ends next to its field.
constexpr int kCVR = wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT;
constexpr int kCH = wxALL | wxALIGN_CENTER_HORIZONTAL;
// The same bits as kXCHInGrid.
constexpr int kXCInGrid = wxEXPAND | wxALL;
// Expanding fills the cell: beside wxEXPAND, wxWidgets 3.2 would read the
// centring as "expand vertically only" and leave the control narrower than
// its column.
constexpr int kXCHInGrid = wxEXPAND | wxALL;
// In a vertical box, wxEXPAND stretches across the box's width. Height comes from the proportion
// given to Add.
constexpr int kXInVerticalBox = wxEXPAND | wxALL;
// No border side, so the spacer's own size is all the room it takes.
constexpr int kSpacer = wxEXPAND;

// Read-only, rich and centred. kED is the editable form of the same style.
constexpr long kRO = wxTE_READONLY | wxTE_RICH2 | wxTE_CENTRE;
constexpr long kED = wxTE_RICH2 | wxTE_CENTRE;
constexpr long kEDE = kED | wxTE_PROCESS_ENTER;
// Read-only multi-line text. With wxHSCROLL, long lines scroll sideways instead of wrapping.
constexpr long kML = wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL | wxVSCROLL;

// gap is used for both the row gap and the column gap.
wxFlexGridSizer* FlexGrid(int cols, int gap)
{
    // No fixed row count: the column count alone lays the cells out, and the
    // toolkit does not complain about more cells than rows x columns.
    wxFlexGridSizer* grid = new wxFlexGridSizer(0, cols, gap, gap);
    // No row or column is made growable anywhere here, so each grid keeps the size of its cells.
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return grid;
}

// A page belongs to the notebook. Tab traversal moves focus through its controls, and the page's
// font is the normal-size Arial.
wxPanel* NewPage(wxWindow* notebook)
{
    wxPanel* page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER | wxTAB_TRAVERSAL,
                                wxPanelNameStr);
    page->SetFont(ArialNormal());
    return page;
}

// The font is set only when IsOk, so wxNullFont leaves the button's font alone. The tip is set
// only when non-empty. KeepWhole runs after both.
wxButton* NewButton(wxWindow* parent, const wxString& label, const wxSize& size, const wxFont& font,
                    const wxString& tip)
{
    wxButton* button = new wxButton(parent, wxID_ANY, label, wxDefaultPosition, size, 0);
    if (font.IsOk())
        button->SetFont(font);
    if (!tip.empty())
        button->SetToolTip(tip);
    KeepWhole(button);
    return button;
}

// Starts empty, with font and tip handled as in NewButton, then passes through KeepWhole.
wxTextCtrl* NewField(wxWindow* parent, const wxSize& size, long style, const wxFont& font, const wxString& tip)
{
    wxTextCtrl* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, size, style);
    if (font.IsOk())
        field->SetFont(font);
    if (!tip.empty())
        field->SetToolTip(tip);
    KeepWhole(field);
    return field;
}

// A template, so the same code builds wxStaticText and NoteText. Wrap(-1) turns wrapping off.
// Unlike buttons and fields, the font is always set.
template <class Label = wxStaticText>
Label* NewLabel(wxWindow* parent, const wxString& text, const wxFont& font, const wxString& tip)
{
    Label* label = new Label(parent, wxID_ANY, text);
    label->Wrap(-1);
    label->SetFont(font);
    if (!tip.empty())
        label->SetToolTip(tip);
    return label;
}

// The sizer must be attached before Layout. Fit then sizes the page to the sizer's minimum.
void FinishPage(wxPanel* page, wxSizer* box)
{
    page->SetSizer(box);
    page->Layout();
    box->Fit(page);
}

}  // namespace

// Builds the whole window in a fixed order. Menus come first, then the tool bar, status bar and
// notebook. Each page is built before AddPage receives its pointer. Screen-reader names are set
// once every control exists, and the bindings come last because they dereference every control
// pointer.
wxMainFrame::wxMainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
    : wxFrame(parent, id, title, pos, size, style, wxFrameNameStr)
{
    // Default sizes on both sides, so the frame gets no minimum or maximum size hint here.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetFont(ArialNormal());

    m_menubar = new wxMenuBar(0);
    m_fileMenu = new wxMenu();
    // A check item. The tool bar's ID_TOOL_CONNECT tool is a separate item, though Bindings sends
    // both to OnConnect.
    m_connectMenuItem = new wxMenuItem(m_fileMenu, wxID_ANY, "&Connect Reader", wxEmptyString, wxITEM_CHECK);
    m_fileMenu->Append(m_connectMenuItem);
    m_fileMenu->AppendSeparator();
    // The text after the tab character is read by the toolkit as the item's accelerator, so Alt+F4
    // is both shown and handled.
    m_exitMenuItem =
        new wxMenuItem(m_fileMenu, wxID_ANY, wxString("E&xit") + '\t' + "Alt+F4", wxEmptyString, wxITEM_NORMAL);
    m_fileMenu->Append(m_exitMenuItem);
    m_menubar->Append(m_fileMenu, "&File");

    m_optionsMenu = new wxMenu();
    m_consoleMenuItem = new wxMenuItem(m_optionsMenu, wxID_ANY, "Reader &Console", wxEmptyString, wxITEM_CHECK);
    m_optionsMenu->Append(m_consoleMenuItem);
    m_menubar->Append(m_optionsMenu, "&Options");

    m_helpMenu = new wxMenu();
    m_historyMenuItem =
        new wxMenuItem(m_helpMenu, wxID_ANY, wxString("&History") + '\t' + "F2", wxEmptyString, wxITEM_NORMAL);
    m_helpMenu->Append(m_historyMenuItem);
    m_aboutMenuItem =
        new wxMenuItem(m_helpMenu, wxID_ANY, wxString("&About") + '\t' + "F1", wxEmptyString, wxITEM_NORMAL);
    m_helpMenu->Append(m_aboutMenuItem);
    m_menubar->Append(m_helpMenu, "&Help");
    SetMenuBar(m_menubar);

    // The tools have no labels, so their short help texts are the only text they carry. Their
    // fixed ID_TOOL_ ids let Bindings connect them on the frame.
    m_toolBar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL, wxID_ANY, "toolbar");
    // Set before any tool is added, and matching the 32 passed to KolBitmap for every tool image.
    m_toolBar->SetToolBitmapSize(wxSize(32, 32));
    m_toolBar->AddTool(ID_TOOL_CONNECT, wxEmptyString, KolBitmap("ICO_CONNECT_OFF", 32), wxNullBitmap, wxITEM_CHECK,
                       "Connect Reader", wxEmptyString);
    m_toolBar->AddTool(ID_TOOL_CONSOLE, wxEmptyString, KolBitmap("ICO_CONSOLE_OFF", 32), wxNullBitmap, wxITEM_CHECK,
                       "Reader Console", wxEmptyString);
    m_toolBar->AddTool(ID_TOOL_ABOUT, wxEmptyString, KolBitmap("ICO_ABOUT", 32), wxNullBitmap, wxITEM_NORMAL,
                       "About (F1)", wxEmptyString);
    m_toolBar->AddSeparator();
    m_toolBar->AddTool(ID_TOOL_EXIT, wxEmptyString, KolBitmap("ICO_EXIT", 32), wxNullBitmap, wxITEM_NORMAL,
                       "Exit (Alt+F4)", wxEmptyString);
    m_toolBar->AddSeparator();
    // Tools added before Realize are not shown until it runs. NameToolsByShortHelp comes after it,
    // once the tools exist.
    m_toolBar->Realize();
    NameToolsByShortHelp(m_toolBar);

    // CreateStatusBar calls the overridden OnCreateStatusBar with these two fields, style 0 and
    // this name.
    m_statusBar = CreateStatusBar(2, 0, wxID_ANY, "status_line");

    wxBoxSizer* mainSizer = new wxBoxSizer(wxVERTICAL);
    m_notebook = new wxFlatNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxFNB_VC8 | wxFNB_NO_X_BUTTON | wxFNB_TABS_BORDER_SIMPLE, "Flat Notebook");
    m_notebook->SetCustomizeOptions(0);
    m_notebook->SetFont(ArialNormal());

    BuildInventoryPage();
    BuildMonitorPage();
    BuildResultsPage();
    BuildGraphicPage();
    // The true argument selects the Tag Inventory page. The other three are added unselected.
    m_notebook->AddPage(m_inventoryPage, "Tag Inventory", true);
    m_notebook->AddPage(m_monitorPage, "Data Monitor", false);
    m_notebook->AddPage(m_resultsPage, "Results", false);
    m_notebook->AddPage(m_graphicPage, "Graphic", false);

    // Proportion 1 and wxEXPAND let the notebook take all of the frame's client area.
    mainSizer->Add(m_notebook, 1, wxEXPAND, 5);
    FinishLayout(this, mainSizer);
    NameForScreenReaders();

    Bindings(true);
}

// Undoes every connection the constructor made, through the same table.
wxMainFrame::~wxMainFrame()
{
    Bindings(false);
}

// Makes a ReadableStatusBar with the id, style and name CreateStatusBar passes, then gives it the
// requested number of fields (2 from the constructor).
wxStatusBar* wxMainFrame::OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name)
{
    wxStatusBar* statusBar = new ReadableStatusBar(this, id, style, name);
    statusBar->SetFieldsCount(number);
    return statusBar;
}

void wxMainFrame::NameForScreenReaders()
{
    // Controls without a text of their own take the one read beside them:
    // the command that drives a gauge, a picture's row, a page's caption.
    SetAccessibleName(m_inventoryGauge, "Inventory");
    SetAccessibleName(m_epcIcon, m_epcLabel->GetLabel());
    SetAccessibleName(m_tidIcon, m_tidLabel->GetLabel());
    TieLabel(m_epcLabel, m_epcField);
    TieLabel(m_tidLabel, m_tidField);

    SetAccessibleName(m_statusField, "Data Monitor status");
    SetAccessibleName(m_monitorGauge, "Data Monitor progress");
    ExposeInScreenOrder(m_logModeRadio);
    // Each monitor-page row's label, field and unit, in the order BuildMonitorPage creates them.
    // The loop gives each field its label as its name and the unit text as its description.
    const struct
    {
        wxStaticText* label;
        wxTextCtrl* field;
        NoteText* unit;
    } rows[] = {
        {m_startupLabel, m_startupField, m_startupUnit},       {m_intervalLabel, m_intervalField, m_intervalUnit},
        {m_limitHighLabel, m_limitHighField, m_limitHighUnit}, {m_limitLowLabel, m_limitLowField, m_limitLowUnit},
        {m_averageLabel, m_averageField, m_averageUnit},       {m_alarmLabel, m_alarmField, m_alarmUnit},
    };
    for (const auto& row : rows) {
        TieLabel(row.label, row.field);
        TieDescription(row.unit, row.field);
    }

    SetAccessibleName(m_resultsText, "Results");
    TieLabel(m_startDateLabel, m_startDateField);
    SetAccessibleName(m_plot, "Graphic");
}

// Two columns, gap 20, filled cell by cell. Row 1 holds the button and gauge, row 2 the check box
// and a spacer, row 3 the EPC label and a spacer, row 4 the icon and EPC field. The TID label and
// field repeat rows 3 and 4, and the Reader Default button sits alone in the last row's first
// column.
void wxMainFrame::BuildInventoryPage()
{
    m_inventoryPage = NewPage(m_notebook);
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    wxFlexGridSizer* grid = FlexGrid(2, 20);

    m_inventoryButton =
        NewButton(m_inventoryPage, "Inventory", wxSize(140, 40), Arial12Bold(), "reader inventory command");
    grid->Add(m_inventoryButton, 0, kC, 5);
    // Range 0 to 100, starting empty.
    m_inventoryGauge = new wxGauge(m_inventoryPage, wxID_ANY, 100, wxDefaultPosition, wxSize(400, 20), wxGA_HORIZONTAL);
    m_inventoryGauge->SetValue(0);
    FillGaugeHeight(m_inventoryGauge);
    grid->Add(m_inventoryGauge, 0, kC, 5);
    m_continuousCheck =
        new wxCheckBox(m_inventoryPage, wxID_ANY, "Continuous Inventory", wxDefaultPosition, wxDefaultSize, 0);
    grid->Add(m_continuousCheck, 0, kC, 5);
    // An empty cell, so the next label starts in the first column of a new row.
    grid->Add(0, 0, 1, wxEXPAND, 5);

    m_epcLabel = NewLabel(m_inventoryPage, "Tag EPC:", Arial12Bold(), wxEmptyString);
    grid->Add(m_epcLabel, 0, kC, 5);
    grid->Add(0, 0, 1, kSpacer, 5);
    m_epcIcon = new wxStaticBitmap(m_inventoryPage, wxID_ANY, KolBitmap("ICO_INVENTORY_SEARCH", 32));
    grid->Add(m_epcIcon, 0, kC, 5);
    // The width is fixed at 400 and the height is left to the toolkit (-1).
    m_epcField = NewField(m_inventoryPage, wxSize(400, -1), kRO, Arial12Bold(), "EPC of inventoried Tag");
    grid->Add(m_epcField, 0, kC, 5);

    m_tidLabel = NewLabel(m_inventoryPage, "Tag TID:", Arial12Bold(), wxEmptyString);
    grid->Add(m_tidLabel, 0, kC, 5);
    grid->Add(0, 0, 1, kSpacer, 5);
    m_tidIcon = new wxStaticBitmap(m_inventoryPage, wxID_ANY, KolBitmap("ICO_INVENTORY_SEARCH", 32));
    grid->Add(m_tidIcon, 0, kC, 5);
    m_tidField = NewField(m_inventoryPage, wxSize(400, -1), kRO, Arial12Bold(), "TID of inventoried Tag");
    grid->Add(m_tidField, 0, kC, 5);

    m_readerDefaultButton = NewButton(m_inventoryPage, "Reader Default", wxDefaultSize, ArialNormal(),
                                      "Set default configurations to manufacturer's setting");
    // Expands to the width of the first column instead of keeping its default size.
    grid->Add(m_readerDefaultButton, 0, kXCHInGrid, 5);

    // The grid keeps its natural size and is centred across the page with a 20-pixel border all
    // round.
    box->Add(grid, 0, kCH, 20);
    FinishPage(m_inventoryPage, box);
}

// Four grids are stacked in a vertical box, each centred with a 10-pixel border. They hold status
// and log mode, the six value rows, the monitor commands, and the preset buttons with the progress
// gauge.
void wxMainFrame::BuildMonitorPage()
{
    m_monitorPage = NewPage(m_notebook);
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    const wxFont bold = Arial8Bold();

    // One row: button, status field, a 20-pixel stretch spacer, and the log-mode radio box.
    wxFlexGridSizer* grid1 = FlexGrid(4, 5);
    m_getStatusButton =
        NewButton(m_monitorPage, "Get Monitor Status", wxSize(125, 30), bold, "read data from TID addr. 0x02");
    grid1->Add(m_getStatusButton, 0, kC, 5);
    m_statusField = NewField(m_monitorPage, wxSize(200, -1), kRO, bold, "monitor status display ");
    // Collects every status text as a wxString, so KeepWholeForTexts gets the full set the field
    // may show.
    std::vector<wxString> statusTexts;
    for (const std::string& text : monitor::StatusLineTexts())
        statusTexts.push_back(text);
    KeepWholeForTexts(m_statusField, statusTexts);
    grid1->Add(m_statusField, 0, kC, 5);
    grid1->Add(20, 0, 1, kSpacer, 5);
    const wxString modes[] = {"Continuous", "Outband"};
    // Two choices in two columns lay out side by side. Index 0 ("Continuous") starts selected.
    m_logModeRadio = new wxRadioBox(m_monitorPage, wxID_ANY, "Log Mode", wxDefaultPosition, wxDefaultSize, 2, modes, 2,
                                    wxRA_SPECIFY_COLS);
    m_logModeRadio->SetSelection(0);
    m_logModeRadio->SetFont(bold);
    m_logModeRadio->SetToolTip("set normal or outband mode for monitoring");
    grid1->Add(m_logModeRadio, 0, kC, 5);
    box->Add(grid1, 0, kCH, 10);

    // Seven columns hold two value rows side by side: label, field, unit, spacer, then label,
    // field, unit.
    wxFlexGridSizer* grid2 = FlexGrid(7, 5);
    // Pointers to the frame's members, so the loop stores each created control in its field.
    // unitText is a wxString so units can be built from UTF-8 bytes.
    struct Row
    {
        wxStaticText** label;
        wxTextCtrl** field;
        NoteText** unit;
        const char* text;
        long style;
        const wxString unitText;
        const char* tip;
    };
    // Only the startup field lacks wxTE_PROCESS_ENTER; the other five pass Enter to the control as
    // a text-enter event.
    const Row rows[] = {
        {&m_startupLabel, &m_startupField, &m_startupUnit, "Startup Time:", kED, "min",
         "time before monitoring is starting TID addr. 0x0B"},
        {&m_intervalLabel, &m_intervalField, &m_intervalUnit, "Log Intervall:", kEDE, "min",
         "time between measurements TID addr. 0x0C"},
        {&m_limitHighLabel, &m_limitHighField, &m_limitHighUnit, "Temp Limit High:", kEDE,
         wxString::FromUTF8("\302\260C"), "upper limit for outband mode TID addr. 0x0D"},
        {&m_limitLowLabel, &m_limitLowField, &m_limitLowUnit, "Temp Limit Low:", kEDE, wxString::FromUTF8("\302\260C"),
         "lower limit for outband mode TID addr. 0x0D"},
        {&m_averageLabel, &m_averageField, &m_averageUnit, "Arithmetic Average:", kEDE, "2^AV",
         "average over measurements TID addr. 0x0A"},
        {&m_alarmLabel, &m_alarmField, &m_alarmUnit, "Alarm Monitor Count:", kEDE, "0 to 429",
         "set alarm if LogCount greater value TID addr. 0x09"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row& r = rows[i];
        *r.label = NewLabel(m_monitorPage, r.text, bold, r.tip);
        grid2->Add(*r.label, 0, kCVR, 5);
        *r.field = NewField(m_monitorPage, wxSize(80, -1), r.style, bold, r.tip);
        grid2->Add(*r.field, 0, kC, 5);
        *r.unit = NewLabel<NoteText>(m_monitorPage, r.unitText, bold, wxEmptyString);
        grid2->Add(*r.unit, 0, kCV, 5);
        // A spacer follows only even rows, giving 4 + 3 = 7 cells per grid row. Rows 0 and 1
        // (startup, interval) fill the first line, 2 and 3 the second, and 4 and 5 the third.
        if (i % 2 == 0)
            grid2->Add(20, 0, 1, kSpacer, 5);
    }
    box->Add(grid2, 0, kCH, 10);

    // Five columns in one row: Start, Stop, a 20-pixel spacer, Read and Save.
    wxFlexGridSizer* grid3 = FlexGrid(5, 5);
    m_startMonitorButton = NewButton(m_monitorPage, "Start Monitor", wxSize(120, 30), bold,
                                     "write all configurations to TID and start monitoring process");
    grid3->Add(m_startMonitorButton, 0, kC, 5);
    m_stopMonitorButton = NewButton(m_monitorPage, "Stop Monitor", wxSize(120, 30), bold,
                                    "stop monitoring process and write last data to Memory");
    grid3->Add(m_stopMonitorButton, 0, kC, 5);
    grid3->Add(20, 0, 1, kSpacer, 5);
    m_readMonitorButton = NewButton(m_monitorPage, "Read Monitor Data", wxSize(125, 30), bold,
                                    "read configurations and monitored data from RESERVED, TID, EPC, USER");
    grid3->Add(m_readMonitorButton, 0, kC, 5);
    m_saveToFileButton =
        NewButton(m_monitorPage, "Save to File", wxSize(120, 30), bold, "save data from read monitor data");
    grid3->Add(m_saveToFileButton, 0, kC, 5);
    box->Add(grid3, 0, kCH, 10);

    // Load Preset, the progress gauge and Save Preset share one row.
    wxFlexGridSizer* grid4 = FlexGrid(3, 5);
    m_loadPresetButton = NewButton(m_monitorPage, "Load Preset", wxDefaultSize, Arial8(), wxEmptyString);
    grid4->Add(m_loadPresetButton, 0, kC, 5);
    m_monitorGauge = new wxGauge(m_monitorPage, wxID_ANY, 100, wxDefaultPosition, wxSize(400, 20), wxGA_HORIZONTAL);
    m_monitorGauge->SetValue(0);
    FillGaugeHeight(m_monitorGauge);
    grid4->Add(m_monitorGauge, 0, kC, 5);
    // wxNullFont fails IsOk, so NewButton sets no font here, unlike Load Preset, which gets
    // Arial8.
    m_savePresetButton = NewButton(m_monitorPage, "Save Preset", wxDefaultSize, wxNullFont, wxEmptyString);
    grid4->Add(m_savePresetButton, 0, kC, 5);
    box->Add(grid4, 0, kCH, 10);

    FinishPage(m_monitorPage, box);
}

// Command row on top and the results text below it. Proportion 1 gives the text all the height
// left on the page.
void wxMainFrame::BuildResultsPage()
{
    m_resultsPage = NewPage(m_notebook);
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);

    // Four columns but only two cells, so the grid is a single part-filled row.
    wxFlexGridSizer* grid = FlexGrid(4, 5);
    m_getResultsButton =
        NewButton(m_resultsPage, "Get Monitor Results", wxSize(140, 30), Arial8Bold(), "results of data from monitor");
    grid->Add(m_getResultsButton, 0, kXCInGrid, 5);
    m_hardResetCheck =
        new wxCheckBox(m_resultsPage, wxID_ANY, "Check Data after hard Reset", wxDefaultPosition, wxDefaultSize, 0);
    grid->Add(m_hardResetCheck, 0, kC, 5);
    box->Add(grid, 0, kXInVerticalBox, 10);

    // No size of its own; the sizer's proportion and wxEXPAND decide it.
    m_resultsText =
        NewField(m_resultsPage, wxDefaultSize, kML, Fixed8(), "instant massaging of readed data, read only");
    box->Add(m_resultsText, 1, kXInVerticalBox, 5);

    FinishPage(m_resultsPage, box);
}

// Command row on top and the plot below it, filling the rest of the page.
void wxMainFrame::BuildGraphicPage()
{
    m_graphicPage = NewPage(m_notebook);
    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);

    wxFlexGridSizer* grid = FlexGrid(4, 5);
    m_getGraphicButton = NewButton(m_graphicPage, "Get Monitor Graphic", wxSize(140, 30), Arial8Bold(),
                                   "get graphical results directly from EEPROM");
    grid->Add(m_getGraphicButton, 0, kXCInGrid, 5);
    m_startDateLabel = NewLabel(m_graphicPage, "Start Date:", Arial8Bold(), "point of starting Monitoring");
    grid->Add(m_startDateLabel, 0, kCVR, 5);
    m_startDateField =
        NewField(m_graphicPage, wxSize(200, -1), kRO, Arial8Bold(), "Date of start monitoring from EEPROM");
    // A record with startDate 0 is passed with first arguments -1, 0 and 1. Together with the two
    // fixed texts, these give KeepWholeForTexts the set of texts the field may show.
    TagStatus dated;
    dated.startDate = 0;
    KeepWholeForTexts(m_startDateField,
                      {monitor::kNoReader, monitor::kGraphReading, monitor::GraphStartDateText(-1, dated),
                       monitor::GraphStartDateText(0, dated), monitor::GraphStartDateText(1, dated)});
    grid->Add(m_startDateField, 0, kCV, 5);
    box->Add(grid, 0, kXInVerticalBox, 10);

    // Draws plain lines over a grid, without symbols or spline. A mouse drag zooms inside a
    // rectangle marker. The title and key are configured but stay hidden.
    m_plot =
        new wxPlotCtrl(m_graphicPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxPLOTCTRL_DEFAULT, "wxPlotCtrl");
    m_plot->SetDrawSymbols(false);
    m_plot->SetDrawLines(true);
    m_plot->SetDrawSpline(false);
    m_plot->SetDrawGrid(true);
    m_plot->SetAreaMouseFunction(wxPLOTCTRL_MOUSE_ZOOM, false);
    m_plot->SetAreaMouseMarker(wxPLOTCTRL_MARKER_RECT);
    m_plot->SetCrossHairCursor(false);
    m_plot->SetAxisFont(ArialNormal());
    m_plot->SetAxisLabelFont(Arial(NormalPointSize(), wxFONTWEIGHT_BOLD));
    m_plot->SetShowXAxis(true);
    m_plot->SetShowXAxisLabel(true);
    m_plot->SetXAxisLabel("Intervall in min");
    m_plot->SetShowYAxis(true);
    m_plot->SetShowYAxisLabel(true);
    m_plot->SetYAxisLabel(wxString::FromUTF8("Temperature in \302\260C"));
    m_plot->SetShowPlotTitle(false);
    m_plot->SetPlotTitle("Title");
    m_plot->SetPlotTitleFont(ArialNormal());
    m_plot->SetShowKey(false);
    m_plot->SetKeyPosition(wxPoint(100, 100), true);
    m_plot->SetToolTip("shows simple graphical data of temperature and sampledate");
    box->Add(m_plot, 1, kXInVerticalBox, 5);

    FinishPage(m_graphicPage, box);
}

// Runs one table both ways, so connect and disconnect always cover the same entries.
void wxMainFrame::Bindings(bool bind)
{
    // Connects on the frame by id. Menu items and tools send command events that reach the frame,
    // so the id picks out the sender.
    auto onFrame = [this, bind](int id, wxEventType type, wxObjectEventFunction handler) {
        if (bind)
            Connect(id, type, handler);
        else
            Disconnect(id, type, handler);
    };
    // Connects on the control itself with the frame as the sink. The controls are created with
    // wxID_ANY, so they have no fixed id to match on. Disconnect must repeat the same type,
    // handler, null user data and sink to find the connection.
    auto onControl = [this, bind](wxEvtHandler* source, wxEventType type, wxObjectEventFunction handler) {
        if (bind)
            source->Connect(type, handler, nullptr, this);
        else
            source->Disconnect(type, handler, nullptr, this);
    };
    // One handler takes both the gain and loss of focus for every value field.
    const wxObjectEventFunction focus = wxFocusEventHandler(wxMainFrame::OnValueFocus);

    // wxID_ANY, since the close event comes from the frame itself.
    onFrame(wxID_ANY, wxEVT_CLOSE_WINDOW, wxCloseEventHandler(wxMainFrame::OnClose));
    onFrame(m_connectMenuItem->GetId(), wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnConnect));
    onFrame(m_exitMenuItem->GetId(), wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnExit));
    onFrame(m_consoleMenuItem->GetId(), wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnConsole));
    onFrame(m_historyMenuItem->GetId(), wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnHistory));
    onFrame(m_aboutMenuItem->GetId(), wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnAbout));
    // The tools share handlers with their menu items. History has no tool.
    onFrame(ID_TOOL_CONNECT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnConnect));
    onFrame(ID_TOOL_CONSOLE, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnConsole));
    onFrame(ID_TOOL_ABOUT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnAbout));
    onFrame(ID_TOOL_EXIT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(wxMainFrame::OnExit));

    onControl(m_notebook, wxEVT_COMMAND_FLATNOTEBOOK_PAGE_CHANGED,
              wxFlatNotebookEventHandler(wxMainFrame::OnPageChanged));
    onControl(m_inventoryButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnInventory));
    onControl(m_readerDefaultButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnReaderDefault));
    onControl(m_getStatusButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnGetMonitorStatus));
    onControl(m_logModeRadio, wxEVT_COMMAND_RADIOBOX_SELECTED, wxCommandEventHandler(wxMainFrame::OnLogMode));
    // Focus events do not travel to parent windows, so each field must be connected on its own.
    for (wxTextCtrl* field :
         {m_startupField, m_intervalField, m_limitHighField, m_limitLowField, m_averageField, m_alarmField}) {
        onControl(field, wxEVT_KILL_FOCUS, focus);
        onControl(field, wxEVT_SET_FOCUS, focus);
    }
    onControl(m_startMonitorButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnStartMonitor));
    onControl(m_stopMonitorButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnStopMonitor));
    onControl(m_readMonitorButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnReadMonitorData));
    onControl(m_saveToFileButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnSaveMonitorData));
    onControl(m_loadPresetButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnLoadPreset));
    onControl(m_savePresetButton, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(wxMainFrame::OnSavePreset));
    onControl(m_getResultsButton, wxEVT_COMMAND_BUTTON_CLICKED,
              wxCommandEventHandler(wxMainFrame::OnGetMonitorResults));
    // The results text shares the focus handler with the six value fields.
    onControl(m_resultsText, wxEVT_KILL_FOCUS, focus);
    onControl(m_resultsText, wxEVT_SET_FOCUS, focus);
    onControl(m_getGraphicButton, wxEVT_COMMAND_BUTTON_CLICKED,
              wxCommandEventHandler(wxMainFrame::OnGetMonitorGraphic));
}
