// Start Monitor, Get Monitor Status and Stop Monitor from the main window
// against simulated readers of every family: the words that arrive in the
// simulated tag, the status line, the gauge and the fields.
#include "MonitorBench.h"

#include "CConsole.h"

#include <wx/radiobox.h>

#include <algorithm>
#include <optional>

using kol::sim::Bytes;
using kol::sim::SimTag;

namespace {

constexpr uint16_t kLimitsSentinel = 0x6450;  // raw 100 / 80: 10.00 and 0.00 degrees

// Each TEST_P on this fixture runs once per entry of kFamilies.
class FamilyBench : public MonitorBench, public testing::WithParamInterface<ReaderVendor>
{};

// Names each instance after its vendor, so a failure shows, for example,
// "Families/FamilyBench.X/CAEN".
std::string ParamName(const testing::TestParamInfo<ReaderVendor>& info)
{
    return VendorName(info.param);
}

const ReaderVendor kFamilies[] = {VENDOR_SCEMTEC, VENDOR_METRATEC, VENDOR_HARTING,
                                  VENDOR_DRAVIK,  VENDOR_FEIG,     VENDOR_CAEN};

// The command text of a METRATEC request, without its CR.
std::string MetratecCommand(const Bytes& frame)
{
    // The last byte, the CR, is dropped; an empty frame is checked first so end() - 1 is never
    // taken on it.
    return frame.empty() ? std::string() : std::string(frame.begin(), frame.end() - 1);
}

// METRATEC answers "DONE" to the writes whose command starts with prefix: not
// OK, so the write fails at once.
kol::sim::SimReader::Responder RefuseWrites(const std::string& prefix)
{
    // rfind(prefix, 0) == 0 is a starts-with test; returning nullopt lets the simulator answer as
    // usual.
    return [prefix](const Bytes& request) -> std::optional<Bytes> {
        if (MetratecCommand(request).rfind(prefix, 0) == 0)
            return Bytes{'D', 'O', 'N', 'E', 0x0D};
        return std::nullopt;
    };
}

TEST_P(FamilyBench, StartMonitorWritesTheConfigurationInBothModes)
{
    Connect(GetParam());
    // An ASSERT failing inside Connect only leaves Connect, so the test must stop here itself.
    if (HasFatalFailure())
        return;

    struct Case
    {
        const char* name;
        int mode;
        int64_t clock;
        uint16_t limits;  // TID 0x0D afterwards
        uint16_t command;
        uint16_t user1, user0;
        const char* high;  // read back
        const char* low;
    };
    const Case cases[] = {
        // 2100-01-01: the minute count needs more than the signed 32-bit seconds.
        {"Outband", 1, 4102444800LL, 0x5A46, 0x1100, 0x0413, 0x4E40, "5.00", "-5.00"},
        // 2^16 minutes and 90 s after 1970.
        {"Continuous", 0, 90 + 65536LL * 60, kLimitsSentinel, 0x1000, 1, 1, "10.00", "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The words are reset for each case; the limits word is preloaded with the sentinel, so
        // the Continuous case, which expects the sentinel back, shows that limits are not written
        // in that mode, and USER 2 is preloaded so its expected 0 shows the start cleared it.
        m_tag.SetWord(SimTag::kTid, SimTag::kCommandWord, 0x2000);
        m_tag.SetWord(SimTag::kTid, SimTag::kStatusWord, 0);
        m_tag.SetWord(SimTag::kTid, SimTag::kLimitsWord, kLimitsSentinel);
        m_tag.SetWord(SimTag::kUser, 2, 0x1234);
        m_frame->m_logModeRadio->SetSelection(c.mode);
        // Enabled beforehand so the check below shows that the start disables it.
        m_frame->m_saveToFileButton->Enable();
        m_waits.clear();
        // The date goes to USER 1 and USER 0 as a minute count split into high and low words:
        // 4102444800 s is 68374080 min, 0x0413 and 0x4E40; 90 + 65536 * 60 s truncates to 65537
        // min, 0x0001 and 0x0001.
        m_clock = c.clock;
        // Unvalidated texts: the command validates them before it writes.
        SetFields({"1", "4.6", "5.04", "-5", "2.5", "20"});

        Press(m_frame->m_startMonitorButton);

        EXPECT_EQ(m_frame->m_statusField->GetValue(), "Logging Started ...");
        EXPECT_EQ(Tid(SimTag::kLimitsWord), c.limits);
        EXPECT_EQ(Tid(SimTag::kAlarmCountWord), 0x0014);
        EXPECT_EQ(Tid(SimTag::kLogSizeWord), 0x31AE);
        EXPECT_EQ(Tid(SimTag::kStartupWord), 0x0001);
        EXPECT_EQ(Tid(SimTag::kIntervalWord), 0x0005);
        EXPECT_EQ(Tid(SimTag::kCommandWord), c.command);
        EXPECT_EQ(User(2), 0);
        EXPECT_EQ(User(1), c.user1);
        EXPECT_EQ(User(0), c.user0);
        // Exactly one 2000 ms wait, after the start command.
        EXPECT_EQ(m_waits, std::vector<int>{2000});
        EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 10);
        EXPECT_EQ(m_frame->m_monitorGauge->GetRange(), 10);
        EXPECT_FALSE(m_frame->m_saveToFileButton->IsEnabled());
        // Validation rounds 4.6 to "5" and 2.5 to "3"; the limits shown are those read back, so
        // the Continuous case shows the sentinel's "10.00" and "0.00" rather than the typed texts.
        EXPECT_EQ(FieldTexts(), (std::vector<wxString>{"1", "5", c.high, c.low, "3", "20"}));
        EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), c.mode) << "the operator's choice stays";
        // The high limit can be edited only in the Outband mode.
        EXPECT_EQ(m_frame->m_limitHighField->IsEditable(), c.mode == 1);
        EXPECT_EQ(m_frame->m_tidText, "E200 3412");
    }
}

