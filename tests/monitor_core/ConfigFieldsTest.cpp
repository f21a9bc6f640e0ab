/*
 * Tests for the monitor's configuration fields and its preset file. Each typed text is checked
 * against its field's row in kConfigFieldRules and turned into the text shown; six such texts
 * become ConfigValues; and those values are saved to and loaded from a preset of name=value lines
 * ending in CR LF. The preset tests each use a fresh TempDir and check the file's bytes directly.
 * They also hold loading and saving to limits: the size bound, files that are not regular, garbled
 * lines, and lines the program does not own, which keep their bytes.
 */
#include "ConfigFields.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace monitor;

namespace {

// Validated, these texts give every field its default ("1", "1", "5.0", "-5.0", "0", "20"), as
// AllSixFieldsUseTheirRows checks.
const ConfigTexts kEmpty;

// Field order is startup, interval, high limit, low limit, average, alarm; every expected
// ConfigTexts below is written in this order.
ConfigTexts Texts(const char* startup, const char* interval, const char* high, const char* low, const char* average,
                  const char* alarm)
{
    return {startup, interval, high, low, average, alarm};
}

// UTF-8 bytes of a wxString, so that comparisons with char literals are byte for byte.
std::string Bytes(const wxString& s)
{
    return std::string(s.utf8_str());
}

TEST(MonitorCoreValidation, FieldEdgeCases)
{
    // Limits keep one decimal, and a half rounds away from zero ("5.05" to "5.1", "-5.05" to
    // "-5.1"). Whole-number fields round likewise ("0.5" to "1", "0.49" to "0"). Values past a
    // bound clamp to it ("80.06" to "80.0", "16" to "15"). Text that is not a plain number gives
    // the field's default.
    struct
    {
        ConfigField field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {FIELD_STARTUP, "", "1"},
        {FIELD_STARTUP, "12abc", "1"},
        {FIELD_STARTUP, "-3", "0"},
        {FIELD_STARTUP, "0.5", "1"},
        {FIELD_STARTUP, "0.49", "0"},
        {FIELD_STARTUP, "60000.5", "60000"},
        {FIELD_LIMIT_HIGH, "5.05", "5.1"},
        {FIELD_LIMIT_HIGH, "-5.05", "-5.1"},
        {FIELD_LIMIT_HIGH, "-0.05", "-0.1"},
        {FIELD_LIMIT_HIGH, "12.34", "12.3"},
        {FIELD_LIMIT_HIGH, "80.06", "80.0"},
        {FIELD_LIMIT_HIGH, "-50.06", "-50.0"},
        {FIELD_LIMIT_HIGH, "1e1", "10.0"},
        {FIELD_AVERAGE, "7.5", "8"},
        {FIELD_AVERAGE, "16", "15"},
        {FIELD_ALARM, "429.5", "430"},
        {FIELD_ALARM, "431", "430"},
        // Not a plain finite decimal number: the default.
        {FIELD_ALARM, "nan", "20"},
        {FIELD_ALARM, "inf", "20"},
        {FIELD_ALARM, "-infinity", "20"},
        {FIELD_ALARM, "0x10", "20"},
        {FIELD_ALARM, "12 ", "20"},
        {FIELD_ALARM, "1e", "20"},
        {FIELD_ALARM, "+-3", "20"},
        {FIELD_ALARM, "1e999", "20"},
        {FIELD_ALARM, ".", "20"},
        {FIELD_ALARM, "1,5", "20"},
        {FIELD_LIMIT_LOW, "abc", "-5.0"},
        {FIELD_LIMIT_HIGH, "", "5.0"},
        // Plain spellings that are numbers.
        {FIELD_ALARM, "+12", "12"},
        {FIELD_ALARM, " 12", "12"},
        {FIELD_ALARM, ".5e2", "50"},
        {FIELD_LIMIT_HIGH, "7.", "7.0"},
        {FIELD_LIMIT_HIGH, "-.25", "-0.3"},
        // Never "-0".
        {FIELD_LIMIT_HIGH, "-0", "0.0"},
        {FIELD_LIMIT_HIGH, "-0.04", "0.0"},
        {FIELD_STARTUP, "-0", "0"},
        {FIELD_STARTUP, "-0.4", "0"},
    };
    // The message names the row's label and the typed text, so a failing case in the table can be
    // found.
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(ValidateNumberField(wxString::FromUTF8(c.typed), kConfigFieldRules[c.field])), c.shown)
            << kConfigFieldRules[c.field].label << " '" << c.typed << "'";
}

