// The reader object itself: table lookups, a fresh object, binding the
// Korvanet library, destruction and the console text.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "FakeKorvanet.h"

namespace {

// With this library loaded, the reader binds all ten entries, as BindsTheTenEntriesByName checks.
const char* const kFake = "libkol_reader_fake_korvanet.so";
// This library exports QRT_Open and QRT_Close but not QRT_getVersion or QRT_TagFunction, so some
// of the reader's bindings stay null.
const char* const kFakeOpenOnly = "libkol_reader_fake_korvanet_open_only.so";

// Looks up the state accessor in the library the reader itself loaded. It returns null when the
// symbol is not found, so every caller asserts on the result before using it.
FakeKorvanetState* FakeState(CReader& reader)
{
    auto fn = reinterpret_cast<FakeKorvanetStateFn>(dlsym(reader.m_korvanetLibrary, "FakeKorvanet_State"));
    return fn ? fn() : nullptr;
}

// SelectDescriptor returns the model of the row it picks. An unknown model (0x42) and model 0 both
// fall to the "No Reader Connected" row and return 0. Selecting 0x5E before each case makes every
// case overwrite an earlier choice rather than read a fresh object's state.
TEST(ReaderTable, SelectDescriptorFindsRowsByModel)
{
    struct Case
    {
        uint8_t model;
        uint8_t selected;
        const char* name;
        ReaderVendor vendor;
    };
    const Case cases[] = {
        {0x5D, 0x5D, "FEIG LRU2000", VENDOR_FEIG},        {0x37, 0x37, "FEIG MRU200", VENDOR_FEIG},
        {0x67, 0x67, "SCEMTEC SIH900", VENDOR_SCEMTEC},   {0x88, 0x88, "HARTING QRT500", VENDOR_HARTING},
        {0x9A, 0x9A, "CAEN A829EU", VENDOR_CAEN},         {0xA1, 0xA1, "METRATEC DESKID UHF", VENDOR_METRATEC},
        {0xB1, 0xB1, "DRAVIK QRT500", VENDOR_DRAVIK},     {0x42, 0x00, "No Reader Connected", VENDOR_NONE},
        {0x00, 0x00, "No Reader Connected", VENDOR_NONE},
    };
    CaptureSink sink;
    CReader reader(&sink, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        reader.SelectDescriptor(0x5E);  // something else selected before
        EXPECT_EQ(reader.SelectDescriptor(c.model), c.selected);
        EXPECT_STREQ(reader.m_descriptor.name, c.name);
        EXPECT_EQ(reader.m_descriptor.vendor, c.vendor);
        char name[CReader::TEXT_ROOM];
        reader.GetReaderName(name);
        EXPECT_STREQ(name, c.name);
    }
    // Lookups and name queries write nothing to the console.
    EXPECT_TRUE(sink.texts.empty());
}

TEST(ReaderTable, RowsInSearchOrder)
{
    // Row order is the order in which models are searched. Rows with model 0 sit between the known
    // models, and row 9 has no model yet carries the same vendor as row 8.
    ASSERT_EQ(READER_TABLE_ROWS, 17);
    const uint8_t models[17] = {0, 0, 0x37, 0x5C, 0x5D, 0x5E, 0, 0x67, 0x88, 0, 0, 0x99, 0x9A, 0, 0xA1, 0, 0xB1};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(ReaderTable[i].model, models[i]) << "row " << i;
    EXPECT_EQ(ReaderTable[8].vendor, VENDOR_HARTING);
    EXPECT_EQ(ReaderTable[9].vendor, VENDOR_HARTING);
    EXPECT_STREQ(ReaderTable[12].name, "CAEN A829EU");
}

// A size of 8 leaves room for 7 characters and the terminator, so "METRATEC DESKID UHF" becomes
// "METRATE". The untouched 'x' at index 8 shows that nothing is written past the given size.
TEST(ReaderTable, GetReaderNameStaysInsideASmallBuffer)
{
    CReader reader(nullptr, nullptr);
    reader.SelectDescriptor(0xA1);
    char small[9];
    std::memset(small, 'x', sizeof small);
    reader.GetReaderName(small, 8);
    EXPECT_STREQ(small, "METRATE");
    EXPECT_EQ(small[8], 'x');
}

TEST(ReaderObject, FreshObjectIsDisconnectedAndZeroed)
{
    CaptureSink sink;
    CReader reader(&sink, nullptr);
    EXPECT_FALSE(reader.IsConnected());
    EXPECT_EQ(reader.GetVendor(), VENDOR_NONE);
    char name[CReader::TEXT_ROOM];
    reader.GetReaderName(name);
    EXPECT_STREQ(name, "No Reader Connected");
    EXPECT_EQ(reader.m_console, &sink);
    EXPECT_EQ(reader.m_tagHandle, 53);
    EXPECT_FALSE(reader.m_continuousInventory);
    EXPECT_FALSE(reader.m_metratecRfOn);
    EXPECT_EQ(reader.m_fecomPort, 0);
    EXPECT_EQ(reader.m_feusbDevice, 0);
    EXPECT_EQ(reader.m_feiscReader, 0);
    EXPECT_EQ(reader.m_feigOverCom, 0);
    for (bool enabled : reader.m_scanEnable)
        EXPECT_FALSE(enabled);
    for (uint8_t b : reader.m_tagId)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(reader.m_deviceAddress, 0);
    EXPECT_EQ(reader.m_pcAddress, 0);
    EXPECT_EQ(reader.m_scemtecPort, nullptr);
    EXPECT_EQ(reader.m_hartingPort, nullptr);
    EXPECT_EQ(reader.m_metratecPort, nullptr);
    EXPECT_EQ(reader.m_caenTag, nullptr);
    EXPECT_EQ(reader.m_korvanetLibrary, nullptr);
    // The default reply time-out is 1000 ms; the other suites cut it to 150 ms to keep failing
    // exchanges short.
    EXPECT_EQ(reader.m_timing.replyTimeoutMs, 1000);
    EXPECT_TRUE(sink.texts.empty()) << "construction writes nothing";
}

// Pins the byte size of each record buffer, so any change to their room fails here first.
TEST(ReaderObject, ReservedRecordRoom)
{
    CReader reader(nullptr, nullptr);
    EXPECT_EQ(sizeof reader.m_deviceInfo, 148u);
    EXPECT_EQ(sizeof reader.m_triggerReply, 124u);
    EXPECT_EQ(sizeof reader.m_blockRecord, 268u);
    EXPECT_EQ(sizeof reader.m_tagFunctionReply, 124u);
    EXPECT_EQ(sizeof reader.m_buffer, 2048u);
    EXPECT_EQ(sizeof reader.m_caenAddress, 25u);
}

// When the library cannot be opened, the function table keeps its value-initialised state.
// Comparing it against a value-initialised KorvanetFunctions checks every entry at once.
TEST(KorvanetBinding, MissingLibraryLeavesEveryEntryEmpty)
{
    CReader reader(nullptr, "libkol_reader_no_such_library.so");
    EXPECT_EQ(reader.m_korvanetLibrary, nullptr);
    const KorvanetFunctions empty{};
    EXPECT_EQ(std::memcmp(&reader.m_korvanetFunctions, &empty, sizeof empty), 0);
}

TEST(KorvanetBinding, BindsTheTenEntriesByName)
{
    CReader reader(nullptr, kFake);
    ASSERT_NE(reader.m_korvanetLibrary, nullptr) << dlerror();
    const KorvanetFunctions& f = reader.m_korvanetFunctions;
    const struct
    {
        const void* entry;
        const char* name;
    } entries[] = {
        {reinterpret_cast<const void*>(f.QRT_Open), "QRT_Open"},
        {reinterpret_cast<const void*>(f.QRT_Close), "QRT_Close"},
        {reinterpret_cast<const void*>(f.QRT_getVersion), "QRT_getVersion"},
        {reinterpret_cast<const void*>(f.QRT_Reset), "QRT_Reset"},
        {reinterpret_cast<const void*>(f.QRT_Inventar), "QRT_Inventar"},
        {reinterpret_cast<const void*>(f.QRT_OnOff_UHF_carrier), "QRT_OnOff_UHF_carrier"},
        {reinterpret_cast<const void*>(f.QRT_Trigger), "QRT_Trigger"},
        {reinterpret_cast<const void*>(f.QRT_readBlock), "QRT_readBlock"},
        {reinterpret_cast<const void*>(f.QRT_writeBlock), "QRT_writeBlock"},
        {reinterpret_cast<const void*>(f.QRT_TagFunction), "QRT_TagFunction"},
    };
    // Each binding must be non-null and equal to what dlsym returns for the same name from the
    // same handle, so two swapped entries would also fail.
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.entry, nullptr);
        EXPECT_EQ(e.entry, dlsym(reader.m_korvanetLibrary, e.name));
    }
}