TEST_P(FamilyBench, StatusAndStopOfARunningOutbandLog)
{
    Connect(GetParam());
    if (HasFatalFailure())
        return;
    // Puts the tag in a running Outband log before the window is asked anything.
    ASSERT_TRUE(m_tag.WriteWord(SimTag::kTid, SimTag::kCommandWord, 0x1100));
    m_tag.SetWord(SimTag::kTid, SimTag::kStatusWord, 0xC614);  // started, active, alarm, outband, 20
    m_tag.SetWord(SimTag::kTid, SimTag::kCommandStatusWord, 0x1000);
    // Continuous is selected on purpose, so the switch to Outband after the stop must come from
    // the tag.
    m_frame->m_logModeRadio->SetSelection(0);
    m_frame->UpdateLogModeFields();

    Press(m_frame->m_getStatusButton);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Started with Count: 20 Alarm set");
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 10);
    EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), 0) << "status changes no selection";
    EXPECT_EQ(Tid(SimTag::kCommandWord), 0x1100) << "status writes nothing";

    // The log is cleared so Requests holds only the stop's frames; the check that uses it runs
    // only for HARTING.
    if (m_serial)
        m_serial->ClearLog();
    Press(m_frame->m_stopMonitorButton);
    EXPECT_EQ(Tid(SimTag::kCommandWord), 0x2100) << "the tag's mode bit decides the stop word";
    if (GetParam() == VENDOR_HARTING) {
        // HARTING reads the EPC with its own identifier command, not a bank read.
        const Bytes epcRequest = {0x83, 0x08, 0x10, 0x40};
        bool sent = false;
        for (const Bytes& r : m_serial->Requests())
            sent = sent || std::search(r.begin(), r.end(), epcRequest.begin(), epcRequest.end()) != r.end();
        EXPECT_TRUE(sent);
    }
    // The top two status bits are cleared by the stop.
    EXPECT_EQ(Tid(SimTag::kStatusWord) & 0xC000, 0);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Logging Stopped");
    EXPECT_EQ(m_waits, std::vector<int>{1000});
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 10);
    // The radio follows the tag's mode, and both limit fields become editable.
    EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), 1);
    EXPECT_TRUE(m_frame->m_limitHighField->IsEditable());
    EXPECT_TRUE(m_frame->m_limitLowField->IsEditable());

    Press(m_frame->m_getStatusButton);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Stopped with Count: 20");
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyBench, testing::ValuesIn(kFamilies), ParamName);

// A stop that the tag ignores: the status is saved in USER 2 and the start
// flags are cleared in TID 2 by hand.
TEST_F(MonitorBench, StopThatTheTagIgnoresEndsInAHardReset)
{
    Connect(VENDOR_SCEMTEC);
    if (HasFatalFailure())
        return;
    m_tag.SetStopIgnored(true);
    m_tag.SetWord(SimTag::kTid, SimTag::kStatusWord, 0xC000 | 165);
    m_tag.SetWord(SimTag::kUser, 2, 0);
    ConsoleText(m_frame->m_console)->Clear();

    Press(m_frame->m_stopMonitorButton);

    // The stop word sent is left there, but the tag did not act on it.
    EXPECT_EQ(Tid(SimTag::kCommandWord), 0x2000);
    // The count is saved in USER 2, and TID 2 is rewritten with only the count, dropping the top
    // two bits.
    EXPECT_EQ(User(2), 165);
    EXPECT_EQ(Tid(SimTag::kStatusWord), 165);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Writing TID Bank delete Startlog");
    // One wait after the stop command and one more before the hard reset.
    EXPECT_EQ(m_waits, (std::vector<int>{1000, 1000}));
    EXPECT_NE(ConsoleText(m_frame->m_console)->GetValue().Find("Tag VBAT problem during measurements, hard reset\n"),
              wxNOT_FOUND);
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 10);
    EXPECT_EQ(m_frame->m_logModeRadio->GetSelection(), 0);
    EXPECT_TRUE(m_frame->m_tagStatus.logStarted) << "the decode of the read before the reset stays";
}