TEST(MonitorCoreValidation, AllSixFieldsUseTheirRows)
{
    const ConfigTexts shown = ValidateConfigFields(kEmpty);
    EXPECT_EQ(shown, Texts("1", "1", "5.0", "-5.0", "0", "20"));
    // Each value past its range clamps to the nearer bound: 70000 to 60000, -1 to 0, 99 to 80.0,
    // -99 to -50.0, 500 to 430. The average 3.4 rounds down to 3.
    EXPECT_EQ(ValidateConfigFields(Texts("70000", "-1", "99", "-99", "3.4", "500")),
              Texts("60000", "0", "80.0", "-50.0", "3", "430"));
}

TEST(MonitorCoreValidation, LimitFieldsFollowTheLogMode)
{
    // In continuous mode the limit fields are locked and grey; in outband mode they are editable
    // and white.
    const LimitFieldState continuous = LimitFieldStateFor(LOG_MODE_CONTINUOUS);
    const LimitFieldState outband = LimitFieldStateFor(LOG_MODE_OUTBAND);
    EXPECT_FALSE(continuous.editable);
    EXPECT_STREQ(continuous.colour, "GREY");
    EXPECT_TRUE(outband.editable);
    EXPECT_STREQ(outband.colour, "WHITE");
}

TEST(MonitorCoreValidation, ConfigValuesComeFromValidatedTexts)
{
    // ConfigFromTexts validates before converting: "12abc" gives the default 1, "4.96" rounds to
    // 5.0, and "429.5" rounds to 430, the alarm maximum. The second argument becomes outband.
    const ConfigValues v = ConfigFromTexts(Texts("12abc", "5", "4.96", "-20", "3", "429.5"), true);
    EXPECT_EQ(v.startupTime, 1);
    EXPECT_EQ(v.logInterval, 5);
    EXPECT_DOUBLE_EQ(v.limitHigh, 5.0);
    EXPECT_DOUBLE_EQ(v.limitLow, -20.0);
    EXPECT_EQ(v.averageExponent, 3);
    EXPECT_EQ(v.alarmCount, 430);
    EXPECT_TRUE(v.outband);
}

TEST(MonitorCoreValidation, DecodedValuesShowTwoDecimalsForLimits)
{
    TagStatus s;
    s.startupTime = 60000;
    s.logInterval = 5;
    s.tempLimitHigh = 4.5;
    s.tempLimitLow = -40.0;
    s.averageExponent = 7;
    s.alarmMonitorCount = 300;
    // Decoded limits show two decimals (4.5 as "4.50"), unlike the one decimal of typed limits.
    EXPECT_EQ(DecodedFieldTexts(s), Texts("60000", "5", "4.50", "-40.00", "7", "300"));
}