TEST(KorvanetBinding, AnEntryTheLibraryLacksStaysEmptyAndItsStepsFail)
{
    CaptureSink sink;
    CReader reader(&sink, kFakeOpenOnly);
    ASSERT_NE(reader.m_korvanetLibrary, nullptr) << dlerror();
    EXPECT_NE(reader.m_korvanetFunctions.QRT_Open, nullptr);
    EXPECT_NE(reader.m_korvanetFunctions.QRT_Close, nullptr);
    EXPECT_EQ(reader.m_korvanetFunctions.QRT_getVersion, nullptr);
    EXPECT_EQ(reader.m_korvanetFunctions.QRT_TagFunction, nullptr);

    // The port opens, the version query has no entry: not connected, closed again.
    FakeKorvanetState* state = FakeState(reader);
    ASSERT_NE(state, nullptr);
    reader.m_scanEnable[VENDOR_DRAVIK - 1] = true;
    // Only DRAVIK is enabled, so the scan goes through the library alone. Even when the version
    // step has no entry, the opened port must be closed exactly once, and nothing beyond the scan
    // line is written.
    EXPECT_FALSE(reader.ScanComPort(4));
    EXPECT_EQ(state->openCalls, 1);
    EXPECT_EQ(state->closeCalls, 1);
    EXPECT_EQ(reader.GetVendor(), VENDOR_NONE);
    EXPECT_EQ(sink.All(), "Scan COM Port 04\n");
}

