// A bank read of many chunks through a line that spoils answers, for every
// reader family: the read either fails or yields exactly the tag's words,
// and a clean read on the same reader object right after succeeds.
#include <dlfcn.h>

#include <chrono>
#include <functional>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaenTesting.h"
#include "CaptureSink.h"
#include "FamilySims.h"
#include "FaultyLine.h"
#include "FeigApi.h"

using kol::sim::SimTag;
using linefault::Fault;
using linefault::FaultyLine;
using linefault::Framing;

namespace {

struct Family
{
    const char* name;
    ReaderVendor vendor;
    Framing framing;
    int baud;
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.name;
}

const Family kFamilies[] = {
    {"SCEMTEC", VENDOR_SCEMTEC, Framing::Scemtec, 230400},  {"METRATEC", VENDOR_METRATEC, Framing::Metratec, 460800},
    {"HARTING", VENDOR_HARTING, Framing::Korvanet, 115200}, {"FEIG", VENDOR_FEIG, Framing::Feig, 38400},
    {"CAEN", VENDOR_CAEN, Framing::Caen, 115200},           {"Dravik", VENDOR_DRAVIK, Framing::Korvanet, 115200},
};

const Fault kFaults[] = {
    Fault::Late,   Fault::LateSlowReader, Fault::Cut,        Fault::Slow,        Fault::Changed,         Fault::Noise,
    Fault::Flood,  Fault::LateThenSlow,   Fault::TwoLate,    Fault::Twice,       Fault::TwiceSlowReader, Fault::PadLf,
    Fault::PadNul, Fault::PadCr,          Fault::PadLfLater, Fault::PadNulLater, Fault::PadCrLater};
// The faults a whole operation (a TID read, a write sequence) meets: an
// in-order reader's late and repeated answers, and padding.
const Fault kOperationFaults[] = {Fault::LateThenSlow, Fault::TwoLate, Fault::Twice, Fault::TwiceSlowReader,
                                  Fault::PadLf};
const Fault kPadding[] = {Fault::PadLf, Fault::PadNul, Fault::PadCr};

const int kProgramCom = 3;
const int kSimCom = 7;
// Every family's answer wait, shortened from its own so that a fault costs
// little; a healthy answer on this machine takes a few milliseconds.
const int kAnswerWaitMs = 300;
// User words read: many chunks in every family.
const int kWords = 160;
const uint32_t kUntouched = 0xFFFFFFFF;

// One family on a faulty line, connected by a scan of the program's port.
class FaultyFamily : protected FamilySims
{
protected:
    explicit FaultyFamily(const Family& family) : m_family(family), m_line(family.framing, family.baud, 7702) {}

    void Connect()
    {
        const Family family = m_family;
        ASSERT_TRUE(m_ports.Ok());
        // No two words alike, so a word out of place shows.
        for (int w = 0; w < SimTag::kUserWords; ++w)
            m_tag.SetWord(SimTag::kUser, w, static_cast<uint16_t>(0x5000 + w * 0x0101));
        std::string error;
        ASSERT_TRUE(StartSim(family.vendor, kSimCom, error)) << error;
        ASSERT_TRUE(m_line.Start(m_ports.Ports(), kProgramCom, kSimCom)) << m_line.Error();

        kol::caen::SetAnswerWaits({kAnswerWaitMs, kAnswerWaitMs});
        m_reader.m_scanEnable[family.vendor - 1] = true;
        m_reader.m_deviceAddress = 63;
        m_reader.m_pcAddress = 17;
        m_reader.m_timing.replyTimeoutMs = kAnswerWaitMs;
        ASSERT_TRUE(m_reader.ScanComPort(kProgramCom)) << m_sink.All();
        ASSERT_EQ(m_reader.GetVendor(), family.vendor);
        const std::string wait = std::to_string(kAnswerWaitMs);
        if (family.vendor == VENDOR_FEIG) {
            ASSERT_EQ(FECOM_SetPortPara(m_reader.m_fecomPort, "Timeout", wait.c_str()), 0);
        }
        if (family.vendor == VENDOR_DRAVIK) {
            auto setTimeout = reinterpret_cast<int (*)(int)>(dlsym(m_reader.m_korvanetLibrary, "QRT_setTimeout"));
            ASSERT_NE(setTimeout, nullptr);
            ASSERT_EQ(setTimeout(kAnswerWaitMs), 1);
        }
        m_sink.Clear();
    }