class MonitorCorePreset : public ::testing::Test
{
protected:
    // A failed folder creation stops the test before any file path is used.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

// The exact bytes saved from the defaults: seven CR LF lines, whole limits written without
// decimals, and LogMode 0 for continuous.
const char kDefaultPreset[] = "Value_STARTUP=1\r\nValue_LOGINTERVALL=1\r\nValue_TLIMH=5\r\nValue_TLIML=-5\r\n"
                              "Value_AAV=0\r\nValue_ALCNT=20\r\nLogMode=0\r\n";

TEST_F(MonitorCorePreset, DefaultConfigurationFileBytes)
{
    const std::string file = dir.File("preset.txt");
    ASSERT_TRUE(SavePreset(file, ConfigFromTexts(kEmpty, false)));
    EXPECT_EQ(TempDir::Read(file), kDefaultPreset);
}

TEST_F(MonitorCorePreset, ValuesAndModeRoundTrip)
{
    const std::string file = dir.File("preset.txt");
    // Saved values are written in their shortest form ("-50"); loaded and shown as preset texts,
    // the same limit reads "-50.0".
    const ConfigValues saved = ConfigFromTexts(Texts("15", "60000", "-5.5", "-50", "15", "430"), true);
    ASSERT_TRUE(SavePreset(file, saved));
    EXPECT_EQ(TempDir::Read(file),
              "Value_STARTUP=15\r\nValue_LOGINTERVALL=60000\r\nValue_TLIMH=-5.5\r\nValue_TLIML=-50\r\n"
              "Value_AAV=15\r\nValue_ALCNT=430\r\nLogMode=1\r\n");
    // value() throws when loading fails, which fails the test.
    const ConfigValues loaded = LoadPreset(file).value();
    EXPECT_EQ(PresetFieldTexts(loaded), Texts("15", "60000", "-5.5", "-50.0", "15", "430"));
    EXPECT_TRUE(loaded.outband);
}

// Loading fills absent entries with defaults, and validation then clamps them. ALCNT=999 becomes
// 430. STARTUP=2.7 gives the default 1, where the typed "0.5" rounds. An entry under another group
// is not read. Spaces around a value in the file are dropped (" 30 " gives 30), where the typed
// "12 " gives the default.
TEST_F(MonitorCorePreset, LoadedValuesAreDefaultedThenValidated)
{
    struct
    {
        const char* content;
        ConfigTexts fields;
        bool outband;
    } cases[] = {
        {"Value_ALCNT=999\r\n", Texts("1", "1", "5.0", "-5.0", "0", "430"), false},
        {"Value_STARTUP=2.7\r\n", Texts("1", "1", "5.0", "-5.0", "0", "20"), false},
        {"", Texts("1", "1", "5.0", "-5.0", "0", "20"), false},
        // Either line end; limits off the step are rounded; any non-zero mode is Outband.
        {"Value_TLIMH=12.34\nValue_TLIML=nan\nLogMode=7\nValue_AAV=0x3\n", Texts("1", "1", "12.3", "-5.0", "0", "20"),
         true},
        {"[other]\r\nValue_ALCNT=5\r\n", Texts("1", "1", "5.0", "-5.0", "0", "20"), false},
        {"LogMode=yes\r\nValue_LOGINTERVALL= 30 \r\n", Texts("1", "30", "5.0", "-5.0", "0", "20"), false},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same file, so nothing carries over from the case before.
        const std::string file = dir.File("load.txt");
        TempDir::Write(file, c.content);
        const ConfigValues loaded = LoadPreset(file).value();
        EXPECT_EQ(ValidateConfigFields(PresetFieldTexts(loaded)), c.fields) << c.content;
        EXPECT_EQ(loaded.outband, c.outband) << c.content;
    }
}

TEST_F(MonitorCorePreset, MissingFileGivesDefaultsAndIsNotCreated)
{
    const std::string file = dir.File("none.txt");
    const ConfigValues loaded = LoadPreset(file).value();
    EXPECT_EQ(ValidateConfigFields(PresetFieldTexts(loaded)), ValidateConfigFields(kEmpty));
    EXPECT_FALSE(loaded.outband);
    // Loading alone must not create the file.
    EXPECT_FALSE(wxFileExists(file));
}

TEST_F(MonitorCorePreset, SavingKeepsOtherEntriesAndReplacesOursInPlace)
{
    // Saving keeps foreign lines and replaces existing entries where they stand: ALCNT stays
    // second and STARTUP third. The five missing entries follow them, before the next group, and
    // every line end is rewritten as CR LF.
    const std::string file = dir.File("preset.txt");
    TempDir::Write(file, "Comment=keep me\nValue_ALCNT=99\nValue_STARTUP=7\n[Reader]\nPort=3\r\n");
    ASSERT_TRUE(SavePreset(file, ConfigFromTexts(kEmpty, false)));
    EXPECT_EQ(TempDir::Read(file),
              "Comment=keep me\r\nValue_ALCNT=20\r\nValue_STARTUP=1\r\nValue_LOGINTERVALL=1\r\nValue_TLIMH=5\r\n"
              "Value_TLIML=-5\r\nValue_AAV=0\r\nLogMode=0\r\n[Reader]\r\nPort=3\r\n");
}

// Counts toolkit assertions while CountAssertion is installed as the assert handler, so none shows
// as a dialog.
int g_toolkitAssertions = 0;

void CountAssertion(const wxString&, int, const wxString&, const wxString&, const wxString&)
{
    ++g_toolkitAssertions;
}

// Lines the configuration class cannot keep: a NUL inside a line, an entry
// without a name, a group named twice, an entry marked unchangeable. None may swallow the entries around
// it, on loading or when saving into the file, nor trip the toolkit's
// assertions (the program would show them as dialogs).
TEST_F(MonitorCorePreset, GarbledLinesNeitherHideNorSwallowEntries)
{
    g_toolkitAssertions = 0;
    // The previous handler is kept so that it can be restored once every case has run.
    const wxAssertHandler_t previous = wxSetAssertHandler(CountAssertion);
    struct
    {
        // content is the file as written; startup is the startup text expected after loading it;
        // written is the prefix the file must start with after saving over it.
        std::string content;
        const char* startup;
        const char* written;
    } cases[] = {
        {std::string("=\0", 2), "1", "Value_STARTUP=7\r\n"},
        {std::string("Value_STARTUP=4\r\n=x\r\nValue_AAV=3\r\n"), "4", "Value_STARTUP=7\r\nValue_AAV=7\r\n"},
        {std::string("Note=a\0b\nValue_STARTUP=9\n", 25), "9", "Note=ab\r\nValue_STARTUP=7\r\n"},
        {std::string(" \t= nameless\rValue_STARTUP=5\r"), "5", "Value_STARTUP=7\r\n"},
        {std::string("Value_STARTUP=6\r\n[Main]\r\nA=1\r\n[Main]x\r\nB=2\r\n"), "6", "Value_STARTUP=7\r\n"},
        // A marked entry would otherwise keep its old value through a save.
        {std::string("!Value_STARTUP=3\r\n"), "3", "Value_STARTUP=7\r\n"},
        {std::string("! !Value_STARTUP=2\r\n"), "2", "Value_STARTUP=7\r\n"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.File("garbled.txt");
        TempDir::Write(file, c.content);
        EXPECT_EQ(PresetFieldTexts(LoadPreset(file).value())[FIELD_STARTUP], c.startup) << c.content;

        // Every field differs from its default and the mode is outband, so a reload that matches
        // shows that each entry was written where it is read again.
        ConfigValues mine = ConfigFromTexts(Texts("7", "3", "12.5", "-3.5", "7", "11"), true);
        ASSERT_TRUE(SavePreset(file, mine));
        const ConfigValues loaded = LoadPreset(file).value();
        EXPECT_EQ(PresetFieldTexts(loaded), PresetFieldTexts(mine)) << c.content;
        EXPECT_TRUE(loaded.outband);
        // rfind at position 0 matches only when the saved file starts with the expected prefix.
        EXPECT_EQ(TempDir::Read(file).rfind(c.written, 0), 0u) << TempDir::Read(file);
    }
    wxSetAssertHandler(previous);
    EXPECT_EQ(g_toolkitAssertions, 0);
}

TEST_F(MonitorCorePreset, RelativePathIsTakenFromTheWorkingFolder)
{
    const wxString previous = wxGetCwd();
    // dir.File("") names the test folder itself, which becomes the working folder for the save.
    ASSERT_TRUE(wxSetWorkingDirectory(dir.File("")));
    const FileResult saved = SavePreset("relative.txt", ConfigFromTexts(kEmpty, false));
    // Restored before any check, so a failure cannot leave the process in the test folder.
    wxSetWorkingDirectory(previous);
    EXPECT_TRUE(saved);
    EXPECT_EQ(TempDir::Read(dir.File("relative.txt")), kDefaultPreset);
}

TEST_F(MonitorCorePreset, UnwritableFolderFailsAndLeavesNoFile)
{
    const std::string file = dir.File("missing/sub/preset.txt");
    // No folders are created: the save reports ENOENT and no file appears.
    EXPECT_EQ(SavePreset(file, ConfigFromTexts(kEmpty, false)).error, ENOENT);
    EXPECT_FALSE(wxFileExists(file));
}

TEST(MonitorCoreFileNames, PresetNameUsesLocalTime)
{
    const wxDateTime when(17, wxDateTime::Dec, 2026, 4, 5, 9);
    // The name is a fixed prefix, the date as year, month and day, and the time as hours, minutes
    // and seconds, each zero-padded.
    EXPECT_EQ(Bytes(DefaultPresetFileName(when)), "ConfigurationData_20261217_040509.txt");
}

// Bytes this process has read so far (every read, from any file).
long long BytesReadSoFar()
{
    // The rchar line of /proc/self/io totals the bytes this process has read; -1 when no such line
    // is found.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

TEST_F(MonitorCorePreset, SizeBoundHoldsToTheByte)
{
    // An entry, then comment lines up to the size.
    const auto presetOf = [](size_t size) {
        std::string text = "Value_STARTUP=5\r\n";
        while (text.size() < size)
            text += ";" + std::string(std::min<size_t>(size - text.size(), 80), '-') + "\r\n";
        return text.substr(0, size);
    };
    const std::string file = dir.File("bound.txt");
    // At exactly kPresetMaxBytes the file loads and can be saved into; one byte more is refused.
    TempDir::Write(file, presetOf(kPresetMaxBytes));
    const std::optional<ConfigValues> atBound = LoadPreset(file);
    ASSERT_TRUE(atBound.has_value());
    EXPECT_EQ(atBound->startupTime, 5);
    EXPECT_TRUE(SavePreset(file, ConfigValues()));

    TempDir::Write(file, presetOf(kPresetMaxBytes + 1));
    EXPECT_FALSE(LoadPreset(file).has_value());
}

// The size a file claims decides before anything is read; saving into such
// a file leaves it alone.
TEST_F(MonitorCorePreset, FiftyMegabyteFileIsRefusedUnread)
{
    const std::string file = dir.File("huge.txt");
    TempDir::Write(file, "Value_STARTUP=5\r\n");
    // truncate extends the small file to 50 MiB, so its claimed size is far past the bound while
    // its first bytes still hold the entry.
    ASSERT_EQ(truncate(file.c_str(), 50 << 20), 0);

    const long long before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    EXPECT_FALSE(LoadPreset(file).has_value());
    // The refused load may have read at most kPresetMaxBytes from any file.
    EXPECT_LE(BytesReadSoFar() - before, static_cast<long long>(kPresetMaxBytes));

    // The save fails with EFBIG, and the size and first bytes stay as they were.
    EXPECT_EQ(SavePreset(file, ConfigValues()).error, EFBIG);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 50 << 20);
    EXPECT_EQ(TempDir::Read(file).substr(0, 17), "Value_STARTUP=5\r\n");
    EXPECT_EQ(Bytes(PresetFileMessage(kCannotRead, file, FileResult(EFBIG))),
              "Could not read file:\n" + file + "\n(File too large: a preset has at most 65536 bytes)");
}

// A pipe is no preset: loading it, or saving into it, is refused at once,
// whether a writer offers 50 MB or nobody writes at all; nothing is read
// from it and it stays a pipe.
TEST_F(MonitorCorePreset, PipeIsRefusedAtOnceAndNotRead)
{
    const std::string fifo = dir.File("preset.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Loading fails with the not-regular-file message, saving reports Cause::NotRegular, and the
    // path is still a FIFO afterwards.
    const auto expectRefused = [&fifo] {
        FileResult refused;
        EXPECT_FALSE(LoadPreset(fifo, &refused).has_value());
        EXPECT_EQ(Bytes(PresetFileMessage(kCannotRead, fifo, refused)),
                  "Could not read file:\n" + fifo + "\n(Not a regular file: " + fifo + " is a named pipe (FIFO))");
        const FileResult saved = SavePreset(fifo, ConfigValues());
        EXPECT_EQ(saved.cause, FileResult::Cause::NotRegular);
        struct stat info;
        ASSERT_EQ(stat(fifo.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    };
    // Nobody at the other end: a blocking read would wait for good.
    expectRefused();

    // This end keeps the pipe open, so the writer blocks rather than fails
    // until the test lets it go.
    const int holder = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the read end open without a writer; with it open, the blocking write open
    // that follows succeeds at once.
    ASSERT_GE(holder, 0);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The pipe's capacity bounds what the writer can put in while nobody reads.
    const long capacity = fcntl(writer, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    // With SIGPIPE ignored, a write after the last reader closes fails instead of ending the
    // process.
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);

    long long written = 0;
    // Writes 4096-byte blocks until 50 MiB or a failed write; once the pipe is full, it blocks
    // until the holder closes.
    std::thread feed([writer, &written] {
        const std::string block(4096, 'x');
        while (written < (50 << 20)) {
            const ssize_t n = write(writer, block.data(), block.size());
            if (n <= 0)
                break;
            written += n;
        }
        close(writer);
    });
    expectRefused();
    close(holder);  // the writer now fails and stops
    feed.join();
    sigaction(SIGPIPE, &previous, nullptr);
    // Anything past the capacity would mean the preset code read from the pipe.
    EXPECT_LE(written, capacity) << "only what the pipe holds, none of it read";
}

// Lines the program does not own keep their bytes: 8-bit (ISO-8859-1)
// comments, UTF-8 lines, a byte order mark, other groups; only the seven
// values change, in their places, and every line ends in CR LF.
TEST_F(MonitorCorePreset, OtherLinesKeepTheirBytes)
{
    // The literals are split after each hex escape, so that a following hex digit such as 'C' or
    // 'e' is not taken into the escape.
    const std::string latin1Comment = "; Ger\xE4t f\xFCr 20\xB0"
                                      "C\r\n";
    const std::string utf8Line = "Note=Gr\xC3\xBC\xC3\x9F"
                                 "e \xC2\xB0"
                                 "C\r\n";
    struct Row
    {
        const char* name;
        std::string before;
        std::string after;
    };
    // Row one replaces ALCNT in place and adds the rest before the foreign group. Row two keeps
    // the byte order mark in front of the replaced STARTUP and adds the rest after the UTF-8 line.
    // Row three already holds the defaults and is rewritten unchanged.
    const Row rows[] = {
        {"8-bit comment and another group",
         latin1Comment + "Value_ALCNT=99\r\n[Stra\xDF"
                         "e]\r\nRaum=K\xFChl\r\n",
         latin1Comment +
             "Value_ALCNT=20\r\nValue_STARTUP=1\r\nValue_LOGINTERVALL=1\r\nValue_TLIMH=5\r\nValue_TLIML=-5\r\n"
             "Value_AAV=0\r\nLogMode=0\r\n[Stra\xDF"
             "e]\r\nRaum=K\xFChl\r\n"},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBFValue_STARTUP=9\r\n" + utf8Line,
         "\xEF\xBB\xBFValue_STARTUP=1\r\n" + utf8Line +
             "Value_LOGINTERVALL=1\r\nValue_TLIMH=5\r\nValue_TLIML=-5\r\nValue_AAV=0\r\nValue_ALCNT=20\r\nLogMode=0\r\n"},
        {"mixed 8-bit and UTF-8 lines", utf8Line + latin1Comment + std::string(kDefaultPreset),
         utf8Line + latin1Comment + std::string(kDefaultPreset)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.File("preset.txt");
        TempDir::Write(file, row.before);
        // Only the second row holds STARTUP=9; the others have no startup entry or hold the
        // default 1.
        EXPECT_EQ(LoadPreset(file).value().startupTime, row.before.find("STARTUP=9") != std::string::npos ? 9 : 1);
        ASSERT_TRUE(SavePreset(file, ConfigFromTexts(kEmpty, false)));
        EXPECT_EQ(TempDir::Read(file), row.after);
    }
}

// A line of many '!' before the name costs one pass, and reads as the entry.
TEST_F(MonitorCorePreset, LongRunOfMarksBeforeANameIsOneEntry)
{
    const std::string file = dir.File("marks.txt");
    // The marks and the blank before the name are passed over, and the line reads as the entry
    // Value_STARTUP=4.
    TempDir::Write(file, std::string(60000, '!') + " \t!Value_STARTUP=4\r\n");
    const std::optional<ConfigValues> loaded = LoadPreset(file);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->startupTime, 4);
}

}  // namespace
