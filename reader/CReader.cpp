// Construction, destruction, the reader table and the console of the reader
// object.
#include "CReader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

const ReaderDescriptor ReaderTable[READER_TABLE_ROWS] = {
    {VENDOR_NONE, 0x00, "No Reader Connected"},
    {VENDOR_FEIG, 0x00, "No Reader Connected"},
    {VENDOR_FEIG, 0x37, "FEIG MRU200"},
    {VENDOR_FEIG, 0x5C, "FEIG LRU1000"},
    {VENDOR_FEIG, 0x5D, "FEIG LRU2000"},
    {VENDOR_FEIG, 0x5E, "FEIG LRU3000"},
    {VENDOR_SCEMTEC, 0x00, "No Reader Connected"},
    {VENDOR_SCEMTEC, 0x67, "SCEMTEC SIH900"},
    {VENDOR_HARTING, 0x88, "HARTING QRT500"},
    {VENDOR_HARTING, 0x00, "No Reader Connected"},
    {VENDOR_CAEN, 0x00, "No Reader Connected"},
    {VENDOR_CAEN, 0x99, "CAEN A828EU"},
    {VENDOR_CAEN, 0x9A, "CAEN A829EU"},
    {VENDOR_METRATEC, 0x00, "No Reader Connected"},
    {VENDOR_METRATEC, 0xA1, "METRATEC DESKID UHF"},
    {VENDOR_DRAVIK, 0x00, "No Reader Connected"},
    {VENDOR_DRAVIK, 0xB1, "DRAVIK QRT500"},
};

// These sizes must match the rooms the library contract reserves, or the build fails, because the
// library fills these records in place.
static_assert(sizeof(AnswerData) == KORVANET_ANSWERDATA_ROOM, "answer record room");
static_assert(sizeof(TagRecord) == KORVANET_TAGRECORD_ROOM, "tag record room");
static_assert(sizeof(DeviceInfoRoom) == KORVANET_DEVICEINFO_ROOM, "device record room");

namespace {

// The library beside the program: a bare file name is looked up in the
// program's own folder first (a sanitizer's interposed loader does not see
// the program's run path), then along the run path. Never the working
// directory.
void* LoadBesideProgram(const char* file)
{
    if (!file)
        return nullptr;
    // A name that contains a slash is a path and goes straight to dlopen.
    if (!std::strchr(file, '/')) {
        char path[4096];
        // readlink does not terminate its result, so one byte is held back for the '\0' written
        // below.
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            char* slash = std::strrchr(path, '/');
            size_t fileLength = std::strlen(file);
            // The check counts the folder part plus the name and its terminator (fileLength + 1
            // bytes), so the copy never runs past path.
            if (slash && static_cast<size_t>(slash + 1 - path) + fileLength < sizeof path) {
                std::memcpy(slash + 1, file, fileLength + 1);
                // RTLD_NOW resolves every symbol at load time, so an incomplete library fails
                // here, and RTLD_LOCAL keeps its symbols out of later lookups. If loading beside
                // the program fails, the plain dlopen below tries the usual search.
                if (void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL))
                    return library;
            }
        }
    }
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

