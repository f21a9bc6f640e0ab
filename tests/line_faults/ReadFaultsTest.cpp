// A bank read of many chunks through a line that spoils answers, for every
// reader family: the read either fails or yields exactly the tag's words,
// and a clean read on the same reader object right after succeeds.
#include <dlfcn.h>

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

const Fault kFaults[] = {Fault::Late,    Fault::LateSlowReader, Fault::Cut,  Fault::Slow,
                         Fault::Changed, Fault::Noise,          Fault::Flood};

const int kProgramCom = 3;
const int kSimCom = 7;
// Every family's answer wait, shortened from its own so that a fault costs
// little; a healthy answer on this machine takes a few milliseconds.
const int kAnswerWaitMs = 300;
// User words read: many chunks in every family.
const int kWords = 160;
const uint32_t kUntouched = 0xFFFFFFFF;

class ReadFaults : public testing::TestWithParam<std::tuple<Family, Fault>>, protected FamilySims
{
protected:
    void SetUp() override
    {
        const Family family = std::get<0>(GetParam());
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

    void TearDown() override
    {
        m_reader.Disconnect();
        kol::caen::SetAnswerWaits(kol::caen::DefaultAnswerWaits());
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
        cells.assign(kWords, kUntouched);
        return m_reader.ReadBank(cells.data(), cells.size(), SimTag::kUser, 0, kWords);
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

    FaultyLine m_line{std::get<0>(GetParam()).framing, std::get<0>(GetParam()).baud, 7702};
    CaptureSink m_sink;
    CReader m_reader{&m_sink};
};

TEST_P(ReadFaults, ReadIsExactOrFailsAndTheLineRecovers)
{
    const Fault fault = std::get<1>(GetParam());
    const std::vector<uint32_t> want = TagWords();
    std::vector<uint32_t> cells;

    m_line.Arm(fault, linefault::TimesFor(kAnswerWaitMs));
    const int result = Read(cells);
    EXPECT_GE(m_line.Injected(), 1) << "the fault never reached the line";
    if (result == 0) {
        EXPECT_TRUE(cells == want) << "success with " << Differences(cells, want);
    }
    m_line.Disarm();

    EXPECT_EQ(Read(cells), 0) << "the line did not recover";
    EXPECT_TRUE(cells == want) << Differences(cells, want);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, ReadFaults,
                         testing::Combine(testing::ValuesIn(kFamilies), testing::ValuesIn(kFaults)),
                         [](const testing::TestParamInfo<ReadFaults::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    linefault::FaultName(std::get<1>(info.param));
                         });

}  // namespace