TEST(KorvanetBinding, NeverLoadedFromTheWorkingDirectory)
{
    // A copy of a loadable library under a name found only in the working
    // directory.
    const char* dir = std::getenv("TEST_TMPDIR");
    // TEST_TMPDIR is used when it is set; otherwise the test falls back to googletest's temporary
    // directory.
    std::string base = dir ? dir : ::testing::TempDir();
    // The process id in the folder name keeps parallel runs from sharing a folder.
    std::filesystem::path folder = std::filesystem::path(base) / ("kol_reader_cwd_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Dl_info info{};
    {
        // The probe object only serves to find the loaded file: dladdr on one of its symbols gives
        // the library's path, which is then copied. The probe is destroyed before the working
        // directory changes.
        CReader probe(nullptr, kFake);
        ASSERT_NE(probe.m_korvanetLibrary, nullptr);
        void* symbol = dlsym(probe.m_korvanetLibrary, "QRT_Open");
        ASSERT_NE(dladdr(symbol, &info), 0);
        std::filesystem::copy_file(info.dli_fname, folder / "libkol_reader_cwd_only.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // A name without a slash is looked up only on the dynamic loader's search path, never in the
    // current directory, so this load fails.
    CReader reader(nullptr, "libkol_reader_cwd_only.so");
    EXPECT_EQ(reader.m_korvanetLibrary, nullptr);
    // A name with a slash is opened as a path, which shows that the copy itself can load. The
    // failure above therefore comes from the search alone.
    CReader byPath(nullptr, "./libkol_reader_cwd_only.so");
    EXPECT_NE(byPath.m_korvanetLibrary, nullptr) << "the copy itself loads";
    // The old working directory is restored before the folder is removed, so later tests do not
    // run inside a deleted directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// Console text and library calls go into one list, so the test can check the order in which they
// happen relative to each other.
std::vector<std::string> g_events;

void RecordEvent(const char* event)
{
    g_events.push_back(event);
}

void RecordText(const std::string& text)
{
    g_events.push_back("console: " + text);
}

TEST(ReaderObject, DestructionDisconnectsBeforeUnloading)
{
    g_events.clear();
    CaptureSink sink;
    sink.onText = RecordText;
    {
        CReader reader(&sink, kFake);
        FakeKorvanetState* state = FakeState(reader);
        ASSERT_NE(state, nullptr);
        state->onEvent = RecordEvent;
        reader.m_scanEnable[VENDOR_DRAVIK - 1] = true;
        reader.m_deviceAddress = 63;
        ASSERT_TRUE(reader.ScanComPort(2));
        // Only what the destructor causes remains in the list.
        g_events.clear();
    }
    // The Disconnect line and QRT_Close must both come before the library is unloaded; closing
    // after unloading would call into code that is no longer mapped.
    const std::vector<std::string> expected = {"console: Disconnect Reader\n", "QRT_Close", "unloaded"};
    EXPECT_EQ(g_events, expected);
}

// Destroying an object that never connected writes nothing, whether or not a library was loaded.
TEST(ReaderObject, DestroyingADisconnectedObjectWritesNothing)
{
    CaptureSink sink;
    {
        CReader reader(&sink, kFake);
    }
    {
        CReader reader(&sink, nullptr);
    }
    EXPECT_TRUE(sink.texts.empty());
}

TEST(ReaderConsole, EightBitTextKeepsEveryLine)
{
    CaptureSink sink;
    CReader reader(&sink, nullptr);
    // Bytes above 0x7F must pass through the console unchanged.
    reader.Print("Rx << %s\n", "[STX]A\xB0\xFF\x80[ETX]");
    reader.ReportVbatProblem();
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0], "Rx << [STX]A\xB0\xFF\x80[ETX]\n");
    EXPECT_EQ(sink.texts[1], "Tag VBAT problem during measurements, hard reset\n");
}

TEST(ReaderConsole, TheWxTextHoldsOneCharacterPerByte)
{
    struct WxSink : ConsoleSink
    {
        void AddText(const wxString& text) override { last = text; }
        wxString last;
    } sink;
    CReader reader(&sink, nullptr);
    // "\260" is the single byte 0xB0. It must become one character of value 0xB0, so together with
    // 'C' and the newline the text holds exactly 3 characters.
    reader.Print("%s\n", "\260C");
    ASSERT_EQ(sink.last.length(), 3u);
    EXPECT_EQ(static_cast<unsigned>(sink.last[0].GetValue()), 0xB0u);
    EXPECT_EQ(sink.last[1], 'C');
}

TEST(ReaderConsole, AnOverlongLineIsCutButStillEndsItsLine)
{
    CaptureSink sink;
    CReader reader(&sink, nullptr);
    std::string longText(3000, 'A');
    // The 3000 characters plus a newline are cut to 2047 bytes, and the last byte is still the
    // newline, so the console line stays terminated.
    reader.Print("%s\n", longText.c_str());
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].size(), 2047u);
    EXPECT_EQ(sink.texts[0].back(), '\n');
}