    void Disconnect()
    {
        m_reader.Disconnect();
        kol::caen::SetAnswerWaits(kol::caen::DefaultAnswerWaits());
    }

    // An operation as the monitor runs it: it counts only once the line
    // confirms that every answer was in step, and runs once more if not.
    int InStep(const std::function<int()>& operation)
    {
        for (int round = 0; round < 2; ++round) {
            const int result = operation();
            if (result != 0)
                return result;
            if (m_reader.ConfirmOperation() == 0)
                return 0;
        }
        return READER_OUT_OF_STEP;
    }

    // The user words the tag holds.
    std::vector<uint32_t> TagWords() const
    {
        std::vector<uint32_t> words;
        for (int w = 0; w < kWords; ++w)
            words.push_back(m_tag.Word(SimTag::kUser, w));
        return words;
    }

    // The words a read left in cells that held kUntouched, and its result.
    int Read(std::vector<uint32_t>& cells)
    {
        return InStep([&] {
            cells.assign(kWords, kUntouched);
            return m_reader.ReadBank(cells.data(), cells.size(), SimTag::kUser, 0, kWords);
        });
    }

    static std::string Differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want)
    {
        std::string text;
        int wrong = 0;
        for (size_t w = 0; w < got.size() && w < want.size(); ++w) {
            if (got[w] == want[w])
                continue;
            if (++wrong <= 4) {
                char item[64];
                std::snprintf(item, sizeof item, " word %zu: %04X for %04X;", w, static_cast<unsigned>(got[w]),
                              static_cast<unsigned>(want[w]));
                text += item;
            }
        }
        return std::to_string(wrong) + " words wrong:" + text;
    }

    const Family m_family;
    FaultyLine m_line;
    CaptureSink m_sink;
    CReader m_reader{&m_sink};
};

class ReadFaults : public testing::TestWithParam<std::tuple<Family, Fault>>, protected FaultyFamily
{
protected:
    ReadFaults() : FaultyFamily(std::get<0>(GetParam())) {}
    void SetUp() override { Connect(); }
    void TearDown() override { Disconnect(); }
};

TEST_P(ReadFaults, ReadIsExactOrFailsAndTheLineRecovers)
{
    const Fault fault = std::get<1>(GetParam());
    const std::vector<uint32_t> want = TagWords();
    std::vector<uint32_t> cells;

    using Ms = std::chrono::duration<double, std::milli>;
    m_line.Arm(fault, linefault::TimesFor(kAnswerWaitMs));
    const auto start = std::chrono::steady_clock::now();
    const int result = Read(cells);
    const Ms faulty = std::chrono::steady_clock::now() - start;
    EXPECT_GE(m_line.Injected(), 1) << "the fault never reached the line";
    if (result == 0) {
        EXPECT_TRUE(cells == want) << "success with " << Differences(cells, want);
    }
    m_line.Disarm();

    const auto cleanStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(cells), 0) << "the line did not recover";
    const Ms clean = std::chrono::steady_clock::now() - cleanStart;
    EXPECT_TRUE(cells == want) << Differences(cells, want);
    // For comparison by hand, not checked.
    std::printf("result %d in %.1f ms; clean read %.1f ms\n", result, faulty.count(), clean.count());
}

std::string CellName(const testing::TestParamInfo<std::tuple<Family, Fault>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + linefault::FaultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, ReadFaults,
                         testing::Combine(testing::ValuesIn(kFamilies), testing::ValuesIn(kFaults)), CellName);

// A tag at the edge of the field: the reader answers one read with its "no
// tag" error, which is an answer in step like any other.
INSTANTIATE_TEST_SUITE_P(ErrorAnswers, ReadFaults,
                         testing::Combine(testing::Values(kFamilies[1]), testing::Values(Fault::ErrorAnswer)),
                         CellName);

class OperationFaults : public ReadFaults
{};