// A failing reader call ends Start Monitor with its step's text; what was
// written before stays in the tag, and nothing after it runs.
TEST_F(MonitorBench, StartMonitorStopsAtTheFirstFailure)
{
    Connect(VENDOR_METRATEC);
    if (HasFatalFailure())
        return;
    // A shorter timeout keeps each refused exchange brief.
    m_frame->m_reader->m_timing.replyTimeoutMs = 100;
    struct Case
    {
        const char* refused;  // METRATEC command prefix that fails
        int mode;
        const char* text;
        int gauge;
        bool dateWritten;
    };
    // The gauge records the step reached: Outband writes the limits first, so a refused alarm
    // write fails at 3 there but at 2 in Continuous; the date takes USR 2, USR 1 and USR 0, and
    // only a refusal at USR 0 moves the gauge to 8.
    const Case cases[] = {
        {"WDT SSL TID D ", 1, "Writing Temlimit - Error", 2, false},
        {"WDT SSL TID 9 ", 1, "Writing AlarmMonCnt - Error", 3, false},
        {"WDT SSL TID 9 ", 0, "Writing AlarmMonCnt - Error", 2, false},
        {"WDT SSL TID A ", 0, "Writing Average - Error", 4, false},
        {"WDT SSL TID B ", 0, "Writing Starttime - Error", 5, false},
        {"WDT SSL TID C ", 0, "Writing Intervalltime - Error", 6, false},
        {"WDT SSL USR 2 ", 0, "Writing Date - Error", 7, false},
        {"WDT SSL USR 1 ", 0, "Writing Date - Error", 7, false},
        {"WDT SSL USR 0 ", 0, "Writing Date - Error", 8, false},
        {"WDT SSL TID E ", 0, "Start Monitor - Error", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.refused) + (c.mode ? "(Outband)" : "(Continuous)"));
        // Reset for each case so leftovers from the previous case cannot satisfy the checks.
        m_tag.SetWord(SimTag::kTid, SimTag::kCommandWord, 0);
        m_tag.SetWord(SimTag::kTid, SimTag::kStartupWord, 0);
        m_tag.SetWord(SimTag::kUser, 0, 0xAAAA);
        m_frame->m_logModeRadio->SetSelection(c.mode);
        m_waits.clear();
        // 120 s is 2 minutes, the value USER 0 holds when the date was written before the start
        // command failed.
        m_clock = 120;
        // Empty and non-numeric texts are replaced during validation, giving the seven texts
        // checked below.
        SetFields({"7", "", "", "", "", "abc"});
        m_serial->SetResponder(RefuseWrites(c.refused));

        Press(m_frame->m_startMonitorButton);

        EXPECT_EQ(m_frame->m_statusField->GetValue(), c.text);
        EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), c.gauge);
        EXPECT_EQ(Tid(SimTag::kCommandWord), 0) << "no start command";
        EXPECT_TRUE(m_waits.empty()) << "no wait after a failed start";
        EXPECT_EQ(User(0), c.dateWritten ? 2 : 0xAAAA);
        // The startup word holds 7 only once the Starttime step has passed, from gauge 6 on.
        EXPECT_EQ(Tid(SimTag::kStartupWord), c.gauge >= 6 ? 7 : 0);
        EXPECT_EQ(FieldTexts(), (std::vector<wxString>{"7", "1", "5.0", "-5.0", "0", "20"}))
            << "the validated configuration, not a read-back";
    }

    // The read-back after the start command fails: the wait has happened.
    int tidReads = 0;
    // The first TID read passes and later ones go unanswered; tidReads is captured by reference,
    // so the responder is cleared before the test ends.
    m_serial->SetResponder([&tidReads](const Bytes& request) -> std::optional<Bytes> {
        if (MetratecCommand(request).rfind("RDT SSL TID", 0) == 0 && ++tidReads > 1)
            return Bytes{};  // no answer at all
        return std::nullopt;
    });
    m_waits.clear();
    Press(m_frame->m_startMonitorButton);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Reading TID Bank - Error");
    // The start command went out in the last case's Continuous mode before the read failed.
    EXPECT_EQ(Tid(SimTag::kCommandWord), 0x1000);
    EXPECT_EQ(m_waits, std::vector<int>{2000});
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 9);
    m_serial->SetResponder(nullptr);
}

