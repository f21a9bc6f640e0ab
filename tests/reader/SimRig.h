// A reader object on a private port folder with one simulated reader linked
// as com3, and helpers to read back what the simulator received.
#ifndef TESTS_READER_SIMRIG_H
#define TESTS_READER_SIMRIG_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "PtyLink.h"
#include "SimReaders.h"
#include "SimTag.h"

namespace rig {

const int kPort = 3;

// The command text of a SCEMTEC frame (STX text ETX BCC).
inline std::string ScemtecCommand(const kol::sim::Bytes& frame)
{
    if (frame.size() < 3)
        return std::string();
    return std::string(frame.begin() + 1, frame.end() - 2);
}

// The command line of a METRATEC request, without its CR.
inline std::string MetratecCommand(const kol::sim::Bytes& frame)
{
    if (frame.empty())
        return std::string();
    return std::string(frame.begin(), frame.end() - 1);
}

// The payload of a HARTING request: unstuffed body without addresses and CRC.
inline kol::sim::Bytes HartingPayload(const kol::sim::Bytes& frame)
{
    if (frame.size() < 4)
        return {};
    kol::sim::Bytes body = kol::sim::SimHartingReader::Unstuff(kol::sim::Bytes(frame.begin() + 3, frame.end() - 1));
    if (body.size() < 4)
        return {};
    return kol::sim::Bytes(body.begin() + 2, body.end() - 2);
}

inline kol::sim::Bytes Hex(const char* text)
{
    uint8_t bytes[256];
    int n = CReader::HexTextToBytes(bytes, sizeof bytes, text, 1024);
    return kol::sim::Bytes(bytes, bytes + n);
}

template <typename Sim, ReaderVendor Vendor>
class SimFamily : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ports.Ok());
        ASSERT_TRUE(sim.Start(ports.Ports(), kPort)) << sim.Error();
        reader.m_scanEnable[Vendor - 1] = true;
        reader.m_deviceAddress = 63;
        reader.m_pcAddress = 17;
        reader.m_timing.triggerNoRequestMs = 1;
        reader.m_timing.hartingTriggerWaitMs = 1;
        // The tag's banks carry their own addresses, so a word out of place shows.
        for (int bank = 0; bank < 4; ++bank) {
            for (int word = 0; word < kol::sim::SimTag::BankWords(bank); ++word) {
                if (bank == kol::sim::SimTag::kEpc || (bank == kol::sim::SimTag::kTid && word < 4))
                    continue;
                tag.SetWord(bank, word, Pattern(bank, word));
            }
        }
    }

    static uint16_t Pattern(int bank, int word) { return static_cast<uint16_t>(bank << 12 | word); }

    void Connect()
    {
        ASSERT_TRUE(reader.ScanComPort(kPort)) << sink.All();
        sink.Clear();
        sim.ClearLog();
    }

    // A reply that never comes costs only this much.
    void ShortTimeout() { reader.m_timing.replyTimeoutMs = 150; }

    kol::sim::TempPortFolder ports;
    kol::sim::SimTag tag;
    Sim sim{tag};
    CaptureSink sink;
    CReader reader{&sink, nullptr};
};

}  // namespace rig

#endif