// A TID read (as Get Monitor Status makes it) through each fault: an error,
// or exactly the tag's words; then a clean one.
TEST_P(OperationFaults, TidReadIsExactOrFails)
{
    std::vector<uint32_t> want;
    for (int w = 0; w < SimTag::kTidWords; ++w)
        want.push_back(m_tag.Word(SimTag::kTid, w));
    std::vector<uint32_t> cells;
    const auto read = [&] {
        return InStep([&] {
            cells.assign(want.size(), kUntouched);
            return m_reader.ReadBank(cells.data(), cells.size(), SimTag::kTid, 0, SimTag::kTidWords);
        });
    };
    m_line.Arm(std::get<1>(GetParam()), linefault::TimesFor(kAnswerWaitMs), 1);
    const int result = read();
    EXPECT_GE(m_line.Injected(), 1) << "the fault never reached the line";
    if (result == 0) {
        EXPECT_TRUE(cells == want) << "success with " << Differences(cells, want);
    }
    m_line.Disarm();
    EXPECT_EQ(read(), 0) << "the line did not recover";
    EXPECT_TRUE(cells == want) << Differences(cells, want);
}

// A write sequence (as Start Monitor makes it) through each fault, the fault
// on any answer: an error, or the tag holding exactly the words written;
// then a clean sequence.
TEST_P(OperationFaults, WriteSequenceIsExactOrFails)
{
    const int first = 16;
    const int count = 6;
    const auto write = [&](uint16_t base) {
        return InStep([&] {
            for (int w = 0; w < count; ++w) {
                const int r = m_reader.WriteBank(SimTag::kUser, first + w, base + w);
                if (r != 0)
                    return r;
            }
            return 0;
        });
    };
    const auto written = [&](uint16_t base) {
        std::string wrong;
        for (int w = 0; w < count; ++w) {
            if (m_tag.Word(SimTag::kUser, first + w) != base + w)
                wrong += " word " + std::to_string(first + w) + ";";
        }
        return wrong;
    };
    m_line.Arm(std::get<1>(GetParam()), linefault::TimesFor(kAnswerWaitMs), 2, true);
    const int result = write(0x1230);
    EXPECT_GE(m_line.Injected(), 1) << "the fault never reached the line";
    if (result == 0) {
        EXPECT_EQ(written(0x1230), "") << "success with words not written";
    }
    m_line.Disarm();
    EXPECT_EQ(write(0x4560), 0) << "the line did not recover";
    EXPECT_EQ(written(0x4560), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, OperationFaults,
                         testing::Combine(testing::ValuesIn(kFamilies), testing::ValuesIn(kOperationFaults)), CellName);

// A reader that pads every answer (CR LF line ends, a NUL, a second CR) is
// found by the scan and reads exactly; the times of a clean and a padded
// read are printed for comparison, not checked.
class PaddedReader : public testing::TestWithParam<std::tuple<Family, Fault>>, protected FaultyFamily
{
protected:
    PaddedReader() : FaultyFamily(std::get<0>(GetParam())) {}
    void TearDown() override { Disconnect(); }
};

TEST_P(PaddedReader, IsFoundAndReadsExactly)
{
    m_line.Arm(std::get<1>(GetParam()), linefault::TimesFor(kAnswerWaitMs), 1);
    ASSERT_NO_FATAL_FAILURE(Connect());
    const std::vector<uint32_t> want = TagWords();
    std::vector<uint32_t> cells;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(cells), 0);
    const auto padded = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(cells == want) << Differences(cells, want);
    m_line.Disarm();
    const auto cleanStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(cells), 0);
    const auto clean = std::chrono::steady_clock::now() - cleanStart;
    EXPECT_TRUE(cells == want) << Differences(cells, want);
    using Ms = std::chrono::duration<double, std::milli>;
    std::printf("padded read %.1f ms, clean read %.1f ms\n", Ms(padded).count(), Ms(clean).count());
}

INSTANTIATE_TEST_SUITE_P(TerminatedFamilies, PaddedReader,
                         testing::Combine(testing::Values(kFamilies[0], kFamilies[1], kFamilies[2]),
                                          testing::ValuesIn(kPadding)),
                         CellName);

}  // namespace