TEST(ReaderConsole, ATextIsNeverUsedAsAFormat)
{
    CaptureSink sink;
    CReader reader(&sink, nullptr);
    // PrintText writes its argument as it stands; %s, %n and %d are not expanded. It is the call
    // to use for text that may contain percent signs.
    reader.PrintText("100%s %n %d\n");
    EXPECT_EQ(sink.All(), "100%s %n %d\n");
}

}  // namespace

// What the windows ask of each family: how far its COM scan goes and whether
// the EPC comes through ReadEpc rather than as a bank read.
TEST(ReaderObject, FamilyRowsAnswerTheWindows)
{
    const struct
    {
        ReaderVendor vendor;
        int comPorts;
        bool readEpc;
    } rows[] = {
        {VENDOR_FEIG, 9, false}, {VENDOR_SCEMTEC, 45, false}, {VENDOR_HARTING, 9, true},
        {VENDOR_CAEN, 9, false}, {VENDOR_METRATEC, 9, false}, {VENDOR_DRAVIK, 9, true},
    };
    CaptureSink sink;
    CReader reader(&sink, nullptr);
    // With no family enabled, the scan still covers 9 ports. UsesReadEpc depends on the connected
    // vendor, which is VENDOR_NONE here.
    EXPECT_EQ(reader.ComPortsToScan(), 9) << "no family enabled";
    EXPECT_FALSE(reader.UsesReadEpc()) << "no family connected";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.vendor);
        for (int v = VENDOR_FEIG; v <= VENDOR_DRAVIK; ++v)
            reader.m_scanEnable[v - 1] = v == row.vendor;
        EXPECT_EQ(reader.ComPortsToScan(), row.comPorts);
        // The vendor is set directly, with no connection behind it, because UsesReadEpc reads only
        // this field.
        reader.m_vendor = row.vendor;
        EXPECT_EQ(reader.UsesReadEpc(), row.readEpc);
    }
    reader.m_vendor = VENDOR_NONE;
    // Several families enabled: the scan goes as far as the farthest of them.
    reader.m_scanEnable[VENDOR_FEIG - 1] = true;
    reader.m_scanEnable[VENDOR_SCEMTEC - 1] = true;
    // The counts are 9 for FEIG and 45 for SCEMTEC; the larger one wins.
    EXPECT_EQ(reader.ComPortsToScan(), 45);
}