template <typename Function> void Bind(void* library, const char* name, Function& entry)
{
    // dlsym gives null for a name the library lacks, so that entry stays null.
    entry = reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

CReader::CReader(ConsoleSink* console, const char* korvanetLibraryFile)
{
    m_console = console;
    m_fecomPort = 0;
    m_feusbDevice = 0;
    m_feiscReader = 0;
    m_feigOverCom = 0;
    m_connected = false;
    // Selecting model 0 gives the reader name of row 0 until a reader is identified.
    SelectDescriptor(0);
    m_vendor = VENDOR_NONE;
    m_tagHandle = 53;
    m_metratecRfOn = false;
    m_continuousInventory = false;
    std::memset(m_tagId, 0, sizeof m_tagId);

    // A missing library leaves every entry empty.
    m_korvanetLibrary = LoadBesideProgram(korvanetLibraryFile);
    if (m_korvanetLibrary) {
        KorvanetFunctions& f = m_korvanetFunctions;
        Bind(m_korvanetLibrary, "QRT_Open", f.QRT_Open);
        Bind(m_korvanetLibrary, "QRT_Close", f.QRT_Close);
        Bind(m_korvanetLibrary, "QRT_getVersion", f.QRT_getVersion);
        Bind(m_korvanetLibrary, "QRT_Reset", f.QRT_Reset);
        Bind(m_korvanetLibrary, "QRT_Inventar", f.QRT_Inventar);
        Bind(m_korvanetLibrary, "QRT_OnOff_UHF_carrier", f.QRT_OnOff_UHF_carrier);
        Bind(m_korvanetLibrary, "QRT_Trigger", f.QRT_Trigger);
        Bind(m_korvanetLibrary, "QRT_readBlock", f.QRT_readBlock);
        Bind(m_korvanetLibrary, "QRT_writeBlock", f.QRT_writeBlock);
        Bind(m_korvanetLibrary, "QRT_TagFunction", f.QRT_TagFunction);
    }
}

CReader::~CReader()
{
    // Disconnect runs first, while the library is still loaded.
    Disconnect();
    // A CAEN open that no close followed still holds its connection and the
    // record made for it; the close releases both and clears the record.
    if (m_caenOwnTag)
        CloseCaenReader();
    if (m_korvanetLibrary) {
        // The entry points are cleared before dlclose, so no pointer into the unloaded library
        // remains.
        m_korvanetFunctions = KorvanetFunctions{};
        dlclose(m_korvanetLibrary);
        m_korvanetLibrary = nullptr;
    }
}

// The lookup matches on model alone and the first match wins. A model in no row, such as 0x42,
// keeps row 0 and returns 0.
uint8_t CReader::SelectDescriptor(uint8_t model)
{
    m_descriptor = ReaderTable[0];
    for (const ReaderDescriptor& row : ReaderTable) {
        if (row.model == model) {
            m_descriptor = row;
            break;
        }
    }
    return m_descriptor.model;
}

void CReader::GetReaderName(char* text, size_t room) const
{
    if (!text || room == 0)
        return;
    // snprintf cuts a long name to room - 1 characters and always terminates it.
    std::snprintf(text, room, "%s", m_descriptor.name);
}

void CReader::ReportVbatProblem()
{
    PrintText("Tag VBAT problem during measurements, hard reset\n");
}

void CReader::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length it wanted, not the length it wrote, and a negative value
    // on an encoding error, which becomes an empty message.
    int n = std::vsnprintf(m_message, sizeof m_message, format, args);
    va_end(args);
    if (n < 0) {
        n = 0;
        m_message[0] = '\0';
    }
    size_t length = static_cast<size_t>(n);
    // On a cut, length becomes 2047. When the format ends in '\n', character 2046 is overwritten
    // with '\n'.
    if (length >= sizeof m_message) {
        // A cut line still ends its line.
        length = sizeof m_message - 1;
        size_t formatLength = std::strlen(format);
        if (formatLength > 0 && format[formatLength - 1] == '\n')
            m_message[length - 1] = '\n';
    }
    EmitMessage(length);
}

void CReader::PrintText(const char* text)
{
    Print("%s", text);
}

void CReader::EmitMessage(size_t length)
{
    // Clamping keeps the terminator inside m_message. Without a console, the text is formatted but
    // dropped.
    if (length >= sizeof m_message)
        length = sizeof m_message - 1;
    m_message[length] = '\0';
    // From8BitData takes the bytes one by one, with no UTF-8 decoding.
    if (m_console)
        m_console->AddText(wxString::From8BitData(m_message, length));
}

void CReader::TraceBytesLine(const uint8_t* bytes, size_t length)
{
    // Giving the formatter one byte less (2047) leaves at most 2046 characters, so the newline
    // lands at index 2046 or lower and EmitMessage's terminator at 2047 or lower.
    size_t n = static_cast<size_t>(FormatBracketedBytes(m_message, sizeof m_message - 1, bytes, length));
    m_message[n++] = '\n';
    EmitMessage(n);
}