// The failing write ends Stop Monitor with its text.
TEST_F(MonitorBench, StopMonitorStopsAtTheFirstFailure)
{
    Connect(VENDOR_METRATEC);
    if (HasFatalFailure())
        return;
    m_frame->m_reader->m_timing.replyTimeoutMs = 100;

    // A hard reset whose TID write fails.
    m_tag.SetStopIgnored(true);
    // Top two status bits set and a count of 5, the value USER 2 should receive.
    m_tag.SetWord(SimTag::kTid, SimTag::kStatusWord, 0xC005);
    m_serial->SetResponder(RefuseWrites("WDT SSL TID 2 "));
    Press(m_frame->m_stopMonitorButton);
    EXPECT_EQ(User(2), 5);
    EXPECT_EQ(Tid(SimTag::kStatusWord), 0xC005);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Writing TID Bank - Error");
    // Both waits happen before the refused TID write.
    EXPECT_EQ(m_waits, (std::vector<int>{1000, 1000}));

    // Saving the status fails: TID 2 is left alone.
    m_tag.SetWord(SimTag::kUser, 2, 0);
    m_serial->SetResponder(RefuseWrites("WDT SSL USR 2 "));
    Press(m_frame->m_stopMonitorButton);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Writing Date - Error");
    EXPECT_EQ(User(2), 0);
    EXPECT_EQ(Tid(SimTag::kStatusWord), 0xC005);

    // The stop command is refused.
    m_serial->SetResponder(RefuseWrites("WDT SSL TID E "));
    m_waits.clear();
    Press(m_frame->m_stopMonitorButton);
    EXPECT_EQ(m_frame->m_statusField->GetValue(), "Stop Monitor - Error");
    // Gauge 2 is where the stop command is sent, after the status read.
    EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 2);
    EXPECT_TRUE(m_waits.empty());
    m_serial->SetResponder(nullptr);
}

TEST_F(MonitorBench, NoTagFailsAtTheFirstRead)
{
    struct Case
    {
        ReaderVendor vendor;
        const char* start;
    };
    // CAEN finds no tag in its inventory pre-step; the others fail the EPC read.
    const Case cases[] = {{VENDOR_CAEN, "Reading Inventory - Error"}, {VENDOR_SCEMTEC, "Reading EPC Bank - Error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(VendorName(c.vendor));
        // The previous family's reader and simulators are dropped first, since every family uses
        // the same COM port.
        if (m_frame->m_reader->IsConnected()) {
            m_frame->m_reader->Disconnect();
            m_serial.reset();
            m_caen.reset();
        }
        Connect(c.vendor);
        if (HasFatalFailure())
            return;
        m_frame->m_reader->m_timing.replyTimeoutMs = 100;
        // With the tag out of the field, no read finds it.
        m_tag.SetInField(false);
        Press(m_frame->m_startMonitorButton);
        EXPECT_EQ(m_frame->m_statusField->GetValue(), c.start);
        // The gauge stays at 0 when the very first read fails.
        EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 0);
        Press(m_frame->m_getStatusButton);
        EXPECT_EQ(m_frame->m_statusField->GetValue(),
                  c.vendor == VENDOR_CAEN ? "Reading Inventory - Error" : "Reading TID Bank - Error");
        m_tag.SetInField(true);
    }
}

// No Connect is made here, so every command finds no reader.
TEST_F(MonitorBench, WithoutAReaderOnlyTheStatusLineChanges)
{
    m_frame->m_saveToFileButton->Enable();
    // A range of 10 is set first so the value 4 lies inside it.
    m_frame->m_monitorGauge->SetRange(10);
    for (wxButton* button : {m_frame->m_startMonitorButton, m_frame->m_getStatusButton, m_frame->m_stopMonitorButton}) {
        SCOPED_TRACE(button->GetLabel().utf8_str().data());
        m_frame->m_monitorGauge->SetValue(4);
        m_frame->m_statusField->SetValue("before");
        SetFields({"x", "", "", "", "", ""});
        Press(button);
        EXPECT_EQ(m_frame->m_statusField->GetValue(), "No Reader connected");
        // Neither the gauge nor the Save to File button is touched when no reader is connected.
        EXPECT_EQ(m_frame->m_monitorGauge->GetValue(), 4);
        EXPECT_TRUE(m_frame->m_saveToFileButton->IsEnabled());
        EXPECT_EQ(m_frame->m_startupField->GetValue(), "x") << "fields are not validated";
    }
}

}  // namespace
